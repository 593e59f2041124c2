#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>

#include "camsim/line_pacer.h"

class DeviceLine;

// Why the stream ended.
enum class StreamEnd { running, time_up, unplug_time, stopped };

// Writes the stream to the port at the line's pace, waiting while the terminal is full or no
// client is connected. Every wait ends early at the stop time or when `stop_fd` becomes readable
// (a signal arrived).
class PortWriter {
public:
    // Waits end at `time_up` or `unplug_time`, whichever comes first; time_point::max() for never.
    PortWriter(DeviceLine& port, LinePacer pacer, int stop_fd, PaceClock::time_point time_up,
               PaceClock::time_point unplug_time);

    // False when the stream has to end, part of `bytes` perhaps unsent; end() says why.
    bool send(const QByteArray& bytes);
    // False when the stream has to end before `when`.
    bool wait_until(PaceClock::time_point when);
    // Waits until the reader sends something, which goes to the receiver; false when the
    // stream has to end first.
    bool wait_for_input();
    // Where what the reader sends goes, as it is taken during every wait; without one it is
    // thrown away, as a camera that listens to nothing would.
    void on_received(std::function<void(const QByteArray&)> receiver) {
        received = std::move(receiver);
    }
    // After an unplug: waits until `when` with no line, false when the stream has to end first.
    bool wait_unplugged(PaceClock::time_point when);
    // Goes on through `next`, a new port after an unplug, which never comes again.
    void plug_in(DeviceLine& next);
    // Waits until a reader has taken all the terminal holds, since closing the port would throw
    // it away; gives up when nothing is taken for a while or a signal arrives.
    void drain();

    StreamEnd end() const { return stream_end; }
    std::uint64_t bytes_sent() const { return sent; }

private:
    // Polls the stop pipe and the port (with `port_events`) until `until`; the port's events, 0
    // at `until`, or -1 on a signal.
    int poll_until(PaceClock::time_point until, short port_events);
    bool past_stop_time(PaceClock::time_point now);
    void take_input();

    DeviceLine* port;
    LinePacer pacer;
    int stop_fd;
    PaceClock::time_point time_up;
    PaceClock::time_point unplug_time;
    StreamEnd stream_end = StreamEnd::running;
    std::uint64_t sent = 0;
    std::function<void(const QByteArray&)> received;
};
