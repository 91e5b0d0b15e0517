#include "shell/program.h"

#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "data/recorder/recfile.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/connpopup.h"
#include "shell/help.h"
#include "shell/logo.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/version.h"
#include "subsystems/acquisition/runloop.h"
#include "subsystems/acquisition/video.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/display/setup.h"
#include "subsystems/line/connsettings.h"
#include "subsystems/line/linebusy.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/availability.h"
#include "subsystems/parameters/parameterhandlers.h"
#include "subsystems/parameters/threshold.h"
#include "subsystems/parameters/transfer.h"
#include "subsystems/procedures/calibration.h"
#include "subsystems/procedures/teach.h"
#include "subsystems/procedures/xflash.h"
#include "subsystems/recorder/recorder.h"
#include "widgets/controls.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

const char *szSoftVersion = "Version 3.16";
const char *szSoftBuild = "Build-Date: 23/May/12";
const char *szSoftName = "ORBEX-MX-Tracer";

namespace {

constexpr int kSubPanelTop = 105;
constexpr int kSubPanelLeft = 8;
constexpr int kConnTop = 278;
constexpr int kConnLeft = 336;
constexpr int kMainWidth = 780;
constexpr int kMainHeight = 548;

bool quitRequested = false;
QString programDirectory; // empty: the executable's directory

// A loop's progress texts (two for every block of a profile, one for every recorded sample)
// change with the display's frames; once the loop has been asked to stop, and every other text,
// stand at once.
void showMainStatus(const char *text, bool progress)
{
    const QString line = QString::fromLatin1(text);
    if (progress && stop_flag == 0)
        ShowReadoutText(pPA->TEXTStatus, line);
    else
        SetCtrlText(pPA->TEXTStatus, line);
}
void showConnStatus(const char *text, bool) { pConn->TEXTConnStatus->setText(QString::fromLatin1(text)); }

struct SubPanelToggle {
    QAbstractButton *toggle;
    QWidget *panel;
};

std::array<SubPanelToggle, 4> subPanelToggles()
{
    return {{{pPA->TOGGBTN_Para1, pPara1},
             {pPA->TOGGBTN_Para2, pPara2},
             {pPA->TOGGBTN_Recorder, pRec},
             {pPA->TOGGBTN_Calib, pCalib}}};
}

// The four toggles work as one: mouse-down switches the others off, the commit shows this one's panel.
int switchSubPanel(int chosen, Event event)
{
    const auto toggles = subPanelToggles();
    if (event == Event::LeftClick) {
        for (int i = 0; i < 4; ++i)
            if (i != chosen)
                toggles[i].toggle->setChecked(false);
    } else if (event == Event::Commit) {
        toggles[chosen].toggle->setChecked(true);
        for (int i = 0; i < 4; ++i)
            if (i != chosen)
                toggles[i].panel->hide();
        toggles[chosen].panel->show();
    }
    return 0;
}

void connectHandlers()
{
    ConnectHelpHandlers();
    ConnectLineBusyDimming();
    OnButton(pPA->TOGGBTN_Para1, CC_TOGGBTN_Para1);
    OnButton(pPA->TOGGBTN_Para2, CC_TOGGBTN_Para2);
    OnButton(pPA->TOGGBTN_Recorder, CC_TOGGBTN_Recorder);
    OnButton(pPA->TOGGBTN_Calib, CC_TOGGBTN_Calib);
    OnButton(pPA->TOGGBTNConnect, CC_TOGGBTNConnect);
    ConnectParameterHandlers();
    ConnectRunHandlers();
    ConnectVideoHandlers();
    ConnectThresholdHandlers();
    ConnectDisplayHandlers();
    ConnectPopupHandlers();
    ConnectTeachHandlers();
    ConnectCalibrationHandlers();
    ConnectFlashHandlers();
    // F5 starts a measurement, Shift+F5 stops it, as the buttons do (each shortcut holds a copy
    // of its button: clang 14 cannot capture a structured binding).
    for (auto [key, button] : {std::pair{QKeySequence(Qt::Key_F5), static_cast<QAbstractButton *>(pPA->BTNRun)},
                               std::pair{QKeySequence(Qt::SHIFT | Qt::Key_F5),
                                         static_cast<QAbstractButton *>(pPA->BTNStop)}}) {
        auto *shortcut = new QShortcut(key, pPA);
        QObject::connect(shortcut, &QShortcut::activated, [button = button] {
            if (button->isEnabled() && button->isVisible())
                button->click();
        });
    }
    ConnectRecorderHandlers();
    pPA->onClose = CC_PANEL_Close;
    pPA->onRightDoubleClick = CC_PANEL_RightDoubleClick;
}

} // namespace

int CC_TOGGBTN_Para1(Event event) { return switchSubPanel(0, event); }
int CC_TOGGBTN_Para2(Event event) { return switchSubPanel(1, event); }
int CC_TOGGBTN_Recorder(Event event) { return switchSubPanel(2, event); }
int CC_TOGGBTN_Calib(Event event) { return switchSubPanel(3, event); }

int CC_TOGGBTNConnect(Event event)
{
    if (event == Event::LeftClick) {
        stop_flag = 1; // a running loop ends before the popup opens
        return 0;
    }
    if (event != Event::Commit)
        return 0;
    const bool wasOff = pPA->TOGGBTNConnect->isChecked(); // the click has just switched it on
    pPA->TOGGBTNConnect->setChecked(true);
    if (!wasOff)
        return 0; // the popup is open already
    ReleaseStatusHold();
    TakeOldConnectionCopies(true);
    ShowConnectionGroup(comtypeOld == 0);
    SetDimmed(pConn->CBTNAcceptComSetting, true);
    SetDimmed(pConn->CBTNDiscardComSetting, false);
    pConn->show();
    pConn->raise();
    return 0;
}

void CC_PANEL_Close()
{
    WriteAppVarToIniFile(appini_pathname);
    stop_flag = 1;
    Delay(0.2);
    CloseCom(rs232port);
    quitRequested = true;
    QCoreApplication::exit(0);
}

void CC_PANEL_RightDoubleClick()
{
    pPA->resize(kMainWidth, kMainHeight);
    if (const QScreen *screen = pPA->screen()) {
        const QRect area = screen->availableGeometry();
        pPA->move(area.center() - QPoint(pPA->frameGeometry().width() / 2,
                                         pPA->frameGeometry().height() / 2));
    }
}

namespace
{

int signalPipe[2] = {-1, -1};

// Runs inside the signal: it only hands the signal to the event loop.
void onSignal(int signal)
{
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// On the program's thread, once the event loop (or a wait inside a handler) runs.
void closeOnSignal()
{
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (quitRequested)
        return;
    if (pPA)
        pPA->close(); // the close handler saves, stops a running loop and releases the port
    else
        QCoreApplication::exit(0);
}

} // namespace

void CloseOnSignals()
{
    if (signalPipe[0] >= 0)
        return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { closeOnSignal(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A second signal finds the default action again: the program ends even when stuck.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

bool QuitRequested() { return quitRequested; }

void SetProgramDirectory(const QString &directory) { programDirectory = directory; }

void InitVars()
{
    InitParameterRecord();
    InitConnectionSettings();
    SelectTarget(RAM);
    InitLinkState();
    stop_flag = 1;
    InitSensorIdentity();
    InitMeasuredValues();
    ShowLogo(1);

    dir_name = programDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : programDirectory;
    // An installed program keeps nothing in its own folder, not even when it runs as root and
    // could write there: the settings live in the user's configuration folder and the files the
    // operator saves in the home folder. A build tree keeps them beside the program.
    const bool installed = SystemProgramFolder(dir_name);
    const bool besideProgram = !installed && DirectoryWritable(dir_name);
    proj_dir = besideProgram ? dir_name : QDir::homePath();
    appini_pathname = besideProgram ? QDir(dir_name).filePath(QStringLiteral("MX-Tracer.ini"))
                                    : UserSettingsPath();
    // A settings file left beside a program in a folder of its own that the user cannot write is
    // read while the user has none yet; one in a system folder is nobody's default.
    const QString programSettings = QDir(dir_name).filePath(QStringLiteral("MX-Tracer.ini"));
    ReadAppVarFromIniFile(QFileInfo::exists(appini_pathname) || installed ? appini_pathname
                                                                          : programSettings);

    rec_fname = QDir(proj_dir).filePath(QStringLiteral("RECORD.DAT"));
    SetCtrlText(pRec->TEXTRecFile, rec_fname);
    SetCtrlText(pRec->TEXTRecDate, QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")));

    InitDisplays();
    InitThresholdArrays();
    std::memset(linArray, 0, sizeof linArray);
    InitCalibration();

    SetCtrlValue(pConn->NUMrs232comport, rs232port);
    SetCtrlValue(pConn->DROPBaudRate, rs232baudrate);
    SetCtrlValue(pConn->DROPCommType, comtype);
    SetCtrlValue(pConn->CHECKRfc2217, iprfc2217);
}

int StartProgram()
{
    quitRequested = false;
    if (LoadPanels() < 0)
        return -1;
    SetStatusSinks(showMainStatus, showConnStatus);
    connectHandlers();
    InitVars();
    SetComLostHandler(CC_ComLost);
    // STOP (and the popup's discard) give up a network connection that is being made.
    SetComGiveUp([] { return stop_flag != 0; });

    // Until a sensor has been accepted, nothing may send it a command.
    DimmButtons(1);
    for (QWidget *panel : {static_cast<QWidget *>(pPara1), static_cast<QWidget *>(pPara2),
                           static_cast<QWidget *>(pRec), static_cast<QWidget *>(pCalib)})
        panel->move(kSubPanelLeft, kSubPanelTop);
    pConn->move(kConnLeft, kConnTop);
    ArrangeTabOrder();

    // The window comes first: the start-up's steps are seen in its status line, and a sensor or
    // converter that does not answer keeps no one waiting for a window.
    pPA->show();
    pPara1->show();
    pPA->TOGGBTN_Para1->setChecked(true);
    pPA->activateWindow();
    {
        // The start-up owns the line until the panels show what it read.
        const LineOperation startup(LineOp::Startup);
        if (comtype == 0) {
            const int opened = InitRS232(rs232port, rs232baudrate);
            if (opened == 0)
                InitRS232DataExchange(rs232port);
            else
                OfferAnotherPortAfterOpenError(opened);
        } else if (comtype == 1) {
            ConnectOverNetwork();
        }

        InitGUI();
    }
    // A popup opened by the start-up keeps the focus it took when it appeared.
    if (pConn->isHidden())
        pPA->BTNStop->setFocus();
    else
        FocusConnectionPopup();
    return 0;
}

void ShutdownProgram()
{
    CloseCom(rs232port);
    SetStatusSinks(nullptr, nullptr);
    DiscardPanels();
}
