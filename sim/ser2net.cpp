/*
 * Runs the serial server as a child process, from picking a port to reaping the child. start()
 * writes the configuration, forks, and polls the kernel's socket table until the chosen port shows
 * up as listening, the child ends or the wait runs out. The child's pid is the shared state: above
 * zero it means there is a process that stop() must still end, and the destructor relies on that
 * too.
 */
#include "sim/ser2net.h"

#include "sim/terminal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace sim
{

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // The zeroed sin_port asks the kernel to choose a free port at bind; getsockname then reads it
    // back. If any step fails the result is 0.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool listeningOn(int port)
{
    // Lines of /proc/net/tcp: "sl local_address rem_address st ...", addresses in hex; 0A: LISTEN.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Drops the heading row. If the table cannot be opened, both reads fail and the answer is
    // false.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // The port is the hex part after the colon: 0100007F:1F90 gives 1F90, which is 8080.
        const std::size_t colon = local.find(':');
        if (colon != std::string::npos && state == "0A" &&
            std::stoi(local.substr(colon + 1), nullptr, 16) == port)
            return true;
    }
    return false;
}

bool Ser2net::installed() { return ::access(kProgram, X_OK) == 0; }

Ser2net::~Ser2net() { stop(); }

std::string Ser2net::url() const
{
    return std::string(telnet_ ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(port_);
}

bool Ser2net::start(const std::string &dir, const std::string &device, std::string *error,
                    bool telnet, bool kickOldUser)
{
    stop();
    telnet_ = telnet;
    port_ = freeLoopbackPort();
    const std::string config = dir + "/ser2net.yaml";
    {
        // This stream's scope closes before the fork, so its buffer is written out before the
        // child reads the file.
        std::ofstream out(config);
        out << "connection: &sensor\n"
            << "  accepter: " << (telnet ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1,"
            << port_ << "\n"
            << "  connector: serialdev," << device << ",115200n81,local\n"
            << "  options:\n"
            << "    kickolduser: " << (kickOldUser ? "true" : "false") << "\n";
        if (!out) {
            *error = systemError("write " + config);
            return false;
        }
    }
    const std::string pidFile = dir + "/ser2net.pid";
    const std::string logFile = dir + "/ser2net.log";
    pid_ = ::fork();
    if (pid_ < 0) {
        *error = systemError("fork");
        return false;
    }
    if (pid_ == 0) {
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        // -n foreground, -u no UUCP lock, -P the pid file in the test's folder.
        ::execl(kProgram, kProgram, "-n", "-u", "-P", pidFile.c_str(), "-c", config.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // 500 rounds with 10 ms pauses: about 5 s before giving up.
    for (int i = 0; i < 500; ++i) {
        if (listeningOn(port_))
            return true;
        int status = 0;
        // WNOHANG yields 0 while the child runs. A failed exec also lands here, through exit code
        // 127.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped, so stop() must not signal a pid the system may reuse.
            pid_ = -1;
            *error = "ser2net ended at start; see " + logFile;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    *error = "ser2net does not listen on port " + std::to_string(port_);
    return false;
}

void Ser2net::stop()
{
    // kill() with -1 or 0 would signal many processes instead of one child.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

} // namespace sim
