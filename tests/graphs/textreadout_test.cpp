// The text read-out on the offscreen platform: it looks as a read-only line edit that fills its
// background looks (the status line and the recorder's state line were such line edits), keeps
// its texts and changes, and tells a screen reader what the line edit told it.
#include "imageprobe.h"
#include "widgets/textreadout.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string_view>

namespace
{

struct LineCase {
    const char *name;
    const char *text; // UTF-8
    const char *placeholder;
    Qt::Alignment alignment;
    bool bold;
    QRgb base; // 0: the style's
    QRgb textColour;
    bool enabled;
    QSize size;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

const LineCase kLines[] = {
    {"status", "Sensor Ready!", "", kLeft, false, 0, 0, true, {718, 22}},
    {"progress", "Waiting for Data[64] Block 3 ...", "", kLeft, false, 0, 0, true, {718, 22}},
    {"empty", "", "", kLeft, false, 0, 0, true, {718, 22}},
    {"recorder state, coloured and bold",
     "DATA-RECORDER RUNNING ...",
     "",
     Qt::AlignCenter,
     true,
     qRgb(0, 128, 0),
     qRgb(255, 255, 255),
     true,
     {200, 22}},
    {"right", "Samples: 1234", "", Qt::AlignRight | Qt::AlignVCenter, false, 0, 0, true, {160, 22}},
    {"dimmed", "Port closed", "", kLeft, false, 0, 0, false, {160, 22}},
    {"taller", "Teach: 75 %", "", kLeft, false, 0, 0, true, {160, 30}},
    {"beyond ASCII",
     "Temperatur 25 \xc2\xb0"
     "C, Stra\xc3\x9f"
     "e, \xc3\x9c",
     "",
     kLeft,
     false,
     0,
     0,
     true,
     {240, 22}},
    {"brackets, bars and descenders",
     "|{[(Qj_$@)]}| \\ /",
     "",
     kLeft,
     false,
     0,
     0,
     true,
     {160, 22}},
    {"wider than the line",
     "RS-232 device lost - port closed! Check the cable and the port",
     "",
     kLeft,
     false,
     0,
     0,
     true,
     {150, 22}},
    {"recorder idle", "", "Recorder idle", Qt::AlignCenter, false, 0, 0, true, {234, 22}},
    {"placeholder cut short",
     "",
     "No recording has been started since the program started",
     kLeft,
     false,
     0,
     0,
     true,
     {150, 22}},
};

// The line edit the text read-out stands in for, as the panels had it.
std::unique_ptr<QLineEdit> lineEditFor(QWidget *parent)
{
    auto edit = std::make_unique<QLineEdit>(parent);
    edit->setReadOnly(true);
    edit->setAutoFillBackground(true);
    return edit;
}

template <class Line> void dressAs(Line &line, const LineCase &c)
{
    line.setText(QString::fromUtf8(c.text));
    line.setPlaceholderText(QString::fromUtf8(c.placeholder));
    line.setAlignment(c.alignment);
    QFont font = line.font();
    font.setBold(c.bold);
    line.setFont(font);
    if (c.base) {
        QPalette palette = line.palette();
        palette.setColor(QPalette::Base, QColor::fromRgb(c.base));
        palette.setColor(QPalette::Text, QColor::fromRgb(c.textColour));
        line.setPalette(palette);
    }
    line.setEnabled(c.enabled);
    line.setGeometry(QRect(QPoint(4, 4), c.size));
}

// Paints the line edit and then the text read-out in its place, in the same focus state.
std::pair<QImage, QImage> bothLooks(const LineCase &c, bool focused)
{
    QWidget panel;
    panel.resize(c.size + QSize(8, 8));
    auto edit = lineEditFor(&panel);
    dressAs(*edit, c);
    TextReadout line(&panel);
    dressAs(line, c);
    return shotsInPlace(panel, *edit, line, focused);
}

// Paints the line edit and then the text read-out in the same place on a shown panel, each
// alone, and counts the pixels in which they differ.
int differingInTurn(QWidget &edit, QWidget &line)
{
    line.hide();
    edit.show();
    const QImage before = shot(edit);
    edit.hide();
    line.show();
    return differingPixels(before, shot(line));
}

class TextReadoutLook : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(TextReadoutLook, PaintsWhatAReadOnlyLineEditPaints)
{
    const auto [before, after] = bothLooks(GetParam(), false);
    EXPECT_EQ(differingPixels(before, after), 0) << "pixels that differ from the line edit's";
}

INSTANTIATE_TEST_SUITE_P(Cases, TextReadoutLook, ::testing::ValuesIn(kLines));

// With the focus, the frame is highlighted; a centred line hides its placeholder then.
TEST(TextReadoutFocus, ShowsTheFocusAsTheLineEditDoes)
{
    for (const LineCase &c : kLines) {
        if (std::string_view(c.name) != "status" && std::string_view(c.name) != "recorder idle")
            continue;
        SCOPED_TRACE(c.name);
        const auto [unfocused, ignored] = bothLooks(c, false);
        const auto [before, after] = bothLooks(c, true);
        EXPECT_GT(differingPixels(unfocused, before), 0) << "the line edit shows its focus";
        EXPECT_EQ(differingPixels(before, after), 0);
    }
}

// A row of texts given to both, one after the other on the same line: the same text and
// change signals each time, and the same look at the end (a shorter text leaves nothing of a
// longer one behind).
TEST(TextReadoutTexts, KeepTheLineEditsTextsAndChanges)
{
    const char *const given[] = {"Waiting for Data[64] Block 0 ...",
                                 "Waiting for Data[64] Block 0 ...",
                                 "",
                                 "Data[64] Block 3 received",
                                 "",
                                 "Ok",
                                 "Ok",
                                 "\xc3\x84nderung",
                                 "Line Ok!"};
    QWidget panel;
    panel.resize(400, 40);
    auto edit = lineEditFor(&panel);
    TextReadout line(&panel);
    QStringList editChanges, lineChanges;
    QObject::connect(edit.get(), &QLineEdit::textChanged,
                     [&](const QString &t) { editChanges << t; });
    QObject::connect(&line, &TextReadout::textChanged, [&](const QString &t) { lineChanges << t; });
    edit->setGeometry(4, 4, 300, 22);
    line.setGeometry(4, 4, 300, 22);
    panel.show();
    for (const char *text : given) {
        SCOPED_TRACE(text);
        edit->setText(QString::fromUtf8(text));
        line.setText(QString::fromUtf8(text));
        EXPECT_EQ(line.text(), edit->text());
        EXPECT_EQ(differingInTurn(*edit, line), 0);
    }
    EXPECT_EQ(lineChanges, editChanges);
}

// A loop's texts come round again and again, and the field keeps a picture of each: after every
// change of what the field looks like (colours, font, dimming, size, focus), each text shown
// again looks as the line edit shows it then, not as it looked when its picture was drawn.
TEST(TextReadoutTexts, TextsShownAgainFollowEveryChangeOfLook)
{
    const QString texts[] = {QStringLiteral("Line Ok!"),
                             QStringLiteral("Waiting for Data[64] Block 0 ..."),
                             QStringLiteral("Data[64] block received!")};
    struct Change {
        const char *name;
        void (*apply)(QWidget &);
    };
    const Change changes[] = {
        {"nothing", [](QWidget &) {}},
        {"colours",
         [](QWidget &w) {
             QPalette palette = w.palette();
             palette.setColor(QPalette::Base, QColor(0x20, 0x60, 0x20));
             palette.setColor(QPalette::Text, Qt::white);
             w.setPalette(palette);
         }},
        {"font",
         [](QWidget &w) {
             QFont font = w.font();
             font.setBold(true);
             w.setFont(font);
         }},
        {"dimmed", [](QWidget &w) { w.setEnabled(false); }},
        {"size", [](QWidget &w) { w.resize(w.width() - 60, w.height()); }},
        {"focus", [](QWidget &w) { w.setFocus(); }},
    };
    QWidget panel;
    panel.resize(400, 40);
    auto edit = lineEditFor(&panel);
    TextReadout line(&panel);
    edit->setGeometry(4, 4, 300, 22);
    line.setGeometry(4, 4, 300, 22);
    panel.show();
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(*edit);
        change.apply(line);
        // Shown first, then again (when its picture is drawn), then from that picture.
        for (int round = 0; round < 3; ++round)
            for (const QString &text : texts) {
                SCOPED_TRACE(text.toStdString());
                edit->setText(text);
                line.setText(text);
                if (change.name == std::string_view("focus")) {
                    line.hide();
                    edit->show();
                    edit->setFocus();
                    const QImage before = shot(*edit);
                    edit->hide();
                    line.show();
                    line.setFocus();
                    EXPECT_EQ(differingPixels(before, shot(line)), 0);
                } else {
                    EXPECT_EQ(differingInTurn(*edit, line), 0);
                }
            }
    }
}

// Lines in several fonts side by side, and a line whose font changes and changes back: each
// is placed in its own font, whatever another line in another font learnt before it.
TEST(TextReadoutFonts, EachLineTakesItsOwnFontsGlyphs)
{
    const QString text = QStringLiteral("Te Data[64] AV 17.05 Wo");
    QWidget panel;
    panel.resize(400, 80);
    auto edit = lineEditFor(&panel);
    edit->setGeometry(4, 4, 360, 30);
    edit->setText(text);
    TextReadout plain(&panel), changing(&panel);
    plain.setGeometry(4, 40, 360, 30);
    changing.setGeometry(4, 4, 360, 30);
    plain.setText(text);
    changing.setText(text);
    const QFont base = panel.font();
    QFont bold = base, large = base, italic = base;
    bold.setBold(true);
    large.setPointSizeF(base.pointSizeF() * 1.6);
    italic.setItalic(true);
    panel.show();
    const struct {
        const char *name;
        QFont font;
    } fonts[] = {{"plain", base},    {"bold", bold},        {"large", large},
                 {"italic", italic}, {"plain again", base}, {"large again", large}};
    for (const auto &f : fonts) {
        SCOPED_TRACE(f.name);
        edit->setFont(f.font);
        changing.setFont(f.font);
        EXPECT_EQ(differingInTurn(*edit, changing), 0);
    }
    // The line that kept the first font still places its text in it.
    edit->setFont(base);
    edit->move(plain.pos());
    EXPECT_EQ(differingInTurn(*edit, plain), 0);
}

// A screen reader hears of a text read-out what it heard of the read-only line edit: its role,
// name, description, text, parts of the text and that it cannot be changed.
TEST(TextReadoutAccessibility, TellsWhatTheLineEditTold)
{
    QWidget panel;
    auto edit = lineEditFor(&panel);
    TextReadout line(&panel);
    for (QWidget *w : {static_cast<QWidget *>(edit.get()), static_cast<QWidget *>(&line)}) {
        w->setAccessibleName(QStringLiteral("Status line"));
        w->setAccessibleDescription(QStringLiteral("Outcome of the last operation"));
    }
    const QString text = QStringLiteral("Parameter-Set sent to Sensor-RAM!");
    edit->setText(text);
    line.setText(text);
    QAccessibleInterface *was = QAccessible::queryAccessibleInterface(edit.get());
    QAccessibleInterface *is = QAccessible::queryAccessibleInterface(&line);
    ASSERT_NE(was, nullptr);
    ASSERT_NE(is, nullptr);
    EXPECT_EQ(is->role(), was->role());
    for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
        EXPECT_EQ(is->text(t), was->text(t)) << t;
    EXPECT_TRUE(is->state().readOnly);
    EXPECT_TRUE(is->state().focusable);
    QAccessibleTextInterface *wasText = was->textInterface();
    QAccessibleTextInterface *isText = is->textInterface();
    ASSERT_NE(wasText, nullptr);
    ASSERT_NE(isText, nullptr);
    EXPECT_EQ(isText->characterCount(), wasText->characterCount());
    EXPECT_EQ(isText->cursorPosition(), wasText->cursorPosition());
    EXPECT_EQ(isText->selectionCount(), wasText->selectionCount());
    for (auto [from, to] :
         {std::pair{0, 9}, std::pair{14, 17}, std::pair{25, 99}, std::pair{-3, 4}})
        EXPECT_EQ(isText->text(from, to), wasText->text(from, to)) << from << ".." << to;
    EXPECT_EQ(is->editableTextInterface(), nullptr) << "nothing to edit";
}

// The operator copies the line with the copy key; typing changes nothing.
TEST(TextReadoutKeys, CopyTakesTheTextTypingChangesNothing)
{
    QWidget panel;
    TextReadout line(&panel);
    line.setGeometry(4, 4, 200, 22);
    line.setText(QStringLiteral("Sensor Ready!"));
    panel.show();
    QApplication::setActiveWindow(&panel);
    line.setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(line.hasFocus());
    auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString &text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&line, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(&line, &up);
    };
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Sensor Ready!"));
    for (int key : {Qt::Key_A, Qt::Key_Backspace, Qt::Key_Delete})
        press(key, Qt::NoModifier, key == Qt::Key_A ? QStringLiteral("a") : QString());
    EXPECT_EQ(line.text(), QStringLiteral("Sensor Ready!"));
}

} // namespace
