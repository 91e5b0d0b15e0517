// A line between orbex-cli and the simulated sensor that changes the code of the sensor's
// reply to one command, as a sensor that answers with another code would.
#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class CodeChangingLine
{
  public:
    // Opens a pseudo-terminal linked as `link` for orbex-cli and the sensor's device; replies
    // to `command` leave with `replyCode` in their code word.
    bool start(const std::string &sensorDevice, const QString &link, uint16_t command,
               uint16_t replyCode)
    {
        m_command = command;
        m_replyCode = replyCode;
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return false;
        const char *slave = ::ptsname(m_master);
        // Held open here so the line never hangs up between two runs.
        m_slave = slave ? ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        m_sensor = ::open(sensorDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_slave < 0 || m_sensor < 0 || !makeRaw(m_slave) || !makeRaw(m_sensor))
            return false;
        if (::symlink(slave, QFile::encodeName(link).constData()) != 0)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    ~CodeChangingLine()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_master, m_slave, m_sensor}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

  private:
    static bool makeRaw(int fd)
    {
        termios t = {};
        if (::tcgetattr(fd, &t) != 0)
            return false;
        ::cfmakeraw(&t);
        return ::tcsetattr(fd, TCSANOW, &t) == 0;
    }

    static void writeAll(int fd, const uint8_t *bytes, size_t count)
    {
        while (count > 0) {
            const ssize_t n = ::write(fd, bytes, count);
            if (n <= 0)
                return;
            bytes += n;
            count -= size_t(n);
        }
    }

    void run()
    {
        std::vector<uint8_t> command; // bytes of the command frame being received
        std::vector<uint8_t> reply;   // bytes of the reply being changed
        bool changeNext = false;
        uint8_t buffer[512];
        while (!m_stop) {
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_sensor, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0) {
                    command.insert(command.end(), buffer, buffer + n);
                    while (command.size() >= 36) {
                        changeNext = ((command[2] << 8) | command[3]) == m_command;
                        command.erase(command.begin(), command.begin() + 36);
                    }
                    writeAll(m_sensor, buffer, size_t(n));
                }
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(m_sensor, buffer, sizeof buffer);
                if (n <= 0)
                    continue;
                if (!changeNext) {
                    writeAll(m_master, buffer, size_t(n));
                    continue;
                }
                reply.insert(reply.end(), buffer, buffer + n);
                if (reply.size() >= 36) {
                    reply[2] = uint8_t(m_replyCode >> 8);
                    reply[3] = uint8_t(m_replyCode & 0xFF);
                    writeAll(m_master, reply.data(), reply.size());
                    reply.clear();
                    changeNext = false;
                }
            }
        }
    }

    uint16_t m_command = 0;
    uint16_t m_replyCode = 0;
    int m_master = -1;
    int m_slave = -1;
    int m_sensor = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
