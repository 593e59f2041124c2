#include <poll.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <thread>

#include "capture/capture_state.h"
#include "capture/clock.h"
#include "capture/link_supervisor.h"
#include "capture/serial_source.h"
#include "support/console_capture.h"
#include "support/manual_clock.h"
#include "support/pty_pair.h"
#include "support/scanner_bytes.h"

namespace {

using State = LinkSupervisor::State;

QByteArray stream_bytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    }
    return bytes;
}

bool wait_for_total(const CaptureState& state, std::uint64_t total, int timeout_ms = 10000) {
    return QTest::qWaitFor([&] { return state.stats().total_bytes >= total; }, timeout_ms);
}

bool wait_for_state(const LinkSupervisor& link, State state, int timeout_ms = 10000) {
    return QTest::qWaitFor([&] { return link.state() == state; }, timeout_ms);
}

// Whether `stop` returns in time. The benchmark measures how quickly it does (about a tenth of a
// second at most); the bound here is far above that and only catches a reader that never ends.
bool stops_without_hanging(LinkSupervisor& link) {
    QElapsedTimer timer;
    timer.start();
    link.stop();
    return timer.elapsed() < 2000;
}

// The system clock, leaving errno as the reader's last work did: the capture state reads the
// clock on the reader thread in every pass, and a call that succeeds may leave errno set.
class ErrnoLeavingClock final : public Clock {
public:
    explicit ErrnoLeavingClock(int left) : left(left) {}
    double monotonic_seconds() const override {
        const double seconds = system.monotonic_seconds();
        errno = left;
        return seconds;
    }
    QString time_of_day(double monotonic) const override { return system.time_of_day(monotonic); }
    std::int64_t utc_us(double monotonic) const override { return system.utc_us(monotonic); }

private:
    SystemClock system;
    int left;
};

// A port name that stays while the device behind it changes, as udev's links do: a symbolic
// link in a folder of the test's own.
class PortLink {
public:
    explicit PortLink(const QString& relative_path) : path(dir.filePath(relative_path)) {
        QDir(dir.path()).mkpath(QFileInfo(path).path());
    }
    bool point_at(const QString& device) {
        QFile::remove(path);
        return QFile::link(device, path);
    }
    // As at an unplug, the link dangles: at a name of the test's own, not at the device's old
    // node, whose number the system gives to the next pseudo-terminal anyone opens (a test
    // running beside this one), which the waiting link would then reach.
    bool dangle() { return point_at(dir.filePath(QStringLiteral("gone"))); }
    QTemporaryDir dir;
    QString path;
};

// The current directory for a while.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const QString& path) : saved(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~WorkingDirectory() { QDir::setCurrent(saved); }

private:
    QString saved;
};

QByteArray to_bytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// What the device side of `pty` receives until `count` bytes have come or a while has passed.
QByteArray read_device_side(PtyPair& pty, qsizetype count) {
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < count && timer.elapsed() < 10000) {
        pollfd ready{pty.master_descriptor(), POLLIN, 0};
        if (::poll(&ready, 1, 50) == 1) {
            char chunk[65536];
            const ssize_t n = ::read(pty.master_descriptor(), chunk, sizeof chunk);
            if (n > 0) {
                got.append(chunk, n);
            }
        }
        QCoreApplication::processEvents();
    }
    return got;
}

// A link that takes the first 10 bytes of each write and then fails.
class FailingWrites final : public ByteSource {
public:
    QString name() const override { return QStringLiteral("failing"); }
    std::optional<QString> open(OpenDone) override { return QString(); }
    std::optional<ReadFailure> read_pass(ByteSink&) override {
        pollfd wake{send_wake_fd(), POLLIN, 0};
        ::poll(&wake, 1, 10);
        return std::nullopt;
    }
    void close() override {}
    bool may_be_back() const override { return false; }
    QString send_refusal() const override { return {}; }
    WriteResult write_some(std::span<const std::uint8_t> bytes) override {
        return {std::min<std::size_t>(bytes.size(), 10), QStringLiteral("Broken pipe")};
    }
};

}  // namespace

class TestLinkSupervisor : public QObject {
    Q_OBJECT
private slots:
    void bytes_arrive_in_order_and_are_counted();
    void reconnect_keeps_buffer_and_total();
    void connect_begins_a_new_rate_window();
    void connect_while_reading_replaces_the_reader();
    void open_failures_name_the_port_and_leave_nothing_running_data();
    void open_failures_name_the_port_and_leave_nothing_running();
    void port_names_open_as_the_shell_would();
    void read_failures_data();
    void read_failures();
    void unplugged_device_ends_the_link_data();
    void unplugged_device_ends_the_link();
    void waits_for_the_device_to_come_back();
    void news_of_a_loss_overtaken_is_dropped_data();
    void news_of_a_loss_overtaken_is_dropped();
    void sends_go_out_in_order_while_reading();
    void sends_that_cannot_go_out_say_so();
    void sends_past_what_may_wait_are_refused();

private:
    SystemClock clock;
};

void TestLinkSupervisor::bytes_arrive_in_order_and_are_counted() {
    PtyPair pty;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QSignalSpy changes(&link, &LinkSupervisor::state_changed);
    QCOMPARE(link.connect_to(pty.device(), 921600), QString());
    QCOMPARE(link.state(), State::connected);

    // Bytes of every value, including the terminal's special characters, in several writes.
    const QByteArray sent = stream_bytes(300000);
    for (qsizetype at = 0; at < sent.size(); at += 70000) {
        QVERIFY(pty.write(sent.mid(at, 70000)));
    }
    QVERIFY(wait_for_total(state, sent.size()));
    QCOMPARE(state.stats().total_bytes, std::uint64_t(sent.size()));
    QCOMPARE(state.raw_copy(), sent);

    QVERIFY(stops_without_hanging(link));
    QCOMPARE(link.state(), State::disconnected);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[0][0].value<State>(), State::connected);
    QCOMPARE(changes[1][0].value<State>(), State::disconnected);
}

void TestLinkSupervisor::reconnect_keeps_buffer_and_total() {
    PtyPair pty;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QCOMPARE(link.connect_to(pty.device(), 115200), QString());
    QVERIFY(pty.write("first "));
    QVERIFY(wait_for_total(state, 6));
    link.stop();

    QCOMPARE(link.connect_to(pty.device(), 115200), QString());
    QVERIFY(pty.write("second"));
    QVERIFY(wait_for_total(state, 12));
    QCOMPARE(state.raw_copy(), QByteArray("first second"));
    link.stop();
}

// Bytes/s and Frames/s after a new connection count only what arrived since it.
void TestLinkSupervisor::connect_begins_a_new_rate_window() {
    PtyPair pty;
    ManualClock manual;
    CaptureState state(manual);
    Bytes before;
    for (std::uint8_t k = 0; k < 3; ++k) {
        const Bytes image = scanner_image(200, k);
        before.insert(before.end(), image.begin(), image.end());
    }
    state.ingest(before);
    QCOMPARE(state.stats().frames, std::uint64_t(3));
    manual.seconds = 1010.0;
    LinkSupervisor link(state);
    QCOMPARE(link.connect_to(pty.device(), 115200), QString());

    // One frame within the window, then, two seconds after Connect, one byte that closes it.
    manual.seconds = 1010.5;
    QVERIFY(pty.write(to_bytes(scanner_image(199, 7))));
    QVERIFY(wait_for_total(state, 799));
    QCOMPARE(state.stats().frames, std::uint64_t(4));
    manual.seconds = 1012.0;
    QVERIFY(pty.write("x"));
    QVERIFY(wait_for_total(state, 800));
    QCOMPARE(state.stats().data_rate, std::uint64_t(100));
    QCOMPARE(state.stats().frame_rate, 0.5);
    link.stop();
}

void TestLinkSupervisor::connect_while_reading_replaces_the_reader() {
    PtyPair first;
    PtyPair second;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QCOMPARE(link.connect_to(first.device(), 115200), QString());
    QVERIFY(first.write("one "));
    QVERIFY(wait_for_total(state, 4));

    QCOMPARE(link.connect_to(second.device(), 115200), QString());
    QCOMPARE(link.state(), State::connected);
    QCOMPARE(link.source_name(), second.device());
    QVERIFY(first.write("lost "));  // nobody reads the first device any more
    QVERIFY(second.write("two"));
    QVERIFY(wait_for_total(state, 7));
    QTest::qWait(100);
    QCOMPARE(state.raw_copy(), QByteArray("one two"));
    QVERIFY(stops_without_hanging(link));
}

void TestLinkSupervisor::open_failures_name_the_port_and_leave_nothing_running_data() {
    QTest::addColumn<QString>("port");  // empty: a real terminal
    QTest::addColumn<qint64>("baud_rate");
    QTest::addColumn<QString>("failure");  // after the port's path and ": "

    QTest::newRow("no such device")
        << "/dev/ostrell-no-such-port" << qint64(115200) << "No such file or directory";
    QTest::newRow("not a terminal")
        << "/dev/null" << qint64(115200) << "Inappropriate ioctl for device";
    QTest::newRow("zero baud") << QString() << qint64(0) << "Unsupported baud rate 0";
    QTest::newRow("baud beyond 32 bits")
        << QString() << (qint64(1) << 40) << "Unsupported baud rate 1099511627776";
}

void TestLinkSupervisor::open_failures_name_the_port_and_leave_nothing_running() {
    QFETCH(QString, port);
    QFETCH(qint64, baud_rate);
    QFETCH(QString, failure);

    PtyPair pty;
    const QString name = port.isEmpty() ? pty.device() : port;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QSignalSpy changes(&link, &LinkSupervisor::state_changed);
    QCOMPARE(link.connect_to(name, baud_rate), name + QStringLiteral(": ") + failure);
    QCOMPARE(link.state(), State::disconnected);
    QVERIFY(changes.isEmpty());
    QVERIFY(pty.write("unread"));
    QTest::qWait(50);
    QCOMPARE(state.stats().total_bytes, std::uint64_t(0));
    link.stop();  // nothing to stop: returns at once
}

// A bare name is a device under /dev, as it always was; a name with a slash is a path, and a
// relative one is found from the current directory, not under /dev.
void TestLinkSupervisor::port_names_open_as_the_shell_would() {
    QCOMPARE(serial_device_path(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(serial_device_path(QStringLiteral("/dev/ttyACM1")), QStringLiteral("/dev/ttyACM1"));
    QCOMPARE(serial_device_path(QStringLiteral("dir/port")), QStringLiteral("dir/port"));

    PtyPair pty;
    PortLink port(QStringLiteral("dir/camera"));
    QVERIFY(port.point_at(pty.device()));
    QVERIFY(QFile::link(pty.device(), port.dir.filePath(QStringLiteral("camera"))));
    const WorkingDirectory here(port.dir.path());
    CaptureState state(clock);
    LinkSupervisor link(state);

    QCOMPARE(link.connect_to(QStringLiteral("dir/missing"), 115200),
             QStringLiteral("dir/missing: No such file or directory"));
    // "camera" is in the current directory, but a bare name means /dev/camera.
    QCOMPARE(link.connect_to(QStringLiteral("camera"), 115200),
             QStringLiteral("/dev/camera: No such file or directory"));

    for (const QString& name : {QStringLiteral("dir/camera"), QStringLiteral("./dir/camera")}) {
        QCOMPARE(link.connect_to(name, 115200), QString());
        QCOMPARE(link.source_name(), name);
        const std::uint64_t before = state.stats().total_bytes;
        QVERIFY(pty.write("ab"));
        QVERIFY(wait_for_total(state, before + 2));
        link.stop();
    }
    QCOMPARE(state.raw_copy(), QByteArray("abab"));
}

void TestLinkSupervisor::read_failures_data() {
    QTest::addColumn<int>("error");  // 0: a hang-up
    QTest::addColumn<bool>("node_exists");
    QTest::addColumn<QString>("text");  // empty: the device is gone

    QTest::newRow("hang-up") << 0 << true << "";
    QTest::newRow("hang-up, node gone") << 0 << false << "";
    QTest::newRow("EIO, node still there") << EIO << true << "";
    QTest::newRow("EIO, node gone") << EIO << false << "";
    QTest::newRow("ENXIO, node still there") << ENXIO << true << "";
    QTest::newRow("ENODEV, node still there") << ENODEV << true << "";
    QTest::newRow("other error, node gone") << EINVAL << false << "";
    QTest::newRow("other error") << EINVAL << true << "Invalid argument";
    QTest::newRow("permission") << EACCES << true << "Permission denied";
}

// A failed read, by its error and what the system shows of the device node: the device is gone,
// and the link ends, or a read error that the reader reports and reads on after.
void TestLinkSupervisor::read_failures() {
    QFETCH(int, error);
    QFETCH(bool, node_exists);
    QFETCH(QString, text);

    const ReadFailure failure = serial_read_failure(error, node_exists);
    QCOMPARE(failure.source_gone, text.isEmpty());
    QCOMPARE(failure.text,
             text.isEmpty() ? QStringLiteral("the device is gone (unplugged?)") : text);
}

void TestLinkSupervisor::unplugged_device_ends_the_link_data() {
    QTest::addColumn<int>("errno_left");

    // Whatever errno the reader's last work left, the reason given is the same.
    QTest::newRow("none") << 0;
    QTest::newRow("try again") << EAGAIN;
    QTest::newRow("interrupted") << EINTR;
}

void TestLinkSupervisor::unplugged_device_ends_the_link() {
    QFETCH(int, errno_left);

    PtyPair pty;
    const ErrnoLeavingClock errno_clock(errno_left);
    CaptureState state(errno_clock);
    LinkSupervisor link(state);
    QCOMPARE(link.connect_to(pty.device(), 460800), QString());
    QCOMPARE(link.source_name(), pty.device());
    QVERIFY(pty.write("hello"));
    QVERIFY(wait_for_total(state, 5));

    QSignalSpy lost(&link, &LinkSupervisor::connection_lost);
    QSignalSpy changes(&link, &LinkSupervisor::state_changed);
    QByteArray console;
    {
        ConsoleCapture capture(stdout);
        pty.unplug();
        lost.wait(2000);
        QTest::qWait(300);
        console = capture.text();
    }
    // Once, and no line for every failed pass: the reader has ended and the port is closed.
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.front().front().toString(),
             pty.device() + QStringLiteral(": the device is gone (unplugged?)"));
    QCOMPARE(link.state(), State::disconnected);
    QCOMPARE(changes.size(), 1);
    QVERIFY2(!console.contains("Serial read error"), console.constData());
    QVERIFY(stops_without_hanging(link));
    QCOMPARE(state.stats().total_bytes, std::uint64_t(5));
}

// With auto reconnect, a lost device is waited for under its name and read again once back,
// a new device behind the same link as udev makes it; turned off, the waiting ends.
void TestLinkSupervisor::waits_for_the_device_to_come_back() {
    PortLink port(QStringLiteral("camera"));
    auto first = std::make_unique<PtyPair>();
    QVERIFY(port.point_at(first->device()));
    CaptureState state(clock);
    LinkSupervisor link(state);
    link.set_auto_reconnect(true);
    QCOMPARE(link.connect_to(port.path, 115200), QString());
    QVERIFY(first->write("before "));
    QVERIFY(wait_for_total(state, 7));

    QSignalSpy lost(&link, &LinkSupervisor::connection_lost);
    QSignalSpy changes(&link, &LinkSupervisor::state_changed);
    QVERIFY(port.dangle());
    first.reset();  // unplugged: its node goes, and the link with it dangles
    QVERIFY(wait_for_state(link, State::waiting));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost[0][0].toString(),
             port.path + QStringLiteral(": the device is gone (unplugged?)"));
    QCOMPARE(link.source_name(), port.path);
    QTest::qWait(300);
    QCOMPARE(link.state(), State::waiting);

    PtyPair second;
    QVERIFY(port.point_at(second.device()));
    QVERIFY(wait_for_state(link, State::connected));
    QVERIFY(second.write("after"));
    QVERIFY(wait_for_total(state, 12));
    QCOMPARE(state.raw_copy(), QByteArray("before after"));
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[0][0].value<State>(), State::waiting);
    QCOMPARE(changes[1][0].value<State>(), State::connected);

    // Lost again, and the waiting given up: disconnected, and a device that comes back is left.
    QVERIFY(port.dangle());
    second.unplug();
    QVERIFY(wait_for_state(link, State::waiting));
    link.set_auto_reconnect(false);
    QCOMPARE(link.state(), State::disconnected);
    PtyPair third;
    QVERIFY(port.point_at(third.device()));
    QVERIFY(third.write("unread"));
    QTest::qWait(400);
    QCOMPARE(link.state(), State::disconnected);
    QCOMPARE(state.stats().total_bytes, std::uint64_t(12));
    QCOMPARE(lost.size(), 2);
}

void TestLinkSupervisor::news_of_a_loss_overtaken_is_dropped_data() {
    QTest::addColumn<bool>("connect_again");
    QTest::newRow("stopped") << false;
    QTest::newRow("connected to another device") << true;
}

// The reader's news that the device is gone reaches the owner only through its event loop; a
// stop or a new connection made before then is not undone by it.
void TestLinkSupervisor::news_of_a_loss_overtaken_is_dropped() {
    QFETCH(bool, connect_again);
    PtyPair first;
    PtyPair second;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QCOMPARE(link.connect_to(first.device(), 115200), QString());
    QSignalSpy lost(&link, &LinkSupervisor::connection_lost);
    first.unplug();
    // No events meanwhile: the reader ends, and its news waits in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (connect_again) {
        QCOMPARE(link.connect_to(second.device(), 115200), QString());
    } else {
        link.stop();
    }
    QTest::qWait(300);
    QVERIFY(lost.isEmpty());
    QCOMPARE(link.state(), connect_again ? State::connected : State::disconnected);
    if (connect_again) {
        QVERIFY(second.write("read"));
        QVERIFY(wait_for_total(state, 4));
    }
    link.stop();
}

// Sends reach the device byte for byte (every value, none translated by the terminal) and in
// the order sent, a block larger than the terminal holds among them, while the reader goes on
// taking what the device sends; the count follows what was written.
void TestLinkSupervisor::sends_go_out_in_order_while_reading() {
    PtyPair pty;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QSignalSpy written(&link, &LinkSupervisor::bytes_written);
    QSignalSpy failed(&link, &LinkSupervisor::send_failed);
    QCOMPARE(link.connect_to(pty.device(), 115200), QString());

    const QByteArray big = stream_bytes(200000);
    const QByteArray sends[] = {"snap\n", big, QByteArray("\r\n\x00\xff", 4), "quality 5\r\n"};
    QByteArray expected;
    for (const QByteArray& bytes : sends) {
        QCOMPARE(link.send(bytes), QString());
        expected += bytes;
    }
    QVERIFY(pty.write("incoming"));
    QCOMPARE(read_device_side(pty, expected.size()), expected);
    QVERIFY(wait_for_total(state, 8));
    QCOMPARE(state.raw_copy(), QByteArray("incoming"));
    QVERIFY(QTest::qWaitFor([&] {
        return !written.isEmpty() && written.last().at(0).toULongLong() == quint64(expected.size());
    }));
    QCOMPARE(link.bytes_sent(), std::uint64_t(expected.size()));
    link.stop();
    QVERIFY(failed.isEmpty());
}

// Sending without a link says so and queues nothing; bytes queued that the link will not take
// are reported with their count, never dropped in silence.
void TestLinkSupervisor::sends_that_cannot_go_out_say_so() {
    PtyPair pty;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QSignalSpy failed(&link, &LinkSupervisor::send_failed);
    QCOMPARE(link.send("early"), QStringLiteral("Not connected: nothing sent"));

    QCOMPARE(link.connect_to(pty.device(), 115200), QString());
    QCOMPARE(read_device_side(pty, 1), QByteArray());  // nothing queued before came out
    // More than the terminal holds while nobody reads the device side: some waits at the stop.
    QCOMPARE(link.send(stream_bytes(300000)), QString());
    QVERIFY(QTest::qWaitFor([&] { return link.bytes_sent() > 0; }));
    QTest::qWait(100);
    const std::uint64_t taken = link.bytes_sent();
    QVERIFY(taken < 300000);
    link.stop();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), pty.device() + QStringLiteral(": the link ended first, ") +
                                          QString::number(300000 - taken) +
                                          QStringLiteral(" bytes not sent"));
    QCOMPARE(link.send("late"), QStringLiteral("Not connected: nothing sent"));

    // A device that goes away while bytes wait for it: they are reported once, whether the
    // write or the read finds it gone first.
    QSignalSpy lost(&link, &LinkSupervisor::connection_lost);
    QCOMPARE(link.connect_to(pty.device(), 115200), QString());
    QCOMPARE(link.send(stream_bytes(300000)), QString());
    QTest::qWait(100);
    pty.unplug();
    QVERIFY(failed.wait(3000));
    QVERIFY(QTest::qWaitFor([&] { return !lost.isEmpty(); }));
    QCoreApplication::processEvents();
    QCOMPARE(failed.size(), 2);
    QVERIFY2(failed.last()[0].toString().endsWith(QStringLiteral(" bytes not sent")),
             qPrintable(failed.last()[0].toString()));
    link.stop();
    QCOMPARE(failed.size(), 2);
}

// A device that never reads holds at most SendQueue::capacity, counting what the reader took
// and could not write; a refusal says why. Bytes written make room again, and the count
// reported at the end is what was held.
void TestLinkSupervisor::sends_past_what_may_wait_are_refused() {
    PtyPair pty;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QSignalSpy failed(&link, &LinkSupervisor::send_failed);
    QCOMPARE(link.connect_to(pty.device(), 115200), QString());
    const QString name = pty.device();

    QCOMPARE(link.send(QByteArray(SendQueue::capacity + 1, 'x')),
             name + QStringLiteral(": 4,194,305 bytes are more than the 4 MiB that may wait to "
                                   "be sent: nothing sent"));
    // Nobody reads the device side: the terminal takes a little, and once the reader has taken
    // the first block (and written what the terminal took) it holds the rest of it.
    const QByteArray block(1024 * 1024, 'x');
    QCOMPARE(link.send(block), QString());
    QVERIFY(QTest::qWaitFor([&] { return link.bytes_sent() > 0; }));
    QString refused;
    int accepted = 1;
    while (accepted < 16 && (refused = link.send(block)).isEmpty()) {
        ++accepted;
    }
    QCOMPARE(accepted, 4);
    QVERIFY2(refused.startsWith(name + QStringLiteral(": ")) &&
                 refused.endsWith(QStringLiteral(" more would pass the 4 MiB that may wait to "
                                                 "be sent: nothing sent")),
             qPrintable(refused));

    // The device reads it all: written bytes make room again.
    const qsizetype first = accepted * block.size();
    QCOMPARE(read_device_side(pty, first).size(), first);
    QCOMPARE(link.send(block), QString());
    QCOMPARE(read_device_side(pty, block.size()).size(), block.size());

    QCOMPARE(link.send(block), QString());
    const std::uint64_t sent = first + 2 * block.size();
    QVERIFY(QTest::qWaitFor([&] { return link.bytes_sent() > sent - block.size(); }));
    link.stop();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(),
             name + QStringLiteral(": the link ended first, %1 bytes not sent")
                        .arg(sent - link.bytes_sent()));

    // A write that fails gives back what it held, once reported.
    QCOMPARE(link.play(std::make_unique<FailingWrites>()), QString());
    QCOMPARE(link.send(QByteArray(SendQueue::capacity, 'x')), QString());
    QVERIFY(failed.wait(3000));
    QCOMPARE(failed.last()[0].toString(),
             QStringLiteral("failing: sending failed (Broken pipe), 4194294 bytes not sent"));
    QCOMPARE(link.send(QByteArray(SendQueue::capacity, 'x')), QString());
    link.stop();
}

QTEST_GUILESS_MAIN(TestLinkSupervisor)
#include "test_link_supervisor.moc"
