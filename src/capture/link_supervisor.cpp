/*
 * Opens a byte source, runs a reader thread that writes the waiting bytes to it and reads it into
 * the sink, and reports how the link fares. begin() and try_reopen() go through open_source(),
 * whose result comes at once or later in on_opened(); success leads to start_reader(). The reader
 * posts its news as queued calls to the supervisor's thread, where the state changes. Such news
 * can arrive late, so connection_id and open_attempt tell whether it still concerns the current
 * link.
 */
#include "capture/link_supervisor.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <utility>

#include "capture/byte_sink.h"
#include "capture/byte_source.h"
#include "common/number_format.h"

namespace {

constexpr unsigned long failure_pause_ms = 100;

}  // namespace

LinkSupervisor::LinkSupervisor(ByteSink& sink) : sink(sink) {
    QObject::connect(&reopen_timer, &QTimer::timeout, this, &LinkSupervisor::try_reopen);
}

LinkSupervisor::~LinkSupervisor() {
    reopen_timer.stop();
    // Waits for the reader, which uses the sink, the queue and this object until its loop ends.
    stop_reader();
}

QString LinkSupervisor::connect_to(const QString& name, std::int64_t baud_rate) {
    return begin(make_source(name, baud_rate), State::connected);
}

QString LinkSupervisor::play(std::unique_ptr<ByteSource> recording) {
    return begin(std::move(recording), State::playing);
}

QString LinkSupervisor::begin(std::unique_ptr<ByteSource> opened, State running_state) {
    reopen_timer.stop();
    stop_reader();
    // The reader that used the old source has ended by now. `opened` holds that source until the
    // outcome is known, so a failure can put it back.
    std::swap(source, opened);
    // Three outcomes: a text is a failure, an empty text means open, and nothing means the opening
    // goes on in the background and ends in on_opened().
    const std::optional<QString> outcome = open_source(++open_attempt);
    if (outcome && !outcome->isEmpty()) {
        // Nothing was opened: the latest source opened stays what it was.
        std::swap(source, opened);
        set_state(State::disconnected);
        return *outcome;
    }
    open_state = running_state;
    if (!outcome) {
        set_state(State::connecting);
        return {};
    }
    start_reader();
    set_state(running_state);
    return {};
}

void LinkSupervisor::stop() {
    reopen_timer.stop();
    // Makes the result of an opening still under way stale, so on_opened() ignores it.
    ++open_attempt;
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

QString LinkSupervisor::send(const QByteArray& bytes) {
    if (current != State::connected && current != State::playing) {
        return QStringLiteral("Not connected: nothing sent");
    }
    if (const QString refusal = source->send_refusal(); !refusal.isEmpty()) {
        return source->name() + QStringLiteral(": ") + refusal + QStringLiteral(": nothing sent");
    }
    if (!outgoing.push(bytes)) {
        const QString cap = QStringLiteral("the %1 MiB that may wait to be sent")
                                .arg(SendQueue::capacity / (1024 * 1024));
        // More than the whole queue holds could not fit even when it is empty, so this text does
        // not speak of waiting bytes.
        if (bytes.size() > SendQueue::capacity) {
            return source->name() + QStringLiteral(": %1 bytes are more than %2: nothing sent")
                                        .arg(group_thousands(std::uint64_t(bytes.size())), cap);
        }
        return source->name() +
               QStringLiteral(
                   ": %1 bytes wait for the device to take them, and %2 more would "
                   "pass %3: nothing sent")
                   .arg(group_thousands(std::uint64_t(outgoing.held())),
                        group_thousands(std::uint64_t(bytes.size())), cap);
    }
    return {};
}

void LinkSupervisor::start_reader() {
    running = true;
    source->set_send_wake(outgoing.wake_fd());
    // Before the thread starts, so that the sink has the framing and recorded times in place when
    // the first bytes reach it.
    sink.begin_connection(source->recorded_arrivals(), source->framing());
    reader.reset(QThread::create(
        [this, reading = source.get(), id = ++connection_id] { read_loop(reading, id); }));
    // The source belongs to the reader while it reads, and comes back before the reader ends.
    source->moveToThread(reader.get());
    reader->start();
}

void LinkSupervisor::stop_reader() {
    running = false;
    if (reader) {
        // The loop looks at `running` between passes, so this lasts until the pass under way
        // returns. After it nobody else takes from the queue, and drop_all() sees all that is
        // left.
        reader->wait();
        reader.reset();
        // What the reader took and did not write is still held, with what it never took.
        report_unsent(source->name(), outgoing.drop_all(), QStringLiteral("the link ended first"));
        sink.end_connection();
    }
    if (source) {
        source->close();
    }
}

void LinkSupervisor::read_loop(ByteSource* reading, std::uint64_t id) {
    std::optional<QString> lost;
    QByteArray unsent;
    bool ended = false;
    while (running && !lost && !ended) {
        if (!write_waiting(reading, unsent)) {
            unsent.clear();
        }
        std::optional<ReadFailure> failure;
        try {
            failure = reading->read_pass(sink);
        } catch (const std::exception& e) {
            // An exception must not leave the thread's function, so it is handled as a read
            // failure.
            failure = ReadFailure{QString::fromLocal8Bit(e.what())};
        }
        if (failure && failure->source_ended) {
            ended = true;
        } else if (failure && failure->source_gone) {
            lost = failure->text;
        } else if (failure) {
            std::printf("Serial read error: %s\n", qUtf8Printable(failure->text));
            std::fflush(stdout);
            // Keeps a source that fails at once from spinning the loop; it can also delay
            // stop_reader() by as much.
            QThread::msleep(failure_pause_ms);
        }
    }
    // Qt lets an object be moved only from the thread it lives in, so the reader itself has to
    // give the source back before it ends.
    reading->moveToThread(thread());
    if (lost) {
        QMetaObject::invokeMethod(
            this, [this, id, reason = *lost] { on_source_gone(id, reason); }, Qt::QueuedConnection);
    } else if (ended) {
        QMetaObject::invokeMethod(
            this, [this, id] { on_source_ended(id); }, Qt::QueuedConnection);
    }
}

// `unsent` carries over what a write did not take: of 100 bytes with 60 written, 40 stay in front
// and newly queued bytes follow them. Returns false when sending failed, and the caller then drops
// the rest.
bool LinkSupervisor::write_waiting(ByteSource* reading, QByteArray& unsent) {
    unsent += outgoing.take_all();
    if (unsent.isEmpty()) {
        return true;
    }
    WriteResult result;
    try {
        result =
            reading->write_some(std::span(reinterpret_cast<const std::uint8_t*>(unsent.constData()),
                                          static_cast<std::size_t>(unsent.size())));
    } catch (const std::exception& e) {
        result.failure = QString::fromLocal8Bit(e.what());
    }
    if (result.written > 0) {
        unsent.remove(0, static_cast<qsizetype>(result.written));
        outgoing.settle(static_cast<qsizetype>(result.written));
        const std::uint64_t total = sent_total += result.written;
        QMetaObject::invokeMethod(
            this, [this, total] { Q_EMIT bytes_written(total); }, Qt::QueuedConnection);
    }
    if (!result.failure) {
        return true;
    }
    // The bytes given up are settled too, which frees their room in the queue and keeps
    // stop_reader() from reporting them again.
    outgoing.settle(unsent.size());
    // The name is copied now, since the source may have been replaced by the time the call runs.
    QMetaObject::invokeMethod(
        this,
        [this, name = reading->name(), count = unsent.size(),
         why = QStringLiteral("sending failed (%1)").arg(*result.failure)] {
            report_unsent(name, count, why);
        },
        Qt::QueuedConnection);
    return false;
}

void LinkSupervisor::report_unsent(const QString& name, qsizetype count, const QString& why) {
    if (count == 0) {
        return;
    }
    Q_EMIT send_failed(QStringLiteral("%1: %2, %3 %4 not sent")
                           .arg(name, why, QString::number(count),
                                count == 1 ? QStringLiteral("byte") : QStringLiteral("bytes")));
}

void LinkSupervisor::on_source_gone(std::uint64_t id, const QString& reason) {
    // A stop, or a newer connection, may have come first while this news was on its way.
    if (id != connection_id || (current != State::connected && current != State::playing)) {
        return;
    }
    // A recording that fails while playing is not reopened.
    const bool may_come_back = current == State::connected;
    stop_reader();
    if (auto_reconnect && may_come_back) {
        set_state(State::waiting);
        reopen_timer.start(source->reopen_interval());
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
    // A node that is back but not ready yet fails to open: the next poll tries again. An opening
    // in the background holds the polls until it ends.
    const std::optional<QString> outcome = open_source(++open_attempt);
    // Polling stops while the opening runs; on_opened() starts it again if that fails. A failure
    // known at once leaves the timer going.
    if (!outcome) {
        reopen_timer.stop();
    } else if (outcome->isEmpty()) {
        reopen_timer.stop();
        start_reader();
        set_state(State::connected);
    }
}

std::optional<QString> LinkSupervisor::open_source(std::uint64_t attempt) {
    // Through the event loop, so that the source has left its own call before it is moved to the
    // reader or closed.
    return source->open([this, attempt](const QString& failure) {
        QMetaObject::invokeMethod(
            this, [this, attempt, failure] { on_opened(attempt, failure); }, Qt::QueuedConnection);
    });
}

void LinkSupervisor::on_opened(std::uint64_t attempt, const QString& failure) {
    // A stop, or a newer connection, may have come first.
    if (attempt != open_attempt) {
        return;
    }
    if (failure.isEmpty()) {
        start_reader();
        set_state(open_state);
    } else if (current == State::waiting) {
        // While waiting, a failed opening is expected and raises no signal; the next poll tries
        // again.
        reopen_timer.start(source->reopen_interval());
    } else {
        source->close();
        set_state(State::disconnected);
        Q_EMIT connect_failed(failure);
    }
}

void LinkSupervisor::set_state(State state) {
    if (state == current) {
        return;
    }
    // Set before the signal, so that a slot called directly already sees the new state.
    current = state;
    Q_EMIT state_changed(state);
}
