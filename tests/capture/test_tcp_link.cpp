// The link supervisor's TCP source against real sockets on loopback: the addresses it takes,
// the opening that goes on while the owner's event loop runs, and a host that refuses, closes,
// resets or comes back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

#include "capture/capture_state.h"
#include "capture/clock.h"
#include "capture/link_supervisor.h"
#include "capture/tcp_address.h"
#include "capture/tcp_source.h"

namespace {

using State = LinkSupervisor::State;
constexpr int timeout_ms = 10000;

QByteArray stream_bytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    }
    return bytes;
}

bool wait_for_total(const CaptureState& state, std::uint64_t total) {
    return QTest::qWaitFor([&] { return state.stats().total_bytes >= total; }, timeout_ms);
}

bool wait_for_state(const LinkSupervisor& link, State state) {
    return QTest::qWaitFor([&] { return link.state() == state; }, timeout_ms);
}

QList<State> states(const QSignalSpy& changes) {
    QList<State> seen;
    for (const QList<QVariant>& change : changes) {
        seen << change[0].value<State>();
    }
    return seen;
}

// The device's end: a server on 127.0.0.1 that takes one client at a time.
class Device {
public:
    explicit Device(quint16 port = 0) { listen(port); }
    bool listen(quint16 port) { return server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return server.serverPort(); }
    QString name(const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("tcp://%1:%2").arg(host).arg(port());
    }
    // The client that has connected, once it has.
    QTcpSocket* client() {
        if (!accepted &&
            QTest::qWaitFor([&] { return server.hasPendingConnections(); }, timeout_ms)) {
            accepted.reset(server.nextPendingConnection());
        }
        return accepted.get();
    }
    bool send(const QByteArray& bytes) {
        QTcpSocket* socket = client();
        if (socket == nullptr || socket->write(bytes) != bytes.size()) {
            return false;
        }
        return QTest::qWaitFor([&] { return socket->bytesToWrite() == 0; }, timeout_ms);
    }
    // Ends the connection: closed as a host closes it, or reset (no lingering: an RST).
    void drop_client(bool reset) {
        if (reset) {
            const linger now{1, 0};
            ::setsockopt(static_cast<int>(client()->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                         &now, sizeof now);
        }
        client()->close();
        accepted.reset();
    }
    // Whether a client has connected since the last was dropped.
    bool knocked() const { return accepted || server.hasPendingConnections(); }
    // Goes away altogether: connecting is refused until it listens again.
    void go_away() {
        accepted.reset();
        server.close();
    }

private:
    QTcpServer server;
    std::unique_ptr<QTcpSocket> accepted;
};

// A host on loopback that never answers: its queue of connections is full, so the system drops
// every further knock and a connect waits as for a host switched off.
class SilentHost {
public:
    SilentHost() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        listening = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                    ::listen(fd, 0) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port = ntohs(address.sin_port);
        queued.connectToHost(QHostAddress::LocalHost, port);
        listening = listening && queued.waitForConnected(timeout_ms);
    }
    ~SilentHost() { ::close(fd); }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;
    QString name() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port); }

    bool listening = false;

private:
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    quint16 port = 0;
    QTcpSocket queued;  // fills the queue
};

// A port on which nothing listens.
quint16 closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

}  // namespace

class TestTcpLink : public QObject {
    Q_OBJECT
private slots:
    void addresses_data();
    void addresses();
    void bad_address_is_refused_at_once();
    void host_name_opens_in_the_background_and_streams_in_order();
    void host_that_ends_the_connection_ends_the_link_data();
    void host_that_ends_the_connection_ends_the_link();
    void refused_connection_names_the_host();
    void stop_or_a_new_connect_while_connecting_data();
    void stop_or_a_new_connect_while_connecting();
    void silent_host_times_out();
    void auto_reconnect_tries_the_host_until_it_is_back();

private:
    SystemClock clock;
};

void TestTcpLink::addresses_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("any_port");  // a server's, which may ask for port 0
    QTest::addColumn<QString>("read");   // the name it is known by, or the error

    const QString wanted = QStringLiteral("no port given (tcp://HOST:PORT)");
    const auto row = [](const char* name, const char* typed, const QString& read,
                        bool any_port = false) {
        QTest::newRow(name) << QString::fromUtf8(typed) << any_port << read;
    };
    row("address", "tcp://127.0.0.1:5000", "tcp://127.0.0.1:5000");
    row("host name, scheme in capitals, zeros", "TCP://Board.local:0080", "tcp://Board.local:80");
    row("IPv6 in brackets", "tcp://[::1]:65535", "tcp://[::1]:65535");
    row("IPv6 with a scope", "tcp://[fe80::1%eth0]:23", "tcp://[fe80::1%eth0]:23");
    row("no port", "tcp://camera", "tcp://camera: " + wanted);
    row("no port after brackets", "tcp://[::1]", "tcp://[::1]: " + wanted);
    row("empty port",
        "tcp://camera:", "tcp://camera:: the port must be a number from 1 to 65535, not ''");
    row("port 0", "tcp://camera:0",
        "tcp://camera:0: the port must be a number from 1 to 65535, not '0'");
    row("port 0 for a server", "tcp://127.0.0.1:0", "tcp://127.0.0.1:0", true);
    row("port too high", "tcp://camera:65536",
        "tcp://camera:65536: the port must be a number from 1 to 65535, not '65536'");
    row("port with a path", "tcp://camera:23/x",
        "tcp://camera:23/x: the port must be a number from 1 to 65535, not '23/x'");
    row("negative port", "tcp://camera:-1",
        "tcp://camera:-1: the port must be a number from 1 to 65535, not '-1'");
    row("empty host", "tcp://:5000", "tcp://:5000: no host given (tcp://HOST:PORT)");
    row("nothing", "tcp://", "tcp://: " + wanted);
    row("IPv6 without brackets", "tcp://::1:5000",
        "tcp://::1:5000: an IPv6 address goes in brackets, as tcp://[::1]:PORT");
    row("bracket left open", "tcp://[::1:5000",
        "tcp://[::1:5000: the bracket after the IPv6 address is missing");
    row("user in front", "tcp://me@camera:23",
        "tcp://me@camera:23: 'me@camera' is not a host name or address");
    row("blank in the host", "tcp://my camera:23",
        "tcp://my camera:23: 'my camera' is not a host name or address");
}

void TestTcpLink::addresses() {
    QFETCH(QString, typed);
    QFETCH(bool, any_port);
    QFETCH(QString, read);
    QVERIFY(is_tcp_address(typed));
    const TcpAddressParse parsed =
        parse_tcp_address(typed, any_port ? PortZero::any : PortZero::refused);
    QCOMPARE(parsed.address ? tcp_address_text(*parsed.address) : parsed.error, read);
    QCOMPARE(parsed.error.isEmpty(), bool(parsed.address));
}

// A typing slip is told at once, as a port that does not open: nothing connects meanwhile.
void TestTcpLink::bad_address_is_refused_at_once() {
    CaptureState state(clock);
    LinkSupervisor link(state);
    QSignalSpy changes(&link, &LinkSupervisor::state_changed);
    QCOMPARE(link.connect_to(QStringLiteral("tcp://camera"), 115200),
             QStringLiteral("tcp://camera: no port given (tcp://HOST:PORT)"));
    QCOMPARE(link.state(), State::disconnected);
    QVERIFY(changes.isEmpty());
    // A serial port of that name is not tried instead.
    QVERIFY(!is_tcp_address(QStringLiteral("/dev/tcp://camera")));
}

// "localhost" is looked up and its addresses tried in turn (where the system lists ::1 first,
// nothing listens there) while the owner's event loop goes on; then the bytes come in order.
void TestTcpLink::host_name_opens_in_the_background_and_streams_in_order() {
    Device device;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QSignalSpy changes(&link, &LinkSupervisor::state_changed);
    const QString name = device.name(QStringLiteral("localhost"));
    QCOMPARE(link.connect_to(name, 0), QString());
    QCOMPARE(link.state(), State::connecting);
    QCOMPARE(link.source_name(), name);
    QVERIFY(wait_for_state(link, State::connected));
    QCOMPARE(states(changes), (QList<State>{State::connecting, State::connected}));

    const QByteArray sent = stream_bytes(3'000'000);
    for (qsizetype at = 0; at < sent.size(); at += 700'000) {
        QVERIFY(device.send(sent.mid(at, 700'000)));
    }
    QVERIFY(wait_for_total(state, sent.size()));
    QCOMPARE(state.stats().total_bytes, std::uint64_t(sent.size()));
    QCOMPARE(state.raw_copy(), sent.right(max_buffer_size));
    link.stop();
    QCOMPARE(link.state(), State::disconnected);
}

void TestTcpLink::host_that_ends_the_connection_ends_the_link_data() {
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("reason");
    QTest::newRow("closed") << false << "the host closed the connection";
    QTest::newRow("reset") << true << "Connection reset by peer";
}

void TestTcpLink::host_that_ends_the_connection_ends_the_link() {
    QFETCH(bool, reset);
    QFETCH(QString, reason);
    Device device;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QCOMPARE(link.connect_to(device.name(), 0), QString());
    QVERIFY(wait_for_state(link, State::connected));
    QVERIFY(device.send("last words"));
    QVERIFY(wait_for_total(state, 10));

    QSignalSpy lost(&link, &LinkSupervisor::connection_lost);
    device.drop_client(reset);
    QVERIFY(lost.wait(timeout_ms));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost[0][0].toString(), device.name() + QStringLiteral(": ") + reason);
    QCOMPARE(link.state(), State::disconnected);
    QCOMPARE(state.raw_copy(), QByteArray("last words"));
}

void TestTcpLink::refused_connection_names_the_host() {
    CaptureState state(clock);
    LinkSupervisor link(state);
    QSignalSpy changes(&link, &LinkSupervisor::state_changed);
    QSignalSpy failed(&link, &LinkSupervisor::connect_failed);
    const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(closed_port());
    QCOMPARE(link.connect_to(name, 0), QString());
    QVERIFY(failed.wait(timeout_ms));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), name + QStringLiteral(": Connection refused"));
    QCOMPARE(link.state(), State::disconnected);
    QCOMPARE(states(changes), (QList<State>{State::connecting, State::disconnected}));
}

void TestTcpLink::stop_or_a_new_connect_while_connecting_data() {
    QTest::addColumn<bool>("connect_again");
    QTest::newRow("stopped") << false;
    QTest::newRow("connected elsewhere") << true;
}

// A host that never answers (its queue of connections is full, so the system drops the knock)
// keeps the link connecting while the event loop runs; a stop or a new Connect ends that, and
// nothing of the first attempt comes later.
void TestTcpLink::stop_or_a_new_connect_while_connecting() {
    QFETCH(bool, connect_again);
    const SilentHost silent;
    QVERIFY(silent.listening);
    const QString name = silent.name();

    Device other;
    CaptureState state(clock);
    LinkSupervisor link(state);
    QSignalSpy failed(&link, &LinkSupervisor::connect_failed);
    QCOMPARE(link.connect_to(name, 0), QString());
    QTest::qWait(500);
    QCOMPARE(link.state(), State::connecting);
    QCOMPARE(link.source_name(), name);

    QSignalSpy changes(&link, &LinkSupervisor::state_changed);
    if (connect_again) {
        QCOMPARE(link.connect_to(other.name(), 0), QString());
        QVERIFY(wait_for_state(link, State::connected));
        QVERIFY(other.send("other"));
        QVERIFY(wait_for_total(state, 5));
    } else {
        link.stop();
        QCOMPARE(link.state(), State::disconnected);
    }
    // Longer than the system's first retry of the knock, which the queue still drops.
    QTest::qWait(1500);
    QVERIFY(failed.isEmpty());
    QCOMPARE(link.state(), connect_again ? State::connected : State::disconnected);
    QCOMPARE(states(changes), QList<State>{connect_again ? State::connected : State::disconnected});
}

// Left to the system, a silent host would keep the link connecting for two minutes; the source's
// own timeout (shortened here) gives up with the system's reason.
void TestTcpLink::silent_host_times_out() {
    const SilentHost silent;
    QVERIFY(silent.listening);
    TcpSource source(silent.name(), std::chrono::milliseconds(200));
    std::optional<QString> failure;
    QCOMPARE(source.open([&](const QString& text) { failure = text; }), std::nullopt);
    QVERIFY(QTest::qWaitFor([&] { return failure.has_value(); }, timeout_ms));
    QCOMPARE(*failure, silent.name() + QStringLiteral(": Connection timed out"));
}

// A host gone away is tried again while waiting, without a failure told for each refusal; once
// it listens again the link reads on from the old total.
void TestTcpLink::auto_reconnect_tries_the_host_until_it_is_back() {
    auto device = std::make_unique<Device>();
    const quint16 port = device->port();
    const QString name = device->name();
    CaptureState state(clock);
    LinkSupervisor link(state);
    link.set_auto_reconnect(true);
    QCOMPARE(link.connect_to(name, 0), QString());
    QVERIFY(wait_for_state(link, State::connected));
    QVERIFY(device->send("before "));
    QVERIFY(wait_for_total(state, 7));

    QSignalSpy lost(&link, &LinkSupervisor::connection_lost);
    QSignalSpy failed(&link, &LinkSupervisor::connect_failed);
    QSignalSpy changes(&link, &LinkSupervisor::state_changed);
    device->go_away();
    QVERIFY(wait_for_state(link, State::waiting));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost[0][0].toString(), name + QStringLiteral(": the host closed the connection"));
    QCOMPARE(link.source_name(), name);
    // Refused a few times meanwhile.
    QTest::qWait(2500);
    QCOMPARE(link.state(), State::waiting);
    QVERIFY(failed.isEmpty());

    QVERIFY(device->listen(port));
    QVERIFY(wait_for_state(link, State::connected));
    QVERIFY(device->send("after"));
    QVERIFY(wait_for_total(state, 12));
    QCOMPARE(state.raw_copy(), QByteArray("before after"));
    QCOMPARE(states(changes), (QList<State>{State::waiting, State::connected}));

    // Given up while waiting: a host that comes back is left alone.
    device->drop_client(false);
    QVERIFY(wait_for_state(link, State::waiting));
    link.set_auto_reconnect(false);
    QCOMPARE(link.state(), State::disconnected);
    QTest::qWait(1500);
    QVERIFY(!device->knocked());
}

QTEST_GUILESS_MAIN(TestTcpLink)
#include "test_tcp_link.moc"
