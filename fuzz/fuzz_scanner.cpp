// The scanner against the plain rule, and its byte-pair search against a plain loop. The
// structural check runs over the buffer as it is and wrapped in start and end markers, so that
// its walk gets past the first bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "fuzz_check.h"
#include "jpeg/frame_check.h"
#include "jpeg/jpeg_scanner.h"
#include "support/scanner_bytes.h"

namespace {

void print_spans(const char* who, const std::vector<ImageSpan>& images) {
    std::fprintf(stderr, "%s:", who);
    for (const ImageSpan& image : images) {
        std::fprintf(stderr, " [%zu,%zu]", image.start, image.end);
    }
    std::fprintf(stderr, "\n");
}

std::size_t plain_find_pair(const Bytes& bytes, std::size_t from, std::uint8_t first,
                            std::uint8_t second) {
    for (std::size_t i = from; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == first && bytes[i + 1] == second) {
            return i;
        }
    }
    return bytes.size();
}

// Every occurrence in turn, starting at `from`, so each match and the miss after it are compared.
void check_find_byte_pair(const Bytes& bytes, std::size_t from, std::uint8_t first,
                          std::uint8_t second) {
    while (true) {
        const std::size_t found = find_byte_pair(bytes, from, first, second);
        fuzz_check(found == plain_find_pair(bytes, from, first, second),
                   "find_byte_pair differs from a plain loop");
        if (found >= bytes.size()) {
            return;
        }
        from = found + 1;
    }
}

// Whatever the bytes, a fault is placed inside them.
void check_structure(const Bytes& frame) {
    const auto fault = check_frame(frame);
    fuzz_check(!fault || fault->offset < frame.size() || frame.empty(),
               "check_frame places a fault outside the frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Bytes buffer(data + 1, data + size);

    const std::vector<ImageSpan> found = find_jpeg_images(buffer);
    const std::vector<ImageSpan> expected = literal_images(buffer);
    if (found != expected) {
        print_spans("find_jpeg_images", found);
        print_spans("plain rule", expected);
        fuzz_check(false, "find_jpeg_images differs from the plain rule");
    }

    check_structure(buffer);
    Bytes wrapped{0xFF, 0xD8};
    wrapped.insert(wrapped.end(), buffer.begin(), buffer.end());
    wrapped.insert(wrapped.end(), {0xFF, 0xD9});
    check_structure(wrapped);

    // An odd start shifts the vector loop against the data.
    for (const std::size_t from : {std::size_t{0}, data[0] % (buffer.size() + 2)}) {
        check_find_byte_pair(buffer, from, 0xFF, 0xD8);
        check_find_byte_pair(buffer, from, 0xFF, 0xD9);
        if (buffer.size() >= 2) {
            check_find_byte_pair(buffer, from, buffer[0], buffer[1]);
        }
    }
    return 0;
}
