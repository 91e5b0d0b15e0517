// A radio button whose group the program keeps exclusive itself (a click on the
// chosen one may choose another), announced to screen readers as a radio button.
#pragma once

#include <QRadioButton>

class ManualRadioButton : public QRadioButton
{
    Q_OBJECT

  public:
    explicit ManualRadioButton(QWidget *parent = nullptr);
};
