// The virtual camera: a pseudo-terminal that streams test-pattern JPEG frames with the text a
// camera device prints, for trying and testing Ostrell without hardware.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTime>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "camsim/camsim_options.h"
#include "camsim/device_commands.h"
#include "camsim/device_link.h"
#include "camsim/frame_stream.h"
#include "camsim/line_pacer.h"
#include "camsim/port_writer.h"
#include "camsim/stream_faults.h"
#include "camsim/tcp_line.h"
#include "camsim/virtual_port.h"
#include "capture/port_list.h"
#include "common/byte_view.h"
#include "common/option_values.h"

namespace {

// What the modes without frames, and a replay, hand the writer at a time.
constexpr qsizetype piece_bytes = 64 * 1024;

int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP make `stop_pipe` readable, which ends every wait of the stream.
void catch_stop_signals() {
    if (::pipe2(stop_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
    }
}

PaceClock::time_point after(PaceClock::time_point start, double seconds) {
    if (seconds <= 0) {
        return PaceClock::time_point::max();
    }
    return start +
           std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(seconds));
}

[[noreturn]] void cannot_write(const QFile& file) {
    throw std::runtime_error("cannot write " + file.fileName().toStdString() + ": " +
                             file.errorString().toStdString());
}

// Raw frames are kept with what their framing put before them, as sent.
void record_frame(const QString& dir, std::uint64_t number, const QByteArray& bytes,
                  const CamsimOptions& options) {
    const QString extension = options.framing.kind == FramingKind::jpeg ? "jpg" : "raw";
    QFile file(QDir(dir).filePath(
        QStringLiteral("frame_%1.%2").arg(number, 6, 10, QChar('0')).arg(extension)));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        cannot_write(file);
    }
}

QString clock_text() {
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

// Sends through `writer` and, when `record` is open, appends to it what was sent: all of
// `bytes`, or the part that went before the stream had to end.
bool send_recorded(PortWriter& writer, QFile& record, const QByteArray& bytes) {
    const std::uint64_t before = writer.bytes_sent();
    const bool going = writer.send(bytes);
    const QByteArray sent = bytes.first(static_cast<qsizetype>(writer.bytes_sent() - before));
    if (record.isOpen() && record.write(sent) != sent.size()) {
        cannot_write(record);
    }
    return going;
}

// Prints how many bytes have gone every `period` seconds (never for 0), so that a program
// driving a long run can follow the count while it lasts. Checked between sends.
class ProgressLines {
public:
    ProgressLines(double period, PaceClock::time_point start)
        : period(period), start(start), due(after(start, period)) {}

    void after_send(std::uint64_t bytes_sent) {
        const auto now = PaceClock::now();
        if (now < due) {
            return;
        }
        std::printf("Progress: %llu bytes sent in %.1f s\n",
                    static_cast<unsigned long long>(bytes_sent),
                    std::chrono::duration<double>(now - start).count());
        std::fflush(stdout);
        due = after(now, period);
    }

private:
    double period;
    PaceClock::time_point start;
    PaceClock::time_point due;
};

bool sends_frames(StreamMode mode) {
    return mode == StreamMode::normal || mode == StreamMode::bombs;
}

// The file a replay sends, open before the port is announced so that a bad one is told at once.
// The stream record must not be that file: opening the record empties it.
void open_replay(QFile& replay, const QString& stream_file) {
    if (!replay.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + replay.fileName().toStdString() + ": " +
                                 replay.errorString().toStdString());
    }
    if (QFileInfo(stream_file).canonicalFilePath() ==
        QFileInfo(replay.fileName()).canonicalFilePath()) {
        throw std::runtime_error("--record-stream would overwrite the file --replay sends");
    }
}

// Sends `replay` in pieces, so that a long recording is never held whole, until its end or
// until the stream has to end.
template <typename Send>
void send_replay(QFile& replay, Send send) {
    for (bool going = true; going && !replay.atEnd();) {
        const QByteArray piece = replay.read(piece_bytes);
        if (piece.isEmpty()) {
            throw std::runtime_error("cannot read " + replay.fileName().toStdString() + ": " +
                                     replay.errorString().toStdString());
        }
        going = send(piece);
    }
}

void make_folder(const QString& dir) {
    if (!QDir().mkpath(dir)) {
        throw std::runtime_error("cannot make the folder " + dir.toStdString());
    }
}

int run(const CamsimOptions& options) {
    if (!options.record_dir.isEmpty()) {
        make_folder(options.record_dir);
    }
    QFile replay(options.replay_file);
    if (!options.replay_file.isEmpty()) {
        open_replay(replay, options.stream_file);
    }
    QFile stream_record(options.stream_file);
    if (!options.stream_file.isEmpty() && !stream_record.open(QIODevice::WriteOnly)) {
        cannot_write(stream_record);
    }
    QFile received_log(options.received_file);
    if (!options.received_file.isEmpty() && !received_log.open(QIODevice::WriteOnly)) {
        cannot_write(received_log);
    }
    FrameMaker maker(options);
    std::optional<FramePool> pool;
    if (options.frame_pool > 0) {
        pool.emplace(maker, options.frame_pool, clock_text());
    }
    if (!options.pool_record_dir.isEmpty()) {
        make_folder(options.pool_record_dir);
        for (int number = 1; number <= options.frame_pool; ++number) {
            record_frame(options.pool_record_dir, number, pool->frame(number).bytes, options);
        }
    }
    catch_stop_signals();
    const QString link_path =
        options.link_path.isEmpty() ? virtual_camera_link() : options.link_path;
    std::unique_ptr<DeviceLine> port;
    std::unique_ptr<DeviceLink> link;
    // A new line: a pseudo-terminal with the link pointing at it, or a socket listening on the
    // address (after an unplug, on the same port as before). Says where.
    std::optional<TcpAddress> listen_at = options.listen;
    const auto plug_in = [&](const char* what) {
        if (listen_at) {
            auto line = std::make_unique<TcpLine>(*listen_at);
            listen_at = line->address();
            port = std::move(line);
            std::printf("%s %s (one client at a time)", what,
                        qPrintable(tcp_address_text(*listen_at)));
        } else {
            auto terminal = std::make_unique<VirtualPort>();
            link = std::make_unique<DeviceLink>(link_path, terminal->device());
            std::printf("%s %s (also %s)", what, qPrintable(terminal->device()),
                        qPrintable(link->path()));
            port = std::move(terminal);
        }
    };
    plug_in("Virtual camera on");
    std::printf(": type this into Ostrell's Port field and press Connect\n");
    std::fflush(stdout);

    const auto start = PaceClock::now();
    const auto seconds_since_start = [&] {
        return std::chrono::duration<double>(PaceClock::now() - start).count();
    };
    PortWriter writer(*port, LinePacer(line_bytes_per_second(options.baud)), stop_pipe[0],
                      after(start, options.seconds), after(start, options.unplug_after));
    ProgressLines progress(options.progress_every, start);
    const auto send = [&](const QByteArray& bytes) {
        const bool going = send_recorded(writer, stream_record, bytes);
        progress.after_send(writer.bytes_sent());
        return going;
    };
    FrameClock frame_clock(options.fps);
    DeviceCommands commands;
    std::deque<DeviceCommand> asked;
    const bool header_framing = options.framing.kind == FramingKind::header;
    HeaderRequests requests(!options.on_demand);
    writer.on_received([&](const QByteArray& bytes) {
        // Flushed as it comes, so that the file holds everything received while the run lasts.
        if (received_log.isOpen() &&
            (received_log.write(bytes) != bytes.size() || !received_log.flush())) {
            cannot_write(received_log);
        }
        if (header_framing) {
            requests.feed(bytes);
        } else if (options.on_demand) {
            for (DeviceCommand& command : commands.feed(bytes)) {
                asked.push_back(std::move(command));
            }
        }
    });
    // On demand, the next frame is due when a snap is asked for, and answers go out in between.
    const auto next_frame_due = [&] {
        // A header camera sends a frame per R, and streams between S and X.
        while (header_framing) {
            if (requests.take_frame()) {
                return true;
            }
            const bool waited = requests.streaming()
                                    ? writer.wait_until(frame_clock.next_due(PaceClock::now()))
                                    : writer.wait_for_input();
            if (!waited) {
                return false;
            }
            if (requests.streaming()) {
                return true;
            }
        }
        if (!options.on_demand) {
            return writer.wait_until(frame_clock.next_due(PaceClock::now()));
        }
        while (true) {
            while (asked.empty()) {
                if (!writer.wait_for_input()) {
                    return false;
                }
            }
            DeviceCommand command = std::move(asked.front());
            asked.pop_front();
            if (command.kind == DeviceCommand::Kind::snap) {
                return true;
            }
            if (command.kind == DeviceCommand::Kind::quality) {
                maker.set_quality(command.quality);
            } else if (command.kind == DeviceCommand::Kind::size) {
                maker.set_size(command.size);
            }
            if (!send(command.answer)) {
                return false;
            }
        }
    };

    std::uint64_t frames_begun = 0;
    std::uint64_t frames_sent = 0;
    BrokenImageCount broken(options.framing);
    std::optional<FaultStream> faults;
    if (!sends_frames(options.mode)) {
        faults.emplace(options);
    }
    bool reconnect = options.reconnect_after > 0;
    bool going = true;
    if (replay.isOpen()) {
        send_replay(replay, send);
        going = false;
        reconnect = false;
    } else {
        going = send(boot_text(options));
    }
    while (going || reconnect) {
        while (faults && going) {
            going = send(faults->next(piece_bytes));
        }
        while (!faults && going &&
               (options.frames == 0 || frames_begun < std::uint64_t(options.frames)) &&
               next_frame_due()) {
            const std::uint64_t number = sent_frame_number(++frames_begun, options.drop_every);
            const Frame frame = pool ? pool->frame(number) : maker.make(number, clock_text());
            if (!options.record_dir.isEmpty()) {
                record_frame(options.record_dir, number, frame.bytes, options);
            }
            const QByteArray out = frame_line(number, frame.bytes.size()) + frame.bytes;
            const std::uint64_t before = writer.bytes_sent();
            going = send(out);
            broken.after_sent(byte_span(out.first(qsizetype(writer.bytes_sent() - before))));
            frames_sent += going ? 1 : 0;
        }
        if (!reconnect || writer.end() != StreamEnd::unplug_time) {
            break;
        }
        // A board on USB comes back as a new device; the link is gone meanwhile, as its node is.
        reconnect = false;
        link.reset();
        port->unplug();
        std::printf("Unplugged after %.1f s\n", seconds_since_start());
        std::fflush(stdout);
        if (!writer.wait_unplugged(after(PaceClock::now(), options.reconnect_after))) {
            break;
        }
        port.reset();
        plug_in("Plugged in again on");
        writer.plug_in(*port);
        std::printf(" after %.1f s\n", seconds_since_start());
        std::fflush(stdout);
        going = true;
    }
    const double seconds = seconds_since_start();
    if (stream_record.isOpen() && !stream_record.flush()) {
        cannot_write(stream_record);
    }

    if (writer.end() == StreamEnd::unplug_time) {
        port->unplug();
        std::printf("Unplugged after %.1f s\n", seconds);
    } else if (writer.end() != StreamEnd::stopped) {
        writer.drain();
    }
    std::printf("Sent %llu frames, %llu bytes in %.2f s: %.1f frames/s, %.2f MB/s\n",
                static_cast<unsigned long long>(frames_sent),
                static_cast<unsigned long long>(writer.bytes_sent()), seconds,
                static_cast<double>(frames_sent) / seconds,
                static_cast<double>(writer.bytes_sent()) / seconds / 1e6);
    if (!faults && !replay.isOpen()) {
        std::printf("Frames sent: %llu, broken: %llu\n",
                    static_cast<unsigned long long>(frames_sent),
                    static_cast<unsigned long long>(broken.count()));
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const ParsedOptions parsed = parse_camsim_options(arguments);
    if (!parsed.error.isEmpty()) {
        std::fputs(qUtf8Printable(usage_error_text(QStringLiteral("ostrell-camsim"), parsed.error,
                                                   HelpHint::next_line)),
                   stderr);
        return 2;
    }
    if (parsed.help) {
        std::printf("%s", qUtf8Printable(camsim_help_text()));
        return 0;
    }

    // Text on the frames needs a QGuiApplication; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    try {
        return run(parsed.options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrell-camsim: %s\n", error.what());
        return 1;
    }
}
