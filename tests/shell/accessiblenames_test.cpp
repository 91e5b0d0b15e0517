// What a screen reader hears, read through Qt's accessibility interface: every drop-down by its
// label, then its value; the popup's read-only status field is read, not a Tab stop.
#include "program_fixture.h"

#include "shell/program.h"
#include "subsystems/panels/panels.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>

using AccessibleNames = ProgramFixture;

// Walks the six panels and reads each drop-down as a screen reader would, through its accessible
// interface and not through the widget's own properties. The sensor is started first so that the
// panels are built and filled.
TEST_F(AccessibleNames, EveryDropDownIsAnnouncedByItsLabelThenItsValue)
{
    startWith(sensor("MX-D5"));
    QWidget *panels[] = {pPA, pPara1, pPara2, pRec, pCalib, pConn};
    int dropDowns = 0;
    for (QWidget *panel : panels) {
        for (QComboBox *combo : panel->findChildren<QComboBox *>()) {
            SCOPED_TRACE(combo->objectName().toStdString());
            ++dropDowns;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(combo);
            ASSERT_TRUE(a);
            EXPECT_EQ(QAccessible::ComboBox, a->role());
            const QString name = a->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty());
            EXPECT_EQ(combo->currentText(), a->text(QAccessible::Value));
            // The name the form gives it, else its buddy label's text; never the item shown.
            if (!combo->accessibleName().isEmpty()) {
                EXPECT_EQ(combo->accessibleName(), name);
            } else {
                // A form without an accessible name leaves the naming to the label whose buddy is
                // the drop-down. The '&' marks a shortcut letter and is not spoken, so a label
                // "&Mode" has to give the name "Mode".
                for (const QLabel *label : combo->parentWidget()->findChildren<QLabel *>()) {
                    if (label->buddy() == combo) {
                        EXPECT_EQ(label->text().remove('&'), name);
                    }
                }
            }
            // An empty list shows no item that could be mistaken for the name, so the comparison
            // is left out.
            if (!combo->currentText().isEmpty()) {
                EXPECT_NE(combo->currentText(), name);
            }
            EXPECT_FALSE(a->text(QAccessible::Description).isEmpty()) << "its help";
        }
    }
    // Without this floor the loops would pass on finding nothing, for example after a panel was
    // rebuilt with another widget class.
    EXPECT_GE(dropDowns, 18);

    QAccessibleInterface *mode = QAccessible::queryAccessibleInterface(pPara1->DROPevalmode);
    EXPECT_EQ("Evaluation mode", mode->text(QAccessible::Name));
    EXPECT_EQ(pPara1->DROPevalmode->currentText(), mode->text(QAccessible::Value));
}

TEST_F(AccessibleNames, PopupStatusFieldIsReadNotATabStop)
{
    startWith(sensor("MX-D5"));
    click(pPA->TOGGBTNConnect);
    ASSERT_TRUE(pConn->isVisible());
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(pConn->TEXTConnStatus);
    EXPECT_EQ("Connection status", status->text(QAccessible::Name));
    // The policy is a set of bits: only the Tab bit must be clear, so a field that takes the focus
    // by click still passes.
    EXPECT_FALSE(pConn->TEXTConnStatus->focusPolicy() & Qt::TabFocus) << "Tab passes it by";
}
