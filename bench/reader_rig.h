#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "capture/link_supervisor.h"
#include "device_stream.h"
#include "frames/framing.h"

class Clock;

inline constexpr std::int64_t reader_baud_rate = 921600;
inline constexpr int reader_rounds = 3;

// The link the reader rounds go through, opened as the window's Connect opens it.
enum class ReaderLink { pseudo_terminal, loopback_tcp };

// Runs `reader_rounds` rounds of the repeated `pattern`, `total` bytes each, written as fast as
// the link takes them into the link and the capture state, which finds frames by `framing`; each
// round on a line of the table, after `label` when there is one, numbered from `first_round`. The
// median rate and the most bytes lost, or nothing when a link could not be opened.
std::optional<std::pair<double, std::uint64_t>> reader_rounds_through(
    ReaderLink link, const char* label, const Bytes& pattern, std::uint64_t total,
    const Clock& clock, int rounds = reader_rounds, int first_round = 1,
    const Framing& framing = Framing::jpeg);

// Another program reading a fresh pseudo-terminal: `cat` on it, or ostrell-capture --port.
enum class ReaderProgram { cat, capture };

// The median rate, in MB/s, of `reader_rounds` rounds of `total` bytes of the repeated `pattern`
// written as fast as the terminal takes them into `program`, read off its count of bytes read
// (/proc/PID/io); each round on a line of the table after `label`. Nothing when it could not run.
std::optional<double> program_rounds_through(ReaderProgram program, const char* label,
                                             const Bytes& pattern, std::uint64_t total,
                                             int rounds = reader_rounds, int first_round = 1);

// Milliseconds that stopping the reader takes (what Disconnect waits for) while bytes pour in
// through a pseudo-terminal.
std::optional<double> time_stop_while_streaming(const Bytes& pattern, const Clock& clock);

// Runs the owner's event loop until the link has left `state`, as a window's does; false when it
// does not within `patience`.
bool wait_while(LinkSupervisor& link, LinkSupervisor::State state,
                std::chrono::seconds patience = std::chrono::seconds(30));
