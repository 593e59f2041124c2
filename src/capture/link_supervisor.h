#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "capture/send_queue.h"

class ByteSink;
class ByteSource;

// One link at a time: opens a source of bytes by name, runs its one reader thread, which moves
// every byte that arrives into a sink (the window's capture state, or the frame writer of
// ostrell-capture), knows the link's state and, when asked, waits for a lost source to come back.
//
// Every member is for the thread that made the supervisor (the owner's); while the reader runs,
// the source is the reader's, and the only things shared with it are the running flag and the
// bytes queued to be sent, which the reader writes between its read passes, in the order sent. A
// failed read is reported on standard output and the reader goes on after a pause, unless the
// source is gone: then the reader ends, and the owner's thread closes the link and hears of it by
// signal.
// A source that waits on the network to open (a TCP host) is opened without blocking: the link
// is connecting meanwhile.
class LinkSupervisor final : public QObject {
    Q_OBJECT
public:
    enum class State { disconnected, connected, waiting, connecting, playing };
    Q_ENUM(State)

    explicit LinkSupervisor(ByteSink& sink);
    ~LinkSupervisor() override;
    LinkSupervisor(const LinkSupervisor&) = delete;
    LinkSupervisor& operator=(const LinkSupervisor&) = delete;

    // Opens the source `name` stands for at `baud_rate` and starts the reader. A link that is
    // connected, waiting or connecting is stopped first: one reader, always. Returns the
    // failure's text, which names the source, or an empty text; on failure no reader runs and
    // the sink has heard nothing. A source that opens in the background leaves the link
    // connecting, with an empty text: it becomes connected, or disconnected with
    // connect_failed.
    QString connect_to(const QString& name, std::int64_t baud_rate);
    // Opens `recording`, a source that ends, and starts the reader as connect_to() does; the
    // state is playing until it ends (source_ended) or is stopped. A lost recording is not
    // waited for.
    QString play(std::unique_ptr<ByteSource> recording);
    // Stops the reader, waits for its end and closes the source; ends a waiting or a connecting
    // too.
    void stop();
    // Whether a lost source is waited for and opened again once it is back. Turned off while
    // waiting, the waiting ends as stop() would end it.
    void set_auto_reconnect(bool on);

    // Queues `bytes` for the reader to write, after everything sent before. Returns why
    // nothing was queued (not connected, a source that cannot send, or more than
    // SendQueue::capacity waiting), or an empty text.
    QString send(const QByteArray& bytes);
    // Bytes written to the link since the supervisor was made.
    std::uint64_t bytes_sent() const { return sent_total; }

    State state() const { return current; }
    // The name of the latest source opened, as messages name it.
    QString source_name() const;

Q_SIGNALS:
    // On the owner's thread, whenever the state changes.
    void state_changed(LinkSupervisor::State state);
    // On the owner's thread, once the link has ended because its source is gone, after the
    // change to waiting (auto reconnect) or disconnected. `reason` names the source.
    void connection_lost(const QString& reason);
    // On the owner's thread, after the reader has written bytes; `total` as bytes_sent().
    void bytes_written(quint64 total);
    // On the owner's thread, when bytes queued to be sent will not go out: a write failed, or
    // the link ended first. `reason` names the source.
    void send_failed(const QString& reason);
    // On the owner's thread, once an opening that connect_to left connecting has failed, after
    // the change to disconnected. `failure` names the source.
    void connect_failed(const QString& failure);
    // On the owner's thread, once the link has ended because its source gave all it had, after
    // the change to disconnected.
    void source_ended();

private:
    // Opens `opened` in place of the latest source; the link is `running_state` once it is open.
    QString begin(std::unique_ptr<ByteSource> opened, State running_state);
    void start_reader();
    void stop_reader();
    // The body of the reader thread of connection `id`.
    void read_loop(ByteSource* source, std::uint64_t id);
    // On the reader thread: writes what the link takes of what waits to be sent; false when a
    // write failed, which drops what waited. What is written or dropped is settled.
    bool write_waiting(ByteSource* source, QByteArray& unsent);
    // Reports bytes that were queued but will not be sent, if any.
    void report_unsent(const QString& name, qsizetype count, const QString& why);
    // Back on the owner's thread: the reader of connection `id` found its source gone.
    void on_source_gone(std::uint64_t id, const QString& reason);
    // Back on the owner's thread: the reader of connection `id` played its source to the end.
    void on_source_ended(std::uint64_t id);
    // While waiting: opens the source again once it is back.
    void try_reopen();
    // Opens the source for attempt `attempt`: the outcome now, or nothing while it opens in the
    // background, to end in on_opened.
    std::optional<QString> open_source(std::uint64_t attempt);
    // Back on the owner's thread: the background opening of attempt `attempt` has ended.
    void on_opened(std::uint64_t attempt, const QString& failure);
    void set_state(State state);

    ByteSink& sink;
    std::unique_ptr<ByteSource> source;
    State current = State::disconnected;
    bool auto_reconnect = false;
    // Counts the readers started, so that the news of an earlier reader's loss is left alone.
    std::uint64_t connection_id = 0;
    // Counts the openings begun, so that the end of one given up is left alone.
    std::uint64_t open_attempt = 0;
    // What the link is once its latest source is open: connected, or playing a recording.
    State open_state = State::connected;
    std::atomic<bool> running{false};
    std::unique_ptr<QThread> reader;
    SendQueue outgoing;
    std::atomic<std::uint64_t> sent_total{0};
    QTimer reopen_timer;
};
