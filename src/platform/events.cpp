/*
 * Translates Qt signals and mouse events into calls of a plain Handler with an Event kind.
 * OnButton, OnValue and OnRightClick attach a control; OnValue separates a value that is still
 * changing (ValueChanged) from a finished entry (Commit). While a ProgrammaticChange object lives,
 * handlers attached by OnValue are not called, so code can set a control without starting its
 * action. Button and right-click handlers ignore that guard.
 */
#include "platform/events.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSpinBox>

namespace {

// A counter and not a flag, so that an inner ProgrammaticChange ending does not lift the guard of
// an outer one.
int programmaticDepth = 0;

// One filter object serves every control that reacts to a right click.
class RightClickFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            const QVariant handler = watched->property("orbexRightClick");
            if (handler.isValid()) {
                reinterpret_cast<Handler>(handler.value<quintptr>())(Event::RightClick);
                // The press is consumed here, so the control itself does not see it.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

RightClickFilter *rightClickFilter()
{
    static RightClickFilter *filter = new RightClickFilter;
    return filter;
}

// A numeric field changed by its arrows (click or held), the wheel or the arrow and page
// keys has a finished entry at once; only typed text waits for Enter or the focus to leave.
class StepFilter : public QObject
{
public:
    using QObject::QObject;
    static bool stepping() { return depth > 0; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isStep(event))
            return QObject::eventFilter(watched, event);
        ++depth;
        // A direct call to event() bypasses the event filters, so this filter is not entered
        // again. Returning true afterwards keeps Qt from delivering the same event twice.
        watched->event(event); // delivered here, so that its value change is known as a step
        --depth;
        return true;
    }

private:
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
    // One mouse click gives two calls: LeftClick when the button goes down, then Commit when it is
    // released over the button.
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
        QObject::connect(spin, &QAbstractSpinBox::editingFinished, commit);
        // Typing gives ValueChanged alone until editingFinished commits it; a step gives both at
        // once. Leaving the field after a step can commit the same value again, so handlers must
        // bear a repeated Commit.
        QObject::connect(spin, &QSpinBox::valueChanged, [changed, commit] {
            changed();
            if (StepFilter::stepping())
                commit();
        });
        spin->installEventFilter(stepFilter());
    } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(control)) {
        QObject::connect(dspin, &QAbstractSpinBox::editingFinished, commit);
        QObject::connect(dspin, &QDoubleSpinBox::valueChanged, [changed, commit] {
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
    // The function pointer is kept as an integer in a property of the control, where the shared
    // filter finds it. A second call for the same control replaces its handler.
    control->setProperty("orbexRightClick", QVariant::fromValue(reinterpret_cast<quintptr>(handler)));
    control->installEventFilter(rightClickFilter());
}
