/*
 * Provides the machinery for timing readers: it writes a repeated pattern into a pseudo-terminal
 * or loopback TCP connection on one thread while the calling thread polls how much the reader has
 * taken. The window's reader runs in this process and is counted through its capture state; cat
 * and ostrell-capture run as child processes and are counted through /proc. A round ends when the
 * count reaches its goal or stops moving. In both cases the writer must be told to give up, if
 * needed, and joined before its descriptor goes away. The functions at the end repeat rounds,
 * print them and return medians, or time a stop mid-stream.
 */
#include "reader_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_report.h"
#include "capture/capture_state.h"
#include "capture/clock.h"
#include "common/system_error_text.h"
#include "support/pty_pair.h"

namespace {

constexpr std::size_t write_chunk = 65536;
// The reader is given up on when its count has not moved for this long.
constexpr auto reader_stall_timeout = std::chrono::seconds(120);
// Also the resolution of the timing, since progress is noticed at a poll and not at the moment it
// happens.
constexpr auto reader_poll_interval = std::chrono::milliseconds(1);
// Long enough for the reader to be in the thick of a full-speed stream when it is stopped.
constexpr auto stop_after_streaming = std::chrono::milliseconds(300);

// Writes `total` bytes of the repeated pattern as fast as the terminal takes them; returns the
// count written, which falls short when the write fails or `give_up` is set.
std::uint64_t write_stream(int fd, const Bytes& pattern, std::uint64_t total,
                           const std::atomic<bool>& give_up) {
    std::uint64_t done = 0;
    // Offset in the pattern of the next byte to send. It follows the bytes really written, so a
    // partial write resumes where it stopped.
    std::size_t at = 0;
    while (done < total && !give_up) {
        // The chunk ends at the pattern's end, the total or the chunk limit, whichever comes
        // first. A pattern of 100,000 bytes and a total of 250,000, with full writes, go out as
        // 65,536, 34,464, 65,536, 34,464 and 50,000.
        const std::size_t chunk = std::min<std::uint64_t>(
            {pattern.size() - at, total - done, static_cast<std::uint64_t>(write_chunk)});
        const ssize_t n = ::write(fd, pattern.data() + at, chunk);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            // Returns to 0 when the pattern is used up; a chunk never crosses its end, so the
            // modulo skips nothing. The pattern must not be empty, or this would divide by zero.
            at = (at + static_cast<std::size_t>(n)) % pattern.size();
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The descriptor is full or the call was interrupted. Waiting at most 100 ms brings
            // the loop back to its `give_up` test even when no reader makes room, which is why the
            // descriptor has to be non-blocking.
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, 100);
        } else {
            std::perror("ostrell_bench: write to the pseudo-terminal");
            break;
        }
    }
    return done;
}

// Result of one round. `counted` must not exceed `written`, because the loss is their unsigned
// difference.
struct ReaderRound {
    double mb_per_s;
    std::uint64_t written;
    std::uint64_t counted;
    bool stalled;  // the count stopped moving before it reached what was asked for
};

// The reader on a fresh pseudo-terminal, connected as the window's Connect does it.
struct ReaderRig {
    ReaderRig(const Clock& clock, const Framing& framing) : capture(clock), link(capture) {
        // Set before connect(), so the first bytes to arrive already meet the right framing.
        capture.set_framing(framing);
    }

    // False, with the reason on standard error, when the reader could not start.
    bool connect() {
        // The link reports failure as a text; an empty one means success.
        const QString failure = link.connect_to(pty.device(), reader_baud_rate);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "ostrell_bench: cannot open %s\n", qUtf8Printable(failure));
            return false;
        }
        return true;
    }
    // Where the device's bytes are written.
    int device_descriptor() const { return pty.master_descriptor(); }

    PtyPair pty{PtyPair::Writes::non_blocking};
    CaptureState capture;
    // Declared after `capture`, which it is built on, so it is also destroyed first.
    LinkSupervisor link;
};

// A host on 127.0.0.1 that the link reaches as Connect does with tcp://127.0.0.1:PORT: the
// bench writes to its end of the connection what a device would send.
class LoopbackHost {
public:
    LoopbackHost() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in `address` is still 0, which lets the system pick a free one; getsockname
        // then reads back which it was. If a step fails, `port` stays 0 and the destructor still
        // closes whatever was opened.
        if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~LoopbackHost() {
        // A descriptor of -1 was never opened and is skipped.
        for (const int fd : {peer, listener}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // A copy would close the same descriptors a second time.
    LoopbackHost(const LoopbackHost&) = delete;
    LoopbackHost& operator=(const LoopbackHost&) = delete;

    QString name() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port); }
    // Takes the link's connection; non-blocking, as write_stream wants it.
    bool accept() {
        // The listener itself is blocking, so this waits for a connection if none is queued. The
        // non-blocking flag applies to the accepted end.
        peer = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return peer >= 0;
    }
    int descriptor() const { return peer; }

private:
    int listener = -1;
    int peer = -1;
    std::uint16_t port = 0;
};

// The reader on a loopback TCP connection, opened as the window's Connect opens tcp://.
struct TcpReaderRig {
    TcpReaderRig(const Clock& clock, const Framing& framing) : capture(clock), link(capture) {
        capture.set_framing(framing);
    }

    bool connect() {
        // TCP has no baud rate, so 0 is passed. An empty result does not yet mean connected: the
        // link may still be in its connecting state.
        QString failure = link.connect_to(host.name(), 0);
        // Fails if the link is still connecting when the patience runs out, or if it left that
        // state for anything but connected. The host need not accept first, since the system
        // completes the connection in the listen queue.
        if (failure.isEmpty() && (!wait_while(link, LinkSupervisor::State::connecting) ||
                                  link.state() != LinkSupervisor::State::connected)) {
            failure = host.name() + QStringLiteral(": the connection was not made");
        }
        if (failure.isEmpty() && !host.accept()) {
            failure = host.name() + QStringLiteral(": ") + system_error_text(errno);
        }
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "ostrell_bench: cannot open %s\n", qUtf8Printable(failure));
            return false;
        }
        return true;
    }
    int device_descriptor() const { return host.descriptor(); }

    LoopbackHost host;
    CaptureState capture;
    LinkSupervisor link;
};

// Runs one timed round on a new rig. Rig needs a constructor from clock and framing, connect(),
// device_descriptor(), and the members `capture` and `link`. Nothing is returned if connecting
// fails; a round that breaks off later still gives a result, marked as stalled.
template <typename Rig>
std::optional<ReaderRound> run_reader_round(const Bytes& pattern, std::uint64_t total,
                                            const Clock& clock, const Framing& framing) {
    Rig rig(clock, framing);
    if (!rig.connect()) {
        return std::nullopt;
    }

    std::atomic<bool> give_up{false};
    std::atomic<bool> writer_done{false};
    std::atomic<std::uint64_t> written{0};
    const auto start = SteadyClock::now();
    std::thread writer([&] {
        written = write_stream(rig.device_descriptor(), pattern, total, give_up);
        // Set after `written`, so whoever sees this flag also sees the final count.
        writer_done = true;
    });

    std::uint64_t counted = 0;
    auto last_progress = start;
    bool stalled = false;
    // Both conditions are needed: `counted` and `written` start at 0, and without `writer_done`
    // the loop would end before a byte was sent. Comparing with `written` and not `total` lets a
    // round end normally after a failed write.
    while (!(writer_done && counted == written)) {
        std::this_thread::sleep_for(reader_poll_interval);
        const std::uint64_t now_counted = rig.capture.stats().total_bytes;
        if (now_counted != counted) {
            counted = now_counted;
            last_progress = SteadyClock::now();
        } else if (SteadyClock::now() - last_progress > reader_stall_timeout) {
            // Lost bytes lead here too, since `counted` then never reaches `written`. Setting
            // `give_up` releases a writer facing a full terminal; otherwise the join below could
            // wait forever.
            stalled = true;
            give_up = true;
            break;
        }
    }
    // A stalled round is rated up to its last progress, not over the time spent waiting.
    const double seconds = std::chrono::duration<double>(last_progress - start).count();
    // The writer uses the rig's descriptor, so it has to end before the rig is destroyed. The join
    // also makes `written` final.
    writer.join();
    rig.link.stop();
    // Megabytes are decimal: 100,000,000 bytes in 2 s give 50.0. Without progress `seconds` is 0
    // and so is the rate.
    const double rate = seconds > 0 ? static_cast<double>(counted) / seconds / 1e6 : 0.0;
    // A write that failed early ends the loop with matching counts, so the comparison with `total`
    // is what marks that round as cut short.
    return ReaderRound{rate, written, counted, stalled || written < total};
}

// Bytes `pid` has read so far, its reads of libraries at start included; nothing once it is gone.
std::optional<std::uint64_t> bytes_read_by(qint64 pid) {
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) {
            // Skips the six characters of the label: "rchar: 4096" gives 4096.
            return line.mid(6).trimmed().toULongLong();
        }
    }
    return std::nullopt;
}

// Whether `pid` holds `device` open.
bool holds_open(qint64 pid, const QString& device) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // The entries are links named after descriptor numbers. QDir::System is included because a
    // terminal is a device, which QDir::Files alone would leave out.
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == device) {
            return true;
        }
    }
    return false;
}

// One timed round for an external program. Its progress can't be asked for directly, so it is
// taken from the growth of the process's read counter since just before the writing began.
std::optional<ReaderRound> run_program_round(ReaderProgram program, const Bytes& pattern,
                                             std::uint64_t total) {
    PtyPair pty(PtyPair::Writes::non_blocking);
    // Receives ostrell-capture's output. Declared before `reader`, so the folder is removed after
    // the process object is gone.
    QTemporaryDir out;
    QProcess reader;
    // Held open raw while cat reads, as a serial port would be set; ostrell-capture sets its own.
    const int slave = ::open(pty.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
        std::perror("ostrell_bench: the pseudo-terminal");
        return std::nullopt;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    // cat is given the terminal as its standard input, while ostrell-capture opens it by name.
    // Both discard standard output, so a display does not slow them.
    if (program == ReaderProgram::cat) {
        reader.setStandardInputFile(pty.device());
        reader.setStandardOutputFile(QProcess::nullDevice());
        reader.start(QStringLiteral("cat"), {});
    } else {
        reader.setStandardOutputFile(QProcess::nullDevice());
        reader.start(QStringLiteral(OSTRELL_CAPTURE),
                     {"--port", pty.device(), "--baud", QString::number(reader_baud_rate), "--out",
                      out.path()});
    }
    const auto ready_by = SteadyClock::now() + std::chrono::seconds(10);
    // A started process may still be loading. Writing begins once it holds the terminal open, so
    // its start-up time is not part of the rate.
    while (reader.waitForStarted() && !holds_open(reader.processId(), pty.device()) &&
           SteadyClock::now() < ready_by) {
        std::this_thread::sleep_for(reader_poll_interval);
    }
    // Baseline for the count: reads made while loading are subtracted later. With 5,000 here and
    // 1,005,000 later, 1,000,000 bytes count as read.
    const std::optional<std::uint64_t> before = bytes_read_by(reader.processId());
    // Also covers a program that could not start or has already exited, as its /proc entries are
    // then gone.
    if (!before || !holds_open(reader.processId(), pty.device())) {
        std::fprintf(stderr, "ostrell_bench: %s did not open %s: %s\n",
                     qUtf8Printable(reader.program()), qUtf8Printable(pty.device()),
                     reader.readAllStandardError().constData());
        ::close(slave);
        return std::nullopt;
    }

    std::atomic<bool> give_up{false};
    std::atomic<std::uint64_t> written{0};
    const auto start = SteadyClock::now();
    std::thread writer(
        [&] { written = write_stream(pty.master_descriptor(), pattern, total, give_up); });
    std::uint64_t counted = 0;
    auto last_progress = start;
    bool stalled = false;
    while (counted < total) {
        std::this_thread::sleep_for(reader_poll_interval);
        const std::optional<std::uint64_t> now_read = bytes_read_by(reader.processId());
        // When the process has gone, the old count is kept, so the branch for no progress is taken
        // and ends the round at once instead of after the stall timeout.
        const std::uint64_t now_counted = now_read ? *now_read - *before : counted;
        if (now_counted != counted) {
            counted = now_counted;
            last_progress = SteadyClock::now();
        } else if (!now_read || SteadyClock::now() - last_progress > reader_stall_timeout) {
            stalled = true;
            give_up = true;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(last_progress - start).count();
    // Joined while the reader is still running, so a writer with bytes left can go on being
    // drained.
    writer.join();
    // cat would not end by itself, because the terminal is still open and gives no end of file.
    reader.terminate();
    reader.waitForFinished();
    ::close(slave);
    // The read counter includes reads of other files, so it can pass what was written. Capping
    // 1,000,120 at a written 1,000,000 gives a loss of 0 instead of a wrapped, huge number.
    counted = std::min<std::uint64_t>(counted, written);
    const double rate = seconds > 0 ? static_cast<double>(counted) / seconds / 1e6 : 0.0;
    return ReaderRound{rate, written, counted, stalled || written < total};
}

void print_round(const char* label, int round, const ReaderRound& result) {
    const std::uint64_t lost = result.written - result.counted;
    // Without a label the row begins with the round number alone, in a wider column.
    if (label != nullptr) {
        std::printf("  %-18s %-6d", label, round);
    } else {
        std::printf("  %-8d", round);
    }
    std::printf(" %10.1f %16s %16s %12s%s\n", result.mb_per_s, grouped(result.written).c_str(),
                grouped(result.counted).c_str(), grouped(lost).c_str(),
                result.stalled ? "  (round cut short)" : "");
}

}  // namespace

std::optional<double> program_rounds_through(ReaderProgram program, const char* label,
                                             const Bytes& pattern, std::uint64_t total, int rounds,
                                             int first_round) {
    std::vector<double> rates;
    for (int round = 1; round <= rounds; ++round) {
        const std::optional<ReaderRound> result = run_program_round(program, pattern, total);
        // One failed set-up discards the rates gathered so far, though rows already printed
        // remain.
        if (!result) {
            return std::nullopt;
        }
        rates.push_back(result->mb_per_s);
        // `first_round` shifts the printed number and nothing else: a caller that runs one round
        // at a time passes 3 to have its third call shown as round 3.
        print_round(label, first_round + round - 1, *result);
    }
    return median(rates);
}

std::optional<double> time_stop_while_streaming(const Bytes& pattern, const Clock& clock) {
    ReaderRig rig(clock, Framing::jpeg);
    if (!rig.connect()) {
        return std::nullopt;
    }
    std::atomic<bool> give_up{false};
    // The largest 64-bit value serves as an endless total, so the stream lasts until `give_up` is
    // set.
    std::thread writer(
        [&] { write_stream(rig.pty.master_descriptor(), pattern, std::uint64_t(-1), give_up); });
    std::this_thread::sleep_for(stop_after_streaming);
    const auto start = SteadyClock::now();
    // The writer is still sending while the stop is timed; `give_up` is set after the time is
    // taken, so that the stop meets a live stream.
    rig.link.stop();
    const double stop_ms = milliseconds_since(start);
    give_up = true;
    // The thread writes to the rig's terminal and refers to locals of this function, so it must
    // end before they are destroyed.
    writer.join();
    return stop_ms;
}

std::optional<std::pair<double, std::uint64_t>> reader_rounds_through(
    ReaderLink link, const char* label, const Bytes& pattern, std::uint64_t total,
    const Clock& clock, int rounds, int first_round, const Framing& framing) {
    std::vector<double> rates;
    std::uint64_t most_lost = 0;
    for (int round = 1; round <= rounds; ++round) {
        // The two links differ in the rig alone; timing, counting and stall handling are the same
        // code.
        const std::optional<ReaderRound> result =
            link == ReaderLink::pseudo_terminal
                ? run_reader_round<ReaderRig>(pattern, total, clock, framing)
                : run_reader_round<TcpReaderRig>(pattern, total, clock, framing);
        if (!result) {
            return std::nullopt;
        }
        // The largest loss of a single round, which an average over the rounds would hide.
        most_lost = std::max(most_lost, result->written - result->counted);
        rates.push_back(result->mb_per_s);
        print_round(label, first_round + round - 1, *result);
    }
    return std::pair{median(rates), most_lost};
}

// Returns true as soon as the link is in another state, at once if it already is, and false if it
// is still in `state` when `patience` has passed. The new state may be a failure, so callers have
// to check it.
bool wait_while(LinkSupervisor& link, LinkSupervisor::State state, std::chrono::seconds patience) {
    const auto give_up = SteadyClock::now() + patience;
    while (link.state() == state && SteadyClock::now() < give_up) {
        // Sleeping here would hold up events queued for this thread; handling them lets the link's
        // work go on during the wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return link.state() != state;
}
