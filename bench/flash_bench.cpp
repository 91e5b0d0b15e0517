// The linearisation table written into the simulated sensor's flash at 115200 baud, beside a
// bare QSerialPort loop making the same exchanges on the same simulated line.
#include "bench.h"

#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "sim/server.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"
#include "widgets/popups.h"

#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

constexpr int kBaud = 115200;
constexpr int kFrames = 1 + 2048 / 8; // the clear, then every block of the 2048-entry table

double wireSeconds() { return kFrames * 2 * 36 * 10.0 / kBaud; } // command and reply, 10 bits a byte

// Seconds from the press of the write button to the end of the transfer.
double programTransfer()
{
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("XF-LINEAR.DAT"));
    QFile file(table);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    for (int i = 0; i < 2048; ++i)
        file.write(QByteArray::number(i * 31 % 65536) + "\r\n");
    file.close();
    SetPopupAnswerer([&table](const PopupRequest &, QString *path) {
        *path = table;
        return 1;
    });
    sim::SimOptions options;
    options.lineBaud = kBaud;
    sim::SimServer sensor(options);
    if (!StartProgramWithSensor(dir, sensor))
        return 0;
    pCalib->BTNWriteXFLASH->show(); // as after the service code
    const double t0 = Timer();
    pCalib->BTNWriteXFLASH->click(); // returns when the last block is acknowledged
    const double seconds = Timer() - t0;
    ShutdownProgram();
    SetPopupAnswerer(nullptr);
    return seconds;
}

// The same 257 exchanges with QSerialPort alone, timed as one cycle (it takes longer than the
// half second asked for, so it runs once).
double bareTransfer()
{
    const double rate = BareCycleRate(kBaud, 0.5, [](QSerialPort &port) {
        char clear[36] = {0x00, 0x55, 0x00, 101};
        char block[36] = {0x00, 0x55, 0x00, 102};
        BareExchange(port, clear, 36);
        for (int page = 2; page <= 9; ++page)
            for (int offset = 0; offset < 256; offset += 8) {
                block[5] = static_cast<char>(offset);
                block[7] = static_cast<char>(page);
                BareExchange(port, block, 36);
            }
    });
    return rate > 0 ? 1.0 / rate : 0;
}

} // namespace

void RunFlashBenchmarks()
{
    std::vector<double> program, bare;
    for (int i = 0; i < 3; ++i) {
        program.push_back(programTransfer());
        bare.push_back(bareTransfer());
    }
    std::sort(program.begin(), program.end());
    std::sort(bare.begin(), bare.end());
    Report("flash transfer at 115200 baud: wire time of its 257 exchanges", wireSeconds(), "s");
    Report("flash transfer at 115200 baud: program", program[1], "s");
    Report("flash transfer at 115200 baud: program / wire time", program[1] / wireSeconds(), "");
    Report("flash transfer at 115200 baud: bare QSerialPort loop / wire time", bare[1] / wireSeconds(), "");
}
