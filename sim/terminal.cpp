/*
 * Opens and closes pseudo-terminals, places the symbolic links that lead to them and reads a
 * terminal's speed. A terminal is opened with both its sides held and in raw mode; its device name
 * is what placeLink() then takes as a target. Functions with an error parameter write through it
 * unchecked on failure, so it must not be null.
 */
#include "sim/terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim
{

std::string systemError(const std::string &what)
{
    // Reads errno, so it must be called before another call can change it.
    return what + ": " + std::strerror(errno);
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Marking the variable as closed keeps a second call from closing a descriptor that has since
    // been given the same number.
    fd = -1;
}

bool openPseudoTerminal(PseudoTerminal &terminal, bool packetMode, std::string *error)
{
    terminal.device.clear();
    terminal.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (terminal.master < 0 || ::grantpt(terminal.master) != 0 ||
        ::unlockpt(terminal.master) != 0 || ::ptsname_r(terminal.master, name, sizeof name) != 0) {
        *error = systemError("cannot open a pseudo-terminal");
        closePseudoTerminal(terminal);
        return false;
    }
    terminal.device = name;

    // With this handle kept open, the master sees no hang-up when a program closes the port, and
    // the port can be opened again.
    terminal.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings;
    if (terminal.slave < 0 || ::tcgetattr(terminal.slave, &settings) != 0) {
        *error = systemError("cannot open " + terminal.device);
        closePseudoTerminal(terminal);
        return false;
    }
    ::cfmakeraw(&settings);
    ::tcsetattr(terminal.slave, TCSANOW, &settings);
    ::fcntl(terminal.master, F_SETFL, ::fcntl(terminal.master, F_GETFL) | O_NONBLOCK);
    // From now on each read from the master begins with a status byte that the reader has to
    // strip.
    if (packetMode) {
        int on = 1;
        ::ioctl(terminal.master, TIOCPKT, &on);
    }
    return true;
}

void closePseudoTerminal(PseudoTerminal &terminal)
{
    // The device name stays, since SimServer::closeLine() compares the link with it.
    closeFd(terminal.master);
    closeFd(terminal.slave);
}

std::string linkTarget(const std::string &link)
{
    char target[4096];
    // readlink() adds no terminating zero, so the string is built from the returned size. A
    // missing path or one that is no link gives an empty string.
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    return size < 0 ? std::string() : std::string(target, std::size_t(size));
}

bool placeLink(const std::string &target, const std::string &link, std::string *error)
{
    struct stat info;
    // lstat() looks at the link itself, so a link whose terminal is gone can still be replaced.
    if (::lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        *error = link + " exists and is not a link";
        return false;
    }
    // For /tmp/x/COM1 and process 42 this is /tmp/x/.COM1.42.tmp. Being in the same folder, it can
    // be renamed over the old link in one step, so the name never goes missing in between.
    const std::filesystem::path path(link);
    const std::string temporary = (path.parent_path() / ("." + path.filename().string() + "." +
                                                         std::to_string(::getpid()) + ".tmp"))
                                      .string();
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        *error = systemError("cannot create " + temporary);
        return false;
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        *error = systemError("cannot create " + link);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

long terminalBaudRate(const std::string &device)
{
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    const bool ok = fd >= 0 && ::tcgetattr(fd, &settings) == 0;
    if (fd >= 0)
        ::close(fd);
    // -1 means that the device could not be opened or is no terminal; 0 below means a speed not
    // listed.
    if (!ok)
        return -1;
    switch (::cfgetospeed(&settings)) {
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

} // namespace sim
