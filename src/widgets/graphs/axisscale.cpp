/*
 * Turns a value range and a pixel length into a scale, tick positions and prepared labels.
 * setFixedRange() and setAutomatic() only record the choice; layout() puts it into force, and the
 * getters and toOffset() read what the last layout() left. Labels are built again only when the
 * ticks differ or invalidateLabels() was called.
 */
#include "axisscale.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace
{

// The step of 1, 2 or 5 times a power of ten nearest to raw (by ratio), so
// that ticks land about as far apart as asked.
double niceStep(double raw)
{
    // Written as a negation so that NaN is caught as well.
    if (!(raw > 0.0) || !std::isfinite(raw))
        return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double mantissa = raw / power;
    // The limits are the geometric means of neighbouring steps. For raw 30 the power is 10 and the
    // mantissa 3, below 3.16, so the step is 20.
    if (mantissa < std::sqrt(2.0))
        return power;
    if (mantissa < std::sqrt(10.0))
        return 2.0 * power;
    if (mantissa < std::sqrt(50.0))
        return 5.0 * power;
    return 10.0 * power;
}

// A range that is a single value still needs some room to be drawn.
void widenEmptyRange(double &lo, double &hi)
{
    if (hi > lo)
        return;
    // A lone 50 becomes 45 to 55, and a lone 0 becomes -1 to 1, which keeps the divisions by the
    // range in layout() off zero.
    const double room = lo == 0.0 ? 1.0 : std::abs(lo) * 0.1;
    lo -= room;
    hi += room;
}

} // namespace

bool AxisScale::setFixedRange(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max))
        return false;
    if (min > max)
        std::swap(min, max);
    if (!m_automatic && m_fixedMin == min && m_fixedMax == max)
        return false;
    m_automatic = false;
    m_fixedMin = min;
    m_fixedMax = max;
    return true;
}

void AxisScale::setAutomatic()
{
    m_automatic = true;
}

void AxisScale::layout(int pixelCount, int tickSpacing, double dataLo, double dataHi,
                       const QFontMetrics &metrics)
{
    pixelCount = std::max(pixelCount, 2);
    const int divisions = std::max(1, pixelCount / std::max(tickSpacing, 1));

    double lo = m_fixedMin;
    double hi = m_fixedMax;
    if (m_automatic) {
        if (dataLo <= dataHi) {
            lo = dataLo;
            hi = dataHi;
        } else {
            lo = 0.0; // nothing plotted yet
            hi = 10.0;
        }
    }
    widenEmptyRange(lo, hi);

    double step = niceStep((hi - lo) / divisions);
    if (m_automatic) {
        // Widen to whole steps so the axis ends on labelled ticks.
        lo = std::floor(lo / step + 1e-9) * step;
        // Data from 0.3 to 9.7 in 5 divisions gives step 2 and the range 0 to 10. The 1e-9 keeps
        // rounding error from adding a step when an end already lies on a tick.
        hi = std::ceil(hi / step - 1e-9) * step;
    }
    m_min = lo;
    m_max = hi;
    // Less one, so that the upper end lands on the last pixel: 400 pixels over 0 to 10 give 39.9
    // per unit.
    m_scale = (pixelCount - 1) / (hi - lo);

    // Ticks are counted in whole steps from zero. A fixed range of 0.5 to 9.5 with step 2 has
    // ticks 1 to 4, at 2, 4, 6 and 8.
    const long long first = static_cast<long long>(std::ceil(lo / step - 1e-9));
    const long long last = static_cast<long long>(std::floor(hi / step + 1e-9));
    // Held to the size of the label arrays; ticks past that are left out at the upper end.
    const int count = static_cast<int>(std::clamp(last - first + 1, 0LL, 1LL * kMaxTicks));
    // Step 0.05 needs 2 decimals; steps of 1 and more need none.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));

    if (!m_labelsValid || first != m_firstTick || count != m_tickCount || step != m_step ||
        decimals != m_decimals) {
        m_firstTick = first;
        m_tickCount = count;
        m_step = step;
        m_decimals = decimals;
        buildLabels(metrics);
    }
}

void AxisScale::buildLabels(const QFontMetrics &metrics)
{
    for (int i = 0; i < m_tickCount; ++i) {
        double value = tickValue(i);
        if (std::abs(value) < m_step * 1e-9)
            value = 0.0; // no "-0"
        const QString text = QString::number(value, 'f', m_decimals);
        m_labels[i].setText(text);
        m_labels[i].setTextFormat(Qt::PlainText);
        m_labelWidths[i] = metrics.horizontalAdvance(text);
    }
    m_labelsValid = true;
}

double AxisScale::toOffset(double value) const
{
    return (value - m_min) * m_scale;
}

int AxisScale::widestLabel() const
{
    int widest = 0;
    for (int i = 0; i < m_tickCount; ++i)
        widest = std::max(widest, m_labelWidths[i]);
    return widest;
}
