/*
 * Carries bytes both ways between a terminal and one TCP client on the loopback, using one thread
 * that polls a wake pipe, the listening socket, the terminal and the client. The client's
 * descriptor is local to serve(), so other threads never close it: stop() and dropClient() set a
 * flag and write to the pipe, and the thread acts on it. stop() joins the thread before it closes
 * the shared descriptors.
 */
#include "sim/tcprelay.h"

#include "sim/terminal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace sim
{
namespace
{

// Writes all bytes to a descriptor that may take them in parts; false when it fails.
bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        // The terminal is opened non-blocking, so a full buffer shows up here; wait up to 100 ms
        // for room and try again.
        if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

TcpRelay::~TcpRelay() { stop(); }

bool TcpRelay::start(const std::string &device, int port, std::string *error)
{
    // Starting again ends a relay that is still running and closes its descriptors first.
    stop();
    stopping_ = false;
    ttyFd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (ttyFd_ < 0) {
        *error = systemError("open " + device);
        return false;
    }
    termios raw{};
    if (::tcgetattr(ttyFd_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(ttyFd_, TCSANOW, &raw);
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    int pipeFds[2];
    // The pipe comes last in the chain, so a failure of any step leaves no pipe ends to close.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = systemError("listen on port " + std::to_string(port));
        closeFd(listenFd_);
        closeFd(ttyFd_);
        return false;
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    // For port 0 the kernel has picked a port, and getsockname() has written it into address.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void TcpRelay::stop()
{
    if (thread_.joinable()) {
        stopping_ = true;
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &wake, 1);
        thread_.join();
    }
    closeFd(listenFd_);
    closeFd(ttyFd_);
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

void TcpRelay::dropClient()
{
    // Set before the wake-up, so the woken thread finds the request.
    dropRequested_ = true;
    const char wake = 1;
    if (wakeWrite_ >= 0)
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &wake, 1);
}

void TcpRelay::serve()
{
    int client = -1;
    char buffer[4096];
    while (!stopping_) {
        // Built anew on each turn because client changes. It stands last, so polling only three
        // entries leaves it out while nobody is connected.
        pollfd fds[4] = {{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {ttyFd_, POLLIN, 0},
                         {client, POLLIN, 0}};
        if (::poll(fds, client >= 0 ? 4 : 3, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            while (::read(wakeRead_, buffer, sizeof buffer) > 0) {
            }
            // Taking the request clears it, so one call does not also drop the next client.
            if (dropRequested_.exchange(false))
                closeFd(client);
        }
        if (fds[1].revents & POLLIN) {
            const int fresh = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fresh >= 0) {
                closeFd(client);
                client = fresh;
                const int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ++accepted_;
            }
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            // Read even without a client, so that old bytes do not pile up for the next one.
            const ssize_t n = ::read(ttyFd_, buffer, sizeof buffer);
            if (n <= 0 && errno != EAGAIN && errno != EINTR)
                break; // the sensor's terminal is gone: so is the sensor behind the converter
            if (n > 0 && client >= 0 && !writeAll(client, buffer, n))
                closeFd(client);
        }
        // The client may have been closed or replaced earlier in this turn, while fds[3] still
        // describes the previous one.
        if (client >= 0 && fds[3].fd == client && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0 || !writeAll(ttyFd_, buffer, n))
                closeFd(client);
        }
    }
    closeFd(client);
}

} // namespace sim
