/*
 * Builds the named byte buffers that a text view is tried with, each cut to the size asked for.
 * Several samples repeat a short unit through one helper, the log sample interleaves text with an
 * encoded noise picture, and the ill-formed sample draws from a fixed byte table. The random
 * generators have constant seeds, so one size gives the same noise pixels and ill-formed bytes in
 * each run.
 */
#include "support/text_samples.h"

#include <QImage>
#include <QRandomGenerator>

#include "support/jpeg_fixtures.h"

namespace {

// Needs a non-empty unit: an empty one would never let the loop end.
QByteArray repeated_to(const QByteArray& unit, qsizetype size) {
    QByteArray out;
    // Room for the overshoot: a 4-byte unit filling 10 bytes grows to 12 before the cut.
    out.reserve(size + unit.size());
    while (out.size() < size) {
        out.append(unit);
    }
    // Cuts by bytes, so a multi-byte character may be left incomplete at the end.
    out.truncate(size);
    return out;
}

// A camera picture with noise, so that its JPEG holds every byte value.
QByteArray noisy_jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    return encode_jpeg(image);
}

QByteArray log_lines_and_frames(qsizetype size) {
    // Frames in proportion to the buffer, so that a small sample holds lines and a frame too.
    const QByteArray frame = size < 65536 ? noisy_jpeg(24, 16) : noisy_jpeg(200, 150);
    QByteArray out;
    int line = 0;
    while (out.size() < size) {
        // Half a frame's bytes of text go before each frame, about one part text to two parts
        // JPEG.
        const qsizetype lines_until = out.size() + frame.size() / 2;
        while (out.size() < lines_until) {
            out.append(QStringLiteral("[%1.%2] cam: exposure %3 us, gain %4\r\n")
                           .arg(line / 100, 5)
                           .arg(line % 100 * 10007, 6, 10, QLatin1Char('0'))
                           .arg(line * 37 % 30000)
                           .arg(line % 64)
                           .toLatin1());
            ++line;
        }
        out.append(QStringLiteral("frame %1, %2 bytes\r\n").arg(line).arg(frame.size()).toLatin1());
        out.append(frame);
    }
    out.truncate(size);
    return out;
}

// Bytes that never start or continue a well-formed sequence together.
QByteArray ill_formed(qsizetype size) {
    static constexpr unsigned char never_well_formed[] = {0x80, 0x8F, 0xA0, 0xBF, 0xC0,
                                                          0xC1, 0xF5, 0xF8, 0xFE, 0xFF};
    QRandomGenerator random(11);
    QByteArray out(size, '\0');
    for (char& byte : out) {
        byte = char(never_well_formed[random.bounded(int(sizeof never_well_formed))]);
    }
    return out;
}

}  // namespace

std::vector<TextSample> text_samples(qsizetype size) {
    QByteArray long_line_then_lines = repeated_to("word data ", size / 4);
    long_line_then_lines.append('\n');
    long_line_then_lines.append(repeated_to("an ordinary line of a log\n", size));
    // With size 1000: 250 bytes of long line, its line feed, then the first 749 bytes of ordinary
    // lines.
    long_line_then_lines.truncate(size);
    return {
        {"log lines and JPEG frames", log_lines_and_frames(size)},
        {"one letter, no line feed", QByteArray(size, 'a')},
        {"zero bytes", QByteArray(size, '\0')},
        {"FF D8 pairs", repeated_to("\xFF\xD8", size)},
        {"lines ending in CR only", repeated_to("frame 12 received\r", size)},
        {"CJK and emoji, no line feed",
         repeated_to(QStringLiteral(u"漢字かな交じり文、한국어 😀🚀").toUtf8(), size)},
        {"emoji joined by ZWJ",
         repeated_to(
             QStringLiteral(u"👨\u200D👩\u200D👧\u200D👦🏳\uFE0F\u200D🌈").toUtf8(),
             size)},
        {"a line of a quarter, then lines", long_line_then_lines},
        {"all ill-formed UTF-8", ill_formed(size)},
    };
}
