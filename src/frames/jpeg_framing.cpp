#include "frames/jpeg_framing.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/jpeg_markers.h"

using namespace jpeg_marker;

namespace {

// A feed is walked in pieces no longer than this while a frame is in progress across feeds, so
// that what is kept stays within a frame and a piece however large the reads.
constexpr std::size_t piece_size = 64 * 1024;

#if defined(__SSE2__)
__m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

// The first k >= from where an FF stands with `follows(byte after it)`, with both in `bytes`;
// bytes.size() when there is none. `follows_16` answers for sixteen next bytes at once, as a mask
// of 0xFF bytes.
template <class Follows, class Follows16>
std::size_t find_prefix(std::span<const std::uint8_t> bytes, std::size_t from, Follows follows,
                        [[maybe_unused]] Follows16 follows_16) {
    const std::size_t n = bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t i = from;
    // Start markers back to back find each other at once: no vector set up for them.
    if (i + 1 < n && p[i] == prefix && follows(p[i + 1])) {
        return i;
    }
#if defined(__SSE2__)
    const __m128i prefixes = _mm_set1_epi8(static_cast<char>(prefix));
    const auto matches = [&](std::size_t at) {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(load(p + at), prefixes), follows_16(load(p + at + 1)))));
    };
    // Sixty-four bytes at a time, with one branch.
    for (; i + 64 < n; i += 64) {
        const unsigned any = matches(i) | matches(i + 16) | matches(i + 32) | matches(i + 48);
        if (any != 0) {
            break;  // the loop below finds which
        }
    }
    for (; i + 16 < n; i += 16) {
        if (const unsigned mask = matches(i); mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
#endif
    for (; i + 1 < n; ++i) {
        if (p[i] == prefix && follows(p[i + 1])) {
            return i;
        }
    }
    return n;
}

// The first FF `marker` at or after `from`, or bytes.size().
std::size_t find_marker(std::span<const std::uint8_t> bytes, std::size_t from,
                        std::uint8_t marker) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(marker));
    const auto follows_16 = [wanted](__m128i next) { return _mm_cmpeq_epi8(next, wanted); };
#else
    const auto follows_16 = nullptr;
#endif
    return find_prefix(
        bytes, from, [marker](std::uint8_t next) { return next == marker; }, follows_16);
}

// Where a run of FF D8 pairs from `from` stops being followed by a whole pair: the last start in
// it that is not followed by FF D8.
std::size_t skip_start_pairs(std::span<const std::uint8_t> bytes, std::size_t from) {
    const std::size_t n = bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i pairs = _mm_set1_epi16(static_cast<short>(start_of_image << 8 | prefix));
    // Eight starts, each followed by the next pair.
    while (i + 18 <= n &&
           _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(load(p + i), pairs),
                                           _mm_cmpeq_epi8(load(p + i + 2), pairs))) == 0xFFFF) {
        i += 16;
    }
#endif
    while (i + 3 < n && p[i] == prefix && p[i + 1] == start_of_image && p[i + 2] == prefix &&
           p[i + 3] == start_of_image) {
        i += 2;
    }
    return i;
}

// The first FF at or after `from` in scan data that is not stuffing, or bytes.size(): a restart
// marker, which the walk passes over, or a marker that ends the scan.
std::size_t find_scan_end(std::span<const std::uint8_t> bytes, std::size_t from) {
#if defined(__SSE2__)
    const auto follows_16 = [](__m128i next) {
        return _mm_andnot_si128(_mm_cmpeq_epi8(next, _mm_setzero_si128()),
                                _mm_set1_epi8(static_cast<char>(0xFF)));
    };
#else
    const auto follows_16 = nullptr;
#endif
    return find_prefix(
        bytes, from, [](std::uint8_t next) { return next != stuffing; }, follows_16);
}

}  // namespace

void JpegFraming::reset(std::uint64_t next_offset) {
    step = Step::search;
    at = next_offset;
    frame_start = next_offset;
    after_scan = false;
    fell_back = false;
    walked_to = next_offset;
    fed = next_offset;
    pending.clear();
    pending_at = next_offset;
    arrivals.clear();
}

void JpegFraming::feed(std::span<const std::uint8_t> bytes, std::int64_t arrival_us,
                       const OnFrame& on_frame) {
    if (bytes.empty()) {
        return;
    }
    const std::uint64_t bytes_at = fed;
    fed += bytes.size();
    arrivals.add(fed, arrival_us);
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (pending.empty()) {
            // Walked where they lie: only what the next feed needs is copied.
            const auto rest = bytes.subspan(done);
            walk(rest, bytes_at + done, on_frame);
            keep(rest, bytes_at + done);
            done = bytes.size();
        } else {
            const auto piece = bytes.subspan(done, std::min(piece_size, bytes.size() - done));
            pending.insert(pending.end(), piece.begin(), piece.end());
            done += piece.size();
            walk(pending, pending_at, on_frame);
            keep(pending, pending_at);
        }
    }
    arrivals.drop_before(pending_at);
}

std::uint64_t JpegFraming::undecided_from() const {
    if (pending.empty()) {
        return fed;
    }
    // While searching, only an FF (or FF D8) left at the end may begin a frame.
    if (step == Step::search && pending.front() != prefix) {
        return pending_at + pending.size();
    }
    return pending_at;
}

void JpegFraming::keep(std::span<const std::uint8_t> view, std::uint64_t view_at) {
    const std::uint64_t view_end = view_at + view.size();
    const std::uint64_t from = std::min(step == Step::search ? at : frame_start, view_end);
    const auto kept = static_cast<std::ptrdiff_t>(from - view_at);
    if (view.data() == pending.data()) {
        pending.erase(pending.begin(), pending.begin() + kept);
    } else {
        pending.assign(view.begin() + kept, view.end());
    }
    pending_at = from;
}

void JpegFraming::walk(std::span<const std::uint8_t> view, std::uint64_t view_at,
                       const OnFrame& on_frame) {
    const std::uint64_t end = view_at + view.size();
    const auto byte = [&](std::uint64_t position) { return view[position - view_at]; };
    // Past this the frame in progress can no longer end within max_frame_size.
    const auto too_long = [&](std::uint64_t position) {
        return position - frame_start > max_frame_size - 2;
    };
    for (;;) {
        switch (step) {
            case Step::search: {
                if (at + 1 >= end) {
                    return;
                }
                const std::size_t i = find_marker(view, at - view_at, start_of_image);
                if (i == view.size()) {
                    at = end - 1;  // an FF whose D8 comes next
                    return;
                }
                const std::uint64_t start = view_at + i;
                if (start + 2 >= end) {
                    at = start;
                    return;
                }
                if (byte(start + 2) != prefix) {
                    at = start + 2;
                    break;
                }
                if (start + 3 < end && byte(start + 3) == start_of_image) {
                    // FF D8 FF D8: each start is cut short two bytes on, too small to keep.
                    at = skip_start_pairs(view, start - view_at) + view_at;
                    break;
                }
                frame_start = start;
                at = start + 2;
                after_scan = false;
                fell_back = false;
                frame_header = false;
                scan = false;
                doubtful = false;
                step = Step::marker;
                break;
            }
            case Step::marker: {
                if (too_long(at)) {
                    give_up(on_frame);
                    break;
                }
                if (at + 1 >= end) {
                    return;
                }
                const std::uint8_t marker = byte(at + 1);
                // A marker that cannot end scan data: the check names it.
                doubtful = doubtful || (after_scan && marker != prefix && !continues_scan(marker) &&
                                        !may_follow_scan(marker));
                if (byte(at) != prefix) {
                    fall_back();
                } else if (marker == prefix) {
                    ++at;  // fill before a marker
                } else if (marker == end_of_image) {
                    end_frame(view, view_at, at + 2, false, on_frame);
                } else if (marker == start_of_image) {
                    end_frame(view, view_at, at, true, on_frame);
                } else if (after_scan && continues_scan(marker)) {
                    at += 2;
                    step = Step::scan;
                } else if (marker == temporary) {
                    at += 2;
                } else if (!has_length(marker)) {
                    fall_back();
                } else if (at + 3 >= end) {
                    return;
                } else {
                    const unsigned length = unsigned(byte(at + 2)) << 8 | byte(at + 3);
                    if (length < 2) {
                        fall_back();
                    } else {
                        at += 2 + length;
                        after_scan = false;
                        frame_header = frame_header || is_start_of_frame(marker);
                        if (marker == start_of_scan) {
                            doubtful = doubtful || !frame_header;
                            scan = true;
                            step = Step::scan;
                        }
                    }
                }
                break;
            }
            case Step::scan: {
                if (too_long(at)) {
                    give_up(on_frame);
                    break;
                }
                if (at + 1 >= end) {
                    return;
                }
                const std::size_t k = find_scan_end(view, at - view_at);
                if (k == view.size()) {
                    at = end - 1;  // an FF whose next byte comes next
                    break;
                }
                at = view_at + k;
                after_scan = true;
                step = Step::marker;
                break;
            }
            case Step::plain: {
                if (too_long(at)) {
                    give_up(on_frame);
                    break;
                }
                if (at + 1 >= end) {
                    return;
                }
                const std::size_t k = find_marker(view, at - view_at, end_of_image);
                if (k == view.size()) {
                    at = end - 1;
                    break;
                }
                at = view_at + k;
                if (!too_long(at)) {
                    end_frame(view, view_at, at + 2, false, on_frame);
                }
                break;
            }
        }
    }
}

void JpegFraming::fall_back() {
    // The plain rule ends the frame at the first FF D9 after its start marker, which the walk
    // may have passed inside a segment: look from there, unless this frame began in bytes that
    // are being walked again.
    const std::uint64_t failed_at = at;
    if (frame_start >= walked_to) {
        at = frame_start + 2;
    }
    walked_to = std::max(walked_to, failed_at);
    fell_back = true;
    step = Step::plain;
}

void JpegFraming::end_frame(std::span<const std::uint8_t> view, std::uint64_t view_at,
                            std::uint64_t end, bool cut_short, const OnFrame& on_frame) {
    const std::uint64_t size = end - frame_start;
    step = Step::search;
    at = end;
    if (size < min_jpeg_size) {
        return;
    }
    FoundFrame frame;
    frame.offset = frame_start;
    frame.bytes = view.subspan(frame_start - view_at, size);
    frame.first_byte_us = arrivals.arrival_of(frame_start);
    frame.last_byte_us = arrivals.arrival_of(end - 1);
    if (cut_short) {
        frame.fault = FrameFault{FrameFaultKind::cut_short, size};
    } else if (fell_back || !frame_header || !scan || doubtful) {
        frame.fault = check_frame(frame.bytes);
    }
    if (fell_back && !frame.fault) {
        // The walk found what the check lets pass: a marker where none may stand.
        frame.fault = FrameFault{FrameFaultKind::missing_marker, 0};
    }
    on_frame(frame);
}

void JpegFraming::give_up(const OnFrame& on_frame) {
    FoundFrame frame;
    frame.offset = frame_start;
    frame.first_byte_us = arrivals.arrival_of(frame_start);
    frame.last_byte_us = arrivals.arrival_of(std::min(fed, frame_start + max_frame_size) - 1);
    frame.given_up = true;
    step = Step::search;
    at = frame_start + max_frame_size - 1;
    on_frame(frame);
}
