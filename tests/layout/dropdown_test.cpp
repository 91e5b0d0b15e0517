// A drop-down's value is the entry of its chosen item in the "itemValues" property: the value
// follows the operator's choice, a value the list does not offer gets an item of its own, and a
// changed list of values counts at once.
#include "widgets/controls.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The operator steps to the next item with the down key.
void stepDown(QComboBox &combo)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&combo, &press);
}

std::unique_ptr<QComboBox> dropDown(const char *values)
{
    auto combo = std::make_unique<QComboBox>();
    combo->addItems({QStringLiteral("low"), QStringLiteral("middle"), QStringLiteral("high")});
    if (values)
        combo->setProperty("itemValues", QString::fromLatin1(values));
    return combo;
}

TEST(DropDownValues, FollowTheChoiceTheirOwnItemsAndAChangedList)
{
    auto combo = dropDown("0, 5,10");
    EXPECT_EQ(ComboValue(combo.get()), 0);
    stepDown(*combo);
    EXPECT_EQ(ComboValue(combo.get()), 5);
    EXPECT_EQ(CtrlValue(combo.get()), 5);

    // 7 is not offered: it gets an item between 5 and 10, and the items after it keep theirs.
    ASSERT_TRUE(SetComboValue(combo.get(), 7));
    EXPECT_EQ(combo->currentText(), QStringLiteral("7"));
    EXPECT_EQ(ComboValue(combo.get()), 7);
    stepDown(*combo);
    EXPECT_EQ(combo->currentText(), QStringLiteral("high"));
    EXPECT_EQ(ComboValue(combo.get()), 10);
    ASSERT_TRUE(SetComboValue(combo.get(), 5));
    EXPECT_EQ(combo->currentText(), QStringLiteral("middle"));

    // A new list of values counts from the next read on.
    combo->setProperty("itemValues", QStringLiteral("1,2,3,4"));
    EXPECT_EQ(ComboValue(combo.get()), 2);
    combo->setProperty("itemValues", QVariant());
    EXPECT_EQ(ComboValue(combo.get()), 1) << "without values, the index";
}

TEST(DropDownValues, ANewDropDownNeverTakesAGoneOnesValues)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto withValues = dropDown("100,200,300");
        stepDown(*withValues);
        EXPECT_EQ(ComboValue(withValues.get()), 200);
        withValues.reset();
        auto plain = dropDown(nullptr); // often where the gone one lay
        stepDown(*plain);
        EXPECT_EQ(ComboValue(plain.get()), 1);
    }
}

} // namespace
