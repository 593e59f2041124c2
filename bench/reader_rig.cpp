#include "reader_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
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
constexpr auto reader_poll_interval = std::chrono::milliseconds(1);
// Long enough for the reader to be in the thick of a full-speed stream when it is stopped.
constexpr auto stop_after_streaming = std::chrono::milliseconds(300);

// Writes `total` bytes of the repeated pattern as fast as the terminal takes them; returns the
// count written, which falls short when the write fails or `give_up` is set.
std::uint64_t write_stream(int fd, const Bytes& pattern, std::uint64_t total,
                           const std::atomic<bool>& give_up) {
    std::uint64_t done = 0;
    std::size_t at = 0;
    while (done < total && !give_up) {
        const std::size_t chunk = std::min<std::uint64_t>(
            {pattern.size() - at, total - done, static_cast<std::uint64_t>(write_chunk)});
        const ssize_t n = ::write(fd, pattern.data() + at, chunk);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            at = (at + static_cast<std::size_t>(n)) % pattern.size();
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, 100);
        } else {
            std::perror("ostrell_bench: write to the pseudo-terminal");
            break;
        }
    }
    return done;
}

struct ReaderRound {
    double mb_per_s;
    std::uint64_t written;
    std::uint64_t counted;
    bool stalled;  // the count stopped moving before it reached what was asked for
};

// The reader on a fresh pseudo-terminal, connected as the window's Connect does it.
struct ReaderRig {
    ReaderRig(const Clock& clock, const Framing& framing) : capture(clock), link(capture) {
        capture.set_framing(framing);
    }

    // False, with the reason on standard error, when the reader could not start.
    bool connect() {
        const QString failure = link.connect_to(pty.device(), reader_baud_rate);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "ostrell_bench: cannot open %s\n", qUtf8Printable(failure));
            return false;
        }
        return true;
    }
    // Where the device's bytes are written.
    int device_descriptor() const { return pty.master_descriptor(); }
    std::uint64_t counted() const { return capture.stats().total_bytes; }
    void stop() { link.stop(); }

    PtyPair pty{PtyPair::Writes::non_blocking};
    CaptureState capture;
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
        if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~LoopbackHost() {
        for (const int fd : {peer, listener}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    LoopbackHost(const LoopbackHost&) = delete;
    LoopbackHost& operator=(const LoopbackHost&) = delete;

    QString name() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port); }
    // Takes the link's connection; non-blocking, as write_stream wants it.
    bool accept() {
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
        QString failure = link.connect_to(host.name(), 0);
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
    std::uint64_t counted() const { return capture.stats().total_bytes; }
    void stop() { link.stop(); }

    LoopbackHost host;
    CaptureState capture;
    LinkSupervisor link;
};

// `cat` reading a fresh pseudo-terminal, set raw as the link sets a port, in the reader's place;
// what it passes on is counted from a pipe.
class CatRig {
public:
    CatRig(const Clock&, const Framing&) {}
    ~CatRig() { stop(); }
    CatRig(const CatRig&) = delete;
    CatRig& operator=(const CatRig&) = delete;

    bool connect() {
        terminal = ::open(pty.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        int output[2] = {-1, -1};
        if (terminal < 0 || ::tcgetattr(terminal, &raw) != 0 ||
            (::cfmakeraw(&raw), ::tcsetattr(terminal, TCSANOW, &raw)) != 0 ||
            ::pipe2(output, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "ostrell_bench: cannot set up cat on %s: %s\n",
                         qUtf8Printable(pty.device()), qUtf8Printable(system_error_text(errno)));
            return false;
        }
        from_cat = output[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, terminal, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        char program[] = "cat";
        char* arguments[] = {program, nullptr};
        const int failed = ::posix_spawnp(&cat, program, &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (failed != 0) {
            cat = -1;
            std::fprintf(stderr, "ostrell_bench: cannot start cat: %s\n",
                         qUtf8Printable(system_error_text(failed)));
            return false;
        }
        counter = std::thread([this] {
            char piece[1 << 16];
            for (;;) {
                const ssize_t n = ::read(from_cat, piece, sizeof piece);
                if (n > 0) {
                    count += std::uint64_t(n);
                } else if (n == 0 || errno != EINTR) {
                    break;
                }
            }
        });
        return true;
    }
    int device_descriptor() const { return pty.master_descriptor(); }
    std::uint64_t counted() const { return count; }
    // Ends cat, then the count once the pipe has been read to its end.
    void stop() {
        if (cat > 0) {
            ::kill(cat, SIGTERM);
            ::waitpid(cat, nullptr, 0);
            cat = -1;
        }
        if (counter.joinable()) {
            counter.join();
        }
        for (int* fd : {&from_cat, &terminal}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

private:
    PtyPair pty{PtyPair::Writes::non_blocking};
    int terminal = -1;
    int from_cat = -1;
    pid_t cat = -1;
    std::thread counter;
    std::atomic<std::uint64_t> count{0};
};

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
        writer_done = true;
    });

    std::uint64_t counted = 0;
    auto last_progress = start;
    bool stalled = false;
    while (!(writer_done && counted == written)) {
        std::this_thread::sleep_for(reader_poll_interval);
        const std::uint64_t now_counted = rig.counted();
        if (now_counted != counted) {
            counted = now_counted;
            last_progress = SteadyClock::now();
        } else if (SteadyClock::now() - last_progress > reader_stall_timeout) {
            stalled = true;
            give_up = true;
            break;
        }
    }
    // A stalled round is rated up to its last progress, not over the time spent waiting.
    const double seconds = std::chrono::duration<double>(last_progress - start).count();
    writer.join();
    rig.stop();
    const double rate = seconds > 0 ? static_cast<double>(counted) / seconds / 1e6 : 0.0;
    return ReaderRound{rate, written, counted, stalled || written < total};
}

// Milliseconds that stopping the reader takes (what Disconnect waits for) while bytes pour in.
}  // namespace

std::optional<double> time_stop_while_streaming(const Bytes& pattern, const Clock& clock) {
    ReaderRig rig(clock, Framing::jpeg);
    if (!rig.connect()) {
        return std::nullopt;
    }
    std::atomic<bool> give_up{false};
    std::thread writer(
        [&] { write_stream(rig.pty.master_descriptor(), pattern, std::uint64_t(-1), give_up); });
    std::this_thread::sleep_for(stop_after_streaming);
    const auto start = SteadyClock::now();
    rig.link.stop();
    const double stop_ms = milliseconds_since(start);
    give_up = true;
    writer.join();
    return stop_ms;
}

std::optional<std::pair<double, std::uint64_t>> reader_rounds_through(
    ReaderLink link, const char* label, const Bytes& pattern, std::uint64_t total,
    const Clock& clock, const Framing& framing) {
    std::vector<double> rates;
    std::uint64_t most_lost = 0;
    for (int round = 1; round <= reader_rounds; ++round) {
        std::optional<ReaderRound> result;
        switch (link) {
            case ReaderLink::pseudo_terminal:
                result = run_reader_round<ReaderRig>(pattern, total, clock, framing);
                break;
            case ReaderLink::loopback_tcp:
                result = run_reader_round<TcpReaderRig>(pattern, total, clock, framing);
                break;
            case ReaderLink::cat_on_pseudo_terminal:
                result = run_reader_round<CatRig>(pattern, total, clock, framing);
                break;
        }
        if (!result) {
            return std::nullopt;
        }
        const std::uint64_t lost = result->written - result->counted;
        most_lost = std::max(most_lost, lost);
        rates.push_back(result->mb_per_s);
        if (label != nullptr) {
            std::printf("  %-18s %-6d", label, round);
        } else {
            std::printf("  %-8d", round);
        }
        std::printf(" %10.1f %16s %16s %12s%s\n", result->mb_per_s,
                    grouped(result->written).c_str(), grouped(result->counted).c_str(),
                    grouped(lost).c_str(), result->stalled ? "  (round cut short)" : "");
    }
    return std::pair{median(rates), most_lost};
}

bool wait_while(LinkSupervisor& link, LinkSupervisor::State state, std::chrono::seconds patience) {
    const auto give_up = SteadyClock::now() + patience;
    while (link.state() == state && SteadyClock::now() < give_up) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return link.state() != state;
}
