// The six panels built from their forms, each as a top-level widget that is
// never shown, as the program builds them before it places them.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

// Names of the six panels, main panel first.
extern const QStringList kPanelNames;

// The panel of that name built from its form; null for an unknown name.
std::unique_ptr<QWidget> buildPanel(const QString &name);
// The panel's control of that name; null if the form has none.
QWidget *control(QWidget *panel, const QString &name);
// Values of a drop-down's items as its form stores them; empty when the values
// are the indices. `ok` turns false when the stored list is not all integers.
QList<int> itemValues(const QWidget *comboBox, bool *ok = nullptr);
