/*
 * Turns a device's byte stream into numbered console lines in two steps. ConsoleFeed works in
 * stream offsets: it hands on the bytes before each frame, then the frame, then whatever the
 * finder has decided, as items of a ConsoleNews. ConsoleLog::apply replays those items in order
 * through a byte-level state machine that builds text lines and hex runs, and push keeps the
 * newest. ConsoleStream joins the two with a frame finder of its own and holds back bytes still
 * undecided. The news must stay unchanged while it is applied, since the log points into it.
 */
#include "console/console_log.h"

#include <QUtf8StringView>
#include <algorithm>
#include <array>
#include <charconv>

#include "common/number_format.h"
#include "jpeg/frame_header.h"

namespace {

constexpr std::uint8_t escape = 0x1B;
// Text this long after a run of bytes that are no text ends the run and reads as a line.
constexpr std::size_t text_after_binary = 8;

QString hex_byte(std::uint8_t byte) {
    return QString::number(byte, 16).rightJustified(2, QLatin1Char('0'));
}

// `count` is the length of the whole run and `shown` only its first bytes: a run of 17 with 16
// shown ends in the ellipsis.
QString binary_text(std::uint64_t count, std::string_view shown) {
    QString text = group_thousands(count) +
                   (count == 1 ? QStringLiteral(" byte:") : QStringLiteral(" bytes:"));
    for (const char byte : shown) {
        text += QLatin1Char(' ') + hex_byte(static_cast<std::uint8_t>(byte));
    }
    if (count > shown.size()) {
        text += QStringLiteral(" …");
    }
    return text;
}

// How many bytes the UTF-8 sequence that `lead` begins takes; 0 for a byte that begins none.
std::size_t sequence_length_of(std::uint8_t lead) {
    // 0xC0 and 0xC1 could only begin overlong forms, so they begin nothing here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Whether `byte` may follow the `sequence` so far, as well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool continues(std::string_view sequence, std::uint8_t byte) {
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // Only the second byte has a range narrowed by the lead: E0 80 is refused as overlong, ED A0
    // as a surrogate. Later bytes take the full 80 to BF.
    if (sequence.size() == 1) {
        switch (static_cast<std::uint8_t>(sequence[0])) {
            case 0xE0:
                low = 0xA0;
                break;
            case 0xED:
                high = 0x9F;
                break;
            case 0xF0:
                low = 0x90;
                break;
            case 0xF4:
                high = 0x8F;
                break;
            default:
                break;
        }
    }
    return byte >= low && byte <= high;
}

bool is_control(std::uint8_t byte) {
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

// Plain printable ASCII or a tab: text on its own, whatever comes before or after.
bool is_plain(std::uint8_t byte) {
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t';
}

// A byte that is no text on its own and begins nothing: a control byte other than the line ends
// and ESC, or one that no UTF-8 sequence begins with.
bool is_stray(std::uint8_t byte) {
    return (is_control(byte) && byte != '\n' && byte != '\r' && byte != escape) ||
           (byte >= 0x80 && byte < 0xC2) || byte >= 0xF5;
}

}  // namespace

ConsoleFrame console_frame(const FoundFrame& frame, std::uint64_t number) {
    if (frame.given_up) {
        // The JPEG framing searches on a frame's length short of its start.
        return {frame.offset, frame.offset + max_frame_size - 1, {.given_up = true}};
    }
    ConsoleFrameFacts facts{number,
                            std::uint32_t(frame.bytes.size()),
                            frame.width,
                            frame.height,
                            frame.format,
                            false,
                            frame.fault.has_value()};
    // When the header cannot be read, the width and height the finder gave stand.
    if (frame.format == FrameFormat::jpeg) {
        if (const auto header = read_jpeg_header(frame.bytes)) {
            facts.width = std::uint32_t(header->width);
            facts.height = std::uint32_t(header->height);
        }
    }
    // The range starts at the framing bytes, so that they are not shown as console text before the
    // frame.
    return {frame.offset - frame.framing_bytes, frame.offset + frame.bytes.size(), facts};
}

QString console_frame_text(const ConsoleFrameFacts& frame) {
    if (frame.given_up) {
        return QStringLiteral("frame given up: no end within %1 bytes")
            .arg(group_thousands(max_frame_size));
    }
    // Made each time the line is handed out: written in a buffer (the longest line takes about
    // 90 characters), one string of its length made of it.
    std::array<char, 128> buffer;
    char* at = buffer.data();
    // Copies no more than the room left, so a piece that does not fit is cut instead of running
    // past the buffer.
    const auto put = [&](std::string_view piece) {
        at = std::copy_n(piece.begin(), std::min(piece.size(), std::size_t(buffer.end() - at)), at);
    };
    const auto put_number = [&](std::uint64_t value) {
        // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
        std::array<char, 20> digits;
        const char* end = std::to_chars(digits.begin(), digits.end(), value).ptr;
        put({digits.data(), end});
    };
    put("frame #");
    put_number(frame.number);
    put(": ");
    // Remembers where the format's name starts, to turn just that part into capitals in place.
    char* const name = at;
    put(frame_format_name(frame.format));
    std::transform(name, at, name, [](char letter) {
        return letter >= 'a' && letter <= 'z' ? char(letter - 'a' + 'A') : letter;
    });
    // A JPEG's header never gives an empty size.
    if (frame.format != FrameFormat::jpeg || frame.width != 0 || frame.height != 0) {
        put(" ");
        put_number(frame.width);
        put("x");
        put_number(frame.height);
    }
    put(", ");
    for (const QChar digit : group_thousands(frame.size)) {
        const char ascii = char(digit.unicode());
        put({&ascii, 1});
    }
    put(" bytes");
    if (frame.broken) {
        put(", broken");
    }
    return QString::fromLatin1(buffer.data(), at - buffer.data());
}

void ConsoleNews::add_sent(const QByteArray& sent, std::int64_t us) {
    // Items hold indices into `bytes`, not pointers, because the vector may move as it grows.
    const std::size_t begin = bytes.size();
    bytes.insert(bytes.end(), sent.begin(), sent.end());
    items.push_back({Kind::sent, begin, bytes.size(), 0, us, {}, {}});
}

void ConsoleFeed::feed(const StreamBytes& bytes, std::uint64_t fed, std::int64_t read_us,
                       std::span<const ConsoleFrame> frames, std::uint64_t undecided,
                       const std::shared_ptr<const RecordedTime>& recorded, ConsoleNews& news) {
    // A read that brought nothing new is skipped, which keeps the ends strictly rising for the
    // binary searches. The first is taken regardless, as read_time needs at least one.
    if (reads.empty() || fed > reads.back().end) {
        reads.push_back({fed, read_us});
    }
    for (const ConsoleFrame& frame : frames) {
        settle(bytes, frame.begin, recorded, news);
        // A frame's range may begin before what is already handed on; its time is then that of the
        // first byte not yet settled. Taking the larger end below likewise keeps `settled` from
        // going back, so no byte is handed on twice.
        const std::uint64_t begin = std::max(frame.begin, settled);
        ConsoleNews::Item item{ConsoleNews::Kind::frame,
                               0,
                               0,
                               begin,
                               recorded ? (*recorded)(begin) : read_time(begin),
                               {},
                               frame};
        news.items.push_back(std::move(item));
        settled = std::max(settled, frame.end);
    }
    settle(bytes, undecided, recorded, news);
    // Reads whose bytes are all handed on are dropped; one that reaches past `settled` still gives
    // the waiting bytes their time.
    while (!reads.empty() && reads.front().end <= settled) {
        reads.pop_front();
    }
}

void ConsoleFeed::finish(const StreamBytes& bytes, std::uint64_t fed,
                         const std::shared_ptr<const RecordedTime>& recorded, ConsoleNews& news) {
    // Settling comes before the end item, so that the last bytes belong to the line that item
    // completes. It also needs `reads` for their times, hence the clearing after it.
    settle(bytes, fed, recorded, news);
    reads.clear();
    news.add(ConsoleNews::Kind::end);
}

void ConsoleFeed::reset(std::uint64_t next_offset) {
    settled = next_offset;
    reads.clear();
}

// Finds the first read that ends past `offset`: with reads ending at 100 and 250, byte 99 belongs
// to the first and byte 100 to the second. An offset past them all takes the last read's time.
// `reads` must not be empty.
std::int64_t ConsoleFeed::read_time(std::uint64_t offset) const {
    const auto read = std::upper_bound(
        reads.begin(), reads.end(), offset,
        [](std::uint64_t position, const Read& brought) { return position < brought.end; });
    return read != reads.end() ? read->us : reads.back().us;
}

// Each pass copies one piece that ends at the nearest of `to`, the end of its buffer and the end
// of its read. With 200 bytes held from 0, a read covering 150 to 300, and reads ending at 100 and
// 300, settling from 90 to 300 gives 90-100, 100-200 and 200-300.
void ConsoleFeed::settle(const StreamBytes& bytes, std::uint64_t to,
                         const std::shared_ptr<const RecordedTime>& recorded, ConsoleNews& news) {
    const std::uint64_t held_end = bytes.held_at + bytes.held.size();
    const std::uint64_t read_end = bytes.read_at + bytes.read.size();
    while (settled < to) {
        std::span<const std::uint8_t> from;
        std::uint64_t from_at = 0;
        if (settled >= bytes.held_at && settled < held_end) {
            from = bytes.held;
            from_at = bytes.held_at;
        } else if (settled >= bytes.read_at && settled < read_end) {
            from = bytes.read;
            from_at = bytes.read_at;
        } else {
            // Gone from both (a read far longer than the buffer): what comes next that is held.
            std::uint64_t next = to;
            for (const std::uint64_t start : {bytes.held_at, bytes.read_at}) {
                if (start > settled) {
                    next = std::min(next, start);
                }
            }
            settled = next;
            continue;
        }
        // A piece for each read, which gives its bytes their time.
        const auto read = std::upper_bound(
            reads.begin(), reads.end(), settled,
            [](std::uint64_t position, const Read& brought) { return position < brought.end; });
        std::uint64_t end = std::min(to, from_at + from.size());
        std::int64_t us = reads.empty() ? 0 : reads.back().us;
        if (read != reads.end()) {
            end = std::min(end, read->end);
            us = read->us;
        }
        const auto piece = from.subspan(settled - from_at, end - settled);
        const std::size_t begin = news.bytes.size();
        news.bytes.insert(news.bytes.end(), piece.begin(), piece.end());
        news.items.push_back(
            {ConsoleNews::Kind::bytes, begin, news.bytes.size(), settled, us, recorded, {}});
        settled = end;
    }
}

void ConsoleLog::apply(const ConsoleNews& news) {
    for (const ConsoleNews::Item& next : news.items) {
        const auto bytes = std::span(news.bytes).subspan(next.begin, next.end - next.begin);
        switch (next.kind) {
            case ConsoleNews::Kind::bytes:
                // time_of reads the current item, so it is set just while its bytes are taken; the
                // times needed later are stored as values.
                item = &next;
                take(bytes, next.offset);
                item = nullptr;
                break;
            case ConsoleNews::Kind::frame:
                // Neither the text line nor the hex run in progress is closed here, so both go on
                // after the frame.
                push({next.us, next.frame.facts});
                break;
            case ConsoleNews::Kind::sent:
                add_sent(bytes, next.us);
                break;
            case ConsoleNews::Kind::end:
                // The run goes first: when both are open, the text came after it. The bytes 01 02
                // and then "ab" at the end of the stream give "2 bytes: 01 02" and then the line
                // "ab".
                if (binary_open) {
                    end_binary();
                }
                if (line_open) {
                    end_line();
                }
                break;
            case ConsoleNews::Kind::reset:
                reset();
                break;
        }
    }
}

// Long stretches of one class are passed on whole, which is only right when no UTF-8 sequence or
// escape is in progress. Line ends, ESC, lead bytes and whatever follows an unfinished sequence or
// escape go through take_byte one at a time.
void ConsoleLog::take(std::span<const std::uint8_t> run, std::uint64_t at) {
    const std::size_t n = run.size();
    std::size_t i = 0;
    while (i < n) {
        const bool plain_state = sequence_length == 0 && !in_escape && !after_esc;
        if (plain_state && is_plain(run[i])) {
            // A stretch of plain text at once, as far as the line may go.
            std::size_t j = i + 1;
            // At least 1, because text_bytes ends a line as soon as it reaches the limit. With
            // 4000 bytes in the line, a stretch stops after 96 more and the rest begins a new
            // line.
            const std::size_t room = longest_console_line - line.size();
            while (j < n && j - i < room && is_plain(run[j])) {
                ++j;
            }
            after_cr = false;
            text_bytes({reinterpret_cast<const char*>(run.data() + i), j - i}, at + i);
            i = j;
            continue;
        }
        if (plain_state && is_stray(run[i])) {
            std::size_t j = i + 1;
            while (j < n && is_stray(run[j])) {
                ++j;
            }
            // These stretches bypass take_byte, so the CR must be forgotten here; otherwise an LF
            // after them would be swallowed as the second half of a CR LF.
            after_cr = false;
            to_binary({reinterpret_cast<const char*>(run.data() + i), j - i}, at + i);
            i = j;
            continue;
        }
        take_byte(run[i], at + i);
        ++i;
    }
}

// The states are tried in a fixed order: unfinished sequence, escape, lone ESC, then the byte
// itself. A byte that breaks one of them off is not lost but falls through to the next test.
void ConsoleLog::take_byte(std::uint8_t byte, std::uint64_t at) {
    if (sequence_length > 0) {
        if (continues(sequence, byte)) {
            sequence += char(byte);
            if (sequence.size() == sequence_length) {
                // The sequence may have begun in an earlier read, so its stored time is used and
                // the offset 0 goes unread.
                text_bytes(sequence, 0, &sequence_us);
                sequence.clear();
                sequence_length = 0;
            }
            return;
        }
        // One maximal part of an ill-formed sequence; the byte that ended it counts on its own.
        const std::string part = std::exchange(sequence, {});
        sequence_length = 0;
        to_binary(part, 0, &sequence_us);
    }
    if (in_escape) {
        if (byte >= 0x20 && byte <= 0x3F) {
            return;  // parameters and intermediates
        }
        // Any other byte breaks the escape off and is handled as usual: an LF inside one still
        // ends the line.
        in_escape = false;
        if (byte >= 0x40 && byte <= 0x7E) {
            return;  // the final byte
        }
    }
    if (after_esc) {
        after_esc = false;
        if (byte == '[') {
            in_escape = true;
            return;
        }
        // An ESC without "[" is a byte that is no text, with the time it arrived. The byte after
        // it is still to be handled.
        to_binary("\x1b", 0, &escape_us);
    }
    // Worked out before after_cr is overwritten. The flag outlasts a read, so a CR and an LF that
    // arrive in separate reads still end one line.
    const bool line_feed_after_cr = after_cr && byte == '\n';
    after_cr = byte == '\r';
    if (byte == '\n' || byte == '\r') {
        if (line_feed_after_cr) {
            return;
        }
        if (binary_open) {
            // A line end closes the run, with the text too short to read as a line after it.
            if (line_open) {
                binary_count += line.size();
                binary_shown.append(line, 0, binary_bytes_shown - binary_shown.size());
                line.clear();
                line_open = false;
            }
            end_binary();
            return;
        }
        // An empty line has no first byte to give it a time, so it takes that of its line end.
        if (!line_open) {
            line_us = time_of(at);
        }
        end_line();
        return;
    }
    if (byte == escape) {
        after_esc = true;
        escape_us = time_of(at);
        return;
    }
    if (is_control(byte)) {
        to_binary(std::string_view(reinterpret_cast<const char*>(&byte), 1), at);
        return;
    }
    if (byte < 0x80) {
        text_bytes(std::string_view(reinterpret_cast<const char*>(&byte), 1), at);
        return;
    }
    sequence_length = sequence_length_of(byte);
    // Reached when such a byte breaks off a sequence or an escape, since take only handles stray
    // bytes itself outside them.
    if (sequence_length == 0) {
        to_binary(std::string_view(reinterpret_cast<const char*>(&byte), 1), at);
        return;
    }
    sequence.assign(1, char(byte));
    // Taken now, because by the time the sequence completes another item may be current.
    sequence_us = time_of(at);
}

void ConsoleLog::text_bytes(std::string_view character, std::uint64_t at,
                            const std::int64_t* known_us) {
    if (!line_open) {
        line_open = true;
        line_us = known_us != nullptr ? *known_us : time_of(at);
    }
    line += character;
    // The run is pushed before the text that follows it, which stays open. The length counts
    // bytes, not characters.
    if (binary_open && line.size() >= text_after_binary) {
        end_binary();
    }
    // A whole character is added before the test, so none is split: a line of 4095 bytes and a
    // 3-byte character end at 4098.
    if (line.size() >= longest_console_line) {
        end_line();
    }
}

// The bytes 01 61 62 02 make one run of 4: "ab" is opened as a tentative line after 01, then
// counted in when 02 arrives. Without an open run, the text line is completed first and a new run
// begins.
void ConsoleLog::to_binary(std::string_view run, std::uint64_t at, const std::int64_t* known_us) {
    if (line_open) {
        if (binary_open) {
            // Text too short to read as a line between bytes that are none: part of the run.
            binary_count += line.size();
            // binary_shown holds at most binary_bytes_shown bytes, so the difference cannot wrap.
            binary_shown.append(line, 0, binary_bytes_shown - binary_shown.size());
            line.clear();
            line_open = false;
        } else {
            end_line();
        }
    }
    for (;;) {
        if (!binary_open) {
            binary_open = true;
            binary_us = known_us != nullptr ? *known_us : time_of(at);
            binary_count = 0;
            binary_shown.clear();
        }
        // A run is cut where it reaches the longest line, wherever its reads ended.
        const std::size_t fit =
            binary_count >= longest_console_line ? 0 : longest_console_line - binary_count;
        // Text counted in above can carry the run past the limit: 4094 and 5 make 4099, where a
        // plain subtraction would wrap. `fit` is then 0, the run is closed and the next pass opens
        // another. A fresh run of 5000 bytes is cut into 4096 and 904.
        const std::size_t taken = std::min(fit, run.size());
        binary_count += taken;
        binary_shown.append(run.substr(0, taken), 0,
                            binary_bytes_shown - std::min(binary_bytes_shown, binary_shown.size()));
        if (binary_count >= longest_console_line) {
            end_binary();
        }
        if (taken > 0) {
            known_us = nullptr;
        }
        run.remove_prefix(taken);
        at += taken;
        if (run.empty()) {
            return;
        }
    }
}

// Callers must have set line_us. The line may be empty, which gives an empty console line.
void ConsoleLog::end_line() {
    push({line_us,
          KeptText{QString::fromUtf8(line.data(), qsizetype(line.size())), ConsoleLineKind::text}});
    line.clear();
    line_open = false;
}

// The count and the bytes shown are left as they are; to_binary clears them when it opens the next
// run. A text line open after the run is not touched.
void ConsoleLog::end_binary() {
    push({binary_us, KeptText{binary_text(binary_count, binary_shown), ConsoleLineKind::binary}});
    binary_open = false;
}

// Valid only while apply has an item set. Recorded times win over the time of the read.
std::int64_t ConsoleLog::time_of(std::uint64_t offset) const {
    return item->recorded ? (*item->recorded)(offset) : item->us;
}

void ConsoleLog::push(Kept kept) {
    chars += chars_of(kept);
    lines.push_back(std::move(kept));
    ++next_number;
    // The newest line stays even if it alone is over the character limit, so the log is not
    // emptied by a push.
    while (lines.size() > 1 && (lines.size() > max_console_lines || chars > max_console_chars)) {
        chars -= chars_of(lines.front());
        lines.pop_front();
    }
}

// Must give the same result when a line is added and when it is dropped, or `chars` would drift. A
// frame's facts do not change once kept, so its text comes out the same length.
std::size_t ConsoleLog::chars_of(const Kept& kept) {
    // A frame's line counts its text, made again rather than kept.
    const auto* frame = std::get_if<ConsoleFrameFacts>(&kept.content);
    return std::size_t(frame != nullptr ? console_frame_text(*frame).size()
                                        : std::get<KeptText>(kept.content).text.size());
}

ConsoleLine ConsoleLog::handed_out(std::size_t index) const {
    const Kept& kept = lines[index];
    const std::uint64_t number = next_number - lines.size() + index;
    if (const auto* frame = std::get_if<ConsoleFrameFacts>(&kept.content)) {
        return {number, kept.time_us, ConsoleLineKind::frame, console_frame_text(*frame),
                frame->number};
    }
    const auto& text = std::get<KeptText>(kept.content);
    return {number, kept.time_us, text.kind, text.text, 0};
}

// Sending "a", CR LF, LF, "b" gives three lines: "a", an empty one and "b". A line end at the very
// end adds no empty line, and sending nothing gives none. The device's line in progress is not
// touched.
void ConsoleLog::add_sent(std::span<const std::uint8_t> sent, std::int64_t sent_us) {
    const QByteArrayView bytes(sent.data(), qsizetype(sent.size()));
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') {
            ++end;
        }
        const QByteArrayView piece(bytes.constData() + start, end - start);
        // Decided for each piece on its own: one control byte other than a tab, or ill-formed
        // UTF-8, puts that whole piece in hex.
        const bool text =
            QUtf8StringView(piece).isValidUtf8() &&
            std::none_of(piece.begin(), piece.end(), [](char byte) {
                return is_control(static_cast<std::uint8_t>(byte)) || byte == char(escape);
            });
        QString shown;
        if (text) {
            shown = QString::fromUtf8(piece);
        } else {
            const auto first = piece.first(std::min(piece.size(), qsizetype(binary_bytes_shown)));
            shown = binary_text(std::uint64_t(piece.size()),
                                std::string_view(first.data(), std::size_t(first.size())));
        }
        push({sent_us, KeptText{std::move(shown), ConsoleLineKind::sent}});
        // One line end: CR LF together, or either alone.
        if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
}

// next_number is left alone, so that numbering goes on after a Clear. Every flag of the state
// machine must be cleared here, or bytes from before would affect the first line after it.
void ConsoleLog::reset() {
    lines.clear();
    chars = 0;
    line.clear();
    line_open = false;
    after_cr = false;
    sequence.clear();
    sequence_length = 0;
    in_escape = false;
    after_esc = false;
    binary_open = false;
}

std::vector<ConsoleLine> ConsoleLog::lines_after(std::uint64_t seen) const {
    const std::uint64_t first = next_number - lines.size();
    const std::size_t skip =
        seen < first ? 0 : std::size_t(std::min<std::uint64_t>(seen - first + 1, lines.size()));
    std::vector<ConsoleLine> taken;
    taken.reserve(lines.size() - skip);
    for (std::size_t i = skip; i < lines.size(); ++i) {
        taken.push_back(handed_out(i));
    }
    return taken;
}

ConsoleView ConsoleLog::view(std::uint64_t seen) const {
    ConsoleView shown{lines_after(seen), next_number - lines.size(), {}};
    // The run is tested first, so short text after it stays out of view until it proves to be a
    // line or joins the run.
    if (binary_open) {
        shown.in_progress = ConsoleLine{0, binary_us, ConsoleLineKind::binary,
                                        binary_text(binary_count, binary_shown), 0};
    } else if (line_open) {
        // An unfinished UTF-8 sequence is held outside `line`, so the preview has whole characters
        // only.
        shown.in_progress = ConsoleLine{0, line_us, ConsoleLineKind::text,
                                        QString::fromUtf8(line.data(), qsizetype(line.size())), 0};
    }
    return shown;
}

ConsoleStream::ConsoleStream(const Framing& framing) : finder(make_frame_finder(framing)) {}

void ConsoleStream::feed(std::span<const std::uint8_t> bytes, std::int64_t read_us,
                         const std::shared_ptr<const RecordedTime>& recorded) {
    // `kept` ends where the new read begins, so the two together cover the stream from kept_at
    // without a gap.
    const std::uint64_t read_at = kept_at + kept.size();
    finder->feed(bytes, 0, [&](const FoundFrame& frame) {
        // A frame given up is numbered 0 and does not advance the count.
        found.push_back(console_frame(frame, frame.given_up ? 0 : ++frames));
    });
    const std::uint64_t fed = read_at + bytes.size();
    const std::uint64_t undecided = finder->undecided_from();
    // What comes before the read is kept already; of the read, only what may still be needed.
    console_feed.feed({kept, kept_at, bytes, read_at}, fed, read_us, found, undecided, recorded,
                      news);
    found.clear();
    // Must come before the news is cleared, as apply reads its items and bytes in place.
    log.apply(news);
    news.clear();
    // `kept` may change only from here on, since the feed above read through a span of it. With
    // kept_at 100, 50 bytes kept and a read of 30, undecided 170 keeps the read's last 10 bytes;
    // undecided 120 drops 20 of the old bytes and appends the whole read, 60 in all.
    const std::uint64_t keep_from = std::min(undecided, fed);
    if (keep_from >= read_at) {
        kept.assign(bytes.begin() + std::ptrdiff_t(keep_from - read_at), bytes.end());
    } else {
        kept.erase(kept.begin(), kept.begin() + std::ptrdiff_t(keep_from - kept_at));
        kept.insert(kept.end(), bytes.begin(), bytes.end());
    }
    kept_at = keep_from;
}

void ConsoleStream::finish(const std::shared_ptr<const RecordedTime>& recorded) {
    // The last feed left every waiting byte in `kept`, so the read is passed as an empty span at
    // its end.
    console_feed.finish({kept, kept_at, {}, kept_at + kept.size()}, kept_at + kept.size(), recorded,
                        news);
    log.apply(news);
    news.clear();
}

void ConsoleStream::add_sent(const QByteArray& bytes, std::int64_t sent_us) {
    // Applied at once, so the sent lines come after everything already completed from the stream.
    news.add_sent(bytes, sent_us);
    log.apply(news);
    news.clear();
}
