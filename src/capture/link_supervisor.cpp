#include "capture/link_supervisor.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "capture/byte_sink.h"
#include "capture/byte_source.h"

namespace {

constexpr unsigned long failure_pause_ms = 100;
constexpr int reopen_poll_ms = 100;

}  // namespace

LinkSupervisor::LinkSupervisor(ByteSink& sink) : sink(sink) {
    QObject::connect(&reopen_timer, &QTimer::timeout, this, &LinkSupervisor::try_reopen);
}

LinkSupervisor::~LinkSupervisor() {
    reopen_timer.stop();
    stop_reader();
}

QString LinkSupervisor::connect_to(const QString& name, std::int64_t baud_rate) {
    return open_source(make_source(name, baud_rate), State::connected);
}

QString LinkSupervisor::play(std::unique_ptr<ByteSource> recording) {
    return open_source(std::move(recording), State::playing);
}

QString LinkSupervisor::open_source(std::unique_ptr<ByteSource> opened, State running_state) {
    reopen_timer.stop();
    stop_reader();
    QString failure = opened->open();
    if (!failure.isEmpty()) {
        set_state(State::disconnected);
        return failure;
    }
    source = std::move(opened);
    start_reader();
    set_state(running_state);
    return {};
}

void LinkSupervisor::stop() {
    reopen_timer.stop();
    stop_reader();
    set_state(State::disconnected);
}

void LinkSupervisor::set_auto_reconnect(bool on) {
    auto_reconnect = on;
    if (!on && current == State::waiting) {
        stop();
    }
}

QString LinkSupervisor::source_name() const {
    return source ? source->name() : QString();
}

void LinkSupervisor::start_reader() {
    running = true;
    sink.begin_connection();
    reader.reset(QThread::create(
        [this, reading = source.get(), id = ++connection_id] { read_loop(reading, id); }));
    // The source belongs to the reader while it reads, and comes back before the reader ends.
    source->moveToThread(reader.get());
    reader->start();
}

void LinkSupervisor::stop_reader() {
    running = false;
    if (reader) {
        reader->wait();
        reader.reset();
    }
    if (source) {
        source->close();
    }
}

void LinkSupervisor::read_loop(ByteSource* reading, std::uint64_t id) {
    std::optional<QString> lost;
    bool ended = false;
    while (running && !lost && !ended) {
        std::optional<ReadFailure> failure;
        try {
            failure = reading->read_pass(sink);
        } catch (const std::exception& e) {
            failure = ReadFailure{QString::fromLocal8Bit(e.what())};
        }
        if (failure && failure->source_ended) {
            ended = true;
        } else if (failure && failure->source_gone) {
            lost = failure->text;
        } else if (failure) {
            std::printf("Serial read error: %s\n", qUtf8Printable(failure->text));
            std::fflush(stdout);
            QThread::msleep(failure_pause_ms);
        }
    }
    reading->moveToThread(thread());
    if (lost) {
        QMetaObject::invokeMethod(
            this, [this, id, reason = *lost] { on_source_gone(id, reason); }, Qt::QueuedConnection);
    } else if (ended) {
        QMetaObject::invokeMethod(
            this, [this, id] { on_source_ended(id); }, Qt::QueuedConnection);
    }
}

void LinkSupervisor::on_source_gone(std::uint64_t id, const QString& reason) {
    // A stop, or a newer connection, may have come first while this news was on its way.
    if (id != connection_id || (current != State::connected && current != State::playing)) {
        return;
    }
    const bool may_come_back = current == State::connected;
    stop_reader();
    if (auto_reconnect && may_come_back) {
        set_state(State::waiting);
        reopen_timer.start(reopen_poll_ms);
    } else {
        set_state(State::disconnected);
    }
    Q_EMIT connection_lost(source->name() + QStringLiteral(": ") + reason);
}

void LinkSupervisor::on_source_ended(std::uint64_t id) {
    if (id != connection_id || current != State::playing) {
        return;
    }
    stop_reader();
    set_state(State::disconnected);
    Q_EMIT source_ended();
}

void LinkSupervisor::try_reopen() {
    if (current != State::waiting || !source->may_be_back()) {
        return;
    }
    // A node that is back but not ready yet fails to open: the next poll tries again.
    if (source->open().isEmpty()) {
        reopen_timer.stop();
        start_reader();
        set_state(State::connected);
    }
}

void LinkSupervisor::set_state(State state) {
    if (state == current) {
        return;
    }
    current = state;
    Q_EMIT state_changed(state);
}
