#include "capture/tcp_source.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "capture/byte_sink.h"
#include "common/system_error_text.h"

namespace {

using namespace std::chrono_literals;

constexpr int idle_poll_ms = 10;
constexpr std::size_t max_batch_bytes = 256 * 1024;
// A lost host is tried again this often: often enough to be back soon after it is, seldom enough
// not to flood it.
constexpr auto host_retry_interval = 1s;
// A peer that goes silent without closing (a board switched off, Wi-Fi gone) is asked after 10 s
// and given up after three unanswered probes 5 s apart.
constexpr int keepalive_idle_s = 10;
constexpr int keepalive_interval_s = 5;
constexpr int keepalive_probes = 3;

// The socket address of `address` at `port`; its length, 0 when the address is neither IPv4 nor
// IPv6.
socklen_t socket_address(const QHostAddress& address, std::uint16_t port, sockaddr_storage& out) {
    out = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto& in4 = reinterpret_cast<sockaddr_in&>(out);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        in4.sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof in4;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6.sin6_addr, bytes.c, sizeof bytes.c);
        const QString scope = address.scopeId();
        bool numeric = false;
        const uint index = scope.toUInt(&numeric);
        in6.sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLocal8Bit().constData());
        return sizeof in6;
    }
    return 0;
}

void set_option(int fd, int level, int option, int value) {
    // Each is a refinement: a system that refuses one still carries the stream.
    ::setsockopt(fd, level, option, &value, sizeof value);
}

}  // namespace

TcpSource::TcpSource(const QString& name, std::chrono::milliseconds connect_timeout)
    : typed_name(name), parsed(parse_tcp_address(name)), connect_timeout(connect_timeout) {
    connect_timer.setSingleShot(true);
    QObject::connect(&connect_timer, &QTimer::timeout, &connect_timer,
                     [this] { on_connect_timeout(); });
}

TcpSource::~TcpSource() {
    close();
}

QString TcpSource::name() const {
    return parsed.address ? tcp_address_text(*parsed.address) : typed_name;
}

std::chrono::milliseconds TcpSource::reopen_interval() const {
    return host_retry_interval;
}

std::optional<QString> TcpSource::open(OpenDone done) {
    close();
    if (!parsed.address) {
        return parsed.error;
    }
    open_done = std::move(done);
    last_failure.clear();
    // A name that is an address comes back at once; a host name is looked up on Qt's own
    // threads, and the answer comes through this thread's event loop.
    lookup_id = QHostInfo::lookupHost(parsed.address->host, this,
                                      [this](const QHostInfo& info) { on_looked_up(info); });
    return std::nullopt;
}

void TcpSource::on_looked_up(const QHostInfo& info) {
    lookup_id = -1;
    if (info.error() != QHostInfo::NoError) {
        finish_open(name() + QStringLiteral(": ") + info.errorString());
        return;
    }
    addresses = info.addresses();
    next_address = 0;
    try_next_address();
}

void TcpSource::try_next_address() {
    while (next_address < addresses.size()) {
        const QHostAddress address = addresses[next_address++];
        sockaddr_storage target;
        const socklen_t length = socket_address(address, parsed.address->port, target);
        if (length == 0) {
            continue;
        }
        fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last_failure = system_error_text(errno);
            continue;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), length) == 0) {
            on_connect_ready();
            return;
        }
        if (errno != EINPROGRESS) {
            address_failed(system_error_text(errno));
            continue;
        }
        // The answer comes when the socket becomes writable.
        connect_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(connect_notifier.get(), &QSocketNotifier::activated,
                         connect_notifier.get(), [this] { on_connect_ready(); });
        connect_timer.start(connect_timeout);
        return;
    }
    finish_open(
        name() + QStringLiteral(": ") +
        (last_failure.isEmpty() ? QStringLiteral("the host has no address") : last_failure));
}

void TcpSource::on_connect_ready() {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    connect_timer.stop();
    if (connect_notifier) {
        // Its own signal is on the stack: it goes once that returns.
        connect_notifier->setEnabled(false);
        connect_notifier.release()->deleteLater();
    }
    if (error != 0) {
        address_failed(system_error_text(error));
        try_next_address();
        return;
    }
    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, keepalive_idle_s);
    set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, keepalive_interval_s);
    set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, keepalive_probes);
    // What is sent to the device is a command, to go out as soon as it is written.
    set_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    finish_open({});
}

void TcpSource::on_connect_timeout() {
    address_failed(system_error_text(ETIMEDOUT));
    try_next_address();
}

void TcpSource::address_failed(const QString& reason) {
    last_failure = reason;
    drop_attempt();
}

void TcpSource::drop_attempt() {
    connect_timer.stop();
    connect_notifier.reset();
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void TcpSource::finish_open(const QString& failure) {
    if (!failure.isEmpty()) {
        drop_attempt();
    }
    const OpenDone done = std::exchange(open_done, {});
    if (done) {
        done(failure);
    }
}

void TcpSource::close() {
    if (lookup_id >= 0) {
        QHostInfo::abortHostLookup(lookup_id);
        lookup_id = -1;
    }
    open_done = {};
    drop_attempt();
}

WriteResult TcpSource::write_some(std::span<const std::uint8_t> bytes) {
    WriteResult result;
    while (result.written < bytes.size()) {
        // No SIGPIPE from a host that went: its failure is the read's to report.
        const ssize_t put = ::send(fd, bytes.data() + result.written, bytes.size() - result.written,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put >= 0) {
            result.written += static_cast<std::size_t>(put);
        } else if (errno == EAGAIN) {
            break;  // the connection is full for now
        } else if (errno != EINTR) {
            result.failure = system_error_text(errno);
            break;
        }
    }
    return result;
}

std::optional<ReadFailure> TcpSource::read_pass(ByteSink& sink) {
    // As a serial port's: everything already waiting in one batch, one ingest.
    pollfd waits[] = {{fd, POLLIN, 0}, {send_wake_fd(), POLLIN, 0}};
    // A send waiting ends the pass at once, so that the reader writes it.
    if (::poll(waits, send_wake_fd() >= 0 ? 2 : 1, idle_poll_ms) <= 0 || waits[0].revents == 0) {
        return std::nullopt;  // the idle poll, a send, or a signal: the next pass looks again
    }
    batch.resize(max_batch_bytes);
    std::size_t filled = 0;
    std::optional<ReadFailure> failure;
    while (filled < batch.size()) {
        const ssize_t got = ::recv(fd, batch.data() + filled, batch.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            continue;
        }
        // A connection that has failed stays failed: whatever the reason, the host is gone
        // until it is connected to again.
        if (got == 0) {
            failure = ReadFailure{QStringLiteral("the host closed the connection"), true};
        } else if (errno != EAGAIN && errno != EINTR) {
            failure = ReadFailure{system_error_text(errno), true};
        }
        break;
    }
    // Bytes that arrived before the end are kept all the same.
    sink.ingest(std::span(batch).first(filled));
    return failure;
}
