// orbex-cli publish: one sensor's measurements, state and parameter sets on an MQTT broker.
//
// The sensor is served on this thread, in the event loop as the other commands serve it; a
// network thread of the publisher's own runs libmosquitto's loop and talks to the broker. A
// measurement is handed to the library only while the broker is connected and fewer than
// kMaxQueued messages wait, otherwise it is dropped and counted, so the sensor never waits on
// the network and a dead broker cannot make the process grow. The retained messages (state,
// parameter sets) are kept here and sent again after every reconnection.
#include "cli/clipublish.h"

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
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
constexpr int kKeepAliveS = 30;
// Messages handed to the client library and not yet written out, at most: about 200 kB of
// measurements, enough for a busy moment of the machine or the network.
constexpr int kMaxQueued = 1000;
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
             host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
        .arg(s.port);
}

QString libraryError(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The connection to the broker, served by a network thread of its own (serve).
class BrokerLink
{
  public:
    explicit BrokerLink(const BrokerSetup &setup) : where_(brokerText(setup)) {}
    ~BrokerLink()
    {
        close();
        if (mosq_)
            mosquitto_destroy(mosq_);
        if (initialised_)
            mosquitto_lib_cleanup();
    }
    BrokerLink(const BrokerLink &) = delete;
    BrokerLink &operator=(const BrokerLink &) = delete;

    // Sets the client up and starts connecting; the broker need not be there yet. kOk, or the
    // exit status with its line on standard error.
    int open(const Options &o, const BrokerSetup &s, const QByteArray &willTopic,
             const QByteArray &willPayload)
    {
        mosquitto_lib_init();
        initialised_ = true;
        mosq_ = mosquitto_new(nullptr, true, this);
        if (!mosq_)
            return fail(kNoPort, QStringLiteral("cannot set up an MQTT client: %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(mosq_, &BrokerLink::onConnect);
        mosquitto_disconnect_callback_set(mosq_, &BrokerLink::onDisconnect);
        mosquitto_publish_callback_set(mosq_, &BrokerLink::onPublish);
        mosquitto_threaded_set(mosq_, true);
        if (const int rc = mosquitto_will_set(mosq_, willTopic.constData(), int(willPayload.size()),
                                              willPayload.constData(), 1, true);
            rc != MOSQ_ERR_SUCCESS)
            return fail(
                kUsage,
                QStringLiteral("the topic cannot carry a last will: %1").arg(libraryError(rc)));
        if (!s.user.isEmpty()) {
            const int rc = mosquitto_username_pw_set(
                mosq_, s.user.constData(), s.hasPassword ? s.password.constData() : nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                return fail(
                    kUsage,
                    QStringLiteral("the broker user cannot be used: %1").arg(libraryError(rc)));
        }
        if (s.tls) {
            int rc = MOSQ_ERR_SUCCESS;
            if (o.caFile.isEmpty()) {
                rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            } else {
                const QByteArray ca = QFile::encodeName(o.caFile);
                const QByteArray cert = QFile::encodeName(o.certFile);
                const QByteArray key = QFile::encodeName(o.keyFile);
                rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr,
                                       cert.isEmpty() ? nullptr : cert.constData(),
                                       key.isEmpty() ? nullptr : key.constData(), nullptr);
            }
            if (rc != MOSQ_ERR_SUCCESS)
                return fail(kBadFile,
                            QStringLiteral("cannot use the TLS files: %1").arg(libraryError(rc)));
        }
        host_ = s.host;
        port_ = s.port;
        network_ = std::thread(&BrokerLink::serve, this);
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
            send(topic, payload, 1, true);
    }

    // Hands a measurement to the library, or drops and counts it while the broker is away or
    // behind.
    // A broker that is connected but does not take what is sent (a hung broker, a saturated
    // network) is told when it falls behind and when it has caught up, with the count dropped.
    void publishMeasurement(const QByteArray &topic, const QByteArray &payload, int qos)
    {
        if (!connected_ || !send(topic, payload, qos, false)) {
            ++dropped_;
            return;
        }
        if (behind_) {
            behind_ = false;
            warn(QStringLiteral("broker %1 has caught up; %2 measurement(s) dropped while it was "
                                "behind")
                     .arg(where_)
                     .arg(dropped_ - droppedReported_));
            droppedReported_ = dropped_;
        }
    }

    // Tells on standard error what became of the broker since the last call.
    void report()
    {
        const int refusal = refusal_;
        if (refusal != reportedRefusal_) {
            reportedRefusal_ = refusal;
            if (refusal != 0)
                warn(QStringLiteral("broker %1 refused the connection: %2")
                         .arg(where_, QString::fromUtf8(mosquitto_connack_string(refusal))));
        }
        const int connectError = connectError_;
        if (connectError != reportedConnectError_) {
            reportedConnectError_ = connectError;
            if (connectError != 0)
                warn(QStringLiteral("broker %1 not reached (%2); trying again")
                         .arg(where_, connectError < 0
                                          ? QString::fromLocal8Bit(std::strerror(-connectError))
                                          : QString::fromUtf8(mosquitto_strerror(connectError))));
        }
        const bool now = connected_;
        if (now == reportedConnected_)
            return;
        reportedConnected_ = now;
        if (now) {
            if (everConnected_)
                warn(
                    QStringLiteral("broker %1 is back; %2 measurement(s) dropped while it was away")
                        .arg(where_)
                        .arg(dropped_ - droppedReported_));
            else
                warn(QStringLiteral("connected to broker %1").arg(where_));
            everConnected_ = true;
            droppedReported_ = dropped_;
        } else {
            behind_ = false;
            warn(QStringLiteral("broker %1 lost (%2); measurements are dropped until it is back")
                     .arg(where_, QString::fromUtf8(mosquitto_strerror(lastError_))));
        }
    }

    long dropped() const { return dropped_; }

    // Sends what was retained last, waits a little for it to go out, and disconnects: a clean
    // disconnection leaves the last will unsent.
    void close()
    {
        if (!network_.joinable())
            return;
        {
            std::unique_lock lock(mutex_);
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(kLastWordsS);
            wake_.wait_until(lock, deadline, [this] { return !connected_ || queued_ == 0; });
        }
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
            wake_.notify_all();
        }
        mosquitto_disconnect(mosq_);
        if (network_.joinable())
            network_.join();
    }

  private:
    // The network thread: connects, serves the connection until it ends, and connects again
    // after a pause that grows from 1 to 5 seconds, until close. A broker that is not there
    // yet, a name that does not resolve for a while and a dropped connection are all retried.
    void serve()
    {
        std::chrono::seconds delay(1);
        while (!isClosing()) {
            reached_ = false;
            // The TCP connection completes in mosquitto_loop, so that a broker that never
            // answers cannot hold a stop up.
            int rc = mosquitto_connect_async(mosq_, host_.constData(), port_, kKeepAliveS);
            if (rc == MOSQ_ERR_SUCCESS) {
                // Once closing, the loop goes on until the disconnection has gone out (the
                // connection then ends), or for kLastWordsS at most.
                std::optional<std::chrono::steady_clock::time_point> giveUp;
                while (rc == MOSQ_ERR_SUCCESS &&
                       !(giveUp && std::chrono::steady_clock::now() > *giveUp)) {
                    rc = mosquitto_loop(mosq_, 500, 1);
                    if (!giveUp && isClosing())
                        giveUp = std::chrono::steady_clock::now() +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(kLastWordsS));
                }
                if (reached_)
                    delay = std::chrono::seconds(1);
            }
            // A connection refused, a name not resolved, a TLS handshake that failed.
            if (rc != MOSQ_ERR_SUCCESS && !reached_ && !isClosing())
                connectError_ = rc == MOSQ_ERR_ERRNO ? -errno : rc;
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, delay, [this] { return closing_; });
            delay = std::min(delay * 2, std::chrono::seconds(5));
        }
    }

    bool isClosing()
    {
        const std::lock_guard lock(mutex_);
        return closing_;
    }

    // Under mutex_ when retained.
    bool send(const QByteArray &topic, const QByteArray &payload, int qos, bool retain)
    {
        if (!retain && queued_ >= kMaxQueued) {
            if (!behind_ && connected_) {
                behind_ = true;
                warn(QStringLiteral("broker %1 is behind: more than %2 messages wait; "
                                    "measurements are dropped until it catches up")
                         .arg(where_)
                         .arg(kMaxQueued));
                droppedReported_ = dropped_;
            }
            return false;
        }
        ++queued_;
        const int rc = mosquitto_publish(mosq_, nullptr, topic.constData(), int(payload.size()),
                                         payload.constData(), qos, retain);
        if (rc == MOSQ_ERR_SUCCESS)
            return true;
        takeQueued();
        return false;
    }

    void takeQueued()
    {
        int q = queued_;
        while (q > 0 && !queued_.compare_exchange_weak(q, q - 1)) {
        }
    }

    // On the network thread.
    static void onConnect(mosquitto *, void *self, int rc)
    {
        auto *link = static_cast<BrokerLink *>(self);
        if (rc != 0) {
            link->refusal_ = rc;
            return;
        }
        const std::lock_guard lock(link->mutex_);
        link->refusal_ = 0;
        // What was queued for the connection that ended is gone (QoS 0) or goes out again
        // now (QoS 1): the count starts afresh, so that memory stays bounded either way.
        link->queued_ = 0;
        link->connected_ = true;
        link->reached_ = true;
        link->connectError_ = 0;
        for (const auto &[topic, payload] : link->retained_)
            link->send(topic, payload, 1, true);
    }

    static void onDisconnect(mosquitto *, void *self, int rc)
    {
        auto *link = static_cast<BrokerLink *>(self);
        const std::lock_guard lock(link->mutex_);
        link->lastError_ = rc;
        link->connected_ = false;
        link->wake_.notify_all();
    }

    static void onPublish(mosquitto *, void *self, int)
    {
        auto *link = static_cast<BrokerLink *>(self);
        link->takeQueued();
        const std::lock_guard lock(link->mutex_);
        link->wake_.notify_all();
    }

    const QString where_;
    bool initialised_ = false;
    mosquitto *mosq_ = nullptr;

    std::atomic<bool> connected_{false};
    std::atomic<int> queued_{0};
    std::atomic<int> refusal_{0};
    std::atomic<int> lastError_{0};
    std::atomic<int> connectError_{
        0}; // of the last failed connection: > 0 the library's, < 0 errno
    std::atomic<bool> reached_{false}; // the broker accepted the present connection

    QByteArray host_;
    int port_ = 0;
    std::thread network_;
    bool closing_ = false; // under mutex_

    std::mutex mutex_; // retained_, and the waits on wake_
    std::condition_variable wake_;
    std::vector<std::pair<QByteArray, QByteArray>> retained_;

    // The sensor's thread only.
    long dropped_ = 0;
    long droppedReported_ = 0;
    bool reportedConnected_ = false;
    bool behind_ = false; // connected, but kMaxQueued messages wait
    bool everConnected_ = false;
    int reportedRefusal_ = 0;
    int reportedConnectError_ = 0;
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

int prepareBroker(const Options &o, BrokerSetup *s)
{
    QString rest = o.broker;
    if (rest.startsWith(QLatin1String("mqtt://"), Qt::CaseInsensitive)) {
        rest = rest.mid(7);
    } else if (rest.startsWith(QLatin1String("mqtts://"), Qt::CaseInsensitive)) {
        rest = rest.mid(8);
        s->tls = true;
    } else {
        return fail(kUsage, QStringLiteral("bad value for --broker: %1 (mqtt://HOST[:PORT] or "
                                           "mqtts://HOST[:PORT])")
                                .arg(o.broker));
    }
    s->port = s->tls ? kTlsPort : kPlainPort;
    QString host = rest;
    QString port;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        host = close < 0 ? QString() : rest.mid(1, close - 1);
        const QString after = close < 0 ? QString() : rest.mid(close + 1);
        if (after.startsWith(QLatin1Char(':')))
            port = after.mid(1);
        else if (!after.isEmpty())
            host.clear();
    } else if (rest.count(QLatin1Char(':')) == 1) {
        host = rest.section(QLatin1Char(':'), 0, 0);
        port = rest.section(QLatin1Char(':'), 1);
        if (port.isEmpty())
            host.clear();
    }
    const bool hostOk = !host.isEmpty() && std::none_of(host.begin(), host.end(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') ||
               c == QLatin1Char('[') || c == QLatin1Char(']') || c.unicode() < 32;
    });
    bool portOk = true;
    if (!port.isEmpty())
        s->port = port.toInt(&portOk);
    if (!hostOk || !portOk || s->port < 1 || s->port > 65535)
        return fail(kUsage, QStringLiteral("bad value for --broker: %1 (mqtt://HOST[:PORT] or "
                                           "mqtts://HOST[:PORT])")
                                .arg(o.broker));
    s->host = host.toUtf8();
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
        const QByteArray text = file.read(kMaxPasswordFile);
        const qsizetype end = text.indexOf('\n');
        s->password = end < 0 ? text : text.left(end);
        if (s->password.endsWith('\r'))
            s->password.chop(1);
        s->hasPassword = true;
    } else if (qEnvironmentVariableIsSet("ORBEX_MQTT_PASSWORD")) {
        s->password = qgetenv("ORBEX_MQTT_PASSWORD");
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
    BrokerLink broker(setup);
    const QByteArray will = json(
        {{QStringLiteral("state"), QStringLiteral("offline")}, {QStringLiteral("name"), name}});
    const int opened = broker.open(o, setup, topics.state, will);
    setup.password.fill(0);
    if (opened != kOk)
        return opened;
    warn(QStringLiteral("publishing %1 to %2 under %3").arg(portName(o), brokerText(setup), base));

    SensorState sensor(o, broker, topics.state, name);
    int status = kOk;
    bool up = false;
    bool report = true; // the first failure in a row is told, the retries are not
    qint64 sequence = 0;
    double start = 0;
    double next = 0;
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
                CloseCom(rs232port);
                const char *state = r == kNoPort ? "lost" : "time-out";
                if (report)
                    warn(QStringLiteral("sensor on %1: %2; trying again every %3 s")
                             .arg(portName(o), QLatin1String(state))
                             .arg(o.retry));
                sensor.set(state);
                report = false;
                pause(o.retry);
                continue;
            }
            if (!report)
                warn(QStringLiteral("sensor on %1 is back").arg(portName(o)));
            sensor.identified();
            sensor.set("online", true);
            broker.setRetained(topics.parameters, parametersMessage());
            up = true;
            report = true;
            stop_flag = 0;
            start = next = Timer();
            continue;
        }
        Measurement m;
        if (!takeMeasurement(start, &m)) {
            if (stopped())
                break;
            const bool lost = !ComIsOpen(rs232port);
            const char *state = lost ? "lost" : "time-out";
            warn(QStringLiteral("sensor on %1: %2 waiting for a measurement")
                     .arg(portName(o), QLatin1String(state)));
            sensor.set(state);
            CloseCom(rs232port);
            up = false;
            report = false;
            continue;
        }
        broker.publishMeasurement(topics.measurement, measurementMessage(++sequence, m), o.qos);
        if (o.interval > 0) {
            next = std::max(next + o.interval, Timer());
            pause(next - Timer());
        }
    }
    broker.report();
    sensor.set("offline", true);
    broker.close();
    if (broker.dropped() > 0)
        warn(QStringLiteral("%1 measurement(s) dropped in all while the broker was away or behind")
                 .arg(broker.dropped()));
    if (stopped())
        warn(QStringLiteral("stopped by %1")
                 .arg(stopSignal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
    return status;
}
