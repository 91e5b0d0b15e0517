// A serial device file (a UART, a USB adapter, a pseudo-terminal) as a QIODevice, with the
// calls of QSerialPort that the port services use.
//
// It is opened as Linux serial tools open a device: the lock of portlock.h first, then the
// file without becoming its controlling terminal and without blocking, then exclusive use.
// Received bytes are taken in while the event loop runs, up to the read buffer's size (the
// driver keeps the rest); a device that goes away reports ResourceError once and stops reading.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSerialPort>
#include <QString>

#include <functional>

class QSocketNotifier;
struct termios;

class TtyPort : public QIODevice
{
    Q_OBJECT

  public:
    explicit TtyPort(QObject *parent = nullptr);
    ~TtyPort() override;

    // The device file to open.
    void setPortName(const QString &device) { device_ = device; }
    // The device file's name, without /dev/.
    QString portName() const;

    bool open(OpenMode mode) override;
    void close() override;
    // Why the last open failed, in the operator's words, when it is known (lock, permission,
    // busy device); empty otherwise.
    QString openFailure() const { return openFailure_; }
    QSerialPort::SerialPortError error() const { return error_; }

    bool setBaudRate(qint32 rate);
    qint32 baudRate() const { return baud_; }
    bool setDataBits(QSerialPort::DataBits bits);
    bool setParity(QSerialPort::Parity parity);
    bool setStopBits(QSerialPort::StopBits stop);
    bool setFlowControl(QSerialPort::FlowControl flow);
    // Received bytes held at most; 0: no limit.
    void setReadBufferSize(qint64 size) { readLimit_ = size; }
    int handle() const { return fd_; }
    // Discards received or unsent bytes, the driver's too.
    bool clear(QSerialPort::Directions directions);
    qint64 bytesToWrite() const override { return out_.size(); }
    // Hands what waits to the driver as far as it takes it; true when something was written.
    bool flush();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return in_.size() + QIODevice::bytesAvailable(); }
    bool waitForReadyRead(int msecs) override;

  signals:
    void errorOccurred(QSerialPort::SerialPortError error);

  protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

  private:
    // Reads what the driver holds, up to the limit; false when the device is gone.
    bool takeIn();
    void fail(QSerialPort::SerialPortError error);
    bool applyTermios(const std::function<void(termios &)> &change);
    void watchWriting();

    QString device_;
    QString lockPath_;
    QString openFailure_;
    int fd_ = -1;
    qint32 baud_ = 0;
    qint64 readLimit_ = 0;
    QByteArray in_;
    QByteArray out_;
    QSerialPort::SerialPortError error_ = QSerialPort::NoError;
    bool gone_ = false; // the device reported an error: nothing is read from it any more
    QSocketNotifier *reading_ = nullptr;
    QSocketNotifier *writing_ = nullptr;
};
