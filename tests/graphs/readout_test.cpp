// The read-out field on the offscreen platform: it looks as a read-only spin box without arrows
// looks, keeps the spin box's values, and tells a screen reader what the spin box told it.
#include "imageprobe.h"
#include "widgets/readout.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <type_traits>

namespace
{

struct LookCase {
    const char *name;
    int decimals; // 0: an integer read-out (a QSpinBox before)
    double value;
    Qt::Alignment alignment;
    bool bold;
    const char *prefix;
    const char *suffix;
    bool enabled;
    QSize size;
};

void PrintTo(const LookCase &c, std::ostream *os)
{
    *os << c.name;
}

const LookCase kLooks[] = {
    {"integer, right", 0, 1234, Qt::AlignRight | Qt::AlignVCenter, false, "", "", true, {50, 22}},
    {"negative integer", 0, -87, Qt::AlignRight | Qt::AlignVCenter, false, "", "", true, {50, 22}},
    {"bold millimetres",
     3,
     12.345,
     Qt::AlignRight | Qt::AlignVCenter,
     true,
     "",
     "",
     true,
     {64, 22}},
    {"negative, one decimal",
     1,
     -0.5,
     Qt::AlignRight | Qt::AlignVCenter,
     false,
     "",
     "",
     true,
     {64, 22}},
    {"left, prefix", 0, 3, Qt::AlignLeft | Qt::AlignVCenter, false, "COM", "", true, {60, 22}},
    {"centred, suffix",
     0,
     512,
     Qt::AlignHCenter | Qt::AlignVCenter,
     false,
     "",
     " px",
     true,
     {70, 22}},
    {"dimmed", 2, 7.25, Qt::AlignRight | Qt::AlignVCenter, false, "", "", false, {64, 22}},
    {"wider than the field",
     0,
     -98765,
     Qt::AlignRight | Qt::AlignVCenter,
     false,
     "",
     "",
     true,
     {30, 22}},
    {"tall", 0, 42, Qt::AlignRight | Qt::AlignVCenter, false, "", "", true, {50, 30}},
};

// A field with the case's number format and value: a read-out, or the spin box it stands in for.
template <class Field> std::unique_ptr<Field> numberField(const LookCase &c, QWidget *parent)
{
    auto field = std::make_unique<Field>(parent);
    if constexpr (!std::is_same_v<Field, QSpinBox>)
        field->setDecimals(c.decimals);
    field->setRange(-100000, 100000);
    field->setPrefix(QString::fromLatin1(c.prefix));
    field->setSuffix(QString::fromLatin1(c.suffix));
    field->setValue(c.value);
    return field;
}

// The spin box a read-out stands in for, as the panels had it.
std::unique_ptr<QAbstractSpinBox> spinBoxFor(const LookCase &c, QWidget *parent)
{
    std::unique_ptr<QAbstractSpinBox> box;
    if (c.decimals == 0)
        box = numberField<QSpinBox>(c, parent);
    else
        box = numberField<QDoubleSpinBox>(c, parent);
    box->setReadOnly(true);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setAutoFillBackground(true);
    return box;
}

std::unique_ptr<ReadoutField> readoutFor(const LookCase &c, QWidget *parent)
{
    return numberField<ReadoutField>(c, parent);
}

template <class Field> void dressAs(Field &field, const LookCase &c)
{
    field.setAlignment(c.alignment);
    QFont font = field.font();
    font.setBold(c.bold);
    field.setFont(font);
    field.setEnabled(c.enabled);
    field.setGeometry(QRect(QPoint(4, 4), c.size));
}

class ReadoutLook : public ::testing::TestWithParam<LookCase>
{
};

// Paints the spin box and then the read-out in its place, in the same focus state.
std::pair<QImage, QImage> bothLooks(const LookCase &c, bool focused)
{
    QWidget panel;
    panel.resize(c.size + QSize(8, 8));
    auto spin = spinBoxFor(c, &panel);
    dressAs(*spin, c);
    auto field = readoutFor(c, &panel);
    dressAs(*field, c);
    return shotsInPlace(panel, *spin, *field, focused);
}

TEST_P(ReadoutLook, PaintsWhatAReadOnlySpinBoxPaints)
{
    const auto [before, after] = bothLooks(GetParam(), false);
    EXPECT_EQ(differingPixels(before, after), 0) << "pixels that differ from the spin box's";
}

TEST(ReadoutFocus, ShowsTheFocusAsTheSpinBoxDoes)
{
    const LookCase &c = kLooks[0];
    const auto [unfocused, ignored] = bothLooks(c, false);
    const auto [before, after] = bothLooks(c, true);
    EXPECT_GT(differingPixels(unfocused, before), 0) << "the spin box shows its focus";
    EXPECT_EQ(differingPixels(before, after), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadoutLook, ::testing::ValuesIn(kLooks));

// A row of values given to a read-out and to the spin box it stands in for: both keep the same
// value, show the same text and announce the same changes, and the read-out, drawn after the
// row, looks as the spin box does.
TEST(ReadoutValues, KeepTheSpinBoxsValuesTextsAndChanges)
{
    const double given[] = {0.0004, 12.3456, 12.3464,    -7.5, -7.5004,
                            2e9,    -2e9,    99999.9995, 0.0,  1e-9};
    for (const int decimals : {0, 1, 3}) {
        SCOPED_TRACE(decimals);
        LookCase c = kLooks[0];
        c.decimals = decimals;
        c.size = {90, 22};
        QWidget panel;
        auto spin = spinBoxFor(c, &panel);
        auto field = readoutFor(c, &panel);
        int spinChanges = 0, fieldChanges = 0;
        if (auto *s = qobject_cast<QSpinBox *>(spin.get()))
            QObject::connect(s, &QSpinBox::valueChanged, [&] { ++spinChanges; });
        else
            QObject::connect(static_cast<QDoubleSpinBox *>(spin.get()),
                             &QDoubleSpinBox::valueChanged, [&] { ++spinChanges; });
        QObject::connect(field.get(), &ReadoutField::valueChanged, [&] { ++fieldChanges; });
        for (const double v : given) {
            SCOPED_TRACE(v);
            if (auto *s = qobject_cast<QSpinBox *>(spin.get()))
                s->setValue(
                    static_cast<int>(std::lround(v < 0 ? std::max(v, -2e9) : std::min(v, 2e9))));
            else
                static_cast<QDoubleSpinBox *>(spin.get())->setValue(v);
            field->setValue(v);
            EXPECT_EQ(spin->property("value").toDouble(), field->value());
            EXPECT_EQ(spin->text(), field->text());
        }
        EXPECT_EQ(spinChanges, fieldChanges);
        dressAs(*spin, c);
        dressAs(*field, c);
        EXPECT_EQ(differingPixels(shot(*spin), shot(*field)), 0);
    }
}

// A noisy value comes round again and again (533, 534, 533, ...), and the read-out keeps a
// picture of each: after each change of its look (the tolerance colours, dimming, a new size)
// every value shown again looks as the spin box shows it then.
TEST(ReadoutValues, ValuesShownAgainFollowEveryChangeOfLook)
{
    LookCase c = kLooks[0];
    c.decimals = 0;
    c.size = {90, 22};
    QWidget panel;
    panel.resize(120, 40);
    auto spin = spinBoxFor(c, &panel);
    auto field = readoutFor(c, &panel);
    dressAs(*spin, c);
    dressAs(*field, c);
    panel.show();
    const struct {
        const char *name;
        void (*apply)(QWidget &);
    } changes[] = {
        {"nothing", [](QWidget &) {}},
        {"tolerance colour",
         [](QWidget &w) {
             QPalette palette = w.palette();
             palette.setColor(QPalette::Base, QColor(0x00, 0x80, 0x00));
             palette.setColor(QPalette::Text, Qt::white);
             w.setPalette(palette);
         }},
        {"dimmed", [](QWidget &w) { w.setEnabled(false); }},
        {"size", [](QWidget &w) { w.resize(70, 22); }},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(*spin);
        change.apply(*field);
        for (const int v : {533, 534, 533, 534, 535, 533}) {
            SCOPED_TRACE(v);
            static_cast<QSpinBox *>(spin.get())->setValue(v);
            field->setValue(v);
            field->hide();
            spin->show();
            const QImage before = shot(*spin);
            spin->hide();
            field->show();
            EXPECT_EQ(differingPixels(before, shot(*field)), 0);
        }
    }
}

// A screen reader hears of a read-out what it heard of the read-only spin box: its role, name,
// description, shown text, number, range and that it cannot be changed.
TEST(ReadoutAccessibility, TellsWhatTheSpinBoxTold)
{
    LookCase c = kLooks[2];
    QWidget panel;
    auto spin = spinBoxFor(c, &panel);
    auto field = readoutFor(c, &panel);
    for (QWidget *w : {static_cast<QWidget *>(spin.get()), static_cast<QWidget *>(field.get())}) {
        w->setAccessibleName(QStringLiteral("Measured value in millimetres"));
        w->setAccessibleDescription(QStringLiteral("Measured value [mm]"));
    }
    QAccessibleInterface *was = QAccessible::queryAccessibleInterface(spin.get());
    QAccessibleInterface *is = QAccessible::queryAccessibleInterface(field.get());
    ASSERT_NE(was, nullptr);
    ASSERT_NE(is, nullptr);
    EXPECT_EQ(is->role(), was->role());
    for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
        EXPECT_EQ(is->text(t), was->text(t)) << t;
    EXPECT_EQ(is->text(QAccessible::Value), QStringLiteral("12.345"));
    EXPECT_TRUE(is->state().readOnly);
    EXPECT_TRUE(is->state().focusable);
    QAccessibleValueInterface *wasValue = was->valueInterface();
    QAccessibleValueInterface *isValue = is->valueInterface();
    ASSERT_NE(wasValue, nullptr);
    ASSERT_NE(isValue, nullptr);
    EXPECT_EQ(isValue->currentValue().toDouble(), wasValue->currentValue().toDouble());
    EXPECT_EQ(isValue->minimumValue().toDouble(), wasValue->minimumValue().toDouble());
    EXPECT_EQ(isValue->maximumValue().toDouble(), wasValue->maximumValue().toDouble());
    isValue->setCurrentValue(1.0);
    EXPECT_EQ(field->value(), 12.345) << "a screen reader cannot change a read-out";
}

// The operator copies a read-out's value with the copy key, as from the spin box; typing
// changes nothing.
TEST(ReadoutKeys, CopyTakesTheShownTextTypingChangesNothing)
{
    LookCase c = kLooks[4]; // "COM3"
    QWidget panel;
    auto field = readoutFor(c, &panel);
    panel.show();
    QApplication::setActiveWindow(&panel);
    field->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
    auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString &text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(field.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(field.get(), &up);
    };
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("COM3"));
    for (int key : {Qt::Key_5, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Backspace, Qt::Key_Delete})
        press(key, Qt::NoModifier, key == Qt::Key_5 ? QStringLiteral("5") : QString());
    EXPECT_EQ(field->value(), 3);
    EXPECT_EQ(field->text(), QStringLiteral("COM3"));
}

} // namespace
