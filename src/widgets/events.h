// The events a control's handler reacts to, and how Qt's signals map onto them.
#pragma once

class QAbstractButton;
class QWidget;

enum class Event {
    Commit,       // a button clicked, an item chosen, an entry finished
    ValueChanged, // every change of a value
    LeftClick,    // mouse-down of the left button, before the commit
    RightClick,   // right button pressed: shows the control's help
    Close,        // the main panel is closed
};

using Handler = int (*)(Event event);

// While one of these lives, the program itself is changing controls: handlers are
// not called for those changes, only for what the operator does.
class ProgrammaticChange
{
public:
    ProgrammaticChange();
    ~ProgrammaticChange();
    ProgrammaticChange(const ProgrammaticChange &) = delete;
    ProgrammaticChange &operator=(const ProgrammaticChange &) = delete;
    static bool active();
};

// Calls the handler with LeftClick on press and Commit on click.
void OnButton(QAbstractButton *button, Handler handler);
// Calls the handler with Commit when a drop-down item is chosen, a numeric entry is finished
// or a slider released, and with ValueChanged on every change of its value. A numeric field's
// typed text changes its value once, when finished by Return or by the focus leaving; its
// arrows, the wheel and the arrow and page keys change and finish it at once.
void OnValue(QWidget *control, Handler handler);
// Calls the handler with RightClick when the right mouse button is pressed anywhere on the
// control (its inner editor too) or the Menu key is pressed on it; the control then opens no
// context menu of its own.
void OnRightClick(QWidget *control, Handler handler);
