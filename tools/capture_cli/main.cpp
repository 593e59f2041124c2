// ostrell-capture: the frames of a serial port or a recorded stream, written to a folder.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "capture/byte_sink.h"
#include "capture/frame_requests.h"
#include "capture/link_supervisor.h"
#include "capture_cli/capture_options.h"
#include "capture_cli/output_folder.h"
#include "common/stop_signals.h"
#include "common/system_error_text.h"
#include "console/console_log.h"
#include "console/console_text.h"
#include "history/video_export.h"
#include "pixels/raw_image.h"
#include "recording/playback_timeline.h"
#include "recording/recording_layout.h"
#include "recording/recording_reader.h"
#include "recording/recording_writer.h"
#include "recording/stream_files.h"
#include "telemetry/telemetry_csv.h"
#include "video/clip_maker.h"

namespace {

constexpr std::size_t read_chunk = 1024 * 1024;

void say(const QString& line) {
    std::fprintf(stderr, "ostrell-capture: %s\n", qUtf8Printable(line));
}

// Where the stream is kept: the folder's stream.bin with --stream, the file --record-stream
// names, or nowhere.
QString stream_path(const CaptureOptions& options, const QDir& folder) {
    return options.stream_in_folder ? folder.filePath(recording_layout::stream_file)
                                    : options.record_stream;
}

// A frame's picture for the clip through Qt's own JPEG reader, a plugin loaded when first used, so
// that the runs that write no clip load no decoder.
QImage decode_with_qt(const QByteArray& frame, int width) {
    const QImage picture = QImage::fromData(frame, "JPEG");
    return picture.isNull() ? picture : picture.scaledToWidth(width, Qt::SmoothTransformation);
}

// The console's lines as they complete, written to the files asked for: each line after its time
// (--console), and the values its text lines give as CSV (--telemetry). The reader feeds it while
// the main thread tells what was sent.
class ConsoleFiles {
public:
    explicit ConsoleFiles(const CaptureOptions& options) : console(options.framing) {
        if (!options.console.isEmpty()) {
            lines.emplace(options.console);
        }
        if (!options.telemetry.isEmpty()) {
            values.emplace(options.telemetry);
        }
    }

    QString open() {
        const std::lock_guard guard(lock);
        if (lines && !lines->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return failure();
        }
        QString failed = values ? values->open() : QString();
        opened = failed.isEmpty();
        if (!opened && lines) {
            lines->remove();
        }
        return failed;
    }
    QString feed(std::span<const std::uint8_t> bytes, std::int64_t read_us,
                 const std::shared_ptr<const RecordedTime>& recorded) {
        const std::lock_guard guard(lock);
        console.feed(bytes, read_us, recorded);
        return write_new();
    }
    QString sent(const QByteArray& bytes, std::int64_t sent_us) {
        const std::lock_guard guard(lock);
        if (!opened) {
            return {};
        }
        console.add_sent(bytes, sent_us);
        return write_new();
    }
    // A run that never opened its files, or had no line to write, leaves no file behind.
    QString finish(const std::shared_ptr<const RecordedTime>& recorded) {
        const std::lock_guard guard(lock);
        if (!opened) {
            return {};
        }
        console.finish(recorded);
        QString written = write_new();
        if (written.isEmpty() && lines && !lines->flush()) {
            written = failure();
        }
        if (written.isEmpty() && values) {
            written = values->finish();
        }
        if (written.isEmpty() && seen == 0) {
            if (lines) {
                lines->remove();
            }
            if (values) {
                values->remove();
            }
        }
        return written;
    }

private:
    QString write_new() {
        QByteArray text;
        for (const ConsoleLine& line : console.lines_after(seen)) {
            seen = line.number;
            if (lines) {
                text += console_file_line(line).toUtf8() + '\n';
            }
            if (values && line.kind == ConsoleLineKind::text) {
                if (QString failed = values->add_line(line.time_us, line.text); !failed.isEmpty()) {
                    return failed;
                }
            }
        }
        return text.isEmpty() || lines->write(text) == text.size() ? QString() : failure();
    }
    QString failure() const {
        return QStringLiteral("cannot write %1: %2").arg(lines->fileName(), lines->errorString());
    }

    std::mutex lock;
    ConsoleStream console;
    std::optional<QFile> lines;
    std::optional<TelemetryCsvFile> values;
    bool opened = false;
    std::uint64_t seen = 0;
};

// The recording folder and the progress line, for either kind of input.
class Capture {
public:
    // Frames are numbered on after an earlier run's in `folder` when appending, and their
    // times and offsets go on after its too. With `timeline` (a recorded input's), the bytes
    // take its times rather than the moments they were read.
    Capture(const CaptureOptions& options, const OutputFolder& folder,
            std::optional<PlaybackTimeline> timeline)
        : times_after(folder.last_time_us()),
          numbers_after(folder.last_number()),
          timeline(std::move(timeline)),
          writer(folder.dir(),
                 {static_cast<std::size_t>(options.min_size), options.skip_broken, options.frames,
                  options.port.isEmpty(), folder.last_number(), folder.last_offset_end(),
                  frame_taker(options), png_copier(options.png, folder.dir()), options.framing,
                  time_of_bytes()},
                 stream_path(options, folder.dir()),
                 // So that the times of day stay true with the times moved on.
                 QDateTime::currentDateTimeUtc().addMSecs(-times_after / 1000)),
          skip_broken(options.skip_broken),
          counts_framing(options.framing.kind != FramingKind::jpeg),
          began_us(QDateTime::currentMSecsSinceEpoch() * 1000 - times_after) {
        clock.start();
        if (!options.console.isEmpty() || !options.telemetry.isEmpty()) {
            console.emplace(options);
        }
    }

    // Why the video cannot be written, or empty. A clip's failure comes with its first frame.
    QString open_video() const { return video ? video->failure() : QString(); }

    // Once the input is open: the folder's files, opened once whichever thread comes first, so
    // that a run that could not open its input leaves nothing. The failure's text, for the
    // first caller only, or empty.
    QString open() {
        QString failure;
        std::call_once(opened, [&] {
            failure = writer.open();
            if (failure.isEmpty() && console) {
                failure = console->open();
            }
        });
        return failure;
    }

    // Microseconds since the start, as the bytes read now arrive.
    std::int64_t now_us() const { return clock.nsecsElapsed() / 1000; }

    // The next bytes, read at `read_us` (now_us() when they were; now when not given); the
    // failure's text, or empty.
    QString feed(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> read_us = {}) {
        if (QString failure = open(); !failure.isEmpty()) {
            return failure;
        }
        fed += bytes.size();
        const std::int64_t arrival_us =
            timeline ? timeline->time_at(fed) : read_us.value_or(now_us());
        QString failure = writer.feed(bytes, times_after + arrival_us);
        if (failure.isEmpty() && console) {
            failure = console->feed(bytes, began_us + times_after + arrival_us, recorded_time());
        }
        const std::lock_guard lock(shown_mutex);
        shown = writer.progress();
        return failure;
    }
    // Bytes just sent to the port, for the console; the failure to write it, or empty.
    QString sent(const QByteArray& bytes) {
        return console ? console->sent(bytes, began_us + times_after + clock.nsecsElapsed() / 1000)
                       : QString();
    }
    // Once the bytes are all fed: waits for the files; the failure not yet told, or empty.
    QString finish() {
        QString failure = writer.finish();
        if (console) {
            if (QString written = console->finish(recorded_time()); failure.isEmpty()) {
                failure = written;
            }
        }
        if (video && video->failure().isEmpty() && !video->finish() && failure.isEmpty()) {
            failure = video->failure();
        }
        if (clip && clip->failure().isEmpty() && !clip->finish() && failure.isEmpty()) {
            failure = clip->failure();
        }
        const std::lock_guard lock(shown_mutex);
        shown = writer.progress();
        return failure;
    }
    bool done() const { return writer.done(); }
    void forget_partial_frame() { writer.drop_pending(); }
    // Frames found as of the latest feed, for any thread.
    std::uint64_t frames_found() { return snapshot().found; }

    // At most once a second.
    void progress_line() {
        const qint64 now = clock.elapsed();
        if (now - last_line_ms < 1000) {
            return;
        }
        const CaptureCounts counts = snapshot();
        const double rate =
            static_cast<double>(counts.written - last_line_frames) * 1000.0 / (now - last_line_ms);
        say(QStringLiteral("%1 bytes, %2 frames, %3 frames/s, %4 broken")
                .arg(counts.bytes)
                .arg(counts.written)
                .arg(rate, 0, 'f', 1)
                .arg(counts.broken));
        last_line_ms = now;
        last_line_frames = counts.written;
    }

    void summary() {
        const CaptureCounts counts = snapshot();
        const double seconds = std::max(clock.elapsed(), qint64{1}) / 1000.0;
        // A framing with sync words says what the device's frames lost.
        const QString losses =
            counts_framing
                ? QStringLiteral("; %1 dropped, %2 resyncs").arg(counts.dropped).arg(counts.resyncs)
                : QString();
        say(QStringLiteral("received %1 bytes in %2 s; wrote %3 frames; left out %4 below "
                           "--min-size and %5 longer than 1 MiB; %6 broken (%7)%8")
                .arg(counts.bytes)
                .arg(seconds, 0, 'f', 1)
                .arg(counts.written)
                .arg(counts.too_small)
                .arg(counts.too_large)
                .arg(counts.broken)
                .arg(skip_broken ? QStringLiteral("left out") : QStringLiteral("written"), losses));
        if (video && video->failure().isEmpty()) {
            say(QStringLiteral("video %1: %2 frames; left out %3 broken, %4 of another kind")
                    .arg(video_path)
                    .arg(video->frames())
                    .arg(counts.broken)
                    .arg(video_other_kind));
        }
        if (clip && clip->failure().isEmpty()) {
            say(QStringLiteral("clip %1: %2 pictures; left out %3 broken, %4 not decoded")
                    .arg(clip_path)
                    .arg(clip->pictures())
                    .arg(counts.broken)
                    .arg(clip->undecoded()));
        }
    }

    qint64 elapsed_ms() const { return clock.elapsed(); }

private:
    // A recorded input's frames take the times of their own bytes: a read brings many frames.
    std::function<std::int64_t(std::uint64_t)> time_of_bytes() {
        if (!timeline) {
            return {};
        }
        return [this](std::uint64_t bytes) { return times_after + timeline->time_at(bytes); };
    }

    // A recorded input's console lines take the times of their own first bytes.
    const std::shared_ptr<const RecordedTime>& recorded_time() {
        if (timeline && !console_times) {
            console_times = std::make_shared<const RecordedTime>([this](std::uint64_t offset) {
                return began_us + times_after + timeline->time_at(offset + 1);
            });
        }
        return console_times;
    }

    // Hands each sound frame to the video and the clip, stamped with the arrival of its last
    // byte. The clip's frames are decoded and encoded here, on the thread that feeds.
    std::function<QString(const FoundFrame&, std::int64_t)> frame_taker(
        const CaptureOptions& options) {
        if (options.video.isEmpty() && options.clip.isEmpty()) {
            return {};
        }
        if (!options.video.isEmpty()) {
            video_path = options.video;
            video.emplace(options.video);
        }
        if (!options.clip.isEmpty()) {
            clip_path = options.clip;
            clip.emplace(options.clip,
                         ClipSettings{*clip_format_of(options.clip), options.clip_width,
                                      double(options.clip_rate), options.clip_label});
        }
        // The numbers the frames' files get.
        return [this, number = std::uint64_t(0), skip_broken = options.skip_broken](
                   const FoundFrame& frame, std::int64_t last_byte_us) mutable {
            const bool broken = frame.fault.has_value();
            if (!broken || !skip_broken) {
                ++number;
            }
            if (broken) {
                return QString();
            }
            // The times are this run's alone.
            const double seconds = double(last_byte_us - times_after) / 1e6;
            if (video) {
                if (!video->add({frame.bytes, frame.format, frame.width, frame.height, seconds})) {
                    ++video_other_kind;
                }
                if (!video->failure().isEmpty()) {
                    return video->failure();
                }
            }
            const QByteArray jpeg(reinterpret_cast<const char*>(frame.bytes.data()),
                                  qsizetype(frame.bytes.size()));
            if (clip && !clip->add([jpeg](int width) { return decode_with_qt(jpeg, width); },
                                   numbers_after + number, seconds)) {
                return clip->failure();
            }
            return QString();
        };
    }

    // Writes a PNG copy beside each raw frame's file, on the thread that feeds: small frames,
    // and a copy is not to be lost to a full queue.
    static std::function<QString(const FoundFrame&, const QString&)> png_copier(
        bool png, const QDir& folder) {
        if (!png) {
            return {};
        }
        return [folder, converter = std::make_shared<RawImageConverter>()](const FoundFrame& frame,
                                                                           const QString& file) {
            const QImage image =
                converter->convert({frame.bytes, frame.format, frame.width, frame.height});
            QSaveFile copy(folder.filePath(QFileInfo(file).completeBaseName() + ".png"));
            if (image.isNull() || !copy.open(QIODevice::WriteOnly) || !image.save(&copy, "PNG") ||
                !copy.commit()) {
                return QStringLiteral("cannot write %1: %2")
                    .arg(copy.fileName(), copy.errorString());
            }
            return QString();
        };
    }

    CaptureCounts snapshot() {
        const std::lock_guard lock(shown_mutex);
        return shown;
    }

    // One time base across the runs appended to a folder, so that its index stays in order.
    std::int64_t times_after;
    std::uint64_t numbers_after;  // the number of the last frame of an earlier run
    std::optional<PlaybackTimeline> timeline;
    std::uint64_t fed = 0;  // bytes of this run
    // Before the writer, which takes frames to it.
    std::optional<FrameVideo> video;
    QString video_path;
    std::uint64_t video_other_kind = 0;  // frames of another format or size than the first's
    std::optional<ClipMaker> clip;
    QString clip_path;
    QElapsedTimer clock;
    RecordingWriter writer;
    std::once_flag opened;
    bool skip_broken;
    bool counts_framing;  // a framing with sync words, whose losses are counted
    // When the run began, as the frames' times of day have it (UTC microseconds), for the
    // console's lines.
    std::int64_t began_us;
    std::optional<ConsoleFiles> console;
    std::shared_ptr<const RecordedTime> console_times;
    qint64 last_line_ms = 0;
    std::uint64_t last_line_frames = 0;
    // The counts as of the latest feed, for the progress line while the reader thread feeds.
    std::mutex shown_mutex;
    CaptureCounts shown;
};

// Whether `input` is read as a recording, whose times read_recording gives: a folder, or a file
// with a frames.csv beside it. Other bytes (standard input, a pipe, a bare stream) are read as
// they come.
bool recording_input(const QString& input) {
    const QFileInfo file(input);
    return input != QStringLiteral("-") &&
           (file.isDir() ||
            (file.isFile() && file.dir().exists(QLatin1String(recording_layout::index_file))));
}

// Where a recorded input's bytes come from: a recording's files, or a descriptor read as it is
// ready.
class InputBytes {
public:
    InputBytes(const CaptureOptions& options, const Recording* recording) : name(options.input) {
        if (recording != nullptr) {
            files.emplace(recording->pieces);
            failure = files->open();
        } else {
            fd = STDIN_FILENO;
            if (options.input != QStringLiteral("-")) {
                fd = ::open(QFile::encodeName(options.input).constData(), O_RDONLY | O_CLOEXEC);
                owned = fd >= 0;
            }
            if (fd < 0) {
                failure = QStringLiteral("cannot open %1: %2")
                              .arg(options.input, system_error_text(errno));
            }
        }
    }
    ~InputBytes() {
        if (owned) {
            ::close(fd);
        }
    }
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    QString open_failure() const { return failure; }

    // Up to `into`'s size of the next bytes, waiting at most `wait_ms`: how many (0 at the end,
    // -1 when none came in time or a signal came), or the failure's text.
    std::variant<ssize_t, QString> read(std::vector<std::uint8_t>& into, int wait_ms) {
        if (files) {
            const std::uint64_t to = std::min<std::uint64_t>(at + read_chunk, files->size());
            if (QString failure = files->read(at, to, into); !failure.isEmpty()) {
                return QStringLiteral("cannot read ") + failure;
            }
            const auto got = ssize_t(to - at);
            at = to;
            return got;
        }
        pollfd input{fd, POLLIN, 0};
        if (::poll(&input, 1, wait_ms) <= 0) {
            return ssize_t{-1};  // the time passed, or a signal: the loop's test decides
        }
        into.resize(read_chunk);
        const ssize_t got = ::read(fd, into.data(), into.size());
        if (got < 0 && errno == EINTR) {
            return ssize_t{-1};
        }
        if (got < 0) {
            return QStringLiteral("cannot read %1: %2").arg(name, system_error_text(errno));
        }
        return got;
    }

private:
    QString name;
    QString failure;
    std::optional<StreamFiles> files;
    std::uint64_t at = 0;  // of the files' bytes, read so far
    int fd = -1;
    bool owned = false;
};

// A recording, or the bytes of standard input or a pipe, read until the end, the frames asked
// for, the time asked for, or a stop signal. Returns the exit status.
int capture_file(const CaptureOptions& options, Capture& capture, const Recording* recording) {
    InputBytes input(options, recording);
    if (const QString failure = input.open_failure(); !failure.isEmpty()) {
        say(failure);
        return 1;
    }
    if (const QString failure = capture.open(); !failure.isEmpty()) {
        say(failure);
        return 1;
    }
    const qint64 deadline_ms = options.seconds ? *options.seconds * 1000LL : -1;
    std::vector<std::uint8_t> chunk(read_chunk);
    while (!stop_signal_seen() && !capture.done()) {
        const qint64 now = capture.elapsed_ms();
        if (deadline_ms >= 0 && now >= deadline_ms) {
            break;
        }
        const int wait_ms =
            deadline_ms >= 0 ? static_cast<int>(std::min<qint64>(1000, deadline_ms - now)) : 1000;
        const auto read = input.read(chunk, wait_ms);
        capture.progress_line();
        if (const auto* failure = std::get_if<QString>(&read)) {
            say(*failure);
            return 1;
        }
        const ssize_t got = std::get<ssize_t>(read);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            continue;
        }
        if (const QString failure = capture.feed(std::span(chunk).first(std::size_t(got)));
            !failure.isEmpty()) {
            say(failure);
            return 1;
        }
    }
    return 0;
}

// What the serial reader thread feeds. The bytes are found and written on a thread of their own,
// so that the reader goes back to the port at once: a frame's file takes longer to make than its
// bytes take to read.
class CaptureSink final : public ByteSink {
public:
    // `on_frames` hears on the main thread how many frames each read completed.
    CaptureSink(Capture& capture, std::function<void(std::uint64_t)> on_frames)
        : capture(capture), on_frames(std::move(on_frames)), feeder([this] { feed_loop(); }) {}
    ~CaptureSink() override { finish(); }
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    void begin_connection(std::shared_ptr<const RecordedArrivals>,
                          std::optional<Framing>) override {
        queue_batch({}, true);
    }

    void ingest(std::span<const std::uint8_t> bytes) override {
        if (ended.load() || bytes.empty()) {
            return;
        }
        queue_batch(bytes, false);
    }

    // Once the link has stopped: feeds what is queued, then ends the feeding thread.
    void finish() {
        {
            const std::lock_guard lock(queue_mutex);
            stopping = true;
        }
        queued.notify_one();
        if (feeder.joinable()) {
            feeder.join();
        }
    }

    // Ends the event loop once, with `status`, saying `reason` when there is one.
    void end(int status, const QString& reason) {
        if (ended.exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [status, reason] {
                if (!reason.isEmpty()) {
                    say(reason);
                }
                QCoreApplication::exit(status);
            },
            Qt::QueuedConnection);
    }

private:
    struct Batch {
        std::vector<std::uint8_t> bytes;
        std::int64_t read_us = 0;
        bool new_connection = false;  // a partial frame before it is forgotten
    };
    // At most this much waits: past it the reader waits for the feeding, as it did when it fed.
    static constexpr std::size_t most_queued = 8 * 1024 * 1024;

    void queue_batch(std::span<const std::uint8_t> bytes, bool new_connection) {
        Batch batch{{bytes.begin(), bytes.end()}, capture.now_us(), new_connection};
        std::unique_lock lock(queue_mutex);
        room.wait(lock, [&] { return queued_bytes < most_queued; });
        queued_bytes += batch.bytes.size();
        batches.push_back(std::move(batch));
        lock.unlock();
        queued.notify_one();
    }

    void feed_loop() {
        for (;;) {
            Batch batch;
            {
                std::unique_lock lock(queue_mutex);
                queued.wait(lock, [&] { return !batches.empty() || stopping; });
                if (batches.empty()) {
                    return;
                }
                batch = std::move(batches.front());
                batches.pop_front();
                queued_bytes -= batch.bytes.size();
            }
            room.notify_one();
            if (batch.new_connection) {
                capture.forget_partial_frame();
            } else if (!ended.load()) {
                const std::uint64_t found_before = capture.frames_found();
                const QString failure = capture.feed(batch.bytes, batch.read_us);
                if (const std::uint64_t found = capture.frames_found() - found_before; found > 0) {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [this, found] { on_frames(found); },
                        Qt::QueuedConnection);
                }
                if (!failure.isEmpty()) {
                    end(1, failure);
                } else if (capture.done()) {
                    end(0, {});
                }
            }
        }
    }

    Capture& capture;
    std::function<void(std::uint64_t)> on_frames;
    std::atomic<bool> ended{false};
    std::mutex queue_mutex;
    std::condition_variable queued;
    std::condition_variable room;
    std::deque<Batch> batches;
    std::size_t queued_bytes = 0;
    bool stopping = false;
    std::thread feeder;  // last, so that it starts with the rest made
};

int capture_port(const CaptureOptions& options, Capture& capture) {
    // --request keeps the device --outstanding frames ahead: sent at each connection, and again
    // for each frame that comes.
    FrameRequests requests(options.outstanding);
    LinkSupervisor* requesting = nullptr;
    const auto request_frames = [&](std::uint64_t answered) {
        if (options.request.isEmpty() || requesting == nullptr ||
            requesting->state() != LinkSupervisor::State::connected) {
            return;
        }
        for (int due = requests.due(answered); due > 0; --due) {
            if (const QString refused = requesting->send(options.request); !refused.isEmpty()) {
                say(refused);
                requests.unsent(due);
                break;
            }
        }
    };
    CaptureSink sink(capture, request_frames);
    LinkSupervisor link(sink);
    requesting = &link;
    link.set_auto_reconnect(options.reconnect);
    if (const QString failure = link.connect_to(options.port, options.baud); !failure.isEmpty()) {
        say(QStringLiteral("cannot open ") + failure);
        return 1;
    }
    // A link still connecting opens the files with its first bytes, so that a host that never
    // answers leaves no folder behind.
    if (const QString failure =
            link.state() == LinkSupervisor::State::connected ? capture.open() : QString();
        !failure.isEmpty()) {
        link.stop();
        say(failure);
        return 1;
    }
    // A TCP host answers later; failing then ends the run as failing at once does.
    QObject::connect(&link, &LinkSupervisor::connect_failed, [&](const QString& failure) {
        sink.end(1, QStringLiteral("cannot open ") + failure);
    });

    QSocketNotifier stop_notifier(stop_signal_fd(), QSocketNotifier::Read);
    QObject::connect(&stop_notifier, &QSocketNotifier::activated, [&] { sink.end(0, {}); });

    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] { capture.progress_line(); });
    progress.start(250);

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { sink.end(0, {}); });
    if (options.seconds) {
        deadline.start(*options.seconds * 1000);
    }

    // --send goes once after each connection and, with --send-every, again while connected.
    QTimer resend;
    const auto send = [&] {
        if (link.state() != LinkSupervisor::State::connected) {
            return;  // waiting for the port, which has been said
        }
        if (const QString refused = link.send(options.send); !refused.isEmpty()) {
            say(refused);
        } else if (const QString failure = capture.sent(options.send); !failure.isEmpty()) {
            sink.end(1, failure);
        }
    };
    QObject::connect(&resend, &QTimer::timeout, send);
    QObject::connect(&link, &LinkSupervisor::send_failed,
                     [](const QString& reason) { say(reason); });
    const auto begin_sending = [&] {
        if (!options.send.isEmpty()) {
            send();
        }
        requests = FrameRequests(options.outstanding);
        request_frames(0);
        if (options.send_every_ms) {
            resend.start(*options.send_every_ms);
        }
    };
    // A TCP link connects later: it begins sending then.
    if (link.state() == LinkSupervisor::State::connected) {
        begin_sending();
    }

    // A connection after a waiting is a return; the first one, from connecting, is not.
    bool waited = false;
    QObject::connect(&link, &LinkSupervisor::state_changed, [&](LinkSupervisor::State state) {
        if (state == LinkSupervisor::State::waiting) {
            waited = true;
        } else if (state == LinkSupervisor::State::connected) {
            if (waited) {
                say(link.source_name() + QStringLiteral(" is back"));
            }
            begin_sending();
        }
    });
    QObject::connect(&link, &LinkSupervisor::connection_lost, [&](const QString& reason) {
        if (link.state() == LinkSupervisor::State::waiting) {
            say(QStringLiteral("lost ") + reason + QStringLiteral("; waiting for it to come back"));
        } else {
            sink.end(1, QStringLiteral("lost ") + reason);
        }
    });

    const int status = QCoreApplication::exec();
    link.stop();
    sink.finish();
    if (!options.send.isEmpty() || !options.request.isEmpty()) {
        say(QStringLiteral("sent %1 bytes").arg(link.bytes_sent()));
    }
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CaptureParse parsed = parse_capture_options(arguments);
    if (!parsed.options) {
        std::fputs(qUtf8Printable(parsed.message), parsed.exit_status == 0 ? stdout : stderr);
        return parsed.exit_status;
    }
    CaptureOptions options = *parsed.options;
    QCoreApplication app(argc, argv);

    if (!catch_stop_signals()) {
        say(QStringLiteral("cannot make a pipe: %1").arg(system_error_text(errno)));
        return 1;
    }
    // A recording's times, checked before any folder is made; other bytes are paced at --baud.
    std::optional<Recording> recording;
    std::optional<PlaybackTimeline> timeline;
    if (options.port.isEmpty()) {
        if (recording_input(options.input)) {
            auto read = read_recording(options.input);
            if (const auto* failure = std::get_if<QString>(&read)) {
                say(*failure);
                return 1;
            }
            recording = std::move(std::get<Recording>(read));
            if (!recording->warning.isEmpty()) {
                say(recording->warning);
            }
            // A recording's frames are found by the framing it was made with.
            if (!options.framing_given && recording->framing) {
                options.framing = *recording->framing;
                if (!options.clip.isEmpty() && !jpeg_frames(options.framing)) {
                    say(QStringLiteral(
                            "--clip takes JPEG frames, and %1 holds raw ones; Export Clip "
                            "in the History window takes both")
                            .arg(options.input));
                    return 2;
                }
            }
        }
        if (const QString error = png_framing_error(options); !error.isEmpty()) {
            std::fputs(qUtf8Printable(error), stderr);
            return 2;
        }
        timeline.emplace(recording ? recording->times : std::vector<PlaybackTimeline::Point>{},
                         options.baud);
    }
    // Before the capture, so that the capture's files are gone when it goes and a folder made
    // for this run and left empty goes with it.
    const OutputFolder folder(options.out_dir, options.earlier_frames);
    if (!folder.error().isEmpty()) {
        say(folder.error());
        return folder.exit_status();
    }
    Capture capture(options, folder, std::move(timeline));
    if (const QString failure = capture.open_video(); !failure.isEmpty()) {
        say(failure);
        return 1;
    }
    int status = options.port.isEmpty()
                     ? capture_file(options, capture, recording ? &*recording : nullptr)
                     : capture_port(options, capture);
    if (const QString failure = capture.finish(); !failure.isEmpty()) {
        say(failure);
        status = 1;
    }
    capture.summary();
    return status;
}
