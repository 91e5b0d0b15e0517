// Colours of the graph widgets. The program names every colour as a 24-bit RGB
// value 0xRRGGBB; these helpers turn such a value into a QColor and back.
#pragma once

#include <QColor>

// QColor of a 0xRRGGBB value.
inline QColor colorFromRgb(int rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// 0xRRGGBB value of a QColor (alpha is dropped).
inline int rgbFromColor(const QColor &color)
{
    return (color.red() << 16) | (color.green() << 8) | color.blue();
}

// The light instrument look shared by all graph widgets.
constexpr int kGraphBackgroundRgb = 0xF0F0F0; // around the plot area, like the panel
constexpr int kGraphPlotAreaRgb = 0xFFFFFF;   // behind the data
constexpr int kGraphGridRgb = 0xDCDCDC;       // division lines
constexpr int kGraphFrameRgb = 0x7A7A7A;      // frame of the plot area and tick marks
constexpr int kGraphTextRgb = 0x303030;       // tick labels and axis names
