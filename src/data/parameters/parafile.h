// The parameter file: both parameter sets of the record as an INI file with the sections
// PARA0 and PARA1, one decimal item per field.
#pragma once

#include "data/parameters/inifile.h"
#include "data/parameters/record.h"

#include <QString>

// Saves both parameter sets to the file at path: 1 saved, 0 failed (the old file stays, and
// why says why).
int SendParaToFileI(const QString &path, QString *why = nullptr);
// Loads the file at path into parameter; fields whose keys it lacks keep their values.
// A file that is refused (see readIniFile) changes nothing. A damaged file is read as far as it
// can be: the lines holding a control code are skipped and named in damagedLines. One in which
// no parameter survives is no parameter file (NotText).
FileRead ReadParaFromFileI(const QString &path, QList<int> *damagedLines = nullptr);
// The status after a read: "Parameter read from file!", or which damaged lines were skipped.
QString parameterFileReadText(const QList<int> &damagedLines);

// The 28 items of a record in file order.
IniDocument parameterDocument(const Parameter &record);
// Takes every item of the document that holds a valid integer into the record.
void applyParameterDocument(const IniDocument &document, Parameter &record);
