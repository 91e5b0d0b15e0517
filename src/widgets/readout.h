// A read-out: a read-only number field that shows a measured value the way a read-only spin
// box without arrows shows it (the same frame, font, alignment and number format), at a small
// part of the spin box's cost. A spin box lays its text out anew with each value, which is most
// of what the program's thread spends while a loop runs; a read-out keeps the glyphs of the
// characters it has shown and only places them.
#pragma once

#include "widgets/lightfield.h"

#include <QLocale>
#include <QString>

class ReadoutField : public LightField
{
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(QString prefix READ prefix WRITE setPrefix)
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(QString text READ text)

  public:
    explicit ReadoutField(QWidget *parent = nullptr);

    double value() const { return m_value; }
    // Takes the value rounded to the read-out's decimals and kept within its range; a value
    // that shows as the shown one changes nothing.
    void setValue(double value);

    int decimals() const { return m_decimals; }
    void setDecimals(int decimals);
    double minimum() const { return m_minimum; }
    void setMinimum(double minimum);
    double maximum() const { return m_maximum; }
    void setMaximum(double maximum);
    void setRange(double minimum, double maximum);
    QString prefix() const { return m_prefix; }
    void setPrefix(const QString &prefix);
    QString suffix() const { return m_suffix; }
    void setSuffix(const QString &suffix);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // What the field shows: prefix, number, suffix.
    QString text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void valueChanged(double value);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    QString shownText() const override { return m_text; }
    QRect drawFrame(QPainter &painter) override;

  private:
    double bounded(double value) const;
    QString formatted(double value) const;
    // Shows the value as it now stands; `announce` tells a screen reader of a new value.
    void refresh(bool announce);

    double m_value = 0;
    int m_decimals = 0;
    double m_minimum = 0;
    double m_maximum = 99;
    QString m_prefix;
    QString m_suffix;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString m_text;

    // The number format of the field's locale, without group separators.
    QLocale m_locale;
};
