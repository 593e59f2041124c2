// The capture state driven by a sequence of operations (capture_ops.h), checked after each one
// against a plain model: the last MiB as a vector, the byte total and the rate window.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "capture/capture_state.h"
#include "capture_ops.h"
#include "common/byte_view.h"
#include "fuzz_check.h"
#include "support/manual_clock.h"
#include "support/scanner_bytes.h"
#include "views/hex_dump.h"

namespace {

// Bounds the work of one input: the bytes ingested and the buffer compared after each ingest. The
// rest of an input that has spent it is left unread.
constexpr std::size_t work_budget = 3 * max_buffer_size;

class OpReader {
public:
    OpReader(const std::uint8_t* data, std::size_t size) : rest(data, size) {}

    bool done() const { return rest.empty(); }
    // As many as are left, up to `count`.
    std::span<const std::uint8_t> take(std::size_t count) {
        const auto taken = rest.first(std::min(count, rest.size()));
        rest = rest.subspan(taken.size());
        return taken;
    }
    // Zero once the input has run out.
    std::uint8_t byte() {
        const auto taken = take(1);
        return taken.empty() ? 0 : taken[0];
    }

private:
    std::span<const std::uint8_t> rest;
};

// Appends with memcpy: under AddressSanitizer the memmove that vector::insert uses copies a byte at
// a time, and these are MiBs.
void append(Bytes& to, std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) {
        const std::size_t old_size = to.size();
        to.resize(old_size + bytes.size());
        std::memcpy(to.data() + old_size, bytes.data(), bytes.size());
    }
}

struct Model {
    // Everything received since the reset; trimmed to its last MiB once it is two, so that a short
    // read does not move a MiB.
    Bytes received;
    std::uint64_t total = 0;
    std::uint64_t window_bytes = 0;
    double window_start = 0;
    std::uint64_t rate = 0;
    ImageList images;

    // As CaptureState::reset(): the rate window's start stays.
    void reset() {
        received.clear();
        images.clear();
        total = 0;
        window_bytes = 0;
        rate = 0;
    }
    std::span<const std::uint8_t> tail() const {
        return std::span(received).last(std::min(received.size(), max_buffer_size));
    }
    void receive(std::span<const std::uint8_t> bytes) {
        // Only the last MiB of a read can stay.
        append(received, bytes.last(std::min(bytes.size(), max_buffer_size)));
        if (received.size() > 2 * max_buffer_size) {
            received.erase(received.begin(),
                           received.end() - static_cast<std::ptrdiff_t>(max_buffer_size));
        }
    }
};

bool same_record(const ImageInfo& a, const ImageInfo& b) {
    return a.start == b.start && a.end == b.end && a.size == b.size && a.data == b.data &&
           a.timestamp == b.timestamp;
}

void check_record_itself(const ImageInfo& image) {
    fuzz_check(image.size == image.end - image.start + 1, "record size is end - start + 1");
    fuzz_check(image.size >= min_jpeg_size, "record at least the smallest image");
    fuzz_check(static_cast<std::size_t>(image.data.size()) == image.size,
               "record data as long as its size");
    fuzz_check(image.data.startsWith("\xFF\xD8\xFF") &&
                   (image.data.endsWith("\xFF\xD9") || image.broken.startsWith(u"cut short")),
               "record data runs FF D8 FF ... FF D9, or up to the next frame when cut short");
}

// The records of this step's scan follow those kept from before, and hold the buffer's bytes.
void check_after_ingest(const ImageList& images, const Model& model, const QString& now) {
    const auto fresh_begin = std::find_if(images.begin(), images.end(),
                                          [&](const ImageInfo& i) { return i.timestamp == now; });
    const auto kept = static_cast<std::size_t>(fresh_begin - images.begin());
    fuzz_check(kept <= model.images.size(), "no records appear from nowhere");
    for (std::size_t k = 0; k < kept; ++k) {
        fuzz_check(same_record(images[k], model.images[model.images.size() - kept + k]),
                   "older records kept are the newest of the earlier list, unchanged");
    }
    for (auto it = fresh_begin; it != images.end(); ++it) {
        fuzz_check(it->timestamp == now, "fresh records come last");
        // Its place is the buffer's as it was when the frame was found: while no byte has left
        // the buffer since the reset, that is the buffer now.
        if (model.total <= max_buffer_size) {
            fuzz_check(it->end < model.tail().size() &&
                           std::ranges::equal(model.tail().subspan(it->start, it->size),
                                              byte_span(it->data)),
                       "fresh record data is the buffer's bytes it claims");
        }
    }
}

// After the operations that change the buffer; it is a MiB to compare.
void check_buffer(const CaptureState& state, const Model& model) {
    const QByteArray raw = state.raw_copy();
    fuzz_check(static_cast<std::size_t>(raw.size()) <= max_buffer_size, "buffer within the cap");
    fuzz_check(std::ranges::equal(byte_span(raw), model.tail()), "buffer is the last MiB received");
    fuzz_check(state.tail_copy(hex_window_size) == raw.right(hex_window_size),
               "tail copy is the buffer's end");
}

void check_state(const CaptureState& state, const Model& model) {
    const CaptureStats stats = state.stats();
    fuzz_check(stats.total_bytes == model.total, "total counts every byte since the reset");
    fuzz_check(stats.data_rate == model.rate, "rate of the last closed window");
    const ImageList images = state.copy_images();
    fuzz_check(stats.jpeg_count == images.size(), "count matches the list");
    fuzz_check(images.size() <= max_held_images, "at most two records");
    fuzz_check(state.has_images() == !images.empty(), "has_images matches the list");
    for (const ImageInfo& image : images) {
        check_record_itself(image);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One state, model and read for the whole run, reset for each input: fresh ones would take
    // fresh MiBs of memory for every input, and that took most of the time.
    static ManualClock clock;
    static CaptureState state(clock);
    static Model model;
    static Bytes bytes;
    const ManualClock fresh;
    clock.seconds = fresh.seconds.load();
    clock.time = fresh.time;
    state.reset();
    state.begin_rate_window();
    model.reset();
    model.window_start = clock.seconds;
    check_buffer(state, model);
    check_state(state, model);
    OpReader input(data, size);
    std::size_t work = 0;

    for (int step = 0; !input.done() && work < work_budget; ++step) {
        // Records made at this step carry its number, which tells them from older ones.
        clock.time = QString::number(step);
        switch (static_cast<CaptureOp>(input.byte() % capture_op_count)) {
            case CaptureOp::ingest: {
                const std::size_t low = input.byte();
                const std::size_t length =
                    (low | std::size_t{input.byte()} << 8) & longest_ingest_chunk;
                const std::size_t repeats = repeat_count(input.byte());
                const auto chunk = input.take(length);
                const std::size_t room =
                    (work_budget - work) / std::max<std::size_t>(chunk.size(), 1);
                bytes.clear();
                bytes.reserve(chunk.size() * std::clamp<std::size_t>(room, 1, repeats));
                for (std::size_t r = 0; r < repeats && (r == 0 || r < room); ++r) {
                    append(bytes, chunk);
                }
                state.ingest(bytes);

                model.receive(bytes);
                model.total += bytes.size();
                work += bytes.size() + model.tail().size();
                if (const double elapsed = clock.seconds - model.window_start; elapsed >= 1.0) {
                    model.rate = static_cast<std::uint64_t>(
                        static_cast<double>(model.total - model.window_bytes) / elapsed);
                    model.window_bytes = model.total;
                    model.window_start = clock.seconds;
                }
                check_buffer(state, model);
                const ImageList images = state.copy_images();
                check_after_ingest(images, model, clock.time);
                model.images = images;
                break;
            }
            case CaptureOp::remove_image: {
                const auto index = static_cast<std::int8_t>(input.byte());
                state.remove_image(index);
                if (index >= 0 && static_cast<std::size_t>(index) < model.images.size()) {
                    model.images.erase(model.images.begin() + index);
                }
                break;
            }
            case CaptureOp::reset:
                state.reset();
                model.reset();
                check_buffer(state, model);
                break;
            case CaptureOp::begin_rate_window:
                state.begin_rate_window();
                model.window_bytes = model.total;
                model.window_start = clock.seconds;
                break;
            case CaptureOp::step_clock:
                clock.seconds += input.byte() / 10.0;
                break;
        }
        check_state(state, model);
        fuzz_check(std::ranges::equal(state.copy_images(), model.images, same_record),
                   "records change as ingest, remove_image and reset say, and otherwise not");
    }
    // The console's lines, made of whatever came: bounded, each no longer than a line may be.
    const ConsoleView console = state.console_view(0);
    fuzz_check(console.lines.size() <= max_console_lines, "the console keeps at most its lines");
    for (const ConsoleLine& line : console.lines) {
        fuzz_check(line.kind != ConsoleLineKind::text ||
                       line.text.toUtf8().size() <= qsizetype(longest_console_line),
                   "a console line is cut at its longest");
    }
    return 0;
}
