/*
 * Makes pictures from a frame along two paths: a JPEG's bytes go to the JPEG functions, while raw
 * pixels are checked by raw_fault() and then converted to RGB. Each public function chooses the
 * path by FrameBytes::raw(). The one-off functions convert a raw frame anew at each call;
 * RawRenderer keeps the converted picture for further calls and guards it with a mutex.
 */
#include "picture/frame_picture.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "common/byte_view.h"
#include "picture/image_geometry.h"
#include "picture/jpeg_header.h"
#include "picture/jpeg_image.h"
#include "pixels/raw_image.h"

namespace {

RawFrame raw_frame(const FrameBytes& frame) {
    return {byte_span(frame.data), frame.format, frame.width, frame.height};
}

// Why the raw frame's bytes cannot be its pixels, or nothing when they can.
std::optional<std::string> raw_fault(const FrameBytes& frame) {
    // The count must match exactly, so a longer frame is refused too. If 16 bytes are wanted and
    // 15 came, the message ends "15 bytes where it takes 16"; without a wanted size that last part
    // is left out.
    const auto wanted = raw_frame_size(frame.format, frame.width, frame.height);
    if (wanted && *wanted == std::uint64_t(frame.data.size())) {
        return std::nullopt;
    }
    return "Not a " + std::to_string(frame.width) + " x " + std::to_string(frame.height) + " " +
           std::string(frame_format_name(frame.format)) +
           " frame: " + std::to_string(frame.data.size()) + " bytes" +
           (wanted ? " where it takes " + std::to_string(*wanted) : std::string());
}

// The raw frame in RGB888, through this thread's converter.
QImage convert(const FrameBytes& frame) {
    if (const std::optional<std::string> fault = raw_fault(frame)) {
        throw ImageError(*fault);
    }
    // One converter per thread, kept between calls, so threads convert side by side without a
    // lock.
    thread_local RawImageConverter converter;
    QImage image = converter.convert(raw_frame(frame));
    if (image.isNull()) {
        throw ImageError("Cannot convert a " + std::to_string(frame.width) + " x " +
                         std::to_string(frame.height) + " " +
                         std::string(frame_format_name(frame.format)) + " frame");
    }
    return image;
}

// A raw frame converted once, on the first piece asked for.
class RawRenderer final : public FrameRenderer {
public:
    // Checked here as well as in convert(), so that a bad frame fails when the renderer is made
    // and not at the first drawing.
    explicit RawRenderer(const FrameBytes& frame) : frame(frame) {
        if (const std::optional<std::string> fault = raw_fault(frame)) {
            throw ImageError(*fault);
        }
    }

    // Needs no lock: `frame` does not change after construction.
    QSize size() const override { return QSize(int(frame.width), int(frame.height)); }

    QImage scaled(QSize size) override {
        // Held through the conversion, so a second thread waits and then finds the picture made.
        const std::lock_guard lock(turn);
        return size == this->size() ? converted() : resample_image(converted(), size);
    }

    QImage region(QRect area) override {
        const std::lock_guard lock(turn);
        return converted().copy(area);
    }

    // Reads converted() and not region(), which would lock `turn` a second time; a std::mutex
    // cannot be locked twice by one thread.
    QString describe_pixel(QPoint pixel) override {
        const std::lock_guard lock(turn);
        return raw_pixel_readout(raw_frame(frame), converted(), pixel.x(), pixel.y());
    }

private:
    // Call with `turn` held. When convert() throws, `image` stays null and the next call tries
    // again.
    const QImage& converted() {
        if (image.isNull()) {
            image = convert(frame);
        }
        return image;
    }

    std::mutex turn;
    FrameBytes frame;
    QImage image;
};

}  // namespace

std::optional<QSize> frame_picture_size(const FrameBytes& frame) {
    if (frame.raw()) {
        return QSize(int(frame.width), int(frame.height));
    }
    if (const std::optional<JpegHeader> header = read_jpeg_header(frame.data)) {
        return QSize(header->width, header->height);
    }
    return std::nullopt;
}

QImage frame_to_width(const FrameBytes& frame, int width) {
    if (!frame.raw()) {
        return decode_to_width(frame.data, width);
    }
    const QImage image = convert(frame);
    return resample_image(image, gallery_scaled_size(image.size(), width));
}

QImage frame_reduced(const FrameBytes& frame, int factor) {
    if (!frame.raw()) {
        return decode_reduced(frame.data, factor);
    }
    const QImage image = convert(frame);
    // `factor` must not be 0. Whole-number division can reach 0 on a thin picture, so each side is
    // kept at 1 or more: 100 x 6 by 8 gives 12 x 1. The aspect is ignored because both sides are
    // already worked out.
    return image.scaled(std::max(1, image.width() / factor), std::max(1, image.height() / factor),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::unique_ptr<FrameRenderer> make_frame_renderer(const FrameBytes& frame) {
    if (!frame.raw()) {
        return std::make_unique<JpegRenderer>(frame.data);
    }
    return std::make_unique<RawRenderer>(frame);
}
