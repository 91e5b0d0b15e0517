#include "widgets/events.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSpinBox>

namespace {

int programmaticDepth = 0;

// The control whose right-click handler serves `watched`: the control itself or, for a part of
// it (a spin box's editor, a drop-down's text), the nearest control around it that has one.
Handler rightClickHandlerOf(QObject *watched)
{
    for (QObject *o = watched; o; o = o->parent()) {
        const QVariant handler = o->property("orbexRightClick");
        if (handler.isValid())
            return reinterpret_cast<Handler>(handler.value<quintptr>());
        if (o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
            break;
    }
    return nullptr;
}

// One filter object serves every control that reacts to a right click, and every part of one:
// the window system delivers a click to the widget under the pointer, which for a numeric
// field's number is its inner editor. A right click there belongs to the control's help, so
// the context menu that the window system sends along with it (on the press or on the release,
// by platform) is not opened; the Menu key, the keyboard's right click, shows the help too.
class RightClickFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: // a quick second click is a click all the same
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() != Qt::RightButton)
                return false;
            break;
        case QEvent::ContextMenu:
            break;
        default:
            return false;
        }
        const Handler handler = rightClickHandlerOf(watched);
        if (!handler)
            return false;
        const bool click =
            event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick ||
            (event->type() == QEvent::ContextMenu &&
             static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard);
        if (click)
            handler(Event::RightClick);
        return true;
    }
};

RightClickFilter *rightClickFilter()
{
    static RightClickFilter *filter = new RightClickFilter;
    return filter;
}

// A numeric field changed by its arrows (click or held), the wheel or the arrow and page
// keys has a finished entry at once; only typed text waits for Enter or the focus to leave.
// An entry finished by Enter is a change even when it repeats the value shown, as it was
// while the field followed every keystroke.
class StepFilter : public QObject
{
public:
    using QObject::QObject;
    static bool stepping() { return depth > 0; }
    // The value changed during the Enter being handled.
    static void noteChange() { changedByEntry = true; }
    // Enter is being handled and has not changed the value.
    static bool enteredUnchanged() { return entering > 0 && !changedByEntry; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (isEnter(event)) {
            const bool outer = changedByEntry;
            changedByEntry = false;
            ++entering;
            watched->event(event); // delivered here, so that its value change is known as entered
            --entering;
            changedByEntry = outer;
            return true;
        }
        if (!isStep(event))
            return QObject::eventFilter(watched, event);
        ++depth;
        watched->event(event); // delivered here, so that its value change is known as a step
        --depth;
        return true;
    }

private:
    static bool isEnter(QEvent *event)
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    static bool isStep(QEvent *event)
    {
        switch (event->type()) {
        case QEvent::Wheel:
        case QEvent::Timer: // an arrow held down repeats
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                   key == Qt::Key_PageDown;
        }
        default:
            return false;
        }
    }
    static inline int depth = 0;
    static inline int entering = 0;
    static inline bool changedByEntry = false;
};

StepFilter *stepFilter()
{
    static StepFilter *filter = new StepFilter;
    return filter;
}

} // namespace

ProgrammaticChange::ProgrammaticChange() { ++programmaticDepth; }
ProgrammaticChange::~ProgrammaticChange() { --programmaticDepth; }
bool ProgrammaticChange::active() { return programmaticDepth > 0; }

void OnButton(QAbstractButton *button, Handler handler)
{
    QObject::connect(button, &QAbstractButton::pressed, [handler] { handler(Event::LeftClick); });
    QObject::connect(button, &QAbstractButton::clicked, [handler] { handler(Event::Commit); });
}

void OnValue(QWidget *control, Handler handler)
{
    auto commit = [handler] {
        if (!ProgrammaticChange::active())
            handler(Event::Commit);
    };
    auto changed = [handler] {
        if (!ProgrammaticChange::active())
            handler(Event::ValueChanged);
    };
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        QObject::connect(combo, &QComboBox::activated, commit);
        QObject::connect(combo, &QComboBox::currentIndexChanged, changed);
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        spin->setKeyboardTracking(false);
        QObject::connect(spin, &QAbstractSpinBox::editingFinished, [changed, commit] {
            if (StepFilter::enteredUnchanged())
                changed();
            commit();
        });
        QObject::connect(spin, &QSpinBox::valueChanged, [changed, commit] {
            StepFilter::noteChange();
            changed();
            if (StepFilter::stepping())
                commit();
        });
        spin->installEventFilter(stepFilter());
    } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(control)) {
        dspin->setKeyboardTracking(false);
        QObject::connect(dspin, &QAbstractSpinBox::editingFinished, [changed, commit] {
            if (StepFilter::enteredUnchanged())
                changed();
            commit();
        });
        QObject::connect(dspin, &QDoubleSpinBox::valueChanged, [changed, commit] {
            StepFilter::noteChange();
            changed();
            if (StepFilter::stepping())
                commit();
        });
        dspin->installEventFilter(stepFilter());
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(control)) {
        QObject::connect(slider, &QAbstractSlider::sliderReleased, commit);
        // A step by key, wheel or a click beside the handle is a change and its commit at once.
        QObject::connect(slider, &QAbstractSlider::valueChanged, [slider, changed, commit] {
            changed();
            if (!slider->isSliderDown())
                commit();
        });
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QObject::connect(button, &QAbstractButton::clicked, commit);
        QObject::connect(button, &QAbstractButton::toggled, changed);
    }
}

void OnRightClick(QWidget *control, Handler handler)
{
    control->setProperty("orbexRightClick", QVariant::fromValue(reinterpret_cast<quintptr>(handler)));
    control->installEventFilter(rightClickFilter());
    // Its parts in the same window; a drop-down's list is a window of its own and keeps its clicks.
    for (QWidget *part : control->findChildren<QWidget *>())
        if (part->window() == control->window())
            part->installEventFilter(rightClickFilter());
}
