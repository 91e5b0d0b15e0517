// The header of the main panel: band colour, logo picture, supplier lines, program name and
// version.
#pragma once

#include <QPixmap>
#include <QRgb>
#include <QString>

class QLabel;

// The version text of the header; its tooltip is the build date.
extern QLabel *textIDver;

// Draws branding 0 (plain), 1 or 2 into the header: the version text, null for another number.
QLabel *ShowLogo(int branding);
// A new text on the main panel at (left, top) in the dialog font, in the given colours and size.
QLabel *ShowInfoText(QRgb background, QRgb colour, const QString &text, int left, int top,
                     int pointSize);
// The logo picture of branding 1 or 2.
QPixmap LogoBitmap(int branding);
