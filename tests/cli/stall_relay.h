// A TCP relay in front of a broker whose link stalls after each connect: it passes the client's
// connect and the broker's first answer (the CONNACK), then passes nothing more either way
// while both connections stay open, as a network that has stopped carrying does. A new client
// takes the place of the one before. No GoogleTest, no Qt.
#pragma once

#include "sim/ser2net.h"

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class StallingRelay
{
  public:
    StallingRelay() = default;
    ~StallingRelay() { stop(); }
    StallingRelay(const StallingRelay &) = delete;
    StallingRelay &operator=(const StallingRelay &) = delete;

    // Listens on a free loopback port and relays to `brokerPort`; true once it listens.
    bool start(int brokerPort)
    {
        brokerPort_ = brokerPort;
        port_ = sim::freeLoopbackPort();
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const sockaddr_in at = loopback(port_);
        if (::bind(listen_, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 ||
            ::listen(listen_, 8) != 0 || ::pipe(wake_) != 0)
            return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        if (!thread_.joinable())
            return;
        stopping_ = true;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
        thread_.join();
        for (int fd : {listen_, wake_[0], wake_[1]})
            ::close(fd);
    }

    int port() const { return port_; }
    // Clients whose connect reached the broker.
    int clients() const { return clients_; }

  private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port = htons(uint16_t(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return at;
    }

    void run()
    {
        int client = -1;
        int broker = -1;
        bool stalled = false;
        const auto drop = [&] {
            for (int *fd : {&client, &broker}) {
                if (*fd >= 0)
                    ::close(*fd);
                *fd = -1;
            }
        };
        while (!stopping_) {
            pollfd fds[4] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
            if (!stalled && client >= 0) {
                fds[2] = {client, POLLIN, 0};
                fds[3] = {broker, POLLIN, 0};
            }
            if (::poll(fds, 4, -1) < 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int next = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (next < 0)
                    continue;
                drop();
                client = next;
                broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in at = loopback(brokerPort_);
                if (::connect(broker, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
                    drop();
                    continue;
                }
                stalled = false;
                ++clients_;
                continue;
            }
            char bytes[4096];
            if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(client, bytes, sizeof bytes);
                if (n <= 0 || ::write(broker, bytes, size_t(n)) != n)
                    drop();
            }
            if (broker >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::read(broker, bytes, sizeof bytes);
                if (n <= 0 || ::write(client, bytes, size_t(n)) != n)
                    drop();
                else
                    stalled = true; // the broker's answer has gone through: nothing more
            }
        }
        drop();
    }

    int brokerPort_ = 0;
    int port_ = 0;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> clients_{0};
};
