#include "support/jpeg_fixtures.h"

#include <QBuffer>
#include <algorithm>
#include <stdexcept>

namespace {

// A comment segment: FF FE, a length that counts itself, then the text.
constexpr qsizetype comment_overhead = 4;
constexpr qsizetype max_comment_segment = comment_overhead + 65533;

QByteArray comment_segment(qsizetype total) {
    const qsizetype length = total - 2;
    QByteArray segment("\xFF\xFE");
    segment.append(char(length >> 8));
    segment.append(char(length & 0xFF));
    segment.append(QByteArray(total - comment_overhead, 'c'));
    return segment;
}

}  // namespace

QImage solid_image(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray encode_jpeg(const QImage& image, qsizetype file_size) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG")) {
        throw std::runtime_error("Qt could not encode a JPEG");
    }
    if (file_size == 0 || file_size == jpeg.size()) {
        return jpeg;
    }
    qsizetype missing = file_size - jpeg.size();
    if (missing < comment_overhead) {
        throw std::invalid_argument("file size too small for the picture and its padding");
    }
    // After the APP0 segment that follows the start marker, where decoders expect it.
    const qsizetype app0_length = (uchar(jpeg[4]) << 8) | uchar(jpeg[5]);
    qsizetype at = 4 + app0_length;
    while (missing > 0) {
        // Never leave a remainder too short to be a segment of its own.
        qsizetype segment = std::min(missing, max_comment_segment);
        if (missing - segment > 0 && missing - segment < comment_overhead) {
            segment -= comment_overhead;
        }
        jpeg.insert(at, comment_segment(segment));
        at += segment;
        missing -= segment;
    }
    return jpeg;
}
