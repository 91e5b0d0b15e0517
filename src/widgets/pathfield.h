// A read-only line that shows a file's path. A path longer than the line keeps its start and
// the file's whole name and gives up the folders between them ("/home/op/…/RECORD.DAT"), so the
// operator always sees which file it is; the whole path is in the line's text (for copying and
// for screen readers) and in its tooltip.
#pragma once

#include <QLineEdit>

class QFontMetrics;

// What a line `width` pixels wide shows of `path` in the font of `metrics`: the path itself when
// it fits, else its start cut short before the file's name, else the end of the name alone.
QString ElidedPath(const QFontMetrics &metrics, const QString &path, int width);

class PathField : public QLineEdit
{
    Q_OBJECT

  public:
    explicit PathField(QWidget *parent = nullptr);
    // What the line shows at its present size and font.
    QString shownText() const;

  protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    QRect textRect() const;
};
