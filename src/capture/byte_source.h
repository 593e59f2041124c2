#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "capture/recorded_arrivals.h"
#include "frames/framing.h"

class ByteSink;

// A read that failed, as its source tells it.
struct ReadFailure {
    QString text;
    // The source gives nothing more (a device unplugged): the reader ends and the link is lost.
    // Otherwise the reader says so and goes on after a pause.
    bool source_gone = false;
    // The source has given all it had (a recording played to its end): the reader ends and the
    // link ends without a fault.
    bool source_ended = false;
};

// What one write managed: the bytes the link took, and why it took no more when it failed.
// A link that is full for now takes fewer bytes without failing.
struct WriteResult {
    std::size_t written = 0;
    std::optional<QString> failure;
};

// Where a link's bytes come from: a serial port, a TCP connection or a recording played back
// (playback_source.h). The link supervisor opens it, runs the one reader over it and closes it.
// While the reader runs, the source and the QObjects it holds as children belong to the reader's
// thread.
class ByteSource : public QObject {
public:
    // How an opening that went on in the background ended: the failure's text, which names the
    // source, or an empty text.
    using OpenDone = std::function<void(const QString& failure)>;

    // How messages name the source, such as "/dev/ttyUSB0".
    virtual QString name() const = 0;
    // On the owner's thread, also to open the source again after it was lost. A source that
    // opens at once (a serial port) returns the outcome: the failure's text, which names the
    // source, or an empty text. One that waits on the network (a name to resolve, a host to
    // answer) returns nothing and goes on without blocking; `done` comes later, once, on the
    // owner's thread, unless close() comes first. `done` is the last thing the source does in
    // that call, so it may move or close the source.
    virtual std::optional<QString> open(OpenDone done) = 0;
    // On the reader thread: waits briefly for bytes and hands everything that waits to `sink` in
    // one ingest. A wait that runs out hands nothing and is no failure.
    virtual std::optional<ReadFailure> read_pass(ByteSink& sink) = 0;
    // On the owner's thread, once no reader runs.
    virtual void close() = 0;
    // After the source was lost: whether opening it again is worth a try now (the device node is
    // back). A source that cannot come back never says so.
    virtual bool may_be_back() const = 0;
    // While a lost source is waited for: how often may_be_back() is asked, and the source opened
    // again when it says yes. A device node is cheap to look at; a host is not.
    virtual std::chrono::milliseconds reopen_interval() const {
        return std::chrono::milliseconds(100);
    }

    // Why nothing can be sent through this source (a recording played back), or an empty text.
    // Any thread: it does not change while a reader runs.
    virtual QString send_refusal() const { return QStringLiteral("this link cannot send"); }
    // On the reader thread, between read passes: writes the first bytes of `bytes` that the
    // link takes now, without waiting for it; the reader offers the rest again after its next
    // read pass.
    virtual WriteResult write_some(std::span<const std::uint8_t> bytes) {
        static_cast<void>(bytes);
        return {0, send_refusal()};
    }
    // When the bytes this source delivers were recorded, for a recording that knows it; live
    // sources give none (their bytes arrive when they are read).
    virtual std::shared_ptr<const RecordedArrivals> recorded_arrivals() const { return nullptr; }
    // How this source's frames are delimited, for a source that knows it (a recording played
    // back); nothing for a live one, whose frames the sink finds by its own framing.
    virtual std::optional<Framing> framing() const { return std::nullopt; }
    // Before the reader starts: a descriptor that is readable while bytes wait to be sent, or -1.
    // A read pass that waits for bytes should wake for it too, or a send waits out the pass.
    void set_send_wake(int fd) { send_wake = fd; }

protected:
    int send_wake_fd() const { return send_wake; }

private:
    int send_wake = -1;
};

// The source that `name` stands for: a TCP connection for tcp://HOST:PORT (the baud rate does
// not apply), else a serial port: a device path, or a bare name under /dev.
std::unique_ptr<ByteSource> make_source(const QString& name, std::int64_t baud_rate);
