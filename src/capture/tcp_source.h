#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/byte_source.h"
#include "capture/tcp_address.h"

class QHostInfo;
class QSocketNotifier;

// A raw TCP byte stream, such as a network serial bridge in raw mode or a board on Wi-Fi. The
// host's name is looked up and each of its addresses tried in turn without blocking the owner's
// thread; the reader then reads the socket straight from its descriptor, as a serial port's.
class TcpSource final : public ByteSource {
public:
    // A host that has not answered by then is taken as unreachable: the system's own wait is
    // two minutes.
    static constexpr std::chrono::milliseconds default_connect_timeout{10000};

    // `name` as typed: tcp://HOST:PORT. Each address gets `connect_timeout` to answer.
    explicit TcpSource(const QString& name,
                       std::chrono::milliseconds connect_timeout = default_connect_timeout);
    ~TcpSource() override;

    QString name() const override;
    std::optional<QString> open(OpenDone done) override;
    std::optional<ReadFailure> read_pass(ByteSink& sink) override;
    void close() override;
    // A host may answer again at any time.
    bool may_be_back() const override { return true; }
    std::chrono::milliseconds reopen_interval() const override;
    QString send_refusal() const override { return {}; }
    WriteResult write_some(std::span<const std::uint8_t> bytes) override;

private:
    void on_looked_up(const QHostInfo& info);
    // Starts connecting to the next address not tried yet, or gives up with the last failure.
    void try_next_address();
    void on_connect_ready();
    void on_connect_timeout();
    // This address failed with `reason`: the next one is tried.
    void address_failed(const QString& reason);
    void drop_attempt();
    // Ends the opening: `failure` is empty when connected.
    void finish_open(const QString& failure);

    QString typed_name;
    TcpAddressParse parsed;
    std::chrono::milliseconds connect_timeout;
    OpenDone open_done;
    int lookup_id = -1;
    QList<QHostAddress> addresses;
    qsizetype next_address = 0;
    QString last_failure;
    int fd = -1;
    // The owner's while connecting, and not children, so that they never move to the reader.
    std::unique_ptr<QSocketNotifier> connect_notifier;
    QTimer connect_timer;
    std::vector<std::uint8_t> batch;  // the reader's
};
