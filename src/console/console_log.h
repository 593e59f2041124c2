#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/console_line.h"
#include "frames/frame_finder.h"
#include "frames/frame_format.h"
#include "frames/framing.h"

// The newest lines kept, and the most characters they hold together (a device that sends long
// lines keeps fewer).
inline constexpr std::size_t max_console_lines = 100000;
inline constexpr std::size_t max_console_chars = 16 * 1024 * 1024;
// A line that never ends is cut into lines of this many bytes.
inline constexpr std::size_t longest_console_line = 4096;
// A run of bytes that are no text shows this many of them.
inline constexpr std::size_t binary_bytes_shown = 16;

// What a frame's line says of the frame: the log keeps these, not the text, as most lines at a
// camera's full speed are frames'.
struct ConsoleFrameFacts {
    std::uint64_t number = 0;  // since start or Clear; 0 for a frame given up
    std::uint32_t size = 0;    // its bytes, at most max_frame_size
    // A JPEG's from its header, 0 x 0 when the header gives none.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    FrameFormat format = FrameFormat::jpeg;
    bool given_up = false;
    bool broken = false;

    bool operator==(const ConsoleFrameFacts&) const = default;
};

// A frame the finder handed out, as the console names it.
struct ConsoleFrame {
    std::uint64_t begin = 0;  // its first byte, its framing bytes with it
    std::uint64_t end = 0;    // past its last byte
    ConsoleFrameFacts facts;
};

// The frame line of `frame` (its bytes read while handed out: a JPEG's size from its header),
// numbered `number`.
ConsoleFrame console_frame(const FoundFrame& frame, std::uint64_t number);
// A frame line's text: "frame #31: JPEG 640x480, 20,694 bytes".
QString console_frame_text(const ConsoleFrameFacts& frame);

// The bytes of the stream the console may read, by their stream offsets: the receive buffer's and
// the latest read's (which a read longer than the buffer reaches before).
struct StreamBytes {
    std::span<const std::uint8_t> held;
    std::uint64_t held_at = 0;
    std::span<const std::uint8_t> read;
    std::uint64_t read_at = 0;
};

// When the byte at a stream offset was recorded, microseconds since the Unix epoch (UTC). Called
// on any thread: what it reads must never change.
using RecordedTime = std::function<std::int64_t(std::uint64_t offset)>;

// What the reader's passes have handed the console since it last made lines, in order: the bytes
// outside frames (copied, a piece for each read that brought them), the frames' lines, the lines
// sent and the Clears. Making lines of bytes takes time: the reader only copies them here, and
// the lines are made by whoever asks for them, off the reader's lock.
struct ConsoleNews {
    enum class Kind {
        bytes,  // bytes[begin, end) from stream offset `offset`, read at `us`
        frame,  // `frame`'s line, its first byte at `us`
        sent,   // bytes[begin, end) sent at `us`
        end,    // the stream ended: the line in progress is complete
        reset,  // a Clear: everything before is forgotten
    };
    struct Item {
        Kind kind = Kind::bytes;
        std::size_t begin = 0;
        std::size_t end = 0;
        std::uint64_t offset = 0;
        std::int64_t us = 0;
        // During playback, the recorded times of the bytes, instead of `us`.
        std::shared_ptr<const RecordedTime> recorded;
        ConsoleFrame frame;
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Item> items;

    bool empty() const { return items.empty(); }
    void clear() {
        bytes.clear();
        items.clear();
    }
    void add(Kind kind) { items.push_back({kind, 0, 0, 0, 0, {}, {}}); }
    void add_sent(const QByteArray& sent, std::int64_t us);
};

// Which bytes of the stream lie outside frames, and when each arrived: fed with each read, the
// frames it completed and from where the finder is undecided, it hands the settled bytes outside
// frames and the frames' lines to the news. Cheap: a copy of the bytes outside frames.
class ConsoleFeed {
public:
    // One read: `bytes` hold everything fed up to `fed` (the end of the read), which arrived at
    // `read_us` (UTC), or, given `recorded`, at the recorded times. `frames` are the frames the
    // read completed, in order; bytes from `undecided` on may still belong to a frame and wait.
    void feed(const StreamBytes& bytes, std::uint64_t fed, std::int64_t read_us,
              std::span<const ConsoleFrame> frames, std::uint64_t undecided,
              const std::shared_ptr<const RecordedTime>& recorded, ConsoleNews& news);
    // The stream ended at `fed`: the bytes still waiting are taken as they are (no frame ends
    // there any more), and the line in progress completes.
    void finish(const StreamBytes& bytes, std::uint64_t fed,
                const std::shared_ptr<const RecordedTime>& recorded, ConsoleNews& news);
    // Forgets everything fed; the next byte fed is at `next_offset`.
    void reset(std::uint64_t next_offset = 0);

private:
    // Hands on the bytes from `settled` to `to`, which lie outside frames.
    void settle(const StreamBytes& bytes, std::uint64_t to,
                const std::shared_ptr<const RecordedTime>& recorded, ConsoleNews& news);
    std::int64_t read_time(std::uint64_t offset) const;

    struct Read {
        std::uint64_t end;
        std::int64_t us;
    };
    std::uint64_t settled = 0;  // the stream offset of the next byte to hand on
    std::deque<Read> reads;     // that brought the bytes from `settled` on, oldest first
};

// What the console shows at a moment: the lines kept, and the line still arriving.
struct ConsoleView {
    std::vector<ConsoleLine> lines;  // the lines after the ones asked for, oldest first
    std::uint64_t first_kept = 0;    // the number of the oldest line kept (the next one when none)
    std::optional<ConsoleLine> in_progress;  // unnumbered (0): frames may complete before it
};

// The console's lines, made from its news: the stream's text outside frames, a line each (CR, LF
// or CR LF end one), each frame as a line of its own, runs of bytes that are no text (control
// bytes, ill-formed UTF-8) once in hex, and the lines sent. Colour escapes (ESC [ ... final byte)
// are left out. A text line keeps going across a frame that cuts it, and completes after the
// frame's line. The same bytes give the same lines however they were read. No lock of its own:
// its owner holds one.
class ConsoleLog {
public:
    void apply(const ConsoleNews& news);

    // The completed lines after line `seen` that are still kept, oldest first: 0 for all.
    std::vector<ConsoleLine> lines_after(std::uint64_t seen) const;
    // lines_after(seen), with the number of the oldest kept and the line in progress.
    ConsoleView view(std::uint64_t seen) const;

private:
    void reset();
    // A line sent: each of its lines, its line ends left out.
    void add_sent(std::span<const std::uint8_t> sent, std::int64_t sent_us);
    void take(std::span<const std::uint8_t> run, std::uint64_t at);
    void take_byte(std::uint8_t byte, std::uint64_t at);
    std::int64_t time_of(std::uint64_t offset) const;
    // A character's bytes, the first at `at`, which arrived at `known_us` when given (the time
    // of a byte before the ones in hand is taken as it comes).
    void text_bytes(std::string_view character, std::uint64_t at,
                    const std::int64_t* known_us = nullptr);
    // The bytes of an ill-formed UTF-8 sequence, or control bytes, become part of the run.
    void to_binary(std::string_view run, std::uint64_t at, const std::int64_t* known_us = nullptr);
    void end_line();
    void end_binary();
    // A line as it is kept: a frame's line as its facts, its text made only when handed out.
    // Its number is not kept: the lines kept are numbered one after another up to next_number.
    // 48 bytes, the kind of the others in the room a QString leaves.
    struct KeptText {
        QString text;
        ConsoleLineKind kind = ConsoleLineKind::text;
    };
    struct Kept {
        std::int64_t time_us = 0;
        std::variant<KeptText, ConsoleFrameFacts> content;
    };
    void push(Kept kept);
    static std::size_t chars_of(const Kept& kept);
    ConsoleLine handed_out(std::size_t index) const;

    std::deque<Kept> lines;
    std::size_t chars = 0;
    std::uint64_t next_number = 1;
    const ConsoleNews::Item* item = nullptr;  // the bytes being made into lines

    // The text line in progress, its bytes as UTF-8 that is well formed so far. After a run of
    // bytes that are no text, it is tentative until it is long enough to read as text: a byte
    // that is no text before then makes it part of the run.
    std::string line;
    bool line_open = false;
    std::int64_t line_us = 0;
    bool after_cr = false;  // an LF right after a CR ends nothing
    // A UTF-8 sequence in progress: its bytes, how many it needs in all, and when it began.
    std::string sequence;
    std::size_t sequence_length = 0;
    std::int64_t sequence_us = 0;
    bool in_escape = false;  // inside ESC [ ... final byte
    bool after_esc = false;  // an ESC was the last byte, which arrived at `escape_us`
    std::int64_t escape_us = 0;
    // The run of bytes that are no text in progress: its count and the first ones.
    bool binary_open = false;
    std::uint64_t binary_count = 0;
    std::string binary_shown;
    std::int64_t binary_us = 0;
};

// The console of a stream fed alone, as ostrell-capture keeps it: a finder of the framing of its
// own, and the bytes the console may still need.
class ConsoleStream {
public:
    // Throws std::invalid_argument for a framing parse_framing would not give.
    explicit ConsoleStream(const Framing& framing);

    // The next bytes, which arrived at `read_us` (UTC), or at the `recorded` times.
    void feed(std::span<const std::uint8_t> bytes, std::int64_t read_us,
              const std::shared_ptr<const RecordedTime>& recorded = nullptr);
    // The stream ended: see ConsoleFeed::finish.
    void finish(const std::shared_ptr<const RecordedTime>& recorded = nullptr);
    // Bytes sent to the device at `sent_us`, as the console's sent lines.
    void add_sent(const QByteArray& bytes, std::int64_t sent_us);
    std::vector<ConsoleLine> lines_after(std::uint64_t seen) const { return log.lines_after(seen); }

private:
    std::unique_ptr<FrameFinder> finder;
    ConsoleFeed console_feed;
    ConsoleNews news;
    ConsoleLog log;
    std::vector<std::uint8_t> kept;  // the stream from kept_at on
    std::uint64_t kept_at = 0;
    std::uint64_t frames = 0;
    std::vector<ConsoleFrame> found;
};
