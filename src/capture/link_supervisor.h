#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>

class ByteSink;
class ByteSource;

// One link at a time: opens a source of bytes by name, runs its one reader thread, which moves
// every byte that arrives into a sink (the window's capture state, or the frame writer of
// ostrell-capture), knows the link's state and, when asked, waits for a lost source to come back.
//
// Every member is for the thread that made the supervisor (the owner's); while the reader runs,
// the source is the reader's, and the only thing shared with it is the running flag. A failed
// read is reported on standard output and the reader goes on after a pause, unless the source is
// gone: then the reader ends, and the owner's thread closes the link and hears of it by signal.
class LinkSupervisor final : public QObject {
    Q_OBJECT
public:
    enum class State { disconnected, connected, waiting, playing };
    Q_ENUM(State)

    explicit LinkSupervisor(ByteSink& sink);
    ~LinkSupervisor() override;
    LinkSupervisor(const LinkSupervisor&) = delete;
    LinkSupervisor& operator=(const LinkSupervisor&) = delete;

    // Opens the source `name` stands for at `baud_rate` and starts the reader. A link that is
    // connected or waiting is stopped first: one reader, always. Returns the failure's text,
    // which names the source, or an empty text; on failure no reader runs and the sink has
    // heard nothing.
    QString connect_to(const QString& name, std::int64_t baud_rate);
    // Opens `recording`, a source that ends, and starts the reader as connect_to() does; the
    // state is playing until it ends (source_ended) or is stopped. A lost recording is not
    // waited for.
    QString play(std::unique_ptr<ByteSource> recording);
    // Stops the reader, waits for its end and closes the source; ends a waiting too.
    void stop();
    // Whether a lost source is waited for and opened again once it is back. Turned off while
    // waiting, the waiting ends as stop() would end it.
    void set_auto_reconnect(bool on);

    State state() const { return current; }
    // The name of the latest source opened, as messages name it.
    QString source_name() const;

Q_SIGNALS:
    // On the owner's thread, whenever the state changes.
    void state_changed(LinkSupervisor::State state);
    // On the owner's thread, once the link has ended because its source is gone, after the
    // change to waiting (auto reconnect) or disconnected. `reason` names the source.
    void connection_lost(const QString& reason);
    // On the owner's thread, once the link has ended because its source gave all it had, after
    // the change to disconnected.
    void source_ended();

private:
    QString open_source(std::unique_ptr<ByteSource> opened, State running_state);
    void start_reader();
    void stop_reader();
    // The body of the reader thread of connection `id`.
    void read_loop(ByteSource* source, std::uint64_t id);
    // Back on the owner's thread: the reader of connection `id` found its source gone.
    void on_source_gone(std::uint64_t id, const QString& reason);
    // Back on the owner's thread: the reader of connection `id` played its source to the end.
    void on_source_ended(std::uint64_t id);
    // While waiting: opens the source again once it is back.
    void try_reopen();
    void set_state(State state);

    ByteSink& sink;
    std::unique_ptr<ByteSource> source;
    State current = State::disconnected;
    bool auto_reconnect = false;
    // Counts the readers started, so that the news of an earlier reader's loss is left alone.
    std::uint64_t connection_id = 0;
    std::atomic<bool> running{false};
    std::unique_ptr<QThread> reader;
    QTimer reopen_timer;
};
