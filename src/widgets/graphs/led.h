// Indicator lamp: a round LED, lit in its on colour or dark in its off colour,
// with an optional label to its right. A dimmed lamp is drawn greyed out.
// Colours are 0xRRGGBB values; a change of state repaints with the next frame.
#pragma once

#include "repaintpacer.h"

#include <QColor>
#include <QWidget>

class Led : public QWidget
{
    Q_OBJECT

  public:
    explicit Led(QWidget *parent = nullptr);

    // Lights (true) or darkens (false) the lamp.
    void setOn(bool on);
    // Whether the lamp is lit.
    bool isOn() const { return m_on; }
    // Colour of the lit lamp.
    void setOnColor(int rgb);
    // Colour of the dark lamp.
    void setOffColor(int rgb);
    // Colour of the lit lamp.
    int onColor() const;
    // Colour of the dark lamp.
    int offColor() const;
    // Label right of the lamp; empty for none.
    void setText(const QString &text);
    // Label right of the lamp.
    QString text() const { return m_text; }

    // Pixel rectangle of the lamp.
    QRect lampRect() const;
    // Paints a waiting change now instead of with the next frame.
    void flush();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    RepaintPacer m_pacer;
    bool m_on = false;
    QColor m_onColor;
    QColor m_offColor;
    QString m_text;
};
