#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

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

// Where a link's bytes come from: a serial port, or a recording played back (playback_source.h);
// a TCP socket would be a further kind. The link supervisor opens it, runs the one reader over it
// and closes it. While the reader runs, the source and the QObjects it holds as children belong to
// the reader's thread.
class ByteSource : public QObject {
public:
    // How messages name the source, such as "/dev/ttyUSB0".
    virtual QString name() const = 0;
    // On the owner's thread, also to open the source again after it was lost. Returns the
    // failure's text, which names the source, or an empty text.
    virtual QString open() = 0;
    // On the reader thread: waits briefly for bytes and hands everything that waits to `sink` in
    // one ingest. A wait that runs out hands nothing and is no failure.
    virtual std::optional<ReadFailure> read_pass(ByteSink& sink) = 0;
    // On the owner's thread, once no reader runs.
    virtual void close() = 0;
    // After the source was lost: whether opening it again is worth a try now (the device node is
    // back). A source that cannot come back never says so.
    virtual bool may_be_back() const = 0;
};

// The source that `name` stands for. Every name is a serial port so far: a device path, or a
// bare name under /dev.
std::unique_ptr<ByteSource> make_source(const QString& name, std::int64_t baud_rate);
