/*
 * Builds the header of the main panel from a table with one row per branding. ShowLogo picks the
 * row, colours the band, has LogoBitmap paint the picture, and creates one label per text through
 * ShowInfoText. The labels are children of pPA, so the panels must be loaded first and pPA owns
 * them. The version label is also kept in textIDver for use elsewhere.
 */
#include "shell/logo.h"

#include "shell/version.h"
#include "subsystems/panels/panels.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

QLabel *textIDver = nullptr;

namespace
{

// For the name and version rows only the position counts: their text is null in the table, and
// ShowLogo passes szSoftName and szSoftVersion instead.
struct InfoLine {
    const char *text;
    int left;
    int top;
};

struct Branding {
    QRgb band;
    QRgb textBackground;
    QRgb textColour;
    // Also governs the supplier lines: when false, ShowLogo hides the picture and does not visit
    // `supplier` at all.
    bool logo;
    QPoint logoAt;                    // left, top
    std::array<InfoLine, 3> supplier; // firm, telephone, web; empty text: none
    int supplierSize;
    InfoLine name;
    int nameSize;
    InfoLine version;
    int versionSize;
};

// These colours leave the alpha byte at 0. QColor::fromRgb ignores it and gives an opaque colour.
constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kGrey = 0x808080;
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kBlue = 0x0080FF;

// clang-format off
const Branding kBrandings[] = {
    {kWhite, kWhite, kGrey, false, {0, 0},
     {{{nullptr, 0, 0}, {nullptr, 0, 0}, {nullptr, 0, 0}}}, 0,
     {nullptr, 20, 20}, 18, {nullptr, 170, 26}, 11},
    {kWhite, kWhite, kBlack, true, {700, 10},
     {{{"Lumen Lines", 585, 10}, {"Tel. 000 00 00", 549, 26}, {"lm.test", 622, 41}}}, 12,
     {nullptr, 30, 25}, 18, {nullptr, 180, 32}, 12},
    {kBlue, kBlue, kWhite, true, {300, 10},
     {{{"Edge Gauging Works", 15, 10}, {"Phone 000 111 222", 15, 25}, {"www.edge-gauging.test", 15, 40}}}, 11,
     {nullptr, 300, 35}, 18, {nullptr, 450, 42}, 11},
};
// clang-format on

void setWindowColour(QWidget *w, QRgb colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(colour));
    w->setPalette(p);
    // A child widget does not normally paint its own background, so without this the palette
    // change would not show.
    w->setAutoFillBackground(true);
}

// Branding 1: a transmitter and a receiver facing each other across a light band, on white.
void drawSectionLogo(QPainter &p, QSize size)
{
    const QColor ink(0x1f, 0x4e, 0x79);
    p.setPen(QPen(ink, 2));
    p.setBrush(Qt::NoBrush);
    // Inset by 1 because a pen 2 wide is centred on the outline and would otherwise be cut off at
    // the picture's edge.
    p.drawRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 6, 6);
    p.setBrush(ink);
    p.drawRect(QRectF(7, 10, 9, 24));
    p.drawRect(QRectF(size.width() - 16, 10, 9, 24));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc8, 0x3c));
    // Fills the gap between the two blocks. At width 68 they cover 7 to 16 and 52 to 61, and the
    // band runs from 17 to 51. The heights are fixed and centred on y 22, the middle of a picture
    // 44 high.
    p.drawRect(QRectF(17, 15, size.width() - 34, 14));
    p.setBrush(ink);
    p.drawEllipse(QPointF(size.width() / 2.0, 22), 5, 5);
}

// Branding 2: a white beam mark along the top, for the blue band.
void drawBeamLogo(QPainter &p, QSize size)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2, 4, 8, 16));
    p.drawRect(QRectF(size.width() - 10, 4, 8, 16));
    QPainterPath beam;
    // The beam widens to the right, from 6 high (9 to 15) to 12 high (6 to 18).
    beam.moveTo(12, 9);
    beam.lineTo(size.width() - 12, 6);
    beam.lineTo(size.width() - 12, 18);
    beam.lineTo(12, 15);
    beam.closeSubpath();
    // Partly transparent, so the band's colour shows through the beam and sets it off from the
    // solid blocks.
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawPath(beam);
}

// Texts of the header lie close: a later one goes under the earlier ones, so the tails of a
// line above stay readable over the empty top of the line below.
void stackBelow(QLabel *text, QLabel *earlier)
{
    // Null for the first text, which has nothing to go under. stackUnder works only between
    // siblings, which these labels are.
    if (earlier)
        text->stackUnder(earlier);
}

// The program name is narrowed where the dialog font would run it into the version text.
void fitBefore(QLabel *text, int right)
{
    // Keeps 2 pixels free before the version. With the name at 30 and the version at 180, room is
    // 180 - 30 - 2 = 148.
    const int room = right - text->x() - 2;
    if (text->width() <= room || room <= 0)
        return;
    QFont font = text->font();
    // Starts at the estimated stretch and goes down by 1 until the text fits: 185 wide in 148
    // starts at 100 * 148 / 185 = 80. It stops at 50, so a text more than twice as wide as the
    // room keeps its font unchanged.
    for (int stretch = 100 * room / text->width(); stretch >= 50 && text->width() > room;
         --stretch) {
        font.setStretch(stretch);
        text->setFont(font);
        // The loop condition reads the width, which follows the new font only after this.
        text->adjustSize();
    }
}

} // namespace

// Takes the size of the picture control, or 68 by 44 while there is no main panel. A number other
// than 1 or 2 gives a fully transparent picture.
QPixmap LogoBitmap(int branding)
{
    const QSize size = pPA ? pPA->PICTLogo->size() : QSize(68, 44);
    QPixmap bitmap(size);
    // A new QPixmap has undefined content, and the drawings do not cover all of it.
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (branding == 1)
        drawSectionLogo(painter, size);
    else if (branding == 2)
        drawBeamLogo(painter, size);
    return bitmap;
}

QLabel *ShowInfoText(QRgb background, QRgb colour, const QString &text, int left, int top,
                     int pointSize)
{
    auto *label = new QLabel(text, pPA);
    QFont font = QApplication::font(); // the platform's dialog font
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(background));
    p.setColor(QPalette::WindowText, QColor::fromRgb(colour));
    label->setPalette(p);
    label->setAutoFillBackground(true);
    // Comes after the font is set, so the filled background covers just the text in its final
    // size.
    label->adjustSize();
    label->move(left, top);
    // A child created when its panel is already visible stays hidden until it is shown explicitly.
    label->show();
    return label;
}

QLabel *ShowLogo(int branding)
{
    // Guards the table index below; nothing has been changed when null is returned.
    if (branding < 0 || branding > 2)
        return nullptr;
    const Branding &b = kBrandings[branding];
    setWindowColour(pPA->DECOHeader, b.band);
    if (!b.logo)
        pPA->PICTLogo->hide();
    QLabel *earlier = nullptr;
    // Creates a label and puts it directly under the one before. As `earlier` is captured by
    // reference and moves on each time, every new text ends up below all those made before it.
    auto text = [&](const char *line, const InfoLine &at, int points) {
        QLabel *made = ShowInfoText(b.textBackground, b.textColour, QString::fromUtf8(line),
                                    at.left, at.top, points);
        stackBelow(made, earlier);
        earlier = made;
        return made;
    };
    if (b.logo) {
        pPA->PICTLogo->move(b.logoAt);
        pPA->PICTLogo->setPixmap(LogoBitmap(branding));
        for (const InfoLine &line : b.supplier)
            text(line.text, line, b.supplierSize);
    }
    // The name is narrowed against the version's left position from the table, so the version
    // label need not exist yet.
    fitBefore(text(szSoftName, b.name, b.nameSize), b.version.left);
    textIDver = text(szSoftVersion, b.version, b.versionSize);
    return textIDver;
}
