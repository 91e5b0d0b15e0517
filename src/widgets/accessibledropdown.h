// Screen readers on Linux hear a drop-down by its label, as every other control: Qt's own
// accessible combo box gives its current item as its name there ("WIDTH, combo box").
#pragma once

// Makes every drop-down created from now on announce its accessible name (or else the text of
// the label it is the buddy of) as its name, its current item as its value and its tooltip as
// its description. Call once, before the panels are built.
void InstallAccessibleDropDowns();
