// Reading back what a widget painted: grab it into an image and look at pixels.
#pragma once

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <utility>

// What the widget paints now, one image pixel per widget pixel.
inline QImage shot(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Sum of the channel differences of two colours.
inline int colourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

// Pixels of two pictures whose colours differ by more than smoothing noise; pictures of different
// sizes differ in every pixel.
inline int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += colourDistance(a.pixel(x, y), b.pixel(x, y)) > 24;
    return differing;
}

// What `before` paints, and then what `after` paints in its place on the same shown panel, each
// with the focus or each without: two widgets that are to look alike, in the same state.
inline std::pair<QImage, QImage> shotsInPlace(QWidget &panel, QWidget &before, QWidget &after,
                                              bool focused)
{
    after.hide();
    before.show();
    panel.show();
    QApplication::setActiveWindow(&panel);
    QCoreApplication::processEvents();
    auto look = [focused](QWidget &w) {
        if (focused)
            w.setFocus();
        else
            w.clearFocus();
        QCoreApplication::processEvents();
        return shot(w);
    };
    const QImage first = look(before);
    before.hide();
    after.show();
    return {first, look(after)};
}

// Whether the pixel at (x, y), or one within radius of it, has about this colour
// (the default tolerance accepts a pixel that a smoothed line covers for the larger part).
inline bool hasColourNear(const QImage &image, int x, int y, QRgb colour, int radius = 1,
                          int tolerance = 200)
{
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            if (image.rect().contains(px, py) &&
                colourDistance(image.pixel(px, py), colour) <= tolerance)
                return true;
        }
    }
    return false;
}

// Number of pixels of exactly this colour inside rect.
inline int countColour(const QImage &image, const QRect &rect, QRgb colour)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                ++count;
        }
    }
    return count;
}

// Runs the event loop for ms milliseconds (timers fire, paints happen).
inline void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
