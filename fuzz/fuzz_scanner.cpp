// The scanner against the plain rule: the first input byte picks 0, 1 or 2 records left by an
// earlier scan, the rest is the buffer. The structural check runs over the buffer as it is and
// wrapped in start and end markers, so that its walk gets past the first bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "capture/byte_view.h"
#include "fuzz_check.h"
#include "jpeg/frame_check.h"
#include "jpeg/jpeg_scanner.h"
#include "support/manual_clock.h"
#include "support/scanner_bytes.h"

namespace {

ImageList earlier_records(std::uint8_t choice) {
    ImageList images;
    for (std::size_t k = 0; k < choice % 3u; ++k) {
        const Bytes image = scanner_image(min_jpeg_size + k, static_cast<std::uint8_t>(k));
        images.push_back({10 * k, 10 * k + image.size() - 1, image.size(), to_byte_array(image),
                          QStringLiteral("earlier")});
    }
    return images;
}

bool same_records(const ImageList& a, const ImageList& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].start != b[k].start || a[k].end != b[k].end || a[k].size != b[k].size ||
            a[k].data != b[k].data || a[k].timestamp != b[k].timestamp) {
            return false;
        }
    }
    return true;
}

void print_records(const char* who, const ImageList& images) {
    std::fprintf(stderr, "%s:", who);
    for (const ImageInfo& image : images) {
        std::fprintf(stderr, " [%zu,%zu] size %zu", image.start, image.end, image.size);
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
    const ManualClock clock;

    ImageList scanned = earlier_records(data[0]);
    ImageList expected = scanned;
    scan_jpeg(buffer, scanned, clock);
    literal_scan(buffer, expected, clock.time);
    if (!same_records(scanned, expected)) {
        print_records("scan_jpeg", scanned);
        print_records("plain rule", expected);
        fuzz_check(false, "scan_jpeg differs from the plain rule");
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
