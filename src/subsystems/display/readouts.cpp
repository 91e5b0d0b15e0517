/*
 * Sets and reads the Base colour of a read-out's palette and picks black or white text by its
 * lightness.
 */
#include "subsystems/display/readouts.h"

#include <QPalette>
#include <QWidget>

namespace
{

// White text on the dark tolerance colours, black on the light greys.
QColor textColourOn(const QColor &background)
{
    return background.lightness() < 140 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

void setTextBackground(QWidget *readout, int rgb)
{
    const QColor colour = QColor::fromRgb(static_cast<QRgb>(rgb) | 0xFF000000u);
    // Comparing the colour alone would not do: a widget without a palette of its own may inherit
    // the same Base colour with another text colour.
    if (readout->testAttribute(Qt::WA_SetPalette) &&
        readout->palette().color(QPalette::Base) == colour)
        return;
    QPalette palette = readout->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Text, textColourOn(colour));
    readout->setPalette(palette);
}

int textBackground(const QWidget *readout)
{
    return static_cast<int>(readout->palette().color(QPalette::Base).rgb() & 0xFFFFFFu);
}
