// orbex-cli publish: one sensor's measurements, state and parameter sets on an MQTT broker.
//
// The sensor is served on this thread, in the event loop as the other commands serve it; a
// network thread of the publisher's own runs libmosquitto's loop and talks to the broker. A
// measurement is handed to the library only while the broker is connected and fewer than
// kMaxQueued messages wait, otherwise it is dropped and counted, so the sensor never waits on
// the network and a dead broker cannot make the process grow. The retained messages (state,
// parameter sets) are kept here and sent again after every reconnection.
#include "cli/clipublish.h"

#include "cli/clioptions.h"

#include "data/link/identify.h"
#include "data/measurement/runstate.h"
#include "data/parameters/inifile.h"
#include "data/parameters/parafile.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/sensor/paraset.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Messages handed to the client library and not yet written out, at most: about 200 kB of
// measurements, enough for a busy moment of the machine or the network.
constexpr int kMaxQueued = 1000;
// With --qos 0, one measurement in this many, and one at least this often, goes with QoS 1, so
// that the broker's acknowledgement confirms those before it.
constexpr int kCheckpointEvery = 100;
constexpr std::chrono::seconds kCheckpointPeriod(1);
// Seconds the offline state may take to reach the broker at a stop.
constexpr double kLastWordsS = 2;
constexpr qint64 kMaxPasswordFile = 4096;
constexpr const char *kDefaultTopic = "orbex";

// ---- SIGINT and SIGTERM ----------------------------------------------------------------------

volatile std::sig_atomic_t stopSignal = 0;
int stopPipe[2] = {-1, -1}; // the handler's byte wakes a wait in the event loop

extern "C" void onStopSignal(int signal)
{
    stopSignal = signal;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

bool stopped()
{
    return stopSignal != 0;
}

// SIGINT and SIGTERM end the run of publish cleanly while it lasts.
class StopSignals
{
  public:
    StopSignals()
    {
        if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            notifier_ = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
                char bytes[16];
                while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
                }
            });
        }
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    ~StopSignals()
    {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        notifier_.reset();
        for (int &fd : stopPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Waits in the event loop for `seconds`, or less when a stop is asked for.
void pause(double seconds)
{
    WaitUntil(Timer(), seconds, stopped);
}

// ---- The broker ------------------------------------------------------------------------------

QString brokerText(const BrokerSetup &s)
{
    const QString host = QString::fromUtf8(s.host);
    return QStringLiteral("%1://%2:%3")
        .arg(s.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"),
             host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host,
             QString::number(s.port));
}

QString libraryError(int rc, int error)
{
    if (rc == MOSQ_ERR_ERRNO && error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

using Clock = std::chrono::steady_clock;

Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// The connection to the broker, served by a network thread of its own (serve).
//
// Every connection gets a client of its own from the library. Debian 12's libmosquitto (2.0.11)
// refuses the second connect of a client that trusts the system's certificates alone
// (MOSQ_OPT_TLS_USE_OS_CERTS without a CA file: "Invalid function arguments provided." for
// ever), and a client used again keeps the QoS 1 messages of the connection before beside
// those counted here; a fresh client for each connection avoids both. The same library's loop
// also goes on writing to a TLS socket whose connection has failed (EPIPE at once, again and
// again, until the keepalive ends it), so the socket is looked at after each pass of the loop:
// a connection the system has ended ends here at once.
//
// What the broker has received is known only from its acknowledgements: a QoS 1 message's
// PUBACK tells that it and everything sent before it on that connection have arrived. With
// --qos 0 a measurement now and then (kCheckpointEvery, or one a second) and every retained
// message go with QoS 1 for that; a measurement is counted as waiting until such an
// acknowledgement comes, and those still waiting when a connection ends are counted as not
// confirmed. At most kMaxQueued wait; beyond that the broker is behind and measurements are
// dropped and counted.
class BrokerLink
{
  public:
    BrokerLink(const Options &o, const BrokerSetup &setup)
        : setup_(setup), where_(brokerText(setup)), qos_(o.qos), keepAlive_(o.keepalive),
          caFile_(QFile::encodeName(o.caFile)), certFile_(QFile::encodeName(o.certFile)),
          keyFile_(QFile::encodeName(o.keyFile))
    {
    }
    ~BrokerLink()
    {
        close();
        if (first_)
            mosquitto_destroy(first_);
        setup_.password.fill(0);
        if (initialised_)
            mosquitto_lib_cleanup();
    }
    BrokerLink(const BrokerLink &) = delete;
    BrokerLink &operator=(const BrokerLink &) = delete;

    // Sets the first client up and starts connecting; the broker need not be there yet. kOk,
    // or the exit status with its line on standard error.
    int open(const QByteArray &willTopic, const QByteArray &willPayload)
    {
        mosquitto_lib_init();
        initialised_ = true;
        willTopic_ = willTopic;
        willPayload_ = willPayload;
        int status = kOk;
        QString error;
        first_ = newClient(&status, &error);
        if (!first_)
            return fail(status, error);
        network_ = std::thread(&BrokerLink::serve, this);
        ::pthread_setname_np(network_.native_handle(), "orbex-mqtt");
        return kOk;
    }

    // A retained message: sent now when the broker is there, and again after each reconnection.
    void setRetained(const QByteArray &topic, const QByteArray &payload)
    {
        const std::lock_guard lock(mutex_);
        const auto held = std::find_if(retained_.begin(), retained_.end(),
                                       [&](const auto &m) { return m.first == topic; });
        if (held != retained_.end())
            held->second = payload;
        else
            retained_.emplace_back(topic, payload);
        if (connected_)
            sendRetained(topic, payload);
    }

    // Hands a measurement to the library, or drops and counts it while the broker is away or
    // behind. A broker that is connected but does not confirm what is sent (a hung broker, a
    // saturated network) is told when it falls behind and when it has caught up, with the
    // count dropped meanwhile.
    void publishMeasurement(const QByteArray &topic, const QByteArray &payload)
    {
        const std::lock_guard lock(mutex_);
        if (!connected_) {
            ++dropped_;
            return;
        }
        if (waiting() >= kMaxQueued) {
            if (!behind_) {
                behind_ = true;
                droppedReported_ = dropped_;
                warn(QStringLiteral("broker %1 is behind: more than %2 messages wait; "
                                    "measurements are dropped until it catches up")
                         .arg(where_, QString::number(kMaxQueued)));
            }
            ++dropped_;
            return;
        }
        const Clock::time_point now = Clock::now();
        int qos = qos_;
        if (qos == 0 && (sinceCheckpoint_ >= kCheckpointEvery || now - lastCheckpoint_ >= kCheckpointPeriod))
            qos = 1;
        Sent sent{0, qos, true, {}, {}};
        if (qos_ == 1) {
            sent.topic = topic;
            sent.payload = payload;
        }
        if (!publishNow(topic, payload, qos, false, &sent)) {
            ++dropped_;
            return;
        }
        if (qos == 1) {
            sinceCheckpoint_ = 0;
            lastCheckpoint_ = now;
        } else {
            ++sinceCheckpoint_;
        }
        if (behind_) {
            behind_ = false;
            warn(QStringLiteral("broker %1 has caught up; %2 measurement(s) dropped while it was "
                                "behind")
                     .arg(where_, QString::number(dropped_ - droppedReported_)));
            droppedReported_ = dropped_;
        }
    }

    // Tells on standard error what became of the broker since the last call.
    void report()
    {
        std::vector<QString> notes;
        {
            const std::lock_guard lock(mutex_);
            notes.swap(notes_);
        }
        for (const QString &note : notes)
            warn(note);
    }

    long dropped()
    {
        const std::lock_guard lock(mutex_);
        return dropped_;
    }

    long unconfirmed()
    {
        const std::lock_guard lock(mutex_);
        return unconfirmed_;
    }

    // Waits a little for what was sent last to be confirmed (the offline state), then
    // disconnects: a clean disconnection leaves the last will unsent.
    void close()
    {
        if (!network_.joinable())
            return;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, seconds(kLastWordsS),
                           [this] { return !connected_ || sent_.empty(); });
            closing_ = true;
            if (client_)
                mosquitto_disconnect(client_);
            wake_.notify_all();
        }
        network_.join();
    }

  private:
    // A message handed to the library and not yet confirmed.
    struct Sent {
        int mid = 0;
        int qos = 0;
        bool measurement = true;
        QByteArray topic; // with --qos 1: kept to be sent again on the next connection
        QByteArray payload;
    };

    // The measurements that wait for the broker's confirmation or for the next connection.
    std::size_t waiting() const
    {
        return std::size_t(std::count_if(sent_.begin(), sent_.end(),
                                         [](const Sent &s) { return s.measurement; })) +
               resend_.size();
    }

    // A client with every option this publisher uses; null with the exit status and the
    // reason when the options cannot be used.
    mosquitto *newClient(int *status, QString *error)
    {
        mosquitto *client = mosquitto_new(nullptr, true, this);
        if (!client) {
            *status = kNoPort;
            *error = QStringLiteral("cannot set up an MQTT client: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
        const auto refuse = [&](int exitStatus, const QString &text) {
            mosquitto_destroy(client);
            *status = exitStatus;
            *error = text;
            return nullptr;
        };
        mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(client, &BrokerLink::onConnect);
        mosquitto_disconnect_callback_set(client, &BrokerLink::onDisconnect);
        mosquitto_publish_callback_set(client, &BrokerLink::onPublish);
        mosquitto_log_callback_set(client, &BrokerLink::onLog);
        mosquitto_threaded_set(client, true);
        if (const int rc = mosquitto_will_set(client, willTopic_.constData(),
                                              int(willPayload_.size()), willPayload_.constData(),
                                              1, true);
            rc != MOSQ_ERR_SUCCESS)
            return refuse(kUsage, QStringLiteral("the topic cannot carry a last will: %1")
                                      .arg(libraryError(rc, errno)));
        if (!setup_.user.isEmpty()) {
            const int rc = mosquitto_username_pw_set(
                client, setup_.user.constData(),
                setup_.hasPassword ? setup_.password.constData() : nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                return refuse(kUsage, QStringLiteral("the broker user cannot be used: %1")
                                          .arg(libraryError(rc, errno)));
        }
        if (setup_.tls) {
            const int rc =
                caFile_.isEmpty()
                    ? mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                    : mosquitto_tls_set(client, caFile_.constData(), nullptr,
                                        certFile_.isEmpty() ? nullptr : certFile_.constData(),
                                        keyFile_.isEmpty() ? nullptr : keyFile_.constData(),
                                        nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                return refuse(kBadFile, QStringLiteral("cannot use the TLS files: %1")
                                            .arg(libraryError(rc, errno)));
        }
        return client;
    }

    // The network thread: connects, serves the connection until it ends, and connects again
    // after a pause that grows from 1 to 5 seconds, until close. A broker that is not there
    // yet, a name that does not resolve for a while and a dropped connection are all retried.
    void serve()
    {
        Clock::duration delay = std::chrono::seconds(1);
        mosquitto *client = std::exchange(first_, nullptr);
        while (!isClosing()) {
            if (!client) {
                int status = kOk;
                QString error;
                client = newClient(&status, &error);
                if (!client)
                    note(QStringLiteral("broker %1 not reached (%2); trying again")
                             .arg(where_, error));
            }
            const bool accepted = client && serveConnection(client);
            if (client)
                mosquitto_destroy(client);
            client = nullptr;
            if (accepted)
                delay = std::chrono::seconds(1);
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, delay, [this] { return closing_; });
            delay = std::min<Clock::duration>(delay * 2, std::chrono::seconds(5));
        }
        if (client)
            mosquitto_destroy(client);
    }

    // One connection, from the connect to its end; true when the broker accepted it.
    bool serveConnection(mosquitto *client)
    {
        {
            const std::lock_guard lock(mutex_);
            client_ = client;
            accepted_ = false;
            refused_ = 0;
        }
        {
            const std::lock_guard lock(logMutex_);
            logError_.clear();
        }
        // The TCP connection completes in mosquitto_loop, so that a broker that never
        // answers cannot hold a stop up.
        errno = 0;
        int rc = mosquitto_connect_async(client, setup_.host.constData(), setup_.port, keepAlive_);
        int error = errno;
        QString reason;
        const Clock::time_point started = Clock::now();
        if (rc == MOSQ_ERR_SUCCESS && !awaitTcp(client, started, &error, &reason))
            rc = MOSQ_ERR_ERRNO;
        std::optional<Clock::time_point> giveUp; // once closing: the disconnection's last chance
        while (rc == MOSQ_ERR_SUCCESS) {
            // One second at most, for the keepalive; a message handed over by the sensor's
            // thread wakes the loop through the library's own socket pair.
            rc = mosquitto_loop(client, 1000, 1);
            error = errno;
            if (isClosing() && !giveUp)
                giveUp = Clock::now() + seconds(kLastWordsS);
            if (rc != MOSQ_ERR_SUCCESS)
                break;
            if (socketEnded(client, &error)) {
                rc = error != 0 ? MOSQ_ERR_ERRNO : MOSQ_ERR_CONN_LOST;
                break;
            }
            if (giveUp && Clock::now() > *giveUp)
                break;
            if (!giveUp && !isAccepted() && Clock::now() - started > std::chrono::seconds(keepAlive_)) {
                reason = QStringLiteral("no answer within %1 s").arg(keepAlive_);
                break;
            }
        }
        if (reason.isEmpty())
            reason = failureText(rc, error);
        return endConnection(reason);
    }

    // Waits for the TCP connection that connect_async has begun, so that its failure is told
    // with the system's reason (the library's TLS handshake would take the error itself and
    // leave only "The connection was lost."). False with the error (left as connect_async
    // left errno when there is no socket) or the reason when it failed; true when it stands,
    // or when a stop is asked for.
    bool awaitTcp(mosquitto *client, Clock::time_point started, int *error, QString *reason)
    {
        // A connect that failed at once (a refused port on this host) leaves no socket, and
        // with TLS still MOSQ_ERR_SUCCESS, its errno set.
        const int fd = mosquitto_socket(client);
        if (fd < 0)
            return false;
        while (!isClosing()) {
            pollfd p = {fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, 200);
            if (n > 0) {
                int soError = 0;
                socklen_t length = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
                // The TLS handshake begun at once may have taken the error already: a socket
                // without a peer tells that the connection failed all the same.
                sockaddr_storage peer = {};
                socklen_t peerLength = sizeof peer;
                if (soError == 0 &&
                    ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
                    soError = *error != 0 && *error != EINPROGRESS && *error != EAGAIN ? *error
                                                                                     : ENOTCONN;
                *error = soError;
                return soError == 0;
            }
            if (n < 0 && errno != EINTR) {
                *error = errno;
                return false;
            }
            if (Clock::now() - started > std::chrono::seconds(keepAlive_)) {
                *reason = QStringLiteral("no answer within %1 s").arg(keepAlive_);
                return false;
            }
        }
        return true;
    }

    // After a pass of the library's loop: whether the system has ended the connection (a
    // connect refused, a reset, a peer that has closed), with its error.
    static bool socketEnded(mosquitto *client, int *error)
    {
        const int fd = mosquitto_socket(client);
        if (fd < 0) {
            *error = 0;
            return true;
        }
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        int soError = 0;
        socklen_t length = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        // What the peer sent before it closed (a refusal) is read first.
        errno = 0;
        if (mosquitto_loop_read(client, 1) == MOSQ_ERR_ERRNO && soError == 0)
            soError = errno;
        *error = soError;
        return true;
    }

    QString failureText(int rc, int error)
    {
        {
            const std::lock_guard lock(logMutex_);
            if (rc == MOSQ_ERR_TLS && !logError_.isEmpty())
                return QStringLiteral("TLS: ") + logError_;
        }
        if (rc == MOSQ_ERR_CONN_LOST || (rc == MOSQ_ERR_ERRNO && error == 0))
            return QString::fromUtf8(mosquitto_strerror(MOSQ_ERR_CONN_LOST));
        return libraryError(rc, error);
    }

    // The connection has ended: what waited for its confirmation is counted, or kept to be
    // sent again with --qos 1. True when the broker had accepted it.
    bool endConnection(const QString &reason)
    {
        const std::lock_guard lock(mutex_);
        client_ = nullptr;
        const bool wasConnected = connected_;
        connected_ = false;
        long notConfirmed = 0;
        for (Sent &s : sent_) {
            if (!s.measurement)
                continue;
            if (qos_ == 1)
                resend_.push_back(std::move(s));
            else
                ++notConfirmed;
        }
        sent_.clear();
        unconfirmed_ += notConfirmed;
        wake_.notify_all();
        if (closing_)
            return accepted_;
        if (wasConnected) {
            QString text = QStringLiteral("broker %1 lost (%2); ").arg(where_, reason);
            if (behind_)
                text += QStringLiteral("%1 measurement(s) dropped while it was behind; ")
                            .arg(dropped_ - droppedReported_);
            if (notConfirmed > 0)
                text += QStringLiteral("%1 measurement(s) sent were not confirmed and may be "
                                       "lost; ")
                            .arg(notConfirmed);
            text += QStringLiteral("measurements are dropped until it is back");
            behind_ = false;
            droppedReported_ = dropped_;
            notes_.push_back(text);
            outcome_ = QStringLiteral("lost");
        } else if (refused_ == 0 && outcome_ != reason) {
            // A refusal has been told already by onConnect.
            notes_.push_back(
                QStringLiteral("broker %1 not reached (%2); trying again").arg(where_, reason));
            outcome_ = reason;
        }
        return accepted_;
    }

    bool isClosing()
    {
        const std::lock_guard lock(mutex_);
        return closing_;
    }

    bool isAccepted()
    {
        const std::lock_guard lock(mutex_);
        return accepted_ || refused_ != 0;
    }

    // Under mutex_: hands a message to the present client and keeps it until confirmed.
    bool publishNow(const QByteArray &topic, const QByteArray &payload, int qos, bool retain,
                    Sent *sent)
    {
        if (!client_)
            return false;
        int mid = 0;
        const int rc = mosquitto_publish(client_, &mid, topic.constData(), int(payload.size()),
                                         payload.constData(), qos, retain);
        if (rc != MOSQ_ERR_SUCCESS)
            return false;
        sent->mid = mid;
        sent->qos = qos;
        sent_.push_back(std::move(*sent));
        return true;
    }

    // Under mutex_.
    void sendRetained(const QByteArray &topic, const QByteArray &payload)
    {
        Sent sent{0, 1, false, {}, {}};
        publishNow(topic, payload, 1, true, &sent);
    }

    // On the network thread.
    static void onConnect(mosquitto *, void *self, int rc)
    {
        auto *link = static_cast<BrokerLink *>(self);
        const std::lock_guard lock(link->mutex_);
        if (rc != 0) {
            link->refused_ = rc;
            const QString text = QStringLiteral("broker %1 refused the connection: %2")
                                     .arg(link->where_,
                                          QString::fromUtf8(mosquitto_connack_string(rc)));
            if (link->outcome_ != text)
                link->notes_.push_back(text);
            link->outcome_ = text;
            return;
        }
        link->connected_ = true;
        link->accepted_ = true;
        link->outcome_ = QStringLiteral("connected");
        if (link->everConnected_)
            link->notes_.push_back(
                QStringLiteral("broker %1 is back; %2 measurement(s) dropped while it was away")
                    .arg(link->where_, QString::number(link->dropped_ - link->droppedReported_)));
        else
            link->notes_.push_back(QStringLiteral("connected to broker %1").arg(link->where_));
        link->everConnected_ = true;
        link->droppedReported_ = link->dropped_;
        // With --qos 1 what the last connection did not confirm goes first, in its order.
        std::deque<Sent> again;
        again.swap(link->resend_);
        for (Sent &s : again) {
            const QByteArray topic = s.topic;
            const QByteArray payload = s.payload;
            if (!link->publishNow(topic, payload, 1, false, &s))
                ++link->unconfirmed_;
        }
        for (const auto &[topic, payload] : link->retained_)
            link->sendRetained(topic, payload);
        link->sinceCheckpoint_ = 0;
        link->lastCheckpoint_ = Clock::now();
    }

    static void onDisconnect(mosquitto *, void *self, int)
    {
        auto *link = static_cast<BrokerLink *>(self);
        const std::lock_guard lock(link->mutex_);
        link->wake_.notify_all();
    }

    // A QoS 0 message has been written out, a QoS 1 message acknowledged: the latter confirms
    // everything sent before it on this connection too.
    static void onPublish(mosquitto *, void *self, int mid)
    {
        auto *link = static_cast<BrokerLink *>(self);
        const std::lock_guard lock(link->mutex_);
        const auto it = std::find_if(link->sent_.begin(), link->sent_.end(),
                                     [mid](const Sent &s) { return s.mid == mid; });
        if (it == link->sent_.end() || it->qos == 0)
            return;
        link->sent_.erase(link->sent_.begin(), it + 1);
        link->wake_.notify_all();
    }

    // The library's error lines: the reason of a TLS failure is only told there. Called on
    // any thread that calls the library, mutex_ held or not.
    static void onLog(mosquitto *, void *self, int level, const char *text)
    {
        if (!(level & MOSQ_LOG_ERR) || !text)
            return;
        auto *link = static_cast<BrokerLink *>(self);
        QString line = QString::fromUtf8(text).trimmed();
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        if (line.startsWith(QLatin1String("OpenSSL Error")))
            line = line.section(QLatin1Char(':'), -1).trimmed();
        else if (line.startsWith(QLatin1String("Error: ")))
            line = line.mid(7);
        const std::lock_guard lock(link->logMutex_);
        if (link->logError_.isEmpty())
            link->logError_ = line;
    }

    // From the network thread: a line for the sensor's thread to tell, unless the attempt
    // before ended alike.
    void note(const QString &text)
    {
        const std::lock_guard lock(mutex_);
        if (outcome_ != text)
            notes_.push_back(text);
        outcome_ = text;
    }

    BrokerSetup setup_;
    const QString where_;
    const int qos_;
    const int keepAlive_;
    const QByteArray caFile_;
    const QByteArray certFile_;
    const QByteArray keyFile_;
    QByteArray willTopic_;
    QByteArray willPayload_;
    bool initialised_ = false;
    mosquitto *first_ = nullptr; // set up by open, handed to the network thread
    std::thread network_;

    std::mutex mutex_; // everything below but logError_, and the waits on wake_
    std::condition_variable wake_;
    mosquitto *client_ = nullptr; // the present connection's client
    bool connected_ = false;
    bool accepted_ = false; // the broker accepted the present connection
    int refused_ = 0;       // the present connection's refusal
    bool closing_ = false;
    std::deque<Sent> sent_;   // handed to the client, not yet confirmed, in their order
    std::deque<Sent> resend_; // --qos 1: not confirmed on the connection before
    std::vector<std::pair<QByteArray, QByteArray>> retained_;
    int sinceCheckpoint_ = 0;
    Clock::time_point lastCheckpoint_;
    long dropped_ = 0;     // measurements never handed over: the broker away or behind
    long unconfirmed_ = 0; // handed over, but a connection ended before they were confirmed
    long droppedReported_ = 0;
    bool behind_ = false;
    bool everConnected_ = false;
    QString outcome_; // of the last attempt, so that a retry that ends alike is not told again
    std::vector<QString> notes_;

    std::mutex logMutex_;
    QString logError_; // the library's first error line of the present connection
};

// ---- The messages ----------------------------------------------------------------------------

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Letters, digits, '.', '_' and '-'; anything else becomes '_'.
QString topicWord(QString text)
{
    for (QChar &c : text) {
        const bool kept = (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') ||
                          c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!kept)
            c = QLatin1Char('_');
    }
    return text;
}

// The host's name and the port, e.g. "line4-pc-COM1" or "line4-pc-ttyUSB0".
QString defaultName(const Options &o)
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == 0)
        std::strcpy(host, "localhost");
    const QString port =
        o.device.isEmpty() ? QStringLiteral("COM%1").arg(o.port) : QFileInfo(o.device).fileName();
    return topicWord(QString::fromLocal8Bit(host) + QLatin1Char('-') + port);
}

QJsonObject identityObject(const Options &o)
{
    return {
        {QStringLiteral("identity"), identityText()},
        {QStringLiteral("firmware"), int(softversion)},
        {QStringLiteral("variant"), variantName()},
        {QStringLiteral("ccdtype"), int(ccdtype)},
        {QStringLiteral("hwtype"), int(hwtype)},
        {QStringLiteral("pixels"), int(ccdvirtpixel)},
        {QStringLiteral("port"), portName(o)},
    };
}

// Both sets as the parameter file holds them: {"Section": {"Key": value}}.
QByteArray parametersMessage()
{
    const IniDocument document = parameterDocument(parameter);
    QJsonObject sets;
    for (const IniSection &section : document.sections()) {
        QJsonObject items;
        for (const IniItem &item : section.items) {
            const std::optional<int32_t> number = parseIniInteger(item.value);
            items.insert(item.key, number ? QJsonValue(*number) : QJsonValue(item.value));
        }
        sets.insert(section.name, items);
    }
    return json({{QStringLiteral("time"), now()},
                 {QStringLiteral("memory"), QStringLiteral("ram")},
                 {QStringLiteral("sets"), sets}});
}

QByteArray measurementMessage(qint64 sequence, const Measurement &m)
{
    return json({
        {QStringLiteral("seq"), sequence},
        {QStringLiteral("time"), now()},
        {QStringLiteral("value"), int(m.value)},
        {QStringLiteral("left_edge"), int(m.leftEdge)},
        {QStringLiteral("right_edge"), int(m.rightEdge)},
        {QStringLiteral("edges"), int(m.edges)},
        {QStringLiteral("length"), std::round(m.um * 10) / 10},
        {QStringLiteral("unit"), QStringLiteral("um")},
    });
}

struct Topics {
    QByteArray measurement;
    QByteArray state;
    QByteArray parameters;
};

// The sensor's side: its state as last published, with the identity it gave at its connection.
class SensorState
{
  public:
    SensorState(const Options &o, BrokerLink &broker, QByteArray topic, QString name)
        : options_(o), broker_(broker), topic_(std::move(topic)), name_(std::move(name))
    {
    }

    const QString &state() const { return state_; }

    void set(const char *state, bool again = false)
    {
        if (!again && state_ == QLatin1String(state))
            return;
        state_ = QLatin1String(state);
        QJsonObject message = identity_;
        message.insert(QStringLiteral("state"), state_);
        message.insert(QStringLiteral("name"), name_);
        message.insert(QStringLiteral("time"), now());
        broker_.setRetained(topic_, json(message));
    }

    void identified() { identity_ = identityObject(options_); }

  private:
    const Options &options_;
    BrokerLink &broker_;
    const QByteArray topic_;
    const QString name_;
    QJsonObject identity_;
    QString state_;
};

} // namespace

namespace
{

std::optional<QByteArray> &environmentPassword()
{
    static std::optional<QByteArray> password;
    return password;
}

} // namespace

void keepSecretsFromCoreDumps()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

void takePasswordFromEnvironment()
{
    static constexpr char kName[] = "ORBEX_MQTT_PASSWORD";
    const char *value = std::getenv(kName);
    if (!value)
        return;
    keepSecretsFromCoreDumps();
    environmentPassword() = QByteArray(value);
    // The process's first environment block is what /proc/PID/environ (and so `ps e`) shows:
    // unsetenv only takes the entries out of environ, so their bytes are cleared too.
    std::vector<char *> entries;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, kName, sizeof kName - 1) == 0 && (*entry)[sizeof kName - 1] == '=')
            entries.push_back(*entry);
    ::unsetenv(kName);
    for (char *entry : entries)
        ::explicit_bzero(entry, std::strlen(entry));
}

int prepareBroker(const Options &o, BrokerSetup *s)
{
    BrokerAddress address;
    if (const QString wrong = parseBrokerUrl(o.broker, &address); !wrong.isEmpty())
        return fail(kUsage, wrong);
    s->host = address.host;
    s->port = address.port;
    s->tls = address.tls;
    if (!s->tls && !(o.caFile.isEmpty() && o.certFile.isEmpty() && o.keyFile.isEmpty()))
        return fail(kUsage, QStringLiteral("--cafile, --cert and --key need an mqtts:// broker"));
    if (o.certFile.isEmpty() != o.keyFile.isEmpty())
        return fail(kUsage, QStringLiteral("--cert and --key go together"));
    if (!o.certFile.isEmpty() && o.caFile.isEmpty())
        return fail(kUsage, QStringLiteral("--cert needs --cafile"));
    for (const QString &file : {o.caFile, o.certFile, o.keyFile}) {
        if (!file.isEmpty() && !QFileInfo(file).isFile())
            return fail(kBadFile, QStringLiteral("cannot read the TLS file %1").arg(file));
    }

    s->user = o.user.isEmpty() ? qgetenv("ORBEX_MQTT_USER") : o.user.toUtf8();
    if (!o.passwordFile.isEmpty()) {
        QFile file(o.passwordFile);
        if (!QFileInfo(o.passwordFile).isFile() || !file.open(QIODevice::ReadOnly))
            return fail(kBadFile,
                        QStringLiteral("cannot read the password file %1").arg(o.passwordFile));
        if (file.size() > kMaxPasswordFile)
            return fail(kBadFile,
                        QStringLiteral("the password file %1 is too large").arg(o.passwordFile));
        struct stat status = {};
        if (::fstat(file.handle(), &status) == 0 && (status.st_mode & (S_IROTH | S_IWOTH)))
            warn(QStringLiteral("the password file %1 can be read by other users (mode %2); "
                                "chmod o-rwx it")
                     .arg(o.passwordFile,
                          QString::number(status.st_mode & 07777, 8).rightJustified(4, u'0')));
        keepSecretsFromCoreDumps();
        QByteArray text = file.read(kMaxPasswordFile);
        const qsizetype end = text.indexOf('\n');
        s->password = end < 0 ? text : text.left(end);
        text.fill(0);
        if (s->password.endsWith('\r'))
            s->password.chop(1);
        s->hasPassword = true;
    } else if (environmentPassword().has_value()) {
        s->password = *environmentPassword();
        environmentPassword().reset(); // one copy of it, the one the publisher uses
        s->hasPassword = true;
    }
    if (s->hasPassword && s->user.isEmpty())
        return fail(kUsage,
                    QStringLiteral("a broker password needs a user (--user or ORBEX_MQTT_USER)"));
    return kOk;
}

int publish(const Options &o, BrokerSetup setup)
{
    const QString name = o.name.isEmpty() ? defaultName(o) : o.name;
    const QString base = (o.topic.isEmpty() ? QString::fromLatin1(kDefaultTopic) : o.topic) +
                         QLatin1Char('/') + name + QLatin1Char('/');
    const Topics topics = {(base + QStringLiteral("measurement")).toUtf8(),
                           (base + QStringLiteral("state")).toUtf8(),
                           (base + QStringLiteral("parameters")).toUtf8()};

    const StopSignals stopSignals;
    BrokerLink broker(o, setup);
    setup.password.fill(0);
    const QByteArray will = json(
        {{QStringLiteral("state"), QStringLiteral("offline")}, {QStringLiteral("name"), name}});
    if (const int opened = broker.open(topics.state, will); opened != kOk)
        return opened;
    warn(QStringLiteral("publishing %1 to %2 under %3").arg(portName(o), brokerText(setup), base));

    SensorState sensor(o, broker, topics.state, name);
    const QString retry = QString::number(o.retry);
    int status = kOk;
    bool up = false;     // the start-up is done
    bool online = false; // a measurement has come since the start-up
    bool report = true;  // the first failure in a row is told, the retries are not
    qint64 sequence = 0;
    double start = 0;
    double next = 0;
    // A failure waits --retry seconds before the next start-up, whether the start-up or a
    // measurement failed: a sensor that answers the start-up but no measurement keeps its
    // state and is not asked for its parameter sets again and again.
    const auto failed = [&](const char *state, const QString &what) {
        if (report)
            warn(QStringLiteral("sensor on %1: %2; trying again every %3 s")
                     .arg(portName(o), what, retry));
        sensor.set(state);
        CloseCom(rs232port);
        up = false;
        online = false;
        report = false;
        pause(o.retry);
    };
    while (!stopped()) {
        broker.report();
        if (!up) {
            int r = connectSensor(o, report);
            if (r == kOk)
                r = readBothSets(RAM);
            if (r == kRefused) {
                status = r;
                break;
            }
            if (r != kOk) {
                const char *state = r == kNoPort ? "lost" : "time-out";
                failed(state, QLatin1String(state));
                continue;
            }
            sensor.identified();
            up = true;
            stop_flag = 0;
            start = next = Timer();
            continue;
        }
        Measurement m;
        if (!takeMeasurement(start, &m)) {
            if (stopped())
                break;
            const char *state = ComIsOpen(rs232port) ? "time-out" : "lost";
            failed(state, QLatin1String(state) + QStringLiteral(" waiting for a measurement"));
            continue;
        }
        if (!online) {
            if (!report)
                warn(QStringLiteral("sensor on %1 is back").arg(portName(o)));
            sensor.set("online", true);
            broker.setRetained(topics.parameters, parametersMessage());
            online = true;
            report = true;
        }
        broker.publishMeasurement(topics.measurement, measurementMessage(++sequence, m));
        if (o.interval > 0) {
            next = std::max(next + o.interval, Timer());
            pause(next - Timer());
        }
    }
    // After a refused firmware nothing more is told of the broker: the run has failed.
    if (status == kOk)
        broker.report();
    sensor.set("offline", true);
    broker.close();
    if (broker.dropped() > 0)
        warn(QStringLiteral("%1 measurement(s) dropped in all while the broker was away or behind")
                 .arg(broker.dropped()));
    if (broker.unconfirmed() > 0)
        warn(QStringLiteral("%1 measurement(s) sent were not confirmed before their connection "
                            "ended and may be lost")
                 .arg(broker.unconfirmed()));
    if (stopped())
        warn(QStringLiteral("stopped by %1")
                 .arg(stopSignal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
    return status;
}
