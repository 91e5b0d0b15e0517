/*
 * Opens the line to the sensor, has the sensor API judge what answers and fits the panels to the
 * verdict. InitRS232 comes first and InitRS232DataExchange second; the latter calls
 * GetHARDWAREInfo once the hardware information is read, and reads the parameter sets only when
 * the firmware lies inside the supported window. The steps share globals: ccdtype and hwtype
 * select the variant, and softversion decides which of its controls are free. A refused sensor
 * leaves the sensor buttons dimmed.
 */
#include "shell/startup.h"

#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/link/variants.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/sensor/acceptance.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/line/connsettings.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/availability.h"
#include "subsystems/parameters/threshold.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"
#include "widgets/popups.h"

namespace
{

// Handed to AcceptSensor and GetParameterSets and also waited once between them, so a change
// shifts the timing of the whole start-up.
constexpr double kStepPause = 0.05; // between the steps of the start-up

void showBothStatusLines()
{
    ShowStatus();
    ShowConnStatus();
}

// The line did not answer as a sensor should: let the operator choose another port.
void openConnectionPopup()
{
    // The popup opens here without a press, so the toggle is set to match it.
    SetCtrlValue(pPA->TOGGBTNConnect, 1);
    SetDimmed(pConn->CBTNAcceptComSetting, true);
    TakeOldConnectionCopies(false);
    pConn->show();
    pConn->raise();
    DimmButtons(1);
}

// Every failed step leaves the sensor-command buttons dimmed, so no press ends in a time-out.
int refuse(int result)
{
    // The result is only passed through, so a caller can refuse and return in one statement: 1 for
    // a missing identity, 0 for missing hardware information.
    sensorAccepted = false;
    DimmButtons(1);
    showBothStatusLines();
    return result;
}

// An entry's place is its combo item index, so reordering a list would put labels on the wrong
// modes.
const char *const triggerListRam[] = {"NOT USED", "TRIGG-IN0 L/H", "TRIGG-IN0 HIGH",
                                      "SAVE-VTHD->RAM", "OUTPUT WIDTH"};
const char *const triggerListTeach[] = {"TEACH/RESET", "TRIGG-IN0 H/L", "TRIGG-IN0 LOW",
                                        "SAVE-VTHD->RAM", "OUTPUT WIDTH"};
// Differs from triggerListRam only in item 3, which names EE instead of RAM.
const char *const triggerListEe[] = {"NOT USED", "TRIGG-IN0 L/H", "TRIGG-IN0 HIGH", "SAVE-VTHD->EE",
                                     "OUTPUT WIDTH"};
// The two recorder lists differ only in items 1 and 2, in the direction of the edge.
const char *const recorderListRising[] = {"STATIC (REC)", "TRIG-IN0 L/H (REC)",
                                          "TRIG-IN0 L/H (3-BYTE)", "CONTINUOUS (3-BYTE)"};
const char *const recorderListFalling[] = {"STATIC (REC)", "TRIG-IN0 H/L (REC)",
                                           "TRIG-IN0 H/L (3-BYTE)", "CONTINUOUS (3-BYTE)"};

// The length of each trigger list, and so the index of the first item adaptToVariant removes.
constexpr int kTriggerItems = 5;

// N comes from the array itself, so the five trigger labels and the four recorder labels share
// this code. Items from N upwards are not touched, which is why a surplus item has to be removed
// separately.
template <int N> void relabel(QComboBox *combo, const char *const (&labels)[N])
{
    for (int i = 0; i < N; ++i)
        SetComboItem(combo, i, QString::fromUtf8(labels[i]));
}

// Callers give the value one decimal more than its tolerances: 2, 1, 1 or 4, 3, 3.
void setMillimetreDecimals(int value, int upper, int lower)
{
    SetCtrlPrecision(pPA->NUMValueMM, value);
    SetCtrlPrecision(pPA->NUMTolUpMM, upper);
    SetCtrlPrecision(pPA->NUMTolLoMM, lower);
}

// Old firmware has no power control and a fixed exposure time of 2 ms.
void lockExposureControls()
{
    // The values are set as well as dimmed; otherwise a setting left from an earlier sensor would
    // stand in a control the operator cannot change.
    SetCtrlValue(pPara2->DROP_PowerMode, 0);
    SetCtrlValue(pPara2->SLIDEIntegraionTime, 2);
    SetDimmed(pPara2->DROPhardware, true);
    SetDimmed(pPara2->SLIDEIntegraionTime, true);
    SetDimmed(pPara2->DROP_PowerMode, true);
}

void freeExposureControls(bool powerModeFree)
{
    SetDimmed(pPara2->DROPhardware, false);
    SetDimmed(pPara2->SLIDEIntegraionTime, false);
    // Variant 11008 raises this limit to 5, and the same slider serves the next sensor, so it is
    // put back to 2.
    pPara2->SLIDEIntegraionTime->setMaximum(2);
    SetDimmed(pPara2->DROP_PowerMode, !powerModeFree);
}

void adaptToMxD(uint16_t hw)
{
    // Dimmed for the older firmware; from softversion 314 on, freeExposureControls lifts it again,
    // so this line must stay ahead of that call.
    SetDimmed(pPara2->DROPhardware, true);
    relabel(pPara2->DROPtrigmode, triggerListTeach);
    if (softversion >= 314) {
        relabel(pRec->DROPrs232mode, recorderListFalling);
        freeExposureControls(true);
    } else {
        lockExposureControls();
    }
    // Independent of the 314 test above: a 20200 at softversion 315 gets free exposure controls
    // and still has these three dimmed, while at 316 this block is skipped. A 20100 skips it at
    // any version.
    if ((hw == 20200 || hw == 20400) && softversion < 316) {
        SetDimmed(pPara1->DROPintrgMode, true);
        SetDimmed(pPara1->NUMtrgPix, true);
        SetDimmed(pPA->NUMDarkPix, true);
    }
    SetDimmed(pPA->LEDIn1, true);
    setMillimetreDecimals(2, 1, 1);
}

void adaptToVisG()
{
    relabel(pPara2->DROPtrigmode, triggerListEe);
    if (softversion >= 314) {
        relabel(pRec->DROPrs232mode, recorderListRising);
        freeExposureControls(false);
    } else {
        lockExposureControls();
    }
    SetCtrlValue(pPara2->RINGThdTarget, 2);
    SetDimmed(pPara2->RINGThdTarget, true);
    // freeExposureControls(false) dims the power mode without changing its value, so the value is
    // set here; after lockExposureControls the repeat changes nothing.
    SetCtrlValue(pPara2->DROP_PowerMode, 0);
    setMillimetreDecimals(4, 3, 3);
}

// softversion must already be read, because adaptToMxD and adaptToVisG branch on it.
void adaptToVariant(const VariantInfo &v)
{
    for (int i = 0; i < 4; ++i)
        ReplaceTextBoxLine(pCalib->TEXTSensorInfo, i, QString::fromUtf8(v.lines[i]));
    SetDimmed(pCalib->BINSWopmode, true);
    // Items 0-4 are every variant's; only one variant adds item 5, the list of a sensor
    // connected before must not offer it.
    while (pPara2->DROPtrigmode->count() > kTriggerItems)
        pPara2->DROPtrigmode->removeItem(kTriggerItems);

    switch (v.hwtype) {
    case 20150:
        SetDimmed(pPara2->DROPhardware, false);
        SetCtrlValue(pPara2->DROP_PowerMode, 0);
        SetCtrlValue(pPara2->SLIDEIntegraionTime, 2);
        SetDimmed(pPara2->DROP_PowerMode, true);
        SetDimmed(pPara2->SLIDEIntegraionTime, true);
        relabel(pPara2->DROPtrigmode, triggerListRam);
        setMillimetreDecimals(2, 1, 1);
        break;
    case 20130:
        SetDimmed(pPara2->DROPhardware, false);
        break;
    case 11008:
        relabel(pPara2->DROPtrigmode, triggerListRam);
        // Index 5 lies just past the five common labels. At the next connection the count of 6
        // exceeds kTriggerItems, so the loop above removes this item once.
        SetComboItem(pPara2->DROPtrigmode, 5, QStringLiteral("LASER ON - IN0 HI"));
        relabel(pRec->DROPrs232mode, recorderListRising);
        SetDimmed(pPara2->DROPhardware, false);
        SetDimmed(pPara2->DROP_PowerMode, true);
        SetDimmed(pPara2->SLIDEIntegraionTime, false);
        pPara2->SLIDEIntegraionTime->setMaximum(5);
        SetCtrlValue(pPara2->RINGThdTarget, 2);
        SetDimmed(pPara2->RINGThdTarget, true);
        SetCtrlValue(pPara2->DROP_PowerMode, 0);
        setMillimetreDecimals(4, 3, 3);
        break;
    case 20100:
    case 20200:
    case 20400:
        adaptToMxD(v.hwtype);
        break;
    default: // 10522, 10524, 10528
        adaptToVisG();
        break;
    }
}

} // namespace

// An empty device means the local serial port. The result of OpenSensorPort is returned unchanged,
// negative for a failure.
int InitRS232(int port, int baudIndex, const QString &device)
{
    // The port read-out names the kind of link in use: COMn for a serial port, IPn for the
    // same port number through a serial device server, whose address its help text gives.
    SetCtrlValue(pPA->NUMComPort, port);
    pPA->NUMComPort->setPrefix(device.isEmpty() ? QStringLiteral("COM") : QStringLiteral("IP"));
    const QString help = device.isEmpty()
                             ? QStringLiteral("Serial port number in use")
                             : QStringLiteral("Serial device server in use: %1").arg(device);
    pPA->NUMComPort->setToolTip(help);
    pPA->NUMComPort->setAccessibleDescription(help);
    // Owns the bytes OpenSensorPort is pointed at, so it must outlive that call. For a serial port
    // the pointer leads to an empty string, not to null.
    const QByteArray name = device.toLocal8Bit();
    // While a network connection is being made the stop request is down, so that STOP (or the
    // popup's discard) gives the attempt up; afterwards it is up again, as whenever nothing runs.
    // Both status lines tell what the attempt waits for meanwhile.
    if (!device.isEmpty()) {
        const QByteArray text =
            QStringLiteral("Connecting to %1 ... (STOP gives up)").arg(device).toLocal8Bit();
        ShowStatusText(text.constData());
        ShowConnStatusText(text.constData());
        stop_flag = 0;
    }
    const int result = OpenSensorPort(port, name.constData(), BaudRateOfIndex(baudIndex));
    if (!device.isEmpty())
        stop_flag = 1;
    // Only a failure touches the buttons; after a successful open InitRS232DataExchange decides
    // about them.
    if (result < 0)
        DimmButtons(1);
    showBothStatusLines();
    return result;
}

int GetHARDWAREInfo(uint16_t reportedPixels)
{
    pPA->GRAPHVideo->setAxisRange(GraphAxis::X, 1, reportedPixels);
    pPA->GRAPHData->setAxisRange(GraphAxis::X, 1, 256);

    if (ccdtype != 1 && ccdtype != 4) {
        ReplaceTextBoxLine(pCalib->TEXTSensorInfo, 0, QStringLiteral("No information avialable!"));
        // Blanks the other three lines, so an earlier sensor's description does not stay under the
        // message.
        for (int i = 1; i < 4; ++i)
            ReplaceTextBoxLine(pCalib->TEXTSensorInfo, i, QString(25, QLatin1Char(' ')));
        return 1;
    }
    if (const VariantInfo *v = FindVariant(ccdtype, hwtype))
        adaptToVariant(*v);
    SetDimmed(pPA->BTNSend, false);
    return 1;
}

// A return of 1 does not mean the sensor was accepted: a missing or refused identity and a
// firmware outside the window give 1 too. 0 means the hardware information failed, and without a
// line the result of the line check is returned.
int InitRS232DataExchange(int port)
{
    // The sensor API judges the sensor as orbex-cli does; the panels show its verdict.
    const AcceptanceOutcome outcome = AcceptSensor(port, kStepPause);
    if (outcome.verdict == Acceptance::NoLine) {
        openConnectionPopup();
        showBothStatusLines();
        return outcome.lineCheck;
    }
    if (outcome.verdict == Acceptance::IdentityMissing) {
        SetStatus("Error reading firmware-info!");
        return refuse(1);
    }

    DimmButtons(outcome.identityAccepted() ? 0 : 1);
    if (outcome.identity == IdentityOutcome::RefusedQn)
        MessagePopup(QStringLiteral("Attention !!!"),
                     QStringLiteral("Incompatible hardware detected!\nPlease use ORBEX-QN-Tracer "
                                    "software version!"));
    else if (outcome.identity == IdentityOutcome::RefusedWd)
        MessagePopup(QStringLiteral("Attention !!!"),
                     QStringLiteral("Incompatible hardware detected!\nPlease use ORBEX-WD-Tracer "
                                    "software version!"));
    if (outcome.verdict == Acceptance::IdentityRefused) {
        showBothStatusLines(); // shows the identity text that was refused
        return 1;
    }

    if (!outcome.hardwareRead()) {
        SetStatus("Error reading HARDWARE-info!");
        return refuse(0);
    }
    // Comes before the firmware verdict, so a sensor with too old or too new firmware still has
    // its variant shown; only its parameter sets are not read.
    GetHARDWAREInfo(outcome.reportedPixels);

    if (outcome.verdict == Acceptance::FirmwareTooOld) {
        MessagePopup(QStringLiteral("Attention !!!"),
                     QStringLiteral("Incompatible or older firmware detected!\nPlease use "
                                    "ORBEX-MX-Tracer software version 1.x or 2.x !"));
        SetStatus("Please use ORBEX-MX-Tracer Version 1.x or 2.x !");
        // Takes back the DimmButtons(0) given above for the accepted identity.
        DimmButtons(1);
    } else if (outcome.verdict == Acceptance::FirmwareTooNew) {
        MessagePopup(QStringLiteral("Attention !!!"),
                     QStringLiteral("Incompatible or newer firmware detected!\nPlease use "
                                    "ORBEX-MX-Tracer software version > 3.16!"));
        SetStatus("Please use ORBEX-MX-Tracer Version > 3.16 !");
        DimmButtons(1);
    } else {
        // A set that did not arrive ends the read with its time-out in the status line.
        Delay(kStepPause);
        // Only a complete read may write the version into the status, since it would otherwise
        // cover the time-out text; the threshold candidate is taken under the same condition.
        if (GetParameterSets(RAM, kStepPause, ShowSetGot).complete()) {
            SetStatus(szVersion);
            GetEEThresholdAsCandidate();
        }
    }
    showBothStatusLines();
    return 1;
}

void OfferAnotherPortAfterOpenError(int openResult)
{
    // Success and a missing device both leave here without a popup.
    if (openResult != kComCannotOpen)
        return;
    openConnectionPopup();
    showBothStatusLines();
}

void ConnectOverNetwork()
{
    QString wrong;
    const QString device = PopupNetDevice(&wrong);
    // An empty device signals unusable input, and wrong then carries the reason for the status
    // line.
    if (device.isEmpty()) {
        SetStatus(wrong.toLocal8Bit().constData());
        DimmButtons(1);
        showBothStatusLines();
        return;
    }
    // rs232baudrate is passed as an index, which InitRS232 turns into a rate. After a failed open
    // InitRS232 has already dimmed the buttons and shown the status.
    if (InitRS232(rs232port, rs232baudrate, device) == 0)
        InitRS232DataExchange(rs232port);
}
