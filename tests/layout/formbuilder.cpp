/*
 * Turns a panel name into a widget filled by the matching generated form, and gives access to the
 * controls on it and to the numbers stored with a drop-down's items.
 */
#include "formbuilder.h"

#include "ui_pCalib.h"
#include "ui_pConn.h"
#include "ui_pPA.h"
#include "ui_pPara1.h"
#include "ui_pPara2.h"
#include "ui_pRec.h"

const QStringList kPanelNames = {"pPA", "pPara1", "pPara2", "pRec", "pCalib", "pConn"};

namespace
{

template <class Form> std::unique_ptr<QWidget> build()
{
    auto panel = std::make_unique<QWidget>();
    Form form;
    // The controls become children of the panel, so they outlive `form`, which only holds pointers
    // to them.
    form.setupUi(panel.get());
    return panel;
}

} // namespace

std::unique_ptr<QWidget> buildPanel(const QString &name)
{
    if (name == "pPA")
        return build<Ui::pPA>();
    if (name == "pPara1")
        return build<Ui::pPara1>();
    if (name == "pPara2")
        return build<Ui::pPara2>();
    if (name == "pRec")
        return build<Ui::pRec>();
    if (name == "pCalib")
        return build<Ui::pCalib>();
    if (name == "pConn")
        return build<Ui::pConn>();
    return nullptr;
}

QWidget *control(QWidget *panel, const QString &name)
{
    return panel->findChild<QWidget *>(name);
}

QList<int> itemValues(const QWidget *comboBox, bool *ok)
{
    QList<int> values;
    bool allNumbers = true;
    const QString text = comboBox->property("itemValues").toString();
    if (!text.isEmpty()) {
        for (const QString &part : text.split(',')) {
            bool partOk = false;
            // A part that is no integer is appended as 0, which keeps positions aligned with the
            // items: "1,x,4" gives 1, 0, 4 and `ok` false.
            values.append(part.trimmed().toInt(&partOk));
            allNumbers = allNumbers && partOk;
        }
    }
    if (ok)
        *ok = allNumbers;
    return values;
}
