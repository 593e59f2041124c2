/*
 * Turns the console's lines into stored telemetry: frame lines set the clock and the frame that
 * later text lines are filed under, so lines must be taken in order.
 */
#include "telemetry/console_values.h"

#include "telemetry/telemetry_store.h"

ConsoleValues::ConsoleValues(TelemetryStore& store, double utc_minus_monotonic)
    : store(store), live_offset(utc_minus_monotonic), utc_minus_monotonic(utc_minus_monotonic) {}

void ConsoleValues::take(const std::vector<ConsoleLine>& lines, const FrameTime& frame_time) {
    for (const ConsoleLine& line : lines) {
        taken = std::max(taken, line.number);
        const double utc = double(line.time_us) / 1e6;
        if (line.kind == ConsoleLineKind::frame && line.frame_number > 0) {
            after_frame = line.frame_number;
            // A frame line at UTC 1000.5 whose first byte came at 20.0 sets 980.5, so text at
            // 1000.7 is stored at 20.2.
            if (const std::optional<double> first_byte = frame_time(line.frame_number)) {
                utc_minus_monotonic = utc - *first_byte;
            }
        } else if (line.kind == ConsoleLineKind::text) {
            store.add_line(utc - utc_minus_monotonic, line.text, after_frame);
        }
    }
}

// `taken` is kept, so last_line() still covers the lines already stored.
void ConsoleValues::clear() {
    after_frame = 0;
    utc_minus_monotonic = live_offset;
}
