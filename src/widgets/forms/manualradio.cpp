/*
 * Gives a radio button whose automatic exclusivity is off the accessible role, state and press
 * action of a radio button. The constructor clears the exclusivity and, for the first button made,
 * registers a factory. Qt calls that factory when an accessibility client asks for an object's
 * interface, and it answers for this one class.
 */
#include "manualradio.h"

#include <QAccessibleWidget>

namespace
{

// Qt names a checkable button without automatic exclusivity a check box; this one is
// a member of a radio group all the same.
class ManualRadioAccessible : public QAccessibleWidget
{
  public:
    explicit ManualRadioAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::RadioButton)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        // A name the base class finds comes first; only when there is none is the button's caption
        // read out.
        if (t == QAccessible::Name && own.isEmpty())
            return button()->text();
        return own;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        // click() emits the same signals as a mouse click, so the program's own group handling
        // runs here too.
        if (action == pressAction() && widget()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

  private:
    QRadioButton *button() const { return static_cast<QRadioButton *>(widget()); }
};

QAccessibleInterface *manualRadioFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("ManualRadioButton") && object->isWidgetType())
        return new ManualRadioAccessible(static_cast<QWidget *>(object));
    // Null tells Qt to go on to its other factories.
    return nullptr;
}

} // namespace

ManualRadioButton::ManualRadioButton(QWidget *parent) : QRadioButton(parent)
{
    setAutoExclusive(false);
    static const bool installed = [] {
        QAccessible::installFactory(manualRadioFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
