// One axis of a plot area: its value range (fixed, or fitted to the data on
// round tick values), its tick marks with their labels, and where a value
// lands along the axis.
#pragma once

#include <QStaticText>

#include <array>

class QFontMetrics;

class AxisScale
{
  public:
    static constexpr int kMaxTicks = 32;

    // Fixes the range; the ends may come in either order. False when the axis already had
    // exactly this fixed range (or an end is not finite): nothing to lay out again.
    bool setFixedRange(double min, double max);
    // Lets the range follow the data, widened to round tick values.
    void setAutomatic();
    // Whether the range follows the data.
    bool isAutomatic() const { return m_automatic; }

    // Lays the axis over pixelCount pixels with ticks about tickSpacing pixels
    // apart; an automatic axis fits [dataLo, dataHi] (no data: dataLo > dataHi).
    void layout(int pixelCount, int tickSpacing, double dataLo, double dataHi,
                const QFontMetrics &metrics);
    // Makes the next layout build its labels again (after a font change).
    void invalidateLabels() { m_labelsValid = false; }

    // Lower end of the range in force.
    double min() const { return m_min; }
    // Upper end of the range in force.
    double max() const { return m_max; }
    // Distance of a value from the lower end, in pixels (0 .. pixelCount - 1).
    double toOffset(double value) const;

    // Number of ticks within the range.
    int tickCount() const { return m_tickCount; }
    // Value of tick i.
    double tickValue(int i) const { return (m_firstTick + i) * m_step; }
    // Label of tick i.
    const QStaticText &tickLabel(int i) const { return m_labels[i]; }
    // Width of the label of tick i, in pixels.
    int tickLabelWidth(int i) const { return m_labelWidths[i]; }
    // Width of the widest label, in pixels.
    int widestLabel() const;

  private:
    void buildLabels(const QFontMetrics &metrics);

    bool m_automatic = true;
    double m_fixedMin = 0.0;
    double m_fixedMax = 10.0;
    double m_min = 0.0;
    double m_max = 10.0;
    double m_scale = 1.0; // pixels per unit
    double m_step = 1.0;
    long long m_firstTick = 0;
    int m_tickCount = 0;
    int m_decimals = 0;
    bool m_labelsValid = false;
    std::array<QStaticText, kMaxTicks> m_labels;
    std::array<int, kMaxTicks> m_labelWidths{};
};
