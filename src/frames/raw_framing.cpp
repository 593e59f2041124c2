/*
 * Cuts a byte stream into frames that each follow a sync word, whatever pieces the stream arrives
 * in. feed hands its bytes to walk, which searches for a sync word, has read_header judge what
 * follows and trust take it over, then reports the payload once it is whole. keep saves the
 * unfinished rest in pending for the next feed. Positions are stream offsets, not indexes, so they
 * stay valid when bytes move from a feed into pending.
 */
#include "frames/raw_framing.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<std::uint8_t, 4> camera_sync = {0xD5, 0xAA, 0x96, 0x5A};
constexpr std::size_t camera_header_size = 20;
constexpr std::uint8_t camera_version = 1;
// The sequence numbers' step back from the last one that reads as the device starting again,
// not as frames dropped.
constexpr std::uint32_t restart_gap = 0x80000000u;

// Put together from single bytes, as a header may lie at any address. Returned as 32 bits so that
// le32 can shift the upper half by 16: 40 01 gives 0x0140, 320.
std::uint32_t le16(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8;
}
std::uint32_t be16(const std::uint8_t* at) {
    return std::uint32_t(at[0]) << 8 | at[1];
}
std::uint32_t le32(const std::uint8_t* at) {
    return le16(at) | le16(at + 2) << 16;
}
std::uint32_t be32(const std::uint8_t* at) {
    return be16(at) << 16 | be16(at + 2);
}

std::size_t length_size(LengthField field) {
    return field == LengthField::u16le || field == LengthField::u16be ? 2 : 4;
}

}  // namespace

// The parameter hides the member of the same name, so the camera's sync word is set through
// this->framing; walk and undecided_from read it from there. With a two-byte sync word and a u16
// length, header_size is 4, and look_ahead is 6 for JPEG.
RawFraming::RawFraming(const Framing& framing)
    : framing(framing), header_size(framing.sync.size()), look_ahead(framing.sync.size()) {
    switch (framing.kind) {
        case FramingKind::jpeg:
        case FramingKind::sync_fixed:
            break;
        case FramingKind::header:
            this->framing.sync.assign(camera_sync.begin(), camera_sync.end());
            header_size = look_ahead = camera_header_size;
            break;
        case FramingKind::sync_length:
            header_size += length_size(framing.length_field);
            // A JPEG's start marker is part of telling its length sound.
            look_ahead = header_size + (framing.format == FrameFormat::jpeg ? 2 : 0);
            break;
    }
}

// current keeps its old value: it is read only while in_frame, and trust fills it before walk sets
// that.
void RawFraming::reset(std::uint64_t next_offset) {
    in_frame = false;
    at = next_offset;
    frame_start = next_offset;
    lost = false;
    framed = false;
    last_sequence.reset();
    totals = {};
    fed = next_offset;
    pending.clear();
    pending_at = next_offset;
    arrivals.clear();
}

std::optional<RawFraming::Header> RawFraming::read_header(const std::uint8_t* at) const {
    Header header;
    header.format = framing.format;
    header.width = framing.width;
    header.height = framing.height;
    const std::uint64_t pixels_size =
        raw_frame_size(framing.format, framing.width, framing.height).value_or(0);
    const std::uint8_t* length_at = at + framing.sync.size();
    switch (framing.kind) {
        case FramingKind::jpeg:
            return std::nullopt;
        case FramingKind::sync_fixed:
            header.payload = pixels_size;
            return header;
        case FramingKind::sync_length: {
            const std::uint32_t length =
                framing.length_field == LengthField::u16le   ? le16(length_at)
                : framing.length_field == LengthField::u16be ? be16(length_at)
                : framing.length_field == LengthField::u32le ? le32(length_at)
                                                             : be32(length_at);
            header.payload = length;
            if (framing.format != FrameFormat::jpeg) {
                return length == pixels_size ? std::optional(header) : std::nullopt;
            }
            // look_ahead covers the first two payload bytes, so they can be read before the rest
            // of the payload is here.
            const std::uint8_t* payload = at + header_size;
            const bool jpeg =
                length >= 4 && length <= max_frame_size && payload[0] == 0xFF && payload[1] == 0xD8;
            return jpeg ? std::optional(header) : std::nullopt;
        }
        case FramingKind::header: {
            const std::uint8_t version = at[4];
            const std::uint8_t format = at[5];
            const bool little_endian = (at[6] & 1) != 0;
            if (version != camera_version || format > 1) {
                return std::nullopt;
            }
            header.format = format == 1     ? FrameFormat::gray8
                            : little_endian ? FrameFormat::rgb565le
                                            : FrameFormat::rgb565be;
            header.width = le16(at + 8);
            header.height = le16(at + 10);
            header.payload = le32(at + 12);
            header.sequence = le32(at + 16);
            // The sizes must agree before the payload is waited for: a chance sync word with a
            // wild length would otherwise hold back the frames behind it. Gray 320 by 240 needs a
            // payload of 76800.
            const auto size = raw_frame_size(header.format, header.width, header.height);
            if (!size || *size != header.payload || header.payload > max_frame_size) {
                return std::nullopt;
            }
            return header;
        }
    }
    return std::nullopt;
}

// Runs once for each header that walk accepts. lost is set only after a first header was accepted,
// so noise before it is no resync, and several failed headers in a row count as one.
void RawFraming::trust(Header& header) {
    if (lost) {
        ++totals.resyncs;
        lost = false;
    }
    framed = true;
    if (header.sequence) {
        if (last_sequence) {
            // Unsigned, so it wraps with the counter: after 7, a 10 gives 2 dropped; after
            // 0xFFFFFFFF, a 0 gives none. A step back from 7 to 3 gives 0xFFFFFFFB, which reaches
            // restart_gap and counts nothing, as does a repeated number.
            const std::uint32_t gap = *header.sequence - (*last_sequence + 1);
            if (gap < restart_gap) {
                header.dropped_before = gap;
                totals.dropped += gap;
            }
        }
        last_sequence = header.sequence;
    }
    // Copied last, so that current carries dropped_before to the frame.
    current = header;
}

// view must begin no later than keep_from(), as indexes are made by subtracting view_at. When the
// bytes run out, at or frame_start tells where the next call resumes.
void RawFraming::walk(std::span<const std::uint8_t> view, std::uint64_t view_at,
                      const OnFrame& on_frame) {
    const std::uint64_t end = view_at + view.size();
    const std::uint8_t* const base = view.data();
    const std::size_t sync_size = framing.sync.size();
    for (;;) {
        if (!in_frame) {
            if (end - at < look_ahead) {
                return;
            }
            const std::uint8_t* from = base + (at - view_at);
            const void* found = sync_size == 1
                                    ? std::memchr(from, framing.sync[0], end - at)
                                    : ::memmem(from, end - at, framing.sync.data(), sync_size);
            if (found == nullptr) {
                at = end - (sync_size - 1);  // a sync word may begin in what is left
                return;
            }
            const std::uint64_t sync_at =
                view_at + std::uint64_t(static_cast<const std::uint8_t*>(found) - base);
            if (end - sync_at < look_ahead) {
                at = sync_at;
                return;
            }
            auto header = read_header(base + (sync_at - view_at));
            if (!header) {
                lost = lost || framed;
                // Only one byte is passed over, as the true sync word may begin inside the bytes
                // just judged.
                at = sync_at + 1;
                continue;
            }
            trust(*header);
            in_frame = true;
            frame_start = sync_at + header_size;
        }
        const std::uint64_t frame_end = frame_start + current.payload;
        if (frame_end > end) {
            return;
        }
        FoundFrame frame;
        frame.offset = frame_start;
        frame.bytes = view.subspan(frame_start - view_at, current.payload);
        frame.first_byte_us = arrivals.arrival_of(frame_start);
        frame.last_byte_us = arrivals.arrival_of(frame_end - 1);
        frame.format = current.format;
        frame.width = current.width;
        frame.height = current.height;
        if (current.sequence) {
            frame.sequence = *current.sequence;
        }
        frame.dropped_before = current.dropped_before;
        frame.framing_bytes = std::uint32_t(header_size);
        if (current.format == FrameFormat::jpeg) {
            frame.fault = check_frame(frame.bytes);
        }
        in_frame = false;
        at = frame_end;
        on_frame(frame);
    }
}

std::uint64_t RawFraming::undecided_from() const {
    if (in_frame) {
        return frame_start - header_size;
    }
    // The search keeps what may begin a sync word: the first byte from which the rest of what
    // was fed is the start of one (or a whole one waiting for its header) is undecided.
    const std::size_t sync_size = framing.sync.size();
    // With the sync word D5 AA 96 5A and pending 41 D5 AA from offset 100, i = 1 matches over the
    // two bytes left and gives 101.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const std::size_t compared = std::min(sync_size, pending.size() - i);
        if (std::equal(pending.begin() + std::ptrdiff_t(i),
                       pending.begin() + std::ptrdiff_t(i + compared), framing.sync.begin())) {
            return pending_at + i;
        }
    }
    return fed;
}

// kept is the count of bytes let go at the front. When view is pending itself, they are erased in
// place, since assign must not be given a range of its own vector.
void RawFraming::keep(std::span<const std::uint8_t> view, std::uint64_t view_at) {
    const std::uint64_t from = std::min(keep_from(), view_at + view.size());
    const auto kept = static_cast<std::ptrdiff_t>(from - view_at);
    if (view.data() == pending.data()) {
        pending.erase(pending.begin(), pending.begin() + kept);
    } else {
        pending.assign(view.begin() + kept, view.end());
    }
    pending_at = from;
}

void RawFraming::feed(std::span<const std::uint8_t> bytes, std::int64_t arrival_us,
                      const OnFrame& on_frame) {
    if (bytes.empty()) {
        return;
    }
    const std::uint64_t bytes_at = fed;
    fed += bytes.size();
    // Done before the walk, which asks for the arrival of bytes in this feed; fed already stands
    // at its end.
    arrivals.add(fed, arrival_us);
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (pending.empty()) {
            // Walked where they lie: only what the next feed needs is copied.
            const auto rest = bytes.subspan(done);
            walk(rest, bytes_at + done, on_frame);
            keep(rest, bytes_at + done);
            done = bytes.size();
            continue;
        }
        // What began in an earlier feed is completed from this one: the rest of the frame, or
        // enough to judge a header.
        const std::uint64_t joined_at = bytes_at + done;
        // No more than needed is copied: with a payload of 1000 and 300 bytes pending, 700 are
        // taken. While searching, look_ahead more bytes are enough to judge a sync word beginning
        // at any pending byte.
        const std::uint64_t wanted =
            in_frame ? frame_start + current.payload - (pending_at + pending.size()) : look_ahead;
        const auto piece =
            bytes.subspan(done, std::min<std::uint64_t>(wanted, bytes.size() - done));
        pending.insert(pending.end(), piece.begin(), piece.end());
        done += piece.size();
        walk(pending, pending_at, on_frame);
        if (keep_from() >= joined_at) {
            // The walk has left the earlier bytes: it goes on in this feed where they lie.
            done = std::size_t(keep_from() - bytes_at);
            pending.clear();
            pending_at = keep_from();
        } else {
            keep(pending, pending_at);
        }
    }
    // Left to the end, as the walks above may need the arrival times of earlier bytes.
    arrivals.drop_before(pending_at);
}
