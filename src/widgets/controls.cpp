#include "widgets/controls.h"

#include "widgets/events.h"
#include "widgets/graphs/led.h"
#include "widgets/graphs/repaintpacer.h"
#include "widgets/readout.h"
#include "widgets/textreadout.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QDynamicPropertyChangeEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace
{

// A drop-down's item values, parsed once from its "itemValues" property and parsed again only
// when the property changes: a drop-down's value is read several times a display frame while a
// loop runs, and looking the property up by name each time cost more than the rest of the read.
class ItemValueCache : public QObject
{
  public:
    struct Entry {
        bool parsed = false;  // false again once the property changes
        bool present = false; // whether the drop-down has item values at all
        std::vector<int> values;
    };

    const Entry &of(const QComboBox *combo)
    {
        const auto [it, added] = m_entries.try_emplace(combo);
        Entry &entry = it->second;
        if (added) {
            const_cast<QComboBox *>(combo)->installEventFilter(this);
            connect(combo, &QObject::destroyed, this, [this, combo] { m_entries.erase(combo); });
        }
        if (entry.parsed)
            return entry;
        const QVariant values = combo->property("itemValues");
        entry = {true, values.isValid(), {}};
        const QString text = values.toString();
        for (QStringView item : QStringView(text).tokenize(u',', Qt::SkipEmptyParts))
            entry.values.push_back(item.trimmed().toInt());
        return entry;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "itemValues") {
            if (auto it = m_entries.find(watched); it != m_entries.end())
                it->second.parsed = false;
        }
        return false;
    }

  private:
    std::unordered_map<const QObject *, Entry> m_entries;
};

ItemValueCache &itemValueCache()
{
    static ItemValueCache *cache = new ItemValueCache;
    return *cache;
}

// The item's entry.
int valueOfItem(const QComboBox *combo, int index)
{
    if (index < 0)
        return index;
    const ItemValueCache::Entry &entry = itemValueCache().of(combo);
    if (!entry.present)
        return index;
    return index < static_cast<int>(entry.values.size())
               ? entry.values[static_cast<std::size_t>(index)]
               : index;
}

// What a text control shows now.
QString shownText(const QWidget *control)
{
    if (auto *readout = qobject_cast<const TextReadout *>(control))
        return readout->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *box = qobject_cast<const QPlainTextEdit *>(control))
        return box->toPlainText();
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    return {};
}

// A read-out changes at the first display frame from two frames' time after its last change on
// (ten times a second): a number that changes faster cannot be read, and each change costs the
// read-out a new text layout.
constexpr qint64 kReadoutMs = 2 * FrameClock::kFrameIntervalMs;
// A loop's progress text (a status line) changes at most every four frames' time (five times a
// second): a line of words takes longer to read than a number, and a loop's texts change with
// each reply. Until a waiting value or text may change, the display's clock does not tick for
// it: a slow line's block texts come every 80 ms, and counting frames for them cost a frame
// every 50 ms between the profiles.
constexpr qint64 kTextMs = 4 * FrameClock::kFrameIntervalMs;

// Read-out values waiting for their display frame, one per control.
class ReadoutPacer : public FrameClient
{
  public:
    // Writes a value into the control as the program's own change.
    static void writeValue(QWidget *control, double value);

    void show(QWidget *control, double value)
    {
        if (Pending *p = pendingOf(control)) {
            p->value = value;
            return;
        }
        if (showsAlready(control, value))
            return; // a read-out that keeps its value costs no paint
        m_pending.push_back({control, value, {}, false});
        FrameClock::instance().requestAt(this, m_lastValueMs + kReadoutMs);
    }

    void showText(QWidget *line, const QString &text)
    {
        if (Pending *p = pendingOf(line)) {
            p->text = text;
            return;
        }
        if (shownText(line) == text)
            return;
        m_pending.push_back({line, 0, text, true});
        FrameClock::instance().requestAt(this, m_lastTextMs + kTextMs);
    }

    // Applies the waiting value of one control (all of them for nullptr).
    void apply(const QWidget *only)
    {
        applyWhere([only](const Pending &p) { return !only || p.control == only; });
    }

    void drop(const QWidget *control)
    {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->control == control) {
                m_pending.erase(it);
                return;
            }
        }
    }

    void frame() override
    {
        const qint64 now = ProgramClock::nowMs();
        const bool values = now - m_lastValueMs >= kReadoutMs;
        const bool texts = now - m_lastTextMs >= kTextMs;
        bool appliedValues = false, appliedTexts = false;
        applyWhere([&](const Pending &p) {
            const bool due = p.isText ? texts : values;
            (p.isText ? appliedTexts : appliedValues) |= due;
            return due;
        });
        if (appliedValues)
            m_lastValueMs = now;
        if (appliedTexts)
            m_lastTextMs = now;
        // What still waits asks for the frame at which it may change.
        qint64 due = -1;
        for (const Pending &p : m_pending) {
            const qint64 at = p.isText ? m_lastTextMs + kTextMs : m_lastValueMs + kReadoutMs;
            due = due < 0 ? at : std::min(due, at);
        }
        if (due >= 0)
            FrameClock::instance().requestAt(this, due);
    }

  private:
    // Whether the control already shows the value as it would show it.
    static bool showsAlready(const QWidget *control, double value)
    {
        if (auto *readout = qobject_cast<const ReadoutField *>(control)) {
            const double scale = std::pow(10.0, readout->decimals());
            return std::round(value * scale) == std::round(readout->value() * scale);
        }
        if (auto *dspin = qobject_cast<const QDoubleSpinBox *>(control)) {
            const double scale = std::pow(10.0, dspin->decimals());
            return std::round(value * scale) == std::round(dspin->value() * scale);
        }
        if (auto *spin = qobject_cast<const QSpinBox *>(control))
            return std::lround(value) == spin->value();
        // A slider (the LED power while the sensor sets it), a lamp, a button or a drop-down
        // shows a whole number: a value that rounds to the one shown changes nothing on screen.
        if (auto *slider = qobject_cast<const QAbstractSlider *>(control))
            return std::lround(value) == slider->value();
        if (auto *led = qobject_cast<const Led *>(control))
            return (value != 0) == led->isOn();
        if (auto *button = qobject_cast<const QAbstractButton *>(control))
            return (value != 0) == button->isChecked();
        if (auto *combo = qobject_cast<const QComboBox *>(control))
            return std::lround(value) == ComboValue(combo);
        return false;
    }

    struct Pending {
        QPointer<QWidget> control;
        double value;
        QString text;
        bool isText;
    };

    // Applies and drops the waiting values for which `due` holds.
    template <typename Due> void applyWhere(Due due)
    {
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (!due(*it)) {
                ++it;
                continue;
            }
            const Pending p = *it;
            it = m_pending.erase(it);
            if (!p.control)
                continue;
            if (p.isText)
                SetCtrlText(p.control, p.text);
            else
                writeValue(p.control, p.value);
        }
    }

    Pending *pendingOf(const QWidget *control)
    {
        for (Pending &p : m_pending)
            if (p.control == control)
                return &p;
        return nullptr;
    }
    std::vector<Pending> m_pending;
    // When values and texts last changed, on the program's clock.
    qint64 m_lastValueMs = std::numeric_limits<qint64>::min() / 2;
    qint64 m_lastTextMs = std::numeric_limits<qint64>::min() / 2;
};

ReadoutPacer &readoutPacer()
{
    static ReadoutPacer pacer;
    return pacer;
}

// The accessible role a panel asked for (see AnnounceAsWindow); a plain widget has none.
const char *const kRoleProperty = "orbexAccessibleRole";

QAccessibleInterface *panelAccessibleFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object),
                                 static_cast<QAccessible::Role>(role.toInt()));
}

void announceAs(QWidget *panel, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(panelAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    panel->setProperty(kRoleProperty, static_cast<int>(role));
    // A panel inside the main window has a title but no title bar: the title is its name.
    if (!panel->isWindow() && panel->accessibleName().isEmpty())
        panel->setAccessibleName(panel->windowTitle());
    // An interface made before the role was known (a screen reader already listening while
    // the panel was built) is dropped, so the next question gets the panel's own.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(panel);
    if (iface && iface->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace

int ComboValue(const QComboBox *combo)
{
    return valueOfItem(combo, combo->currentIndex());
}

bool SetComboValue(QComboBox *combo, int value)
{
    const ProgrammaticChange change;
    for (int i = 0; i < combo->count(); ++i) {
        if (valueOfItem(combo, i) == value) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    if (value < 0 || value > 0xFFFF)
        return false;
    // A stored value the list does not offer gets an item of its own, so that it is
    // shown as it is and goes back to the sensor unchanged.
    const std::vector<int> &values = itemValueCache().of(combo).values;
    if (values.empty()) {
        while (combo->count() <= value)
            combo->addItem(QString::number(combo->count()));
        combo->setCurrentIndex(value);
        return true;
    }
    int at = 0;
    QStringList texts;
    for (const int v : values) {
        if (v < value && at == static_cast<int>(texts.size()))
            ++at;
        texts.append(QString::number(v));
    }
    texts.insert(at, QString::number(value));
    combo->setProperty("itemValues", texts.join(','));
    combo->insertItem(at, QString::number(value));
    combo->setCurrentIndex(at);
    return true;
}

void SetComboItem(QComboBox *combo, int index, const QString &label)
{
    while (combo->count() <= index)
        combo->addItem(QString());
    combo->setItemText(index, label);
}

int CtrlValue(const QWidget *control)
{
    return static_cast<int>(std::lround(CtrlDouble(control)));
}

double CtrlDouble(const QWidget *control)
{
    readoutPacer().apply(control);
    if (auto *readout = qobject_cast<const ReadoutField *>(control))
        return readout->value();
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return ComboValue(combo);
    if (auto *spin = qobject_cast<const QSpinBox *>(control))
        return spin->value();
    if (auto *dspin = qobject_cast<const QDoubleSpinBox *>(control))
        return dspin->value();
    if (auto *slider = qobject_cast<const QAbstractSlider *>(control))
        return slider->value();
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->isChecked() ? 1 : 0;
    if (auto *led = qobject_cast<const Led *>(control))
        return led->isOn() ? 1 : 0;
    return 0;
}

void ShowReadout(QWidget *control, double value)
{
    readoutPacer().show(control, value);
}

void FlushReadouts()
{
    readoutPacer().apply(nullptr);
}

void ShowReadoutText(QWidget *line, const QString &text)
{
    if (qobject_cast<TextReadout *>(line) || qobject_cast<QLineEdit *>(line))
        readoutPacer().showText(line, text);
}

void MakeReadoutsOpaque(QWidget *panel)
{
    for (QLineEdit *line : panel->findChildren<QLineEdit *>())
        if (line->isReadOnly())
            line->setAutoFillBackground(true);
}

void ReadoutPacer::writeValue(QWidget *control, double value)
{
    const ProgrammaticChange change;
    if (auto *readout = qobject_cast<ReadoutField *>(control))
        readout->setValue(value);
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        SetComboValue(combo, static_cast<int>(std::lround(value)));
    else if (auto *spin = qobject_cast<QSpinBox *>(control))
        spin->setValue(static_cast<int>(std::lround(value)));
    else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(control))
        dspin->setValue(value);
    else if (auto *slider = qobject_cast<QAbstractSlider *>(control))
        slider->setValue(static_cast<int>(std::lround(value)));
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setChecked(value != 0);
    else if (auto *led = qobject_cast<Led *>(control))
        led->setOn(value != 0);
}

void SetCtrlValue(QWidget *control, double value)
{
    readoutPacer().drop(control);
    ReadoutPacer::writeValue(control, value);
}

void SetCtrlPrecision(QWidget *control, int decimals)
{
    if (auto *readout = qobject_cast<ReadoutField *>(control))
        readout->setDecimals(decimals);
    else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(control))
        dspin->setDecimals(decimals);
}

namespace
{
constexpr char kDimmed[] = "orbexDimmed";
constexpr char kBusy[] = "orbexBusy";
} // namespace

void SetDimmed(QWidget *control, bool dimmed)
{
    control->setProperty(kDimmed, dimmed);
    control->setEnabled(!dimmed && !control->property(kBusy).toBool());
}

void SetBusyDimmed(QWidget *control, bool busy)
{
    // A control never dimmed by SetDimmed keeps the state its form gave it.
    if (!control->property(kDimmed).isValid())
        control->setProperty(kDimmed, !control->isEnabled());
    control->setProperty(kBusy, busy);
    control->setEnabled(!busy && !control->property(kDimmed).toBool());
}

void ReplaceTextBoxLine(QWidget *textBox, int line, const QString &text)
{
    auto *box = qobject_cast<QPlainTextEdit *>(textBox);
    if (!box || line < 0)
        return;
    QStringList lines = box->toPlainText().split('\n');
    while (lines.size() <= line)
        lines.append(QString());
    lines[line] = text;
    box->setPlainText(lines.join('\n'));
}

QString TextBoxLine(const QWidget *textBox, int line)
{
    auto *box = qobject_cast<const QPlainTextEdit *>(textBox);
    if (!box || line < 0)
        return {};
    const QStringList lines = box->toPlainText().split('\n');
    return line < lines.size() ? lines.at(line) : QString();
}

void SetCtrlText(QWidget *control, const QString &text)
{
    readoutPacer().drop(control);
    const ProgrammaticChange change;
    if (auto *readout = qobject_cast<TextReadout *>(control))
        readout->setText(text);
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
    else if (auto *box = qobject_cast<QPlainTextEdit *>(control))
        box->setPlainText(text);
    else if (auto *combo = qobject_cast<QComboBox *>(control); combo && combo->isEditable())
        combo->setEditText(text);
}

QString CtrlText(const QWidget *control)
{
    readoutPacer().apply(control);
    return shownText(control);
}

void AnnounceAsWindow(QWidget *panel)
{
    announceAs(panel, QAccessible::Window);
}

void AnnounceAsDialog(QWidget *panel)
{
    announceAs(panel, QAccessible::Dialog);
}
