// Colouring of the numeric read-outs.
#pragma once

class QWidget;

// Gives a read-out's text field a background colour (0xRRGGBB) with a text colour that stays
// readable on it; a colour it already has costs nothing.
void setTextBackground(QWidget *readout, int rgb);
// The background colour of a read-out's text field (0xRRGGBB).
int textBackground(const QWidget *readout);
