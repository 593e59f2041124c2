/*
 * Listens on a TCP port and holds at most one client, whose descriptor is the one the stream is
 * written to. The constructor opens the listening socket; after that on_watch_ready takes or
 * refuses each arrival, and on_device_failure lets the client go while listening goes on. A
 * descriptor of -1 means there is none, and the methods rely on this to tell whether a client is
 * being served. unplug closes both sockets for good, so coming back takes a new object.
 */
#include "camsim/tcp_line.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "common/system_error_text.h"

namespace {

// One waiting client is enough: it is served, or refused, as soon as it is seen.
constexpr int backlog = 4;

// Numeric flags avoid a name lookup, which could hold up the stream. An IPv6 host is put in
// brackets so its colons stay apart from the port's: [::1]:5000.
QString peer_text(const sockaddr_storage& peer) {
    char host[NI_MAXHOST] = "";
    char port[NI_MAXSERV] = "";
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host,
                      port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return QStringLiteral("an unknown address");
    }
    const QString name = QString::fromLatin1(host);
    return (name.contains(u':') ? u'[' + name + u']' : name) + u':' + QString::fromLatin1(port);
}

// Flushed at once because stdout is buffered in blocks when it goes to a pipe or file, and the
// line would otherwise show up late.
void say(const QString& line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

}  // namespace

TcpLine::TcpLine(const TcpAddress& address) : bound(address) {
    // A client that has gone makes a write fail with EPIPE, which is handled; the signal would
    // end the camera instead.
    ::signal(SIGPIPE, SIG_IGN);
    const QString name = tcp_address_text(address);
    addrinfo hints{};  // any address family
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray port = QByteArray::number(address.port);
    if (const int failure =
            ::getaddrinfo(address.host.toUtf8().constData(), port.constData(), &hints, &found);
        failure != 0) {
        throw std::runtime_error("cannot listen on " + name.toStdString() + ": " +
                                 ::gai_strerror(failure));
    }
    // Keeps the reason of the last address that failed, for the exception when none works.
    int error = 0;
    // A host may resolve to several addresses; the first that can be bound and listened on ends
    // the loop.
    for (const addrinfo* at = found; at != nullptr && listen_fd < 0; at = at->ai_next) {
        listen_fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             at->ai_protocol);
        const int yes = 1;
        // Coming back after an unplug binds the same port while the old connection lingers.
        if (listen_fd < 0 ||
            ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
            ::bind(listen_fd, at->ai_addr, at->ai_addrlen) != 0 ||
            ::listen(listen_fd, backlog) != 0) {
            // Saved before close, which may change errno.
            error = errno;
            if (listen_fd >= 0) {
                ::close(listen_fd);
                // Back to -1 so the loop tries the next address, and so that no descriptor is left
                // open if the constructor throws, as the destructor does not run then.
                listen_fd = -1;
            }
        }
    }
    ::freeaddrinfo(found);
    if (listen_fd < 0) {
        throw std::runtime_error("cannot listen on " + name.toStdString() + ": " +
                                 system_error_text(error).toStdString());
    }
    // Asks the system for the port, since with port 0 the real one is known only after binding.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&local), &length);
    bound.port =
        ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(local).sin6_port
                                          : reinterpret_cast<const sockaddr_in&>(local).sin_port);
}

TcpLine::~TcpLine() {
    unplug();
}

// SIOCOUTQ counts the bytes still in the socket's send queue. Without a client, or when the query
// fails, the answer is 0.
int TcpLine::unread_bytes() const {
    int count = 0;
    if (client_fd < 0 || ::ioctl(client_fd, SIOCOUTQ, &count) != 0) {
        return 0;
    }
    return count;
}

// Each descriptor is reset once closed, so a second call, such as the destructor's after an
// explicit unplug, does nothing.
void TcpLine::unplug() {
    if (client_fd >= 0) {
        ::close(client_fd);
        client_fd = -1;
    }
    if (listen_fd >= 0) {
        ::close(listen_fd);
        listen_fd = -1;
    }
}

void TcpLine::on_watch_ready() {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // The flags are given again because on Linux an accepted socket does not inherit them from the
    // listening one.
    const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return;  // gone before it was taken: nothing to serve
    }
    // A client that closed just before a new one came (a reader reconnecting) has gone already.
    if (client_fd >= 0 && client_gone()) {
        drop_client();
    }
    if (client_fd >= 0) {
        ::close(fd);
        say(QStringLiteral("Refused a client from %1: one at a time, %2 is served")
                .arg(peer_text(peer), client_name));
        return;
    }
    client_fd = fd;
    // Kept as text because the later messages need it when the socket is already closed.
    client_name = peer_text(peer);
    say(QStringLiteral("Client from %1 connected").arg(client_name));
}

void TcpLine::on_device_failure(int) {
    drop_client();
}

// Polls with a zero timeout, so it never waits. POLLRDHUP also reports a client that has only shut
// down its sending side, which counts as gone here.
bool TcpLine::client_gone() const {
    pollfd state{client_fd, POLLRDHUP, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Expects a client in client_fd. Setting it to -1 lets on_watch_ready serve the next arrival.
void TcpLine::drop_client() {
    ::close(client_fd);
    client_fd = -1;
    say(QStringLiteral("Client from %1 left").arg(client_name));
}
