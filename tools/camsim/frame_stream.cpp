/*
 * Makes what the camera sends: the boot text, the line before a frame, and the frames. A frame is
 * rendered, encoded, given its faults and framed last, either as it is needed or ahead of time
 * into a pool. The maker's random generators move on with its calls, so the order of those calls
 * decides which frame gets which fault. Bytes that went out are passed to a frame finder to count
 * broken images.
 */
#include "camsim/frame_stream.h"

#include "camsim/frame_faults.h"
#include "camsim/frame_render.h"
#include "camsim/raw_frames.h"

#include <stdexcept>
#include <string>

namespace {

constexpr int thumbnail_quality = 60;
constexpr int most_bytes_corrupted = 8;
// Keeps the places of corruption apart from the choices, however many bytes a frame takes.
constexpr std::uint64_t places_seed_mix = 0x9E3779B97F4A7C15;

}  // namespace

QByteArray boot_text(const CamsimOptions& options) {
    const QString format =
        options.pixel_format == FrameFormat::jpeg
            ? QStringLiteral("jpeg, quality %1").arg(options.quality)
            : QString::fromLatin1(frame_format_name(options.pixel_format).data());
    const QString framing = options.framing.kind == FramingKind::jpeg
                                ? QString()
                                : QStringLiteral(", framing %1")
                                      .arg(QString::fromStdString(framing_text(options.framing)));
    // The last two texts go in through one arg call, so a percent sign and digit inside the first
    // could not be taken as the place of the second.
    return QStringLiteral(
               "camera: boot\r\n"
               "camera: sensor id 0x2642\r\n"
               "camera: %1x%2 %3%4\r\n"
               "camera: init ok\r\n")
        .arg(options.size.width())
        .arg(options.size.height())
        .arg(format, framing)
        .toLatin1();
}

// With drop_every 3, the sent frames 1, 2, 3, 4 get the numbers 1, 2, 4, 5: one number is skipped
// after each two sent. `sent` must be at least 1, since sent - 1 is unsigned. Values below 2
// return early, which also keeps the divisor from being zero.
std::uint64_t sent_frame_number(std::uint64_t sent, std::int64_t drop_every) {
    if (drop_every < 2) {
        return sent;
    }
    return sent + (sent - 1) / std::uint64_t(drop_every - 1);
}

QByteArray frame_line(std::uint64_t number, qsizetype size) {
    return QStringLiteral("frame %1, %2 bytes\r\n").arg(number).arg(size).toLatin1();
}

FrameMaker::FrameMaker(const CamsimOptions& options)
    : framing(options.framing),
      pixel_format(options.pixel_format),
      size(options.size),
      bombs(options.mode == StreamMode::bombs),
      quality(options.quality),
      corrupt_percent(options.corrupt_percent),
      truncate_percent(options.truncate_percent),
      thumbnail_percent(options.thumbnail_percent),
      choices(options.seed),
      places(options.seed ^ places_seed_mix) {}

Frame FrameMaker::make(std::uint64_t number, const QString& clock_text) {
    Frame frame;
    // All three draws are made for each frame, even at 0 percent or for a raw format, so changing
    // one percentage leaves the picks of the other faults as they were.
    frame.faults.corrupt = chosen(corrupt_percent);
    frame.faults.truncate = chosen(truncate_percent);
    frame.faults.thumbnail = chosen(thumbnail_percent);

    const QImage image = render_test_pattern(size, number, clock_text);
    const auto width = std::uint32_t(size.width());
    const auto height = std::uint32_t(size.height());
    // The camera header's number wraps as the device's counter does.
    const auto sequence = std::uint32_t(number);
    if (pixel_format != FrameFormat::jpeg) {
        frame.bytes = framed_payload(framing, pixel_format, width, height, sequence,
                                     encode_pixels(image, pixel_format));
        return frame;
    }
    frame.bytes = encode_jpeg(image, quality);
    if (bombs) {
        frame.bytes = with_declared_size(frame.bytes, bomb_side, bomb_side);
    }
    if (frame.faults.thumbnail) {
        frame.bytes =
            with_thumbnail(frame.bytes, encode_jpeg(thumbnail_of(image), thumbnail_quality));
    }
    if (frame.faults.corrupt) {
        // Drawn from `places`, so the varying number of draws here does not shift later choices of
        // faults.
        const int count = std::uniform_int_distribution<int>(1, most_bytes_corrupted)(places);
        frame.bytes = corrupt_entropy(frame.bytes, count, places);
    }
    if (frame.faults.truncate) {
        frame.bytes = without_end_marker(frame.bytes);
    }
    const bool short_length =
        framing.kind == FramingKind::sync_length &&
        (framing.length_field == LengthField::u16le || framing.length_field == LengthField::u16be);
    // The check comes after the thumbnail and the faults, so it measures the payload about to be
    // framed: 65535 bytes pass, 65536 throw.
    if (short_length && frame.bytes.size() > 0xFFFF) {
        throw std::runtime_error(
            "a JPEG of " + std::to_string(frame.bytes.size()) +
            " bytes is longer than a 16-bit length can say: lower --quality or --size");
    }
    frame.bytes = framed_payload(framing, pixel_format, width, height, sequence, frame.bytes);
    return frame;
}

BrokenImageCount::BrokenImageCount(const Framing& framing) : finder(make_frame_finder(framing)) {}

BrokenImageCount::~BrokenImageCount() = default;

void BrokenImageCount::after_sent(std::span<const std::uint8_t> bytes) {
    finder->feed(bytes, 0, [this](const FoundFrame& found) {
        // A frame the finder gave up on is not counted, even when it has a fault.
        broken += !found.given_up && found.fault ? 1 : 0;
    });
}

bool FrameMaker::chosen(int percent) {
    // The remainder runs from 0 to 99, so 0 percent picks nothing, 100 picks every frame, and 30
    // picks remainders 0 to 29.
    return choices() % 100 < static_cast<std::uint64_t>(percent);
}

// Uses up the maker's random draws, so frames made with it later continue from there. The pool's
// frames share one clock text.
FramePool::FramePool(FrameMaker& maker, int count, const QString& clock_text) {
    for (int number = 1; number <= count; ++number) {
        frames.push_back(maker.make(static_cast<std::uint64_t>(number), clock_text));
    }
}

const Frame& FramePool::frame(std::uint64_t number) const {
    // With 4 frames, number 6 gives index 5 % 4 = 1, the frame made as number 2. Needs a pool that
    // is not empty and numbers from 1.
    return frames[(number - 1) % frames.size()];
}
