// The frame finder against the plain rule, fed whole and in pieces that the input's first bytes
// choose: any cutting gives the same frames. The structural check runs over the buffer as it is
// and wrapped in start and end markers, so that its walk gets past the first bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frames/frame_finder.h"
#include "fuzz_check.h"
#include "jpeg/frame_check.h"
#include "support/scanner_bytes.h"

namespace {

void print_frames(const char* who, const std::vector<PlainFrame>& frames) {
    std::fprintf(stderr, "%s:", who);
    for (const PlainFrame& frame : frames) {
        std::fprintf(stderr, " [%zu +%zu%s%s]", frame.offset, frame.size,
                     frame.cut_short ? " cut" : "", frame.given_up ? " given up" : "");
    }
    std::fprintf(stderr, "\n");
}

// What the finder hands out fed `stream` in pieces whose sizes come from `sizes` in turn; the
// times must be those of the pieces holding each frame's first and last byte.
std::vector<PlainFrame> found_in_pieces(const Bytes& stream,
                                        const std::vector<std::size_t>& sizes) {
    const auto finder = make_frame_finder(Framing::jpeg);
    std::vector<PlainFrame> found;
    std::vector<std::uint64_t> piece_ends;
    const auto piece_of = [&](std::uint64_t offset) {
        return std::int64_t(std::upper_bound(piece_ends.begin(), piece_ends.end(), offset) -
                            piece_ends.begin());
    };
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
        const std::size_t size = std::min(sizes[k % sizes.size()], stream.size() - at);
        piece_ends.push_back(at + size);
        finder->feed(
            std::span(stream).subspan(at, size), std::int64_t(k), [&](const FoundFrame& frame) {
                fuzz_check(frame.first_byte_us == piece_of(frame.offset),
                           "a frame's first byte gets another piece's time");
                if (!frame.given_up) {
                    fuzz_check(
                        frame.last_byte_us == piece_of(frame.offset + frame.bytes.size() - 1),
                        "a frame's last byte gets another piece's time");
                    fuzz_check(std::equal(frame.bytes.begin(), frame.bytes.end(),
                                          stream.begin() + frame.offset),
                               "a frame's bytes are not the stream's");
                }
                const bool cut = frame.fault && frame.fault->kind == FrameFaultKind::cut_short;
                found.push_back(
                    {std::size_t(frame.offset), frame.bytes.size(), cut, false, frame.given_up});
            });
        at += size;
    }
    return found;
}

// Whatever the bytes, a fault is placed inside them.
void check_structure(const Bytes& frame) {
    const auto fault = check_frame(frame);
    fuzz_check(!fault || fault->offset < frame.size() || frame.empty(),
               "check_frame places a fault outside the frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the pieces: 1 to 256 bytes, alternating with the whole rest.
    const std::vector<std::size_t> sizes{std::size_t(data[0]) + 1, std::size_t(data[1]) + 1};
    const Bytes stream(data + 2, data + size);

    std::vector<PlainFrame> expected = plain_frames(stream);
    for (PlainFrame& frame : expected) {
        frame.fell_back = false;  // the finder says so only through the check's reason
    }
    for (const std::vector<std::size_t>& pieces :
         {std::vector<std::size_t>{stream.size() + 1}, sizes, std::vector<std::size_t>{1}}) {
        const std::vector<PlainFrame> found = found_in_pieces(stream, pieces);
        if (found != expected) {
            print_frames("finder", found);
            print_frames("plain rule", expected);
            fuzz_check(false, "the finder differs from the plain rule");
        }
    }

    check_structure(stream);
    Bytes wrapped{0xFF, 0xD8};
    wrapped.insert(wrapped.end(), stream.begin(), stream.end());
    wrapped.insert(wrapped.end(), {0xFF, 0xD9});
    check_structure(wrapped);
    return 0;
}
