// The indicator lamp on the offscreen platform: lit, dark and dimmed looks.
#include "imageprobe.h"
#include "widgets/graphs/led.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{

// Red, green and blue without alpha. The two colours lie 223 + 0 + 96 = 319 apart by
// colourDistance, so a lens within 30 of one is at least 289 from the other.
constexpr int kOn = 0xFF2020;
constexpr int kOff = 0x202080;

// Colour of the lens just below and right of its centre (clear of the reflection).
QRgb lensColour(Led &led)
{
    // The lamp's rectangle is in widget coordinates, which serve as image coordinates because the
    // shot has one pixel per widget pixel.
    const QRect lamp = led.lampRect();
    const QImage image = shot(led);
    return image.pixel(lamp.center() + QPoint(lamp.width() / 8, lamp.height() / 8));
}

struct LedCase {
    bool on;
    bool enabled;
    const char *label;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of LedCase.
// A failing case then reads, for example, on dimmed 'IN1'.
void PrintTo(const LedCase &c, std::ostream *os)
{
    *os << (c.on ? "on" : "off") << (c.enabled ? "" : " dimmed") << " '" << c.label << "'";
}

class LedLook : public ::testing::TestWithParam<LedCase>
{
};

TEST_P(LedLook, LampShowsTheColourOfItsState)
{
    const LedCase c = GetParam();
    Led led;
    led.setText(QString::fromLatin1(c.label));
    // Sized after the text is set, so that the hint allows for the label.
    led.resize(led.sizeHint());
    led.setOnColor(kOn);
    led.setOffColor(kOff);
    // Setting the opposite state first makes the next call a real change, whichever state a new
    // lamp starts in.
    led.setOn(!c.on);
    led.setOn(c.on);
    led.setEnabled(c.enabled);
    EXPECT_EQ(led.isOn(), c.on);
    EXPECT_EQ(led.onColor(), kOn);
    EXPECT_EQ(led.offColor(), kOff);

    const QRgb lens = lensColour(led);
    const int toOn = colourDistance(lens, 0xFF000000u | kOn);
    const int toOff = colourDistance(lens, 0xFF000000u | kOff);
    if (!c.enabled) {
        // A dimmed lamp is grey whatever its state.
        EXPECT_EQ(qRed(lens), qGreen(lens));
        EXPECT_EQ(qGreen(lens), qBlue(lens));
    } else if (c.on) {
        EXPECT_LE(toOn, 30);
        EXPECT_GT(toOff, 200);
    } else {
        EXPECT_LE(toOff, 30);
        EXPECT_GT(toOn, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(States, LedLook,
                         ::testing::Values(LedCase{true, true, ""}, LedCase{false, true, ""},
                                           LedCase{true, true, "IN0"}, LedCase{false, true, "IN1"},
                                           LedCase{true, false, "IN1"}));

TEST(LedTest, LabelGoesBesideTheLamp)
{
    Led led;
    const QSize bare = led.sizeHint();
    led.setText(QStringLiteral("IN0"));
    // Strictly greater, so some room beyond the bare lamp and the text's own advance is required.
    EXPECT_GT(led.sizeHint().width(), bare.width() + led.fontMetrics().horizontalAdvance("IN0"));
    led.resize(led.sizeHint());
    const QRect lamp = led.lampRect();
    EXPECT_TRUE(led.rect().contains(lamp));
    // The label is drawn right of the lamp, in the widget's text colour.
    const QImage image = shot(led);
    // QRect::right() is the last column inside the lamp, so this skips one column and ends at the
    // widget's edge: with right() 15 and width 60, columns 17 to 59.
    const QRect textArea(lamp.right() + 2, 0, led.width() - lamp.right() - 2, led.height());
    const QRgb text = led.palette().color(QPalette::WindowText).rgb();
    int textPixels = 0;
    for (int y = textArea.top(); y <= textArea.bottom(); ++y) {
        for (int x = textArea.left(); x <= textArea.right(); ++x)
            textPixels += colourDistance(image.pixel(x, y), text) < 100;
    }
    EXPECT_GT(textPixels, 5);
}

} // namespace
