// The simulated sensor on a TCP port, as a serial device server in raw mode shows a sensor:
// each byte a client sends goes to the sensor's terminal, each byte the sensor sends goes to the
// client. One client at a time; a new one takes the place of the one before, as a converter
// does. Bytes the sensor sends while no client is connected are lost, as on a converter.
// No Qt; every public function is thread-safe.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace sim
{

class TcpRelay
{
  public:
    TcpRelay() = default;
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    // Opens the terminal `device` (the sensor's, e.g. /dev/pts/4) in raw mode and listens on
    // the loopback at `port` (0: a free port, see port()).
    bool start(const std::string &device, int port, std::string *error);
    // Stops relaying and closes the terminal, the client and the listening socket.
    void stop();
    // The port it listens on.
    int port() const { return port_; }
    // Closes the present client's connection, like a converter whose network cable is pulled.
    void dropClient();
    // Clients accepted so far.
    int clientsAccepted() const { return accepted_; }

  private:
    void serve();

    int listenFd_ = -1;
    int ttyFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> dropRequested_{false};
    std::atomic<int> accepted_{0};
};

} // namespace sim
