// A real serial device server in front of the simulated sensor: ser2net (the Debian package)
// started in the foreground with a configuration of its own, an RFC 2217 accepter on a free
// loopback port and the sensor's terminal as its serial device. For tests and benchmarks; no
// file outside the given folder is written (no pid file elsewhere, no UUCP lock).
#pragma once

#include <string>
#include <sys/types.h>

namespace sim
{

// A TCP port of the loopback that nothing listens on at the moment of asking.
int freeLoopbackPort();
// Whether something listens on the loopback port (IPv4).
bool listeningOn(int port);

class Ser2net
{
  public:
    static constexpr const char *kProgram = "/usr/sbin/ser2net";
    // Whether the program is installed.
    static bool installed();

    Ser2net() = default;
    ~Ser2net();
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    // Writes <dir>/ser2net.yaml and starts ser2net on it; returns once it listens. `telnet`
    // false: a raw accepter instead of RFC 2217. `kickOldUser` false: a second client is refused
    // ("Port already in use") instead of taking the port over.
    bool start(const std::string &dir, const std::string &device, std::string *error,
               bool telnet = true, bool kickOldUser = true);
    // Ends the process and waits for it.
    void stop();
    int port() const { return port_; }
    // The device name a program opens: rfc2217://127.0.0.1:PORT (socket:// when raw).
    std::string url() const;

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool telnet_ = true;
};

} // namespace sim
