// Compiles every panel form once, so a form that uic cannot turn into valid
// code fails the build of this library rather than the first code that uses it.
#include "ui_pCalib.h"
#include "ui_pConn.h"
#include "ui_pPA.h"
#include "ui_pPara1.h"
#include "ui_pPara2.h"
#include "ui_pRec.h"
