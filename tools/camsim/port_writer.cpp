/*
 * Writes a byte stream through a DeviceLine piece by piece, and makes every wait along the way
 * also serve the line. The waits go through poll_until, which watches the stop descriptor, the
 * port and the line's watch descriptor, so new clients and incoming bytes are handled while the
 * stream is only pausing. The result is kept in stream_end: send and the waits set it when they
 * return false, and plug_in puts it back to running. After an unplug the order is wait_unplugged,
 * then plug_in, then sending again.
 */
#include "camsim/port_writer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "camsim/device_line.h"

namespace {

using namespace std::chrono_literals;

constexpr auto drain_check = 10ms;
// A reader that takes nothing for this long has gone.
constexpr auto drain_patience = 2s;

// Splits the duration into whole seconds and the rest in nanoseconds: 2.5 s becomes {2,
// 500000000}. The duration must not be negative, which poll_until ensures by returning first once
// the time has come.
timespec to_timespec(PaceClock::duration duration) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return timespec{static_cast<time_t>(whole.count()),
                    static_cast<long>((duration - whole) / 1ns)};
}

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change it.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PortWriter::PortWriter(DeviceLine& port, LinePacer pacer, int stop_fd,
                       PaceClock::time_point time_up, PaceClock::time_point unplug_time)
    : port(&port), pacer(pacer), stop_fd(stop_fd), time_up(time_up), unplug_time(unplug_time) {}

bool PortWriter::send(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (past_stop_time(PaceClock::now())) {
            return false;
        }
        const int events = poll_until(std::min(time_up, unplug_time), POLLOUT);
        if (events < 0) {
            stream_end = StreamEnd::stopped;
            return false;
        }
        if ((events & POLLOUT) == 0) {
            // Nothing can be written when the time ran out, so going round lets past_stop_time
            // record which limit it was.
            continue;
        }
        // The last chunk of a message is cut to what is left: with chunks of 64 and 100 bytes to
        // send, the writes ask for 64 and then 36.
        const auto chunk =
            std::min<qsizetype>(static_cast<qsizetype>(pacer.chunk_size()), bytes.size() - at);
        const ssize_t written =
            ::write(port->device_fd(), bytes.constData() + at, static_cast<size_t>(chunk));
        if (written < 0) {
            // A full terminal or an interrupted call is simply tried again. For other errors the
            // line decides: a VirtualPort throws, while a TcpLine drops its client and returns,
            // and the loop then waits for the next client and goes on from `at`.
            if (errno != EAGAIN && errno != EINTR) {
                port->on_device_failure(errno);
            }
            continue;
        }
        // A write may take less than the chunk, so position, total and pace all follow the count
        // really written.
        at += written;
        sent += static_cast<std::uint64_t>(written);
        if (!wait_until(pacer.send(PaceClock::now(), static_cast<std::size_t>(written)))) {
            return false;
        }
    }
    return true;
}

bool PortWriter::wait_until(PaceClock::time_point when) {
    // The stop time is checked before `when`, so if both have passed the result is false.
    while (!past_stop_time(PaceClock::now())) {
        if (PaceClock::now() >= when) {
            return true;
        }
        if (poll_until(std::min({when, time_up, unplug_time}), 0) < 0) {
            stream_end = StreamEnd::stopped;
            return false;
        }
    }
    return false;
}

bool PortWriter::wait_for_input() {
    while (!past_stop_time(PaceClock::now())) {
        const int events = poll_until(std::min(time_up, unplug_time), POLLIN);
        if (events < 0) {
            stream_end = StreamEnd::stopped;
            return false;
        }
        // The bytes have already been read and given to the receiver by now, since poll_until
        // takes input before it returns.
        if (events != 0) {
            return true;
        }
    }
    return false;
}

// Polls directly instead of using wait_until, because unplug_time has passed by now and
// past_stop_time would end the wait at once.
bool PortWriter::wait_unplugged(PaceClock::time_point when) {
    // The unplugged port's descriptor is -1, which poll passes over: only a signal wakes it.
    if (poll_until(std::min(when, time_up), 0) < 0) {
        stream_end = StreamEnd::stopped;
        return false;
    }
    if (PaceClock::now() >= time_up) {
        stream_end = StreamEnd::time_up;
        return false;
    }
    return true;
}

void PortWriter::plug_in(DeviceLine& next) {
    port = &next;
    // No second unplug is planned, but time_up still holds for the new port. Resetting stream_end
    // matters too, since past_stop_time goes on returning true while it says unplug_time.
    unplug_time = PaceClock::time_point::max();
    stream_end = StreamEnd::running;
}

void PortWriter::drain() {
    // No count is -1, so the first check always counts as a change and starts the patience afresh.
    int last_unread = -1;
    auto last_taken = PaceClock::now();
    // Twice empty in a row: bytes still on their way into the terminal's queue show up between.
    for (int empty_checks = 0; empty_checks < 2;) {
        const int unread = port->unread_bytes();
        // Unread counts of 300, 0, 40, 0, 0 give 0, 1, 0, 1, 2 here, and only the last one ends
        // the loop.
        empty_checks = unread == 0 ? empty_checks + 1 : 0;
        if (unread != last_unread) {
            last_unread = unread;
            last_taken = PaceClock::now();
        } else if (PaceClock::now() - last_taken > drain_patience) {
            std::fprintf(stderr, "ostrell-camsim: no reader took the rest of the stream\n");
            return;
        }
        if (poll_until(PaceClock::now() + drain_check, 0) < 0) {
            return;
        }
    }
}

int PortWriter::poll_until(PaceClock::time_point until, short port_events) {
    while (true) {
        const auto now = PaceClock::now();
        if (now >= until) {
            return 0;
        }
        // A TCP client that closes its end shows as POLLRDHUP.
        pollfd fds[] = {
            {stop_fd, POLLIN, 0},
            {port->device_fd(), static_cast<short>(POLLIN | POLLRDHUP | port_events), 0},
            {port->watch_fd(), POLLIN, 0}};
        // Worked out anew each round from the fixed `until`, so signals, clients and input that
        // wake the poll don't make the wait longer.
        const timespec timeout = to_timespec(until - now);
        if (::ppoll(fds, 3, &timeout, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot poll the pseudo-terminal");
        }
        // Looked at first, so a signal wins over whatever the port reports in the same round.
        if (fds[0].revents != 0) {
            return -1;
        }
        if (fds[2].revents != 0) {
            port->on_watch_ready();
        }
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP)) {
            port->on_device_failure(0);
            continue;
        }
        if (fds[1].revents & POLLIN) {
            take_input();
        }
        // With port_events 0 this is never true, so such a wait lasts until its time or a signal.
        if (fds[1].revents & port_events) {
            return fds[1].revents;
        }
    }
}

bool PortWriter::past_stop_time(PaceClock::time_point now) {
    if (now >= unplug_time) {
        stream_end = StreamEnd::unplug_time;
    } else if (now >= time_up) {
        stream_end = StreamEnd::time_up;
    }
    // Tests the stored reason and not `now`, so an end once reached stays until plug_in. If both
    // times have passed, the unplug is the one reported.
    return stream_end == StreamEnd::time_up || stream_end == StreamEnd::unplug_time;
}

// Reading what the reader sends, even when nobody listens, keeps its writes from blocking.
void PortWriter::take_input() {
    char scratch[4096];
    ssize_t got = 0;
    // Reads until the descriptor has nothing more, which returns only because both kinds of line
    // open it non-blocking.
    while ((got = ::read(port->device_fd(), scratch, sizeof scratch)) > 0) {
        if (received) {
            received(QByteArray(scratch, got));
        }
    }
}
