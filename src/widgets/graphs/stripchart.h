// Strip-chart control: up to kMaxTraces traces that roll through the chart,
// new samples entering at the right edge and the oldest leaving at the left.
// A plot call takes the traces sample after sample (interleaved): for four
// traces [t1 t2 t3 t4 t1 t2 t3 t4 ...]. Traces are numbered from 1.
//
// The samples live in a ring buffer sized by the trace count and the points
// per screen; plotting allocates nothing. Data updates only mark the chart
// dirty; it repaints with the next display frame. Colours are 0xRRGGBB values.
#pragma once

#include "framedplot.h"

#include <memory>

class StripChart : public FramedPlot
{
    Q_OBJECT

  public:
    static constexpr int kMaxTraces = 16;

    explicit StripChart(QWidget *parent = nullptr);
    ~StripChart() override;

    // Sets the number of traces (1..kMaxTraces); a new count clears the chart.
    void setTraceCount(int count);
    // Number of traces.
    int traceCount() const;
    // Sets how many samples fill the chart's width; the newest samples are kept.
    void setPointsPerScreen(int points);
    // How many samples fill the chart's width.
    int pointsPerScreen() const;
    // Colour of trace 1..traceCount().
    void setTraceColor(int trace, int rgb);
    // Line width of trace 1..traceCount(), in pixels.
    void setTraceLineWidth(int trace, int width);

    // Fixes the y range.
    void setYRange(double min, double max);
    // Lets the y range follow the samples on the chart, on round tick values.
    void setYAutoScale();
    // Whether the y range follows the samples.
    bool isYAutoScale() const;
    // Lower end of the y axis as drawn.
    double yMin() const;
    // Upper end of the y axis as drawn.
    double yMax() const;
    // Shows or hides the y tick labels.
    void setYLabelsVisible(bool visible);
    // Shows or hides the x tick labels (sample age, 0 at the newest sample).
    void setXLabelsVisible(bool visible);

    // Appends count values holding whole samples of all traces, trace after trace.
    void plot(const double *values, int count);
    // Removes every sample.
    void clear();
    // Number of samples on the chart (at most pointsPerScreen()).
    int sampleCount() const;
    // Value of a trace in sample index (0 = oldest on the chart).
    double sampleValue(int trace, int index) const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void ensureLayout() const override;

  private:
    struct Private;
    std::unique_ptr<Private> d;
};
