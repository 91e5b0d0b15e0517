// orbex-cli publish against a mosquitto broker of the test's own and the simulated sensor: what a
// subscriber receives, the retained state and the last will, a broker and a sensor that go away
// and come back, the stop by signal, and a broker that wants a password.
#include "cli_fixture.h"
#include "mqtt_support.h"
#include "stall_relay.h"

#include "data/parameters/inifile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <chrono>
#include <csignal>
#include <set>
#include <vector>

#include <unistd.h>

namespace
{

// A still object and no noise: every scan of the sensor is the same.
sim::SimOptions stillScene(double center = -1)
{
    // Noise and drift both have to be off: the tests compare published values for equality with a
    // measurement taken earlier.
    sim::SimOptions o;
    o.state.scene.noise = false;
    o.state.scene.driftPeriodS = 0;
    o.state.scene.center = center;
    return o;
}

// These two have to stay above the three topics built from them, since objects in one source file
// are initialised in the order of their definition.
const std::string kTopic = "plant/hall2";
const std::string kName = "line4";
// Gives plant/hall2/line4/measurement. Subscribing to kTopic with "/#" covers all three topics.
const std::string kMeasurement = kTopic + "/" + kName + "/measurement";
const std::string kState = kTopic + "/" + kName + "/state";
const std::string kParameters = kTopic + "/" + kName + "/parameters";

// One thread of a process, as /proc tells of it.
struct ThreadInfo {
    QByteArray name;
    QList<QByteArray> fields; // of its stat after the name: state first, utime 12th, stime 13th
    QByteArray wchan;         // the kernel function it waits in
};

std::vector<ThreadInfo> threadsOf(qint64 pid)
{
    std::vector<ThreadInfo> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto read = [&](const char *name) {
            QFile file(tasks + QLatin1Char('/') + task + QLatin1Char('/') + QLatin1String(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        };
        const QByteArray stat = read("stat");
        threads.push_back({read("comm"), stat.mid(stat.lastIndexOf(')') + 2).split(' '), read("wchan")});
    }
    return threads;
}

// CPU time (clock ticks) a thread of a process has spent so far, found by its name; -1 when
// there is none of that name.
long threadTicks(qint64 pid, const char *name)
{
    for (const ThreadInfo &thread : threadsOf(pid))
        if (thread.name == name)
            return thread.fields.size() > 12
                       ? thread.fields.value(11).toLong() + thread.fields.value(12).toLong()
                       : -1;
    return -1;
}

// What each thread of a process is doing, for a failure's message: its name, its state (R
// running, S sleeping, D in the kernel, T stopped) and the kernel function it waits in.
std::string threadStates(qint64 pid)
{
    std::string states;
    for (const ThreadInfo &thread : threadsOf(pid))
        states += (thread.name + ' ' + thread.fields.value(0) + ' ' + thread.wchan + "; ").toStdString();
    return states;
}

// The resident memory of a process in kB, from /proc/PID/status.
long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The number that stands before `text` on the last line of standard error that holds it, e.g.
// 12 of "orbex-cli: 12 measurement(s) dropped in all"; 0 when no line holds it.
long countBefore(const QString &err, const QString &text)
{
    const qsizetype at = err.lastIndexOf(text);
    if (at < 0)
        return 0;
    const QString head = err.left(at);
    return head.mid(head.lastIndexOf(QLatin1Char(' ')) + 1).toLong();
}

// Gives each test a running broker in its own folder. The test then starts the sensor, usually a
// Subscriber, and last the Publisher, a process of its own that is watched through its standard
// error and ended by a signal.
class Publish : public Cli
{
  protected:
    void SetUp() override
    {
        Cli::SetUp();
        // brokerConfig is virtual and called from SetUp, not from a constructor, so an override in
        // a derived fixture would be reached.
        broker = std::make_unique<MqttBroker>(dir.path(), brokerConfig());
        ASSERT_TRUE(broker->start()) << broker->error().toStdString();
    }

    // Configuration text for the broker. Empty here; a derived fixture returns its own.
    virtual QString brokerConfig() const { return {}; }

    QStringList publishArgs(const QStringList &more = {}) const
    {
        // The extra options go behind the common ones. The value of --broker has to stay right
        // after its option, because the TLS test finds it there to replace it.
        return QStringList{QStringLiteral("publish"),
                           QStringLiteral("--broker"),
                           broker->url(),
                           QStringLiteral("--topic"),
                           QString::fromStdString(kTopic),
                           QStringLiteral("--name"),
                           QString::fromStdString(kName),
                           QStringLiteral("--retry"),
                           QStringLiteral("0.3")} +
               more;
    }

    std::unique_ptr<Publisher> startPublisher(const QStringList &more = {})
    {
        return std::make_unique<Publisher>(dir.path(), publishArgs(more));
    }

    // value, left edge, right edge, edges and length of `measure --count 1`, as JSON fields.
    QJsonObject measured()
    {
        const CliResult r =
            cli({QStringLiteral("measure"), QStringLiteral("--count"), QStringLiteral("1")});
        EXPECT_EQ(0, r.status) << r.err.toStdString();
        const QStringList fields = r.out.split(QLatin1Char('\n')).value(1).split(QLatin1Char(','));
        EXPECT_EQ(6, fields.size()) << r.out.toStdString();
        // Column 0, the time, is left out because it differs between runs; the columns 1 to 5
        // become the fields of the same order in a published message.
        return {{QStringLiteral("value"), fields.value(1).toInt()},
                {QStringLiteral("left_edge"), fields.value(2).toInt()},
                {QStringLiteral("right_edge"), fields.value(3).toInt()},
                {QStringLiteral("edges"), fields.value(4).toInt()},
                {QStringLiteral("length"), fields.value(5).toDouble()}};
    }

    // Reduces a message to the fields that measured() returns. Sequence number, unit and time
    // would otherwise make the comparison fail.
    static QJsonObject measuredPart(const QJsonObject &message)
    {
        QJsonObject part;
        // A key that is absent from the message stays absent from the result, so an incomplete
        // message does not equal a full measurement.
        for (const char *key : {"value", "left_edge", "right_edge", "edges", "length"})
            part.insert(QLatin1String(key), message.value(QLatin1String(key)));
        return part;
    }

    // A message without a state gives an empty string, which matches none of the awaited states,
    // so the call can be repeated while waiting.
    static QString stateOf(const MqttMessage &m) { return m.json().value("state").toString(); }

    std::unique_ptr<MqttBroker> broker;
};

TEST_F(Publish, MessagesEqualTheSensorsMeasurements)
{
    // Two positions of the object, each measured by `measure` first.
    startSensor(stillScene(300));
    // Taken with the publisher not yet running; the two results are the reference for everything
    // it publishes later.
    const QJsonObject first = measured();
    sensor->update([](sim::SensorState &s) { s.scene.center = 700; });
    const QJsonObject second = measured();
    // If both positions measured the same, the change could not be seen in the messages and the
    // checks below would prove nothing.
    ASSERT_NE(first, second);
    // Back to the first position, because the first published message is compared with the first
    // measurement.
    sensor->update([](sim::SensorState &s) { s.scene.center = 300; });

    // Subscribed before the publisher starts, so that the message with number 1 is received too.
    Subscriber subscriber(broker->port(), kTopic + "/#");
    ASSERT_TRUE(subscriber.ready());
    auto publisher = startPublisher({QStringLiteral("--qos"), QStringLiteral("1"),
                                     QStringLiteral("--interval"), QStringLiteral("0.01")});
    // At least 20 messages of the first position have to be in before the object moves.
    ASSERT_TRUE(Eventually([&] { return subscriber.on(kMeasurement).size() >= 20; }))
        << publisher->err().toStdString();
    sensor->update([](sim::SensorState &s) { s.scene.center = 700; });
    // Messages measured before the move may still be on their way. The wait therefore asks for
    // more than 20 beyond this count and for the newest to show the second position: with 25 here,
    // at least 46.
    const std::size_t before = subscriber.on(kMeasurement).size();
    ASSERT_TRUE(Eventually([&] {
        const std::vector<MqttMessage> all = subscriber.on(kMeasurement);
        return all.size() > before + 20 && measuredPart(all.back().json()) == second;
    }));
    EXPECT_EQ(0, publisher->stop(SIGTERM)) << publisher->err().toStdString();

    // Every message holds one of the two measurements, the first ones the first, then the
    // second; numbered without a gap from 1, and stamped with the time.
    const std::vector<MqttMessage> all = subscriber.on(kMeasurement);
    // Counts how often a message differs from the one before it.
    int changes = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const QJsonObject m = all[i].json();
        SCOPED_TRACE(all[i].payload.toStdString());
        // Measurements are sent without the retain flag, unlike the state and the parameters.
        EXPECT_FALSE(all[i].retained);
        // all[0] must carry 1, all[1] must carry 2 and so on. A lost, repeated or reordered
        // message shows at the first index where the two part.
        EXPECT_EQ(qint64(i + 1), m.value("seq").toInteger());
        EXPECT_EQ("um", m.value("unit").toString().toStdString());
        EXPECT_TRUE(QDateTime::fromString(m.value("time").toString(), Qt::ISODateWithMs).isValid());
        const QJsonObject part = measuredPart(m);
        EXPECT_TRUE(part == first || part == second);
        // The first message has no predecessor, so it is compared with the first measurement
        // instead.
        if (i == 0)
            EXPECT_EQ(first, part);
        else
            changes += part != measuredPart(all[i - 1].json());
    }
    // Exactly one change means all messages of the first position come before all of the second.
    // An old value arriving late would add two more changes.
    EXPECT_EQ(1, changes);
}

TEST_F(Publish, StateAndParametersAreRetainedAndTheLastWillSaysOffline)
{
    startSensor();
    // The parameter file from get is the reference for the published sets; it is read before the
    // first publisher starts.
    const CliResult get =
        cli({QStringLiteral("get"), QStringLiteral("--out"), QStringLiteral("-")});
    ASSERT_EQ(0, get.status);
    const IniDocument sets = IniDocument::fromText(get.out.toLocal8Bit());

    // Each way a publisher ends: killed (the broker gives its last will), or stopped by SIGTERM
    // or SIGINT (it says offline itself, with the sensor's identity, and exits 0).
    for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        auto publisher = startPublisher();
        {
            // Someone who looks in later gets the state and both sets, retained.
            Subscriber watcher(broker->port(), kTopic + "/#");
            ASSERT_TRUE(watcher.ready());
            // From the second round on, the watcher may first be given the offline state retained
            // from the round before. It therefore waits for its latest state to be online and does
            // not look at the first.
            ASSERT_TRUE(Eventually([&] { return stateOf(watcher.last(kState)) == "online"; }))
                << publisher->err().toStdString();
            ASSERT_TRUE(Eventually([&] { return watcher.on(kMeasurement).size() >= 3; }));
        }
        // Connects after the state and the parameters were published, so it gets them from the
        // broker's store.
        Subscriber late(broker->port(), kTopic + "/#");
        ASSERT_TRUE(late.ready());
        ASSERT_TRUE(Eventually([&] { return !late.on(kParameters).empty(); }));
        const MqttMessage state = late.on(kState).front();
        // A broker sets this flag on a message it delivers because of a new subscription, which
        // shows that the message was kept and not just sent at that moment.
        EXPECT_TRUE(state.retained);
        const QJsonObject s = state.json();
        EXPECT_EQ("online", s.value("state").toString().toStdString());
        EXPECT_EQ("ORBEX-MX-D5 V3.16 simulated sensor",
                  s.value("identity").toString().toStdString());
        EXPECT_EQ(316, s.value("firmware").toInt());
        EXPECT_EQ("ORBEX-MX-D5", s.value("variant").toString().toStdString());
        EXPECT_EQ(2048, s.value("pixels").toInt());
        EXPECT_EQ(kName, s.value("name").toString().toStdString());

        const MqttMessage parameters = late.on(kParameters).front();
        EXPECT_TRUE(parameters.retained);
        const QJsonObject published = parameters.json().value("sets").toObject();
        int items = 0;
        // Walks through the file and not through the message, so each item that get wrote is
        // looked up under its section name and key and compared as a number.
        for (const IniSection &section : sets.sections()) {
            for (const IniItem &item : section.items) {
                ++items;
                EXPECT_EQ(item.value.trimmed().toInt(),
                          published.value(section.name).toObject().value(item.key).toInt())
                    << section.name.toStdString() << " " << item.key.toStdString();
            }
        }
        // With an empty or unparsed file the loops would run without a single comparison and the
        // test would pass; this rules that out.
        EXPECT_GT(items, 20);

        const int status = publisher->stop(signal);
        ASSERT_TRUE(Eventually([&] { return stateOf(late.last(kState)) == "offline"; }));
        const QJsonObject offline = late.last(kState).json();
        // SIGKILL cannot be handled, so the process has no chance to send a state. The offline
        // message is then the one the broker was given when the connection was made.
        if (signal == SIGKILL) {
            // A killed process has no exit status of its own; stop gives -1 for it.
            EXPECT_EQ(-1, status);
            EXPECT_FALSE(offline.contains("identity"))
                << "the last will, set before the sensor was known";
        } else {
            EXPECT_EQ(0, status) << publisher->err().toStdString();
            EXPECT_EQ("ORBEX-MX-D5 V3.16 simulated sensor",
                      offline.value("identity").toString().toStdString());
            EXPECT_TRUE(publisher->err().contains(signal == SIGTERM ? "stopped by SIGTERM"
                                                                    : "stopped by SIGINT"));
        }
        // The offline state stays for whoever looks next.
        Subscriber after(broker->port(), kState);
        ASSERT_TRUE(after.ready());
        ASSERT_TRUE(Eventually([&] { return !after.on(kState).empty(); }));
        EXPECT_EQ("offline", stateOf(after.on(kState).front()).toStdString());
    }
}

TEST_F(Publish, PublishingResumesAfterTheBrokerReturns)
{
    startSensor(stillScene());
    Subscriber subscriber(broker->port(), kTopic + "/#");
    // The same subscriber is used before and after the outage, so its message list shows the gap.
    ASSERT_TRUE(subscriber.ready());
    auto publisher = startPublisher({QStringLiteral("--interval"), QStringLiteral("0.02")});
    ASSERT_TRUE(Eventually([&] { return subscriber.on(kMeasurement).size() >= 5; }));

    broker->stop();
    // Waits until the publisher has noticed the outage; the counts taken below belong to the time
    // after that.
    ASSERT_TRUE(publisher->errSays(QStringLiteral("measurements are dropped until it is back")))
        << publisher->err().toStdString();
    // The sensor goes on being read while the broker is away.
    const int runs = framesOf(8);
    ASSERT_TRUE(Eventually([&] { return framesOf(8) >= runs + 20; }));
    // Taken with the broker stopped. The number is also the index of the first measurement to
    // arrive after its return.
    const std::size_t before = subscriber.on(kMeasurement).size();
    // The last sequence number received before the outage, used below to check the gap.
    const qint64 lastSeq = subscriber.on(kMeasurement).back().json().value("seq").toInteger();

    // A restarted broker has forgotten the retained messages: they come again.
    ASSERT_TRUE(broker->start()) << broker->error().toStdString();
    ASSERT_TRUE(publisher->errSays(QStringLiteral("is back;"))) << publisher->err().toStdString();
    ASSERT_TRUE(Eventually([&] { return subscriber.on(kMeasurement).size() >= before + 5; }));
    Subscriber late(broker->port(), kTopic + "/#");
    ASSERT_TRUE(late.ready());
    // This subscriber is new, so the parameters it gets must have been published to the restarted
    // broker.
    ASSERT_TRUE(Eventually([&] { return !late.on(kParameters).empty(); }));
    EXPECT_EQ("online", stateOf(late.on(kState).front()).toStdString());

    // What was measured meanwhile is dropped, counted, and not sent late.
    const QString err = publisher->err();
    // The text searched for is 9 characters long, so at + 9 is where the number begins. From "is
    // back; 37 ..." the first word is 37.
    const qsizetype at = err.indexOf(QStringLiteral("is back; "));
    const long dropped = err.mid(at + 9).section(QLatin1Char(' '), 0, 0).toLong();
    // The sensor was seen to answer at least 20 more measuring frames while the broker was away,
    // so at least that many results had nowhere to go.
    EXPECT_GE(dropped, 20) << err.toStdString();
    const qint64 resumedSeq = subscriber.on(kMeasurement)[before].json().value("seq").toInteger();
    // Dropped measurements use up their numbers. With 40 as the last number and 25 dropped, the
    // first one after the return is at least 66. It may be higher, since messages already on their
    // way when the broker stopped can be lost too.
    EXPECT_GE(resumedSeq, lastSeq + dropped + 1);
    EXPECT_EQ(0, publisher->stop(SIGTERM));
}

TEST_F(Publish, AHangingBrokerDoesNotHoldTheSensorUp)
{
    startSensor(stillScene());
    Subscriber subscriber(broker->port(), kTopic + "/#");
    ASSERT_TRUE(subscriber.ready());
    auto publisher = startPublisher();
    // The connection has to be up and in use before the broker is halted; otherwise the test would
    // show a failed connect and not a full buffer.
    ASSERT_TRUE(Eventually([&] { return subscriber.on(kMeasurement).size() >= 5; }));

    // The broker stops reading with its connection open. Once the socket's buffers are full,
    // the measurements are dropped, not queued, and the sensor is read on all the same.
    broker->signal(SIGSTOP);
    // A busy moment of the machine may put the broker behind and let it catch up before; what
    // counts is the last time it fell behind, after which the sensor gave 1000 more replies.
    qsizetype behindTimes = 0;
    // The sensor's reply count at the moment the publisher was last seen to fall behind.
    int replies = 0;
    EXPECT_TRUE(Eventually(
        [&] {
            // Standard error is collected from the start, so the number of matches is a running
            // total and rises by one with each new report.
            const QString err = publisher->err();
            const qsizetype times = err.count(QStringLiteral(" is behind: more than "));
            // A new report starts the count again. If the second one is seen at 5000 replies, the
            // wait goes on until 6000, whatever came after the first.
            if (times != behindTimes) {
                behindTimes = times;
                replies = sensor->repliesSent();
            }
            // Three conditions: it fell behind at least once, no later line says it caught up, and
            // 1000 replies have come since. lastIndexOf gives -1 for a text not found, so the
            // comparison also holds when it has not caught up yet.
            return times > 0 &&
                   err.lastIndexOf(QStringLiteral(" is behind: ")) >
                       err.lastIndexOf(QStringLiteral(" has caught up; ")) &&
                   sensor->repliesSent() >= replies + 1000;
        },
        80))
        << publisher->err().toStdString();
    // Remembered before the broker runs on, so that an earlier "has caught up" line is not taken
    // for the one awaited now.
    const qsizetype stoppedAt = publisher->err().size();
    // A halted process does nothing until it gets SIGCONT, so this has to come before anything
    // that needs the broker to answer.
    broker->signal(SIGCONT);
    EXPECT_TRUE(Eventually([&] {
        return publisher->err().indexOf(QStringLiteral(" has caught up; "), stoppedAt) >= 0;
    })) << publisher->err().toStdString();
    const QString err = publisher->err();
    const qsizetype at = err.indexOf(QStringLiteral(" has caught up; "), stoppedAt);
    // The text searched for is 16 characters long, and the number of dropped measurements follows
    // it. It covers the time behind, in which at least 1000 replies were counted.
    EXPECT_GE(err.mid(at + 16).section(QLatin1Char(' '), 0, 0).toLong(), 1000) << err.toStdString();
    // New messages have to arrive after the catching up, not just the ones that were waiting in
    // the buffers.
    const std::size_t before = subscriber.on(kMeasurement).size();
    ASSERT_TRUE(Eventually([&] { return subscriber.on(kMeasurement).size() >= before + 5; }));
    EXPECT_EQ(0, publisher->stop(SIGTERM)) << publisher->err().toStdString();
    EXPECT_TRUE(Eventually([&] { return stateOf(subscriber.last(kState)) == "offline"; }));
}

TEST_F(Publish, TheStateFollowsASensorThatGoesAndComesBack)
{
    // The port vanishes as a pulled adapter's does, or the sensor falls silent on its line.
    struct Case {
        // name labels the case, vanishes chooses the fault, and state is the word the publisher
        // has to put in its state message.
        const char *name;
        bool vanishes;
        const char *state;
    } cases[] = {{"port vanished", true, "lost"}, {"sensor silent", false, "time-out"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with a sensor and a publisher of its own; the broker is shared.
        startSensor(stillScene());
        Subscriber subscriber(broker->port(), kTopic + "/#");
        ASSERT_TRUE(subscriber.ready());
        auto publisher = startPublisher();
        ASSERT_TRUE(Eventually([&] { return subscriber.on(kMeasurement).size() >= 5; }));

        sim::Faults away;
        // The limit is a total number of replies, so three are added to those already sent. With
        // 40 sent, the port goes away after 43, in the middle of normal measuring.
        if (c.vanishes)
            away.vanishAfter = sensor->repliesSent() + 3;
        else
            away.silent = true;
        sensor->setFaults(away);
        ASSERT_TRUE(Eventually([&] { return stateOf(subscriber.last(kState)) == c.state; }))
            << publisher->err().toStdString();
        // Taken once the fault has been reported, so that five more messages can only come from
        // after the return.
        const std::size_t whileAway = subscriber.on(kMeasurement).size();
        // A vanished port needs a new sensor on it. A silent one is still there and answers again
        // as soon as its faults are cleared.
        if (c.vanishes) {
            sensor.reset();
            startSensor(stillScene());
        } else {
            sensor->setFaults({});
        }
        ASSERT_TRUE(Eventually([&] { return stateOf(subscriber.last(kState)) == "online"; }))
            << publisher->err().toStdString();
        ASSERT_TRUE(
            Eventually([&] { return subscriber.on(kMeasurement).size() >= whileAway + 5; }));
        // Told on standard error before the state goes online; the pipe is read as events run,
        // and the measurements may all be in before this test has run them once.
        EXPECT_TRUE(publisher->errSays(QStringLiteral("is back"), 10))
            << publisher->err().toStdString();
        // The parameter sets are sent again after the new start-up.
        EXPECT_GE(subscriber.on(kParameters).size(), 2u);
        EXPECT_EQ(0, publisher->stop(SIGTERM));
        EXPECT_TRUE(Eventually([&] { return stateOf(subscriber.last(kState)) == "offline"; }));
        // Frees the port for the sensor of the next case.
        sensor.reset();
    }
}

// A sensor that answers the start-up but gives no measurement: its state stays "time-out" (no
// online in between, no parameter sets sent again and again), and it is tried again every
// --retry seconds until it measures.
TEST_F(Publish, ASensorThatGivesNoMeasurementKeepsItsStateUntilItMeasures)
{
    sim::SimOptions options = stillScene();
    options.faults.noReplyTo = {8};
    startSensor(options);
    Subscriber subscriber(broker->port(), kTopic + "/#");
    ASSERT_TRUE(subscriber.ready());
    QStringList args = publishArgs();
    args[args.indexOf(QStringLiteral("--retry")) + 1] = QStringLiteral("0.5");
    Publisher publisher(dir.path(), args);
    // Four start-ups: the hardware information is asked for once in each.
    ASSERT_TRUE(Eventually([&] { return framesOf(10) >= 4; })) << publisher.err().toStdString();
    for (const MqttMessage &m : subscriber.on(kState))
        EXPECT_EQ("time-out", stateOf(m).toStdString()) << m.payload.toStdString();
    EXPECT_FALSE(subscriber.on(kState).empty());
    EXPECT_TRUE(subscriber.on(kParameters).empty());
    EXPECT_EQ(1, publisher.err().count(QStringLiteral("time-out waiting for a measurement; "
                                                      "trying again every 0.5 s")))
        << publisher.err().toStdString();
    // Each try is one start-up and one measurement asked for; no burst of tries in between.
    EXPECT_LE(framesOf(8), framesOf(10) + 1);

    sensor->setFaults({});
    ASSERT_TRUE(Eventually([&] { return stateOf(subscriber.last(kState)) == "online"; }))
        << publisher.err().toStdString();
    ASSERT_TRUE(Eventually([&] { return !subscriber.on(kParameters).empty(); }));
    EXPECT_TRUE(publisher.errSays(QStringLiteral("is back"))) << publisher.err().toStdString();
    EXPECT_EQ(0, publisher.stop(SIGTERM));
}

// A firmware the program refuses ends publish with status 4, and nothing said of the broker
// after the refusal suggests that it went on.
TEST_F(Publish, ARefusedFirmwareIsTheLastWordOfTheRun)
{
    sim::SimOptions options = stillScene();
    options.state.softversion = 300;
    startSensor(options);
    Publisher publisher(dir.path(), publishArgs());
    EXPECT_EQ(4, publisher.stop(0)); // signal 0: waits for the end it comes to by itself
    const QString err = publisher.err();
    const qsizetype refused = err.indexOf(QStringLiteral("refused firmware: version 300"));
    ASSERT_GE(refused, 0) << err.toStdString();
    EXPECT_FALSE(err.mid(refused).contains(QStringLiteral("broker"))) << err.toStdString();
}

// A broker that lets in one user with one password.
class PublishWithPassword : public Publish
{
  protected:
    // Refuses clients without a user and names the password file that SetUp creates in the test's
    // folder.
    QString brokerConfig() const override
    {
        return QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(file("passwd"));
    }

    void SetUp() override
    {
        // Goes straight to the base of Publish, because the broker of Publish::SetUp would start
        // before its password file exists.
        Cli::SetUp();
        QProcess passwd;
        // -c creates the file and -b takes the password from the arguments, so the tool does not
        // ask for it on a terminal.
        passwd.start(QStringLiteral("mosquitto_passwd"),
                     {QStringLiteral("-c"), QStringLiteral("-b"), file("passwd"),
                      QStringLiteral("station"), QString::fromLatin1(kPassword)});
        ASSERT_TRUE(passwd.waitForFinished(30000));
        ASSERT_EQ(0, passwd.exitCode()) << passwd.readAllStandardError().toStdString();
        broker = std::make_unique<MqttBroker>(dir.path(), brokerConfig());
        ASSERT_TRUE(broker->start()) << broker->error().toStdString();
    }

    // Shared by SetUp, which registers it with the broker, and by the test, which hands it to the
    // publisher.
    static constexpr const char *kPassword = "s3cret-Hall2";
};

TEST_F(PublishWithPassword, ThePasswordComesFromAFileOrTheEnvironment)
{
    auto write = [this](const char *name, const QByteArray &text) {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString good = write("good.pw", QByteArray(kPassword) + "\n");
    const QString wrong = write("wrong.pw", "guess\n");
    struct Case {
        const char *name;
        QStringList args;
        QString envPassword; // empty: none
        bool admitted;
    } cases[] = {
        {"password file",
         {QStringLiteral("--user"), QStringLiteral("station"), QStringLiteral("--password-file"),
          good},
         {},
         true},
        {"environment",
         {QStringLiteral("--user"), QStringLiteral("station")},
         QString::fromLatin1(kPassword),
         true},
        {"wrong password",
         {QStringLiteral("--user"), QStringLiteral("station"), QStringLiteral("--password-file"),
          wrong},
         {},
         false},
        {"no password", {}, {}, false},
    };
    startSensor(stillScene());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = CliEnvironment(dir.path());
        if (!c.envPassword.isEmpty())
            env.insert(QStringLiteral("ORBEX_MQTT_PASSWORD"), c.envPassword);
        Publisher publisher(dir.path(), publishArgs(c.args), env);
        if (c.admitted) {
            EXPECT_TRUE(publisher.errSays(QStringLiteral("connected to broker")))
                << publisher.err().toStdString();
        } else {
            EXPECT_TRUE(publisher.errSays(QStringLiteral("refused the connection: ")))
                << publisher.err().toStdString();
            EXPECT_FALSE(publisher.err().contains(QStringLiteral("connected to broker")));
            // One line tells it, however often it is tried again.
            const int tries = broker->log().count(QStringLiteral("disconnected, not authorised"));
            EXPECT_TRUE(Eventually([&] {
                return broker->log().count(QStringLiteral("disconnected, not authorised")) >= tries + 2;
            })) << broker->log().toStdString();
            EXPECT_EQ(1, publisher.err().count(QStringLiteral("refused the connection: ")))
                << publisher.err().toStdString();
            EXPECT_FALSE(publisher.err().contains(QStringLiteral("not reached")))
                << publisher.err().toStdString();
        }
        EXPECT_EQ(0, publisher.stop(SIGTERM));
        EXPECT_FALSE(publisher.err().contains(QLatin1String(kPassword)));
    }
}

// However the password comes, the running publisher holds it where no one else looks: not in
// its environment as /proc (and `ps e`) show it, not in a core dump; a password file that other
// users can read is warned about.
TEST_F(PublishWithPassword, ThePasswordStaysOutOfTheEnvironmentAndCoreDumps)
{
    auto write = [this](const char *name, QFileDevice::Permissions permissions) {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(kPassword) + "\n");
        f.close();
        EXPECT_TRUE(f.setPermissions(permissions));
        return f.fileName();
    };
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString privateFile = write("private.pw", own);
    const QString sharedFile =
        write("shared.pw", own | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    struct Case {
        const char *name;
        QString passwordFile; // empty: the environment
        bool warned;
    } cases[] = {{"environment", {}, false},
                 {"private file", privateFile, false},
                 {"file others can read", sharedFile, true}};
    startSensor(stillScene());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = CliEnvironment(dir.path());
        QStringList args = {QStringLiteral("--user"), QStringLiteral("station")};
        if (c.passwordFile.isEmpty())
            env.insert(QStringLiteral("ORBEX_MQTT_PASSWORD"), QString::fromLatin1(kPassword));
        else
            args << QStringLiteral("--password-file") << c.passwordFile;
        Publisher publisher(dir.path(), publishArgs(args), env);
        ASSERT_TRUE(publisher.errSays(QStringLiteral("connected to broker")))
            << publisher.err().toStdString();
        QFile environ(QStringLiteral("/proc/%1/environ").arg(publisher.pid()));
        ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
        const QByteArray shown = environ.readAll();
        EXPECT_FALSE(shown.contains(kPassword));
        EXPECT_FALSE(shown.contains("ORBEX_MQTT_PASSWORD="));
        EXPECT_TRUE(shown.contains("XDG_CONFIG_HOME=")) << "the rest of it stays";
        QFile limits(QStringLiteral("/proc/%1/limits").arg(publisher.pid()));
        ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
        QByteArray core;
        for (const QByteArray &line : limits.readAll().split('\n'))
            if (line.startsWith("Max core file size"))
                core = line;
        EXPECT_EQ((QList<QByteArray>{"0", "0"}),
                  core.mid(26).simplified().split(' ').mid(0, 2))
            << core.toStdString();
        EXPECT_EQ(c.warned, publisher.err().contains(QStringLiteral(
                                "can be read by other users (mode 0644); chmod o-rwx it")))
            << publisher.err().toStdString();
        EXPECT_EQ(0, publisher.stop(SIGTERM));
        EXPECT_FALSE(publisher.err().contains(QLatin1String(kPassword)));
    }
}

TEST_F(Publish, WrongOptionsEndBeforeTheSensorIsAsked)
{
    startSensor();
    const QString folder = dir.path();
    struct Case {
        QStringList args;
        int status;
        const char *says;
    } cases[] = {
        {{"publish"}, 1, "publish needs --broker"},
        {{"publish", "--broker", "http://127.0.0.1"}, 1, "bad value for --broker"},
        {{"publish", "--broker", "mqtt://"}, 1, "bad value for --broker"},
        {{"publish", "--broker", "mqtt://host:0"}, 1, "bad value for --broker"},
        {{"publish", "--broker", "mqtt://host:99999"}, 1, "bad value for --broker"},
        {{"publish", "--broker", "mqtt://a b"}, 1, "bad value for --broker"},
        {{"publish", "--broker", "mqtt://h", "--qos", "2"}, 1, "bad value for --qos"},
        {{"publish", "--broker", "mqtt://h", "--topic", "a/#"}, 1, "bad value for --topic"},
        {{"publish", "--broker", "mqtt://h", "--name", "a/b"}, 1, "bad value for --name"},
        {{"publish", "--broker", "mqtt://h", "--name", "+"}, 1, "bad value for --name"},
        {{"publish", "--broker", "mqtt://h", "--interval", "-1"}, 1, "bad value for --interval"},
        {{"publish", "--broker", "mqtt://h", "--password", "x"}, 1, "unknown option: --password"},
        {{"publish", "--broker", "mqtt://h", "--topic", "$SYS"}, 1, "bad value for --topic"},
        {{"publish", "--broker", "mqtt://h", "--topic", "$SYS/plant"}, 1, "bad value for --topic"},
        {{"publish", "--broker", "mqtt://host:1883:1"}, 1, "bad value for --broker"},
        {{"publish", "--broker", "mqtt://host#frag"}, 1, "bad value for --broker"},
        {{"publish", "--broker", "mqtt://host/plant"}, 1, "bad value for --broker"},
        {{"publish", "--broker", "mqtt://[::1"}, 1, "bad value for --broker"},
        {{"publish", "--broker", "mqtts://station:s3cret@host:8883"},
         1,
         "bad value for --broker: mqtts://***@host:8883 (no user or password in the URL"},
        {{"publish", "--broker", "mqtt://h", "--interval", "2147484"}, 1, "bad value for --interval"},
        {{"publish", "--broker", "mqtt://h", "--retry", "1e10"}, 1, "bad value for --retry"},
        {{"publish", "--broker", "mqtt://h", "--keepalive", "4"}, 1, "bad value for --keepalive"},
        {{"publish", "--broker", "mqtt://h", "--cafile", folder}, 1, "need an mqtts:// broker"},
        {{"publish", "--broker", "mqtts://h", "--cafile", folder + "/none.pem"},
         5,
         "cannot read the TLS file"},
        {{"publish", "--broker", "mqtts://h", "--cafile", folder, "--cert", folder},
         1,
         "--cert and --key go together"},
        {{"publish", "--broker", "mqtt://h", "--user", "u", "--password-file", folder},
         5,
         "cannot read the password file"},
        {{"publish", "--broker", "mqtt://h", "--user", "u", "--password-file", folder + "/none"},
         5,
         "cannot read the password file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliResult r = cli(c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("s3cret"))) << r.err.toStdString();
    }
    // A password with no user, from the environment.
    QProcess process;
    QProcessEnvironment env = CliEnvironment(folder);
    env.insert(QStringLiteral("ORBEX_MQTT_PASSWORD"), QStringLiteral("x"));
    env.remove(QStringLiteral("ORBEX_MQTT_USER"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORBEX_CLI),
                  {QStringLiteral("--port"), QString::number(kPort), QStringLiteral("publish"),
                   QStringLiteral("--broker"), broker->url()});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(1, process.exitCode());
    EXPECT_TRUE(process.readAllStandardError().contains("a broker password needs a user"));
    EXPECT_TRUE(sensor->frames().empty());
}

// A broker that speaks TLS only, with a certificate of a certificate authority made for the
// test; a second, plain listener lets the test's subscriber watch.
class PublishOverTls : public Publish
{
  protected:
    void SetUp() override
    {
        // Skips Publish::SetUp, because the broker's certificate and key must exist before a
        // broker that uses them can start.
        Cli::SetUp();
        ASSERT_TRUE(makeAuthority("ca"));
        // Signs nothing. It is a valid authority that did not issue the broker's certificate, for
        // the case that must be refused.
        ASSERT_TRUE(makeAuthority("other-ca"));
        QFile names(file("san.ext"));
        ASSERT_TRUE(names.open(QIODevice::WriteOnly));
        // The publisher connects to an address and not to a host name, so the certificate has to
        // list that address for the check of the peer to succeed.
        names.write("subjectAltName=IP:127.0.0.1\n");
        // Closed here so that openssl, a separate process, finds the whole line in the file.
        names.close();
        // Makes the broker's key and a signing request. -nodes leaves the key without a
        // passphrase, which the broker would otherwise have to ask for.
        ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", file("broker.key"),
                             "-out", file("broker.csr"), "-subj", "/CN=127.0.0.1"}));
        // The first authority signs the request. The address from san.ext is added at this step,
        // since it is not part of the request.
        ASSERT_TRUE(openssl({"x509", "-req", "-in", file("broker.csr"), "-CA", file("ca.pem"),
                             "-CAkey", file("ca.key"), "-CAcreateserial", "-days", "2", "-out",
                             file("broker.pem"), "-extfile", file("san.ext")}));
        // Chosen before the broker is created, because the number goes into its configuration
        // text.
        tlsPort = sim::freeLoopbackPort();
        // The certificate lines follow the listener line and so apply to that listener. Anonymous
        // clients are allowed explicitly, as neither the subscriber nor the publisher in this test
        // gives a user.
        broker = std::make_unique<MqttBroker>(dir.path(),
                                              QStringLiteral("allow_anonymous true\n"
                                                             "listener %1 127.0.0.1\n"
                                                             "certfile %2\nkeyfile %3\n")
                                                  .arg(tlsPort)
                                                  .arg(file("broker.pem"), file("broker.key")));
        ASSERT_TRUE(broker->start()) << broker->error().toStdString();
    }

    bool openssl(const QStringList &args)
    {
        QProcess p;
        // Joins both output channels, so that the failure message below carries whatever openssl
        // had to say.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        // A crash, a time-out and a non-zero exit code all count as failure; the exit code is
        // looked at only once the process has ended normally.
        const bool ok =
            p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            ADD_FAILURE() << "openssl " << args.join(' ').toStdString() << ": "
                          << p.readAll().toStdString();
        return ok;
    }

    bool makeAuthority(const char *name)
    {
        const QString base = file(name);
        // Makes a key and a self-signed certificate in one step. For "ca" they are ca.key and
        // ca.pem, the names used when the broker's certificate is signed.
        return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key",
                        "-out", base + ".pem", "-days", "2", "-subj",
                        QStringLiteral("/CN=%1").arg(QLatin1String(name))});
    }

    int tlsPort = 0;
};

TEST_F(PublishOverTls, TheBrokerIsTrustedThroughTheCertificateAuthorityFile)
{
    startSensor(stillScene());
    // Watches through the plain listener while the publisher uses the TLS one. Both belong to the
    // same broker, so the messages pass from one to the other.
    Subscriber subscriber(broker->port(), kTopic + "/#");
    ASSERT_TRUE(subscriber.ready());
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(tlsPort);
    struct Case {
        const char *authority;
        bool trusted;
    } cases[] = {{"ca.pem", true}, {"other-ca.pem", false}};
    // The broker and its certificate stay the same in both rounds; the authority file given to the
    // publisher is all that differs.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.authority);
        QStringList args = publishArgs({QStringLiteral("--cafile"), file(c.authority)});
        // publishArgs names the plain listener, so the value after --broker is exchanged for the
        // TLS address.
        args[args.indexOf(QStringLiteral("--broker")) + 1] = url;
        // The subscriber keeps its messages from round to round, so new ones are counted from
        // here.
        const std::size_t before = subscriber.on(kMeasurement).size();
        Publisher publisher(dir.path(), args);
        if (c.trusted) {
            // The scheme is part of the awaited text, which shows that the connection was made
            // over TLS and not to the plain listener.
            EXPECT_TRUE(publisher.errSays(QStringLiteral("connected to broker mqtts://")))
                << publisher.err().toStdString();
            EXPECT_TRUE(
                Eventually([&] { return subscriber.on(kMeasurement).size() >= before + 5; }));
        } else {
            // With the other authority the certificate cannot be verified, so the connection
            // attempt fails and is reported as a broker not reached.
            EXPECT_TRUE(publisher.errSays(QStringLiteral("not reached")))
                << publisher.err().toStdString();
            EXPECT_FALSE(publisher.err().contains(QStringLiteral("connected to broker")));
        }
        // Zero in both rounds: a publisher that could not connect goes on running until the signal
        // and then ends normally.
        EXPECT_EQ(0, publisher.stop(SIGTERM)) << publisher.err().toStdString();
    }
}

// Whatever carries the connection, a broker that goes away and comes back (twice) is reached
// again, and the tries between cost the publisher's network thread no CPU to speak of.
TEST_F(PublishOverTls, EveryTransportComesBackAfterBrokerRestartsAndWaitsAtNoCost)
{
    startSensor(stillScene());
    struct Case {
        const char *name;
        bool tls;
        bool caFile;
    } cases[] = {{"mqtt", false, false},
                 {"mqtts with --cafile", true, true},
                 {"mqtts with the system's certificates", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Subscriber subscriber(broker->port(), kTopic + "/#");
        ASSERT_TRUE(subscriber.ready());
        QStringList args = publishArgs({QStringLiteral("--interval"), QStringLiteral("0.01")});
        if (c.tls) {
            args[args.indexOf(QStringLiteral("--broker")) + 1] =
                QStringLiteral("mqtts://127.0.0.1:%1").arg(tlsPort);
            if (c.caFile)
                args << QStringLiteral("--cafile") << file("ca.pem");
        }
        // The system's certificate store, for this run: the test's authority alone.
        QProcessEnvironment env = CliEnvironment(dir.path());
        env.insert(QStringLiteral("SSL_CERT_FILE"), file("ca.pem"));
        Publisher publisher(dir.path(), args, env);
        ASSERT_TRUE(publisher.errSays(QStringLiteral("connected to broker")))
            << publisher.err().toStdString();
        // The second connect of a client is where a library refused the system's certificates.
        const int rounds = c.tls && !c.caFile ? 2 : 1;
        for (int round = 1; round <= rounds; ++round) {
            SCOPED_TRACE(round);
            const std::size_t before = subscriber.on(kMeasurement).size();
            ASSERT_TRUE(
                Eventually([&] { return subscriber.on(kMeasurement).size() >= before + 5; }))
                << publisher.err().toStdString();
            broker->stop();
            ASSERT_TRUE(Eventually([&] {
                return publisher.err().count(QStringLiteral("dropped until it is back")) == round;
            })) << publisher.err().toStdString();
            const long ticksBefore = threadTicks(publisher.pid(), "orbex-mqtt");
            ASSERT_GE(ticksBefore, 0) << "the publisher's network thread";
            const auto wallBefore = std::chrono::steady_clock::now();
            // A few tries of the broker: the first pauses are 1, 2 and 4 s.
            const int replies = sensor->repliesSent();
            ASSERT_TRUE(Eventually([&] { return sensor->repliesSent() >= replies + 300; }, 60));
            const double wallTicks =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore)
                    .count() *
                double(::sysconf(_SC_CLK_TCK));
            const long spent = threadTicks(publisher.pid(), "orbex-mqtt") - ticksBefore;
            EXPECT_LT(double(spent), 0.05 * wallTicks + 2)
                << spent << " ticks of " << wallTicks << " while the broker was away";
            ASSERT_TRUE(broker->start()) << broker->error().toStdString();
            ASSERT_TRUE(Eventually([&] {
                return publisher.err().count(QStringLiteral(" is back; ")) == round;
            })) << publisher.err().toStdString();
            EXPECT_FALSE(publisher.err().contains(QStringLiteral("Invalid function arguments")));
        }
        const std::size_t before = subscriber.on(kMeasurement).size();
        EXPECT_TRUE(Eventually([&] { return subscriber.on(kMeasurement).size() >= before + 5; }));
        EXPECT_EQ(0, publisher.stop(SIGTERM)) << publisher.err().toStdString();
    }
}

// QoS 0 to a broker that hangs (SIGSTOP) for longer than the keepalive: the connection is
// given up, and every measurement that did not reach the subscriber is counted on standard
// error, as dropped or as sent but not confirmed; no catching up is claimed while it hangs.
TEST_F(Publish, AHungBrokerPastTheKeepaliveLeavesNoMeasurementUncounted)
{
    startSensor(stillScene());
    Subscriber subscriber(broker->port(), kTopic + "/#");
    ASSERT_TRUE(subscriber.ready());
    auto publisher = startPublisher({QStringLiteral("--keepalive"), QStringLiteral("5")});
    ASSERT_TRUE(Eventually([&] { return subscriber.on(kMeasurement).size() >= 50; }))
        << publisher->err().toStdString();
    broker->signal(SIGSTOP);
    const qsizetype hungAt = publisher->err().size();
    EXPECT_TRUE(Eventually([&] { return publisher->err().indexOf(QStringLiteral(" lost ("), hungAt) >= 0; }, 80))
        << publisher->err().toStdString() << "\npublisher's threads: " << threadStates(publisher->pid())
        << "\nbroker's threads: " << threadStates(broker->pid());
    const QString whileHung = publisher->err().mid(hungAt);
    EXPECT_FALSE(whileHung.left(whileHung.indexOf(QStringLiteral(" lost ("))).contains(
        QStringLiteral("has caught up")))
        << whileHung.toStdString();
    broker->signal(SIGCONT);
    ASSERT_TRUE(publisher->errSays(QStringLiteral(" is back; "), 60))
        << publisher->err().toStdString();
    const std::size_t before = subscriber.on(kMeasurement).size();
    ASSERT_TRUE(Eventually([&] { return subscriber.on(kMeasurement).size() >= before + 20; }));
    EXPECT_EQ(0, publisher->stop(SIGTERM));
    const QString err = publisher->err();

    std::set<qint64> received;
    for (const MqttMessage &m : subscriber.on(kMeasurement))
        received.insert(m.json().value("seq").toInteger());
    const qint64 last = *received.rbegin();
    const long counted = countBefore(err, QStringLiteral(" measurement(s) dropped in all")) +
                         countBefore(err, QStringLiteral(" measurement(s) sent were not confirmed"));
    EXPECT_GT(counted, 0) << err.toStdString();
    EXPECT_GE(qint64(received.size()) + counted, last)
        << "received " << received.size() << " of " << last << "; counted " << counted << "\n"
        << err.toStdString();
}

// QoS 1 over a link that carries the connect and its answer, then nothing: the publisher
// gives each connection up after its keepalive and connects again, and what it holds for the
// broker stays within its bound instead of growing with each connection.
TEST_F(Publish, QosOneOverALinkThatStallsAfterEachConnectKeepsItsMemory)
{
    startSensor(stillScene());
    StallingRelay relay;
    ASSERT_TRUE(relay.start(broker->port()));
    QStringList args = publishArgs({QStringLiteral("--qos"), QStringLiteral("1"),
                                    QStringLiteral("--keepalive"), QStringLiteral("5")});
    args[args.indexOf(QStringLiteral("--broker")) + 1] =
        QStringLiteral("mqtt://127.0.0.1:%1").arg(relay.port());
    Publisher publisher(dir.path(), args);
    ASSERT_TRUE(publisher.errSays(QStringLiteral("connected to broker")))
        << publisher.err().toStdString();
    // The bound is reached on the first connection: more than 1000 wait.
    ASSERT_TRUE(publisher.errSays(QStringLiteral(" is behind: more than 1000 messages wait")))
        << publisher.err().toStdString();
    ASSERT_TRUE(Eventually([&] { return relay.clients() >= 2; }, 60)) << publisher.err().toStdString();
    const long first = residentKb(publisher.pid());
    ASSERT_TRUE(Eventually([&] { return relay.clients() >= 5; }, 100)) << publisher.err().toStdString();
    const long later = residentKb(publisher.pid());
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    // The address sanitizer keeps freed memory in quarantine, so the resident size grows by
    // design there; the bound holds for the plain build.
    (void)first;
    (void)later;
#else
    EXPECT_LT(later - first, 400) << first << " kB after the first reconnection, " << later
                                  << " kB after the fourth";
#endif
    EXPECT_EQ(0, publisher.stop(SIGTERM)) << publisher.err().toStdString();
}

} // namespace
