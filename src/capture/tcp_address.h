#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// A host and port that a TCP link reaches, as typed: tcp://HOST:PORT, an IPv6 address in
// brackets (tcp://[::1]:5000).
struct TcpAddress {
    QString host;  // without brackets
    std::uint16_t port = 0;
};

// The outcome of reading a tcp:// name: the address, or what is wrong with it.
struct TcpAddressParse {
    std::optional<TcpAddress> address;
    QString error;  // names the text; empty when the address is good
};

// Whether `name` asks for a TCP link (it starts with tcp://, in any case) rather than a port.
bool is_tcp_address(const QString& name);

// Whether port 0 is read as "one the system picks", which only a server can ask for.
enum class PortZero { refused, any };

// Reads a name for which is_tcp_address holds.
TcpAddressParse parse_tcp_address(const QString& name, PortZero port_zero = PortZero::refused);

// The address as messages name it: tcp://HOST:PORT, brackets around an IPv6 address.
QString tcp_address_text(const TcpAddress& address);
