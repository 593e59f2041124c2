#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>

#include "capture/capture_state.h"
#include "capture/clock.h"
#include "capture/serial_link.h"
#include "support/console_capture.h"
#include "support/manual_clock.h"
#include "support/pty_pair.h"

namespace {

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

// Whether `stop` returns in time. The benchmark measures how quickly it does (about a tenth of a
// second at most); the bound here is far above that and only catches a reader that never ends.
bool stops_without_hanging(SerialLink& link) {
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
    QString time_of_day() const override { return system.time_of_day(); }

private:
    SystemClock system;
    int left;
};

}  // namespace

class TestSerialLink : public QObject {
    Q_OBJECT
private slots:
    void bytes_arrive_in_order_and_are_counted();
    void reconnect_keeps_buffer_and_total();
    void connect_begins_a_new_rate_window();
    void connect_while_reading_replaces_the_reader();
    void open_failures_leave_nothing_running_data();
    void open_failures_leave_nothing_running();
    void unplugged_device_ends_the_reader_data();
    void unplugged_device_ends_the_reader();

private:
    SystemClock clock;
};

void TestSerialLink::bytes_arrive_in_order_and_are_counted() {
    PtyPair pty;
    CaptureState state(clock);
    SerialLink link(state);
    QCOMPARE(link.connect_port(pty.device(), 921600), QString());
    QVERIFY(link.is_running());

    // Bytes of every value, including the terminal's special characters, in several writes.
    const QByteArray sent = stream_bytes(300000);
    for (qsizetype at = 0; at < sent.size(); at += 70000) {
        QVERIFY(pty.write(sent.mid(at, 70000)));
    }
    QVERIFY(wait_for_total(state, sent.size()));
    QCOMPARE(state.stats().total_bytes, std::uint64_t(sent.size()));
    QCOMPARE(state.raw_copy(), sent);

    QVERIFY(stops_without_hanging(link));
    QVERIFY(!link.is_running());
}

void TestSerialLink::reconnect_keeps_buffer_and_total() {
    PtyPair pty;
    CaptureState state(clock);
    SerialLink link(state);
    QCOMPARE(link.connect_port(pty.device(), 115200), QString());
    QVERIFY(pty.write("first "));
    QVERIFY(wait_for_total(state, 6));
    link.stop();

    QCOMPARE(link.connect_port(pty.device(), 115200), QString());
    QVERIFY(pty.write("second"));
    QVERIFY(wait_for_total(state, 12));
    QCOMPARE(state.raw_copy(), QByteArray("first second"));
    link.stop();
}

void TestSerialLink::connect_begins_a_new_rate_window() {
    PtyPair pty;
    ManualClock manual;
    CaptureState state(manual);
    state.ingest(std::vector<std::uint8_t>(1000, 'a'));
    manual.seconds = 1010.0;
    SerialLink link(state);
    QCOMPARE(link.connect_port(pty.device(), 115200), QString());
    // Two seconds after Connect, 100 bytes: the rate counts only those, over those two seconds.
    manual.seconds = 1012.0;
    QVERIFY(pty.write(QByteArray(100, 'b')));
    QVERIFY(wait_for_total(state, 1100));
    QCOMPARE(state.stats().data_rate, std::uint64_t(50));
    link.stop();
}

void TestSerialLink::connect_while_reading_replaces_the_reader() {
    PtyPair first;
    PtyPair second;
    CaptureState state(clock);
    SerialLink link(state);
    QCOMPARE(link.connect_port(first.device(), 115200), QString());
    QVERIFY(first.write("one "));
    QVERIFY(wait_for_total(state, 4));

    QCOMPARE(link.connect_port(second.device(), 115200), QString());
    QVERIFY(link.is_running());
    QVERIFY(first.write("lost "));  // nobody reads the first device any more
    QVERIFY(second.write("two"));
    QVERIFY(wait_for_total(state, 7));
    QTest::qWait(100);
    QCOMPARE(state.raw_copy(), QByteArray("one two"));
    QVERIFY(stops_without_hanging(link));
}

void TestSerialLink::open_failures_leave_nothing_running_data() {
    QTest::addColumn<QString>("port");  // empty: a real terminal
    QTest::addColumn<qint64>("baud_rate");
    QTest::addColumn<QString>("failure");

    QTest::newRow("no such device")
        << "/dev/ostrell-no-such-port" << qint64(115200) << "No such file or directory";
    QTest::newRow("not a terminal")
        << "/dev/null" << qint64(115200) << "Inappropriate ioctl for device";
    QTest::newRow("zero baud") << QString() << qint64(0) << "Unsupported baud rate 0";
    QTest::newRow("baud beyond 32 bits")
        << QString() << (qint64(1) << 40) << "Unsupported baud rate 1099511627776";
}

void TestSerialLink::open_failures_leave_nothing_running() {
    QFETCH(QString, port);
    QFETCH(qint64, baud_rate);
    QFETCH(QString, failure);

    PtyPair pty;
    CaptureState state(clock);
    SerialLink link(state);
    QCOMPARE(link.connect_port(port.isEmpty() ? pty.device() : port, baud_rate), failure);
    QVERIFY(!link.is_running());
    link.stop();  // nothing to stop: returns at once
}

void TestSerialLink::unplugged_device_ends_the_reader_data() {
    QTest::addColumn<int>("errno_left");

    // Whatever errno the reader's last work left, the reason given is the same.
    QTest::newRow("none") << 0;
    QTest::newRow("try again") << EAGAIN;
    QTest::newRow("interrupted") << EINTR;
}

void TestSerialLink::unplugged_device_ends_the_reader() {
    QFETCH(int, errno_left);

    PtyPair pty;
    const ErrnoLeavingClock errno_clock(errno_left);
    CaptureState state(errno_clock);
    SerialLink link(state);
    QCOMPARE(link.connect_port(pty.device(), 460800), QString());
    QCOMPARE(link.device_path(), pty.device());
    QVERIFY(pty.write("hello"));
    QVERIFY(wait_for_total(state, 5));

    QSignalSpy lost(&link, &SerialLink::connection_lost);
    QByteArray console;
    {
        ConsoleCapture capture(stdout);
        pty.unplug();
        lost.wait(2000);
        QTest::qWait(300);
        console = capture.text();
    }
    // Once, and no line for every failed pass: the reader has ended.
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.front().front().toString(), QStringLiteral("the device is gone (unplugged?)"));
    QVERIFY(!link.is_running());
    QVERIFY2(!console.contains("Serial read error"), console.constData());
    QVERIFY(stops_without_hanging(link));
    QCOMPARE(state.stats().total_bytes, std::uint64_t(5));
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "test_serial_link.moc"
