#include "capture/tcp_address.h"

#include <QRegularExpression>

namespace {

const QString scheme = QStringLiteral("tcp://");
constexpr int highest_port = 65535;

TcpAddressParse refused(const QString& name, const QString& why) {
    return {std::nullopt, name + QStringLiteral(": ") + why};
}

}  // namespace

bool is_tcp_address(const QString& name) {
    return name.startsWith(scheme, Qt::CaseInsensitive);
}

TcpAddressParse parse_tcp_address(const QString& name, PortZero port_zero) {
    // The prefix is cut by length without being compared, which is why the caller must have tested
    // it first.
    const QString rest = name.mid(scheme.size());
    QString host;
    QString port;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0) {
            return refused(name, QStringLiteral("the bracket after the IPv6 address is missing"));
        }
        host = rest.mid(1, close - 1);
        // The size test comes first, so "[::1]" with nothing after it is refused before the index
        // could run past the end.
        if (close + 1 == rest.size() || rest[close + 1] != u':') {
            return refused(name, QStringLiteral("no port given (tcp://HOST:PORT)"));
        }
        port = rest.mid(close + 2);
    } else {
        // Splitting at the last colon turns "::1:5000" into host "::1" and port "5000"; the colons
        // left in the host then reveal the missing brackets.
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0) {
            return refused(name, QStringLiteral("no port given (tcp://HOST:PORT)"));
        }
        host = rest.left(colon);
        port = rest.mid(colon + 1);
        if (host.contains(u':')) {
            return refused(name,
                           QStringLiteral("an IPv6 address goes in brackets, as tcp://[::1]:PORT"));
        }
    }
    if (host.isEmpty()) {
        return refused(name, QStringLiteral("no host given (tcp://HOST:PORT)"));
    }
    // Letters, digits, dots, hyphens and underscores make host names and IPv4 addresses, with
    // colons and a scope (%eth0) inside brackets; anything else (a blank, a path, a user@) is a
    // typing slip.
    static const QRegularExpression host_characters(QStringLiteral("^[A-Za-z0-9._:%-]+$"));
    if (!host_characters.match(host).hasMatch()) {
        return refused(name, QStringLiteral("'%1' is not a host name or address").arg(host));
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const int lowest_port = port_zero == PortZero::any ? 0 : 1;
    // Five digits always fit an int, and -1 lies below either lowest port, so text that is not a
    // number fails the same range test as 70000.
    const int number = digits.match(port).hasMatch() ? port.toInt() : -1;
    if (number < lowest_port || number > highest_port) {
        return refused(name, QStringLiteral("the port must be a number from %1 to %2, not '%3'")
                                 .arg(lowest_port)
                                 .arg(highest_port)
                                 .arg(port));
    }
    return {TcpAddress{host, static_cast<std::uint16_t>(number)}, {}};
}

QString tcp_address_text(const TcpAddress& address) {
    const QString host = address.host.contains(u':') ? u'[' + address.host + u']' : address.host;
    return scheme + host + u':' + QString::number(address.port);
}
