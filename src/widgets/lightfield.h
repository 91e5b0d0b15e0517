// What the light read-out fields (the number read-outs and the text lines a loop changes) have
// in common: the frame the style draws for the field's size and state, drawn once and kept as a
// picture; the text placed from kept glyphs as a line edit places it; the focus shown as the
// style shows it; and the copy key, which copies the shown text, while typing changes nothing.
#pragma once

#include "widgets/glyphline.h"

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

class LightField : public QWidget
{
    Q_OBJECT

  public:
    explicit LightField(QWidget *parent = nullptr);

  protected:
    // What the field shows and the copy key copies.
    virtual QString shownText() const = 0;
    // Draws the field's frame for its size and state and returns the rectangle the text is set
    // in (and cut at).
    virtual QRect drawFrame(QPainter &painter) = 0;

    // Paints the kept frame and returns where the text goes.
    QRect paintFrame(QPainter &painter);
    // Draws `text` in the field as a line edit draws it, with its cursor at the text's end (a
    // line edit given a text) or its start (a spin box's).
    void drawText(QPainter &painter, const QRect &contents, const QString &text,
                  Qt::Alignment alignment, bool cursorAtEnd);
    // Paints the whole field showing `text` as paintFrame and drawText paint it: a text that
    // comes again from a picture drawn at its second showing and kept while frame, font and
    // state last (a loop's texts and a noisy number's few values come round again and again),
    // one shown for the first time straight into the field.
    void paintField(QPainter &painter, const QString &text, Qt::Alignment alignment,
                    bool cursorAtEnd);
    // The frame is drawn again at the next paint.
    void forgetFrame() { m_frame = {}; }
    // Whether the kept frame is the one the field's size and state call for (false after
    // forgetFrame, a resize or a new pixel ratio): pictures made with it are still good.
    bool frameKept() const
    {
        return !m_frame.isNull() && m_frame.size() == size() * devicePixelRatioF();
    }

    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    // What a painted field shows: its text, set as a line edit or a spin box sets it.
    struct Shown {
        QString text;
        Qt::Alignment alignment;
        bool cursorAtEnd;
        bool operator==(const Shown &) const = default;
    };
    struct Picture {
        Shown shown;
        QPixmap pixmap;
    };
    // The frame and `shown` on the painter, as paintFrame and drawText paint them.
    void paintShown(QPainter &painter, const Shown &shown);
    std::vector<Picture> m_pictures; // the newest last
    std::vector<Shown> m_seenOnce;   // painted once and not kept as a picture, the newest last
    QPixmap m_frame;
    QRect m_contents;
    GlyphLine m_glyphs;
};
