// The raw framings against their plain rule: at each byte, a sync word whose header (or length)
// can be is a frame of the length it says, and anything else is passed over by one byte. Fed
// whole, in pieces the input's first bytes choose, and byte by byte, a finder hands out those
// frames with the bytes and times of the pieces that brought them, and counts the same resyncs
// and dropped frames.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "frames/frame_finder.h"
#include "fuzz_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Small frames, so that short inputs hold several.
constexpr const char* framings[] = {
    "header",
    "sync=A5,4x2,gray8",
    "sync-length=A5A5,u16be,4x2,rgb565le",
    "sync-length=FFAA,u32le,jpeg",
};

// One expected or found frame. The offset is that of the payload, after the framing's header, and
// the defaulted comparison covers every field, so a new field must be filled by both plain and
// found_in_pieces.
struct Frame {
    std::uint64_t offset = 0;
    std::size_t size = 0;
    FrameFormat format = FrameFormat::jpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::uint64_t> sequence;
    std::uint64_t dropped_before = 0;
    bool operator==(const Frame&) const = default;
};

// Equality takes in the order of the frames as well as the two counts.
struct Outcome {
    std::vector<Frame> frames;
    std::uint64_t resyncs = 0;
    std::uint64_t dropped = 0;
    bool operator==(const Outcome&) const = default;
};

// Reads from the highest byte down, so 34 12 with size 2 gives 0x1234. The caller must have
// checked that `size` bytes are there, and 4 is the most that fits.
std::uint32_t le(const std::uint8_t* at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

// The plain rule for framings[choice].
Outcome plain(std::size_t choice, const Bytes& s) {
    Outcome out;
    // `framed` is set once any header has been accepted, `lost` when a later one is refused, and
    // `last` holds the newest sequence number seen.
    bool framed = false;
    bool lost = false;
    std::optional<std::uint32_t> last;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        // This does no bounds check of its own, so each test below compares i plus the bytes it
        // needs with n first. Only at(0) needs no such test.
        const auto at = [&](std::size_t k) { return s[i + k]; };
        std::size_t header = 0;
        std::size_t look = 0;
        bool sync = false;
        std::optional<Frame> frame;
        Frame f;
        f.offset = 0;
        if (choice == 0) {
            // `header` is the distance from the sync word to the payload, and `look` is how many
            // bytes must be there before the header can be judged.
            header = look = 20;
            sync = i + 4 <= n && at(0) == 0xD5 && at(1) == 0xAA && at(2) == 0x96 && at(3) == 0x5A;
            if (sync && i + look <= n) {
                const std::uint32_t w = le(&s[i + 8], 2);
                const std::uint32_t h = le(&s[i + 10], 2);
                const std::uint32_t length = le(&s[i + 12], 4);
                const bool gray = at(5) == 1;
                // The product is taken in 64 bits: 65535 x 65535 x 2 is 8,589,672,450, which would
                // wrap in 32 bits and could then match a wrong length.
                const std::uint64_t want = std::uint64_t(w) * h * (gray ? 1 : 2);
                if (at(4) == 1 && at(5) <= 1 && want != 0 && want == length &&
                    length <= max_frame_size) {
                    f = {
                        0,
                        length,
                        gray ? FrameFormat::gray8 : (at(6) & 1) ? FrameFormat::rgb565le : FrameFormat::rgb565be,
                        w,
                        h,
                        le(&s[i + 16], 4)};
                    frame = f;
                }
            }
        } else if (choice == 1) {
            header = look = 1;
            sync = at(0) == 0xA5;
            // This framing has no length or other header field to refuse, so every A5 met outside
            // a payload starts a frame of 4 x 2 x 1 = 8 bytes.
            frame = Frame{0, 8, FrameFormat::gray8, 4, 2, std::nullopt};
        } else if (choice == 2) {
            header = look = 4;
            sync = i + 2 <= n && at(0) == 0xA5 && at(1) == 0xA5;
            // The length is big endian and must be exactly 4 x 2 pixels x 2 bytes = 16; any other
            // value refuses the header.
            if (sync && i + look <= n && (std::uint32_t(at(2)) << 8 | at(3)) == 16) {
                frame = Frame{0, 16, FrameFormat::rgb565le, 4, 2, std::nullopt};
            }
        } else {
            // `look` goes 2 bytes beyond `header` because the payload's own FF D8 takes part in
            // the verdict, yet still belongs to the frame.
            header = 6;
            look = 8;
            sync = i + 2 <= n && at(0) == 0xFF && at(1) == 0xAA;
            if (sync && i + look <= n) {
                const std::uint32_t length = le(&s[i + 2], 4);
                if (length >= 4 && length <= max_frame_size && at(6) == 0xFF && at(7) == 0xD8) {
                    frame = Frame{0, length, FrameFormat::jpeg, 0, 0, std::nullopt};
                }
            }
        }
        // Stray bytes without a sync word leave `lost` alone, so junk between two frames does not
        // count as a resync by itself.
        if (!sync) {
            ++i;
            continue;
        }
        if (i + look > n) {
            break;  // the finder waits for the rest of the header
        }
        if (!frame) {
            // Refused headers before the first accepted one do not count, as there was no framing
            // to lose yet.
            lost = lost || framed;
            ++i;
            continue;
        }
        // However many headers were refused in a row, the next accepted one counts a single
        // resync. It counts even if the stream ends before that frame does.
        if (lost) {
            ++out.resyncs;
            lost = false;
        }
        framed = true;
        if (frame->sequence) {
            const auto number = std::uint32_t(*frame->sequence);
            // The gap is taken modulo 2^32: after 5, number 8 gives 8 - 6 = 2 dropped, and 0 after
            // 0xFFFFFFFF gives none. A repeat or a step back gives a gap of 0x80000000 or more and
            // counts nothing.
            if (last && std::uint32_t(number - (*last + 1)) < 0x80000000u) {
                frame->dropped_before = std::uint32_t(number - (*last + 1));
                out.dropped += frame->dropped_before;
            }
            // Taken over after a step back too, so a sender that restarts its numbering is counted
            // from its new number.
            last = number;
        }
        frame->offset = i + header;
        if (frame->offset + frame->size > n) {
            break;  // the finder waits for the rest of the frame
        }
        out.frames.push_back(*frame);
        // The walk jumps over the whole payload, so sync bytes inside it never start a frame.
        i = frame->offset + frame->size;
    }
    return out;
}

// What a finder hands out fed `stream` in pieces whose sizes come from `sizes` in turn.
Outcome found_in_pieces(const Framing& framing, const Bytes& stream,
                        const std::vector<std::size_t>& sizes) {
    const auto finder = make_frame_finder(framing);
    Outcome out;
    std::vector<std::uint64_t> piece_ends;
    // Each piece is fed with its index as its time, so the index of the piece holding an offset is
    // the expected time. With ends 3 and 8, offset 2 lies in piece 0 and offset 3 in piece 1.
    const auto piece_of = [&](std::uint64_t offset) {
        return std::int64_t(std::upper_bound(piece_ends.begin(), piece_ends.end(), offset) -
                            piece_ends.begin());
    };
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
        const std::size_t size = std::min(sizes[k % sizes.size()], stream.size() - at);
        // Recorded before feeding, because the callback runs piece_of on offsets that may lie in
        // this very piece.
        piece_ends.push_back(at + size);
        finder->feed(
            std::span(stream).subspan(at, size), std::int64_t(k), [&](const FoundFrame& frame) {
                fuzz_check(std::equal(frame.bytes.begin(), frame.bytes.end(),
                                      stream.begin() + std::ptrdiff_t(frame.offset)),
                           "a frame's bytes are not the stream's");
                fuzz_check(
                    frame.first_byte_us == piece_of(frame.offset) &&
                        frame.last_byte_us == piece_of(frame.offset + frame.bytes.size() - 1),
                    "a frame gets another piece's time");
                out.frames.push_back({frame.offset, frame.bytes.size(), frame.format, frame.width,
                                      frame.height, frame.sequence, frame.dropped_before});
            });
        at += size;
    }
    // Read after the last piece, so that the counts cover the whole stream as those of plain do.
    out.resyncs = finder->counts().resyncs;
    out.dropped = finder->counts().dropped;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One byte chooses the framing and two the piece sizes. With nothing after them the stream is
    // empty, no piece is fed, and both sides must come out empty.
    if (size < 3) {
        return 0;
    }
    const std::size_t choice = data[0] % std::size(framings);
    const std::vector<std::size_t> sizes{std::size_t(data[1]) + 1, std::size_t(data[2]) + 1};
    const Bytes stream(data + 3, data + size);
    const Framing framing = parse_framing(framings[choice]).framing;
    const Outcome expected = plain(choice, stream);
    for (const std::vector<std::size_t>& pieces :
         {std::vector<std::size_t>{stream.size() + 1}, sizes, std::vector<std::size_t>{1}}) {
        fuzz_check(found_in_pieces(framing, stream, pieces) == expected,
                   "the finder differs from the plain rule");
    }
    return 0;
}
