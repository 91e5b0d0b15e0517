/*
 * Asks the connected sensor for its hardware data and fits the panels to the variant that answers.
 * InitSensorIdentity supplies the defaults that hold until then. GetHARDWAREInfo sends the
 * command, copies the reply into the globals and rebuilds the X values. For ccdtype 1 or 4 it then
 * lets adaptToVariant relabel, dim or free controls and set HWTYPE, which in turn decides the
 * pixel range.
 */
#include "link/identify.h"

#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/variants.h"
#include "panels/panels.h"
#include "parameters/record.h"
#include "platform/controls.h"
#include "platform/serial.h"
#include "platform/ui.h"

#include <cstring>

uint16_t ccdtype, ccdmaxpixel, ccdresolution, pcbtype, ccdvirtpixel, ccdsubpixel, ccdpixB,
    ccdpixE, softversion, hwtype, adcmax;
// Working values set here rather than copied from the reply: for a recognised sensor pixE becomes
// ccdvirtpixel, not ccdpixE.
uint16_t HWTYPE, pixB, pixE, ADCMAX;
double xArray[kVideoSamples];
char szVersion[kIdentitySize + 1];

namespace {

const char *const triggerListRam[] = {"NOT USED", "TRIGG-IN0 L/H", "TRIGG-IN0 HIGH",
                                      "SAVE-VTHD->RAM", "OUTPUT WIDTH"};
const char *const triggerListTeach[] = {"TEACH/RESET", "TRIGG-IN0 H/L", "TRIGG-IN0 LOW",
                                        "SAVE-VTHD->RAM", "OUTPUT WIDTH"};
const char *const triggerListEe[] = {"NOT USED", "TRIGG-IN0 L/H", "TRIGG-IN0 HIGH",
                                     "SAVE-VTHD->EE", "OUTPUT WIDTH"};
const char *const recorderListRising[] = {"STATIC (REC)", "TRIG-IN0 L/H (REC)",
                                          "TRIG-IN0 L/H (3-BYTE)", "CONTINUOUS (3-BYTE)"};
const char *const recorderListFalling[] = {"STATIC (REC)", "TRIG-IN0 H/L (REC)",
                                           "TRIG-IN0 H/L (3-BYTE)", "CONTINUOUS (3-BYTE)"};

constexpr int kTriggerItems = 5;

// N comes from the table passed in, so a trigger list rewrites items 0 to 4 and a recorder list
// items 0 to 3.
template <int N> void relabel(QComboBox *combo, const char *const (&labels)[N])
{
    for (int i = 0; i < N; ++i)
        SetComboItem(combo, i, QString::fromUtf8(labels[i]));
}

void setMillimetreDecimals(int value, int upper, int lower)
{
    SetCtrlPrecision(pPA->NUMValueMM, value);
    SetCtrlPrecision(pPA->NUMTolUpMM, upper);
    SetCtrlPrecision(pPA->NUMTolLoMM, lower);
}

// Old firmware has no power control and a fixed exposure time of 2 ms.
void lockExposureControls()
{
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
    // A sensor of type 11008 connected earlier raises this limit to 5, so it has to be set back
    // here.
    pPara2->SLIDEIntegraionTime->setMaximum(2);
    SetDimmed(pPara2->DROP_PowerMode, !powerModeFree);
}

void adaptToMxD(uint16_t hw)
{
    // Lasts only with firmware below 314; from 314 on freeExposureControls lifts it again.
    SetDimmed(pPara2->DROPhardware, true);
    HWTYPE = 3;
    relabel(pPara2->DROPtrigmode, triggerListTeach);
    if (softversion >= 314) {
        relabel(pRec->DROPrs232mode, recorderListFalling);
        freeExposureControls(true);
    } else {
        lockExposureControls();
    }
    // These two types need 316 for the trigger and dark pixel controls. With 315 the exposure
    // controls are free but these three stay dimmed.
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
    HWTYPE = 4;
    relabel(pPara2->DROPtrigmode, triggerListEe);
    if (softversion >= 314) {
        relabel(pRec->DROPrs232mode, recorderListRising);
        // Power mode stays dimmed with either firmware generation, and its value is forced to 0
        // below.
        freeExposureControls(false);
    } else {
        lockExposureControls();
    }
    // The value is fixed before the control is dimmed, so the operator sees target 2 and cannot
    // change it.
    SetCtrlValue(pPara2->RINGThdTarget, 2);
    SetDimmed(pPara2->RINGThdTarget, true);
    SetCtrlValue(pPara2->DROP_PowerMode, 0);
    setMillimetreDecimals(4, 3, 3);
}

void adaptToVariant(const VariantInfo &v)
{
    for (int i = 0; i < 4; ++i)
        ReplaceTextBoxLine(pCalib->TEXTSensorInfo, i, QString::fromUtf8(v.lines[i]));
    SetDimmed(pCalib->BINSWopmode, true);
    // Items 0-4 are every variant's; only one variant adds item 5, the list of a sensor
    // connected before must not offer it.
    while (pPara2->DROPtrigmode->count() > kTriggerItems)
        pPara2->DROPtrigmode->removeItem(kTriggerItems);

    // Each branch leaves HWTYPE at 1, 3 or 4, which GetHARDWAREInfo relies on when it sets the
    // pixel range afterwards.
    switch (v.hwtype) {
    case 20150:
        SetDimmed(pPara2->DROPhardware, false);
        HWTYPE = 1;
        SetCtrlValue(pPara2->DROP_PowerMode, 0);
        SetCtrlValue(pPara2->SLIDEIntegraionTime, 2);
        SetDimmed(pPara2->DROP_PowerMode, true);
        SetDimmed(pPara2->SLIDEIntegraionTime, true);
        relabel(pPara2->DROPtrigmode, triggerListRam);
        setMillimetreDecimals(2, 1, 1);
        break;
    case 20130:
        SetDimmed(pPara2->DROPhardware, false);
        pixB = 1;
        pixE = ccdvirtpixel;
        HWTYPE = 1;
        break;
    case 11008:
        HWTYPE = 4;
        relabel(pPara2->DROPtrigmode, triggerListRam);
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

void InitSensorIdentity()
{
    ccdtype = ccdmaxpixel = ccdresolution = pcbtype = ccdsubpixel = ccdpixB = ccdpixE = 0;
    softversion = 0;
    adcmax = 0;
    ccdvirtpixel = 4096;
    hwtype = 80;
    HWTYPE = 0;
    pixB = 1;
    pixE = 1024;
    ADCMAX = 255;
    std::memset(szVersion, 0, sizeof szVersion);
    for (int i = 0; i < kVideoSamples; ++i)
        xArray[i] = 4.0 * i;
}

void FillXArray()
{
    int step = PixelStep(ccdvirtpixel);
    // A step of 0 would put every sample at x = 0. The fallback also changes ccdvirtpixel itself,
    // so the pixel range set later follows it. With step 4, sample 10 lies at x = 40.
    if (step == 0) {
        ccdvirtpixel = 1024;
        step = 4;
    }
    for (int i = 0; i < kVideoSamples; ++i)
        xArray[i] = static_cast<double>(i * step);
}

// Returns 1 once hardware data has been taken, even for a ccdtype it has no information on, and 0
// after a time-out, a reply of another kind or a wrong reply code.
int GetHARDWAREInfo()
{
    parameter.cmd = Cmd::HardwareInfo;
    parameter.arg = 0;
    FillTxBuf(Cmd::HardwareInfo, 0, pp);
    FlushOutQ(rs232port);
    FlushInQ(rs232port);
    // WaitReply ends as soon as rx_flag is nonzero, so a value left from an earlier command would
    // pass for this reply.
    rx_flag = 0;
    WriteFrame(rs232port);
    if (WaitReply(ReplyKind::Any, Timer()) != ReplyKind::Plain)
        return 0;

    // The words are taken before the reply code is looked at.
    uint16_t *const words[] = {&ccdtype,  &ccdmaxpixel, &ccdresolution, &pcbtype,
                               &ccdvirtpixel, &ccdsubpixel, &ccdpixB, &ccdpixE,
                               &softversion,  &hwtype,      &adcmax};
    // The first four bytes are the sync word and the reply code. The data words follow: ccdtype at
    // byte 4, softversion at 20, adcmax at 24. A reply refused just below has therefore already
    // changed these globals.
    for (int i = 0; i < 11; ++i)
        *words[i] = WordAt(szReadBuf, 4 + 2 * i);
    if (WordAt(szReadBuf, 2) != Cmd::HardwareInfo)
        return 0;

    pPA->GRAPHVideo->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
    pPA->GRAPHData->setAxisRange(GraphAxis::X, 1, 256);
    FillXArray();

    // Other types still count as a successful read, but get a fixed range of 1 to 2048 and a full
    // scale of 1024. They leave before any panel is adapted or BTNSend is freed.
    if (ccdtype != 1 && ccdtype != 4) {
        ReplaceTextBoxLine(pCalib->TEXTSensorInfo, 0, QStringLiteral("No information avialable!"));
        for (int i = 1; i < 4; ++i)
            ReplaceTextBoxLine(pCalib->TEXTSensorInfo, i, QString(25, QLatin1Char(' ')));
        pixB = 1;
        pixE = 2048;
        ADCMAX = 1024;
        return 1;
    }

    if (const VariantInfo *v = FindVariant(ccdtype, hwtype))
        adaptToVariant(*v);
    // With no matching variant HWTYPE keeps its earlier value. After InitSensorIdentity that is 0,
    // and pixB and pixE then stay untouched.
    if (HWTYPE == 1 || HWTYPE == 3 || HWTYPE == 4) {
        pixB = 1;
        pixE = ccdvirtpixel;
    }
    ADCMAX = VideoFullScale(ccdtype, adcmax);
    SetDimmed(pPA->BTNSend, false);
    return 1;
}
