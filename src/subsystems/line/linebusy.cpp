/*
 * Registers one observer for the line's ownership; each call reads the current owner and gives the
 * listed controls one common dimmed state. The observer follows the panel pointers unchecked, so
 * LoadPanels must have run before it is called.
 */
#include "subsystems/line/linebusy.h"

#include "protocol/exchange/operation.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

namespace
{

bool loop(LineOp op) { return op == LineOp::Run || op == LineOp::Video || op == LineOp::Recording; }

void dimWhileBusy()
{
    // A free line gives false, so the same pass also frees the controls when an operation ends,
    // and LineOwner is asked only while there is an owner.
    const bool busy = LineOwned() && !loop(LineOwner());
    for (QWidget *w : {static_cast<QWidget *>(pPA->BTNGet), static_cast<QWidget *>(pPA->BTNSend),
                       static_cast<QWidget *>(pPA->BTNRun), static_cast<QWidget *>(pPA->BTNVideo),
                       static_cast<QWidget *>(pPA->ButtonReset),
                       static_cast<QWidget *>(pPara2->ButtonTeach),
                       static_cast<QWidget *>(pPara2->CBTNSaveThreshold),
                       static_cast<QWidget *>(pRec->CBTNStartRecord),
                       static_cast<QWidget *>(pCalib->BTNWriteXFLASH),
                       static_cast<QWidget *>(pCalib->CheckStep1),
                       static_cast<QWidget *>(pCalib->ButtonSaveCalValues),
                       static_cast<QWidget *>(pConn->CBTNTryToConnect),
                       static_cast<QWidget *>(pConn->CBTNChangeBaudRate)})
        SetBusyDimmed(w, busy);
}

} // namespace

void ConnectLineBusyDimming()
{
    SetLineOwnerObserver(dimWhileBusy);
}
