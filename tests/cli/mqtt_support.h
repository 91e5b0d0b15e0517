// What the tests of orbex-cli publish use beside the broker: a subscriber on libmosquitto that
// keeps every message it gets, and orbex-cli publish running as its own process.
#pragma once

#include "cli_support.h"
#include "mqtt_broker.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Keeps calling done() while events run, until it holds (true) or `seconds` have passed.
template <class Done> bool Eventually(Done &&done, double seconds = 30)
{
    for (int i = 0; i < int(seconds * 50); ++i) {
        if (done())
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return done();
}

struct MqttMessage {
    std::string topic;
    QByteArray payload;
    bool retained = false;
    QJsonObject json() const { return QJsonDocument::fromJson(payload).object(); }
};

// Subscribes to a filter on the broker and keeps what arrives; reconnects and subscribes again
// after a broker restart.
class Subscriber
{
  public:
    Subscriber(int port, std::string filter) : filter_(std::move(filter))
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto *m, void *self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber *>(self)->filter_.c_str(),
                                    1);
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<Subscriber *>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(
            mosq_, [](mosquitto *, void *self, const mosquitto_message *m) {
                auto *s = static_cast<Subscriber *>(self);
                const std::lock_guard lock(s->mutex_);
                s->messages_.push_back(
                    {m->topic, QByteArray(static_cast<const char *>(m->payload), m->payloadlen),
                     m->retain});
            });
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        connected_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                     mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq_);
        if (connected_)
            mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
        mosquitto_lib_cleanup();
    }
    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    // True once the broker has confirmed the subscription.
    bool ready() const
    {
        return connected_ && Eventually([this] { return subscribed_.load(); });
    }

    std::vector<MqttMessage> messages() const
    {
        const std::lock_guard lock(mutex_);
        return messages_;
    }

    // The messages of one topic, in their order.
    std::vector<MqttMessage> on(const std::string &topic) const
    {
        std::vector<MqttMessage> found;
        for (const MqttMessage &m : messages())
            if (m.topic == topic)
                found.push_back(m);
        return found;
    }

    // The last message of a topic, or an empty one.
    MqttMessage last(const std::string &topic) const
    {
        const std::vector<MqttMessage> all = on(topic);
        return all.empty() ? MqttMessage{} : all.back();
    }

  private:
    std::string filter_;
    mosquitto *mosq_ = nullptr;
    bool connected_ = false;
    std::atomic<bool> subscribed_{false};
    mutable std::mutex mutex_;
    std::vector<MqttMessage> messages_;
};

// orbex-cli publish as its own process, its standard error collected as it comes.
class Publisher
{
  public:
    Publisher(const QString &home, const QStringList &args,
              const QProcessEnvironment &env = QProcessEnvironment())
    {
        process_.setProcessEnvironment(env.isEmpty() ? CliEnvironment(home) : env);
        process_.start(QStringLiteral(ORBEX_CLI),
                       QStringList{QStringLiteral("--port"), QString::number(kPort)} + args);
    }
    ~Publisher()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    QString err()
    {
        err_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return err_;
    }

    bool errSays(const QString &text, double seconds = 30)
    {
        return Eventually([&] { return err().contains(text); }, seconds);
    }

    // Sends the signal and waits for the end; the exit status, -1 for a death by signal.
    int stop(int signal)
    {
        ::kill(pid_t(process_.processId()), signal);
        EXPECT_TRUE(process_.waitForFinished(30000));
        err();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    qint64 pid() const { return process_.processId(); }

  private:
    QProcess process_;
    QString err_;
};
