/*
 * Draws a line of text onto a picture from a small table of bitmap glyphs. The drawing function
 * brings the picture to 32-bit pixels, derives its measures from the height, fills the box and
 * then paints each set bit of a glyph as a square of white pixels. Both steps stay within a box
 * cut to the picture's size, which keeps writes inside the image.
 */
#include "video/picture_label.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr int glyph_width = 5;
constexpr int glyph_height = 7;
using Glyph = std::array<std::uint8_t, glyph_height>;  // rows, the leftmost pixel the high bit

Glyph glyph(QChar c) {
    static constexpr Glyph digits[] = {
        {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}, {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},
        {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}, {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},
        {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}, {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},
        {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}, {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
        {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}, {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},
    };
    if (c >= u'0' && c <= u'9') {
        return digits[c.unicode() - u'0'];
    }
    switch (c.unicode()) {
        case u'#':
            return {0x0a, 0x0a, 0x1f, 0x0a, 0x1f, 0x0a, 0x0a};
        case u'.':
            return {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c};
        case u':':
            return {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00};
        case u'-':
            return {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00};
        case u's':
            return {0x00, 0x00, 0x0e, 0x10, 0x0e, 0x01, 0x1e};
        default:
            // All rows zero, so the character takes its place and draws nothing.
            return {};
    }
}

}  // namespace

void draw_picture_label(QImage& picture, const QString& text) {
    if (picture.isNull()) {
        return;
    }
    if (picture.format() != QImage::Format_RGB32) {
        picture = picture.convertToFormat(QImage::Format_RGB32);
    }
    // About a twentieth of the picture's height, in whole pixels of the font.
    const int scale = std::max(1, picture.height() / 160);
    const int margin = scale * 2;
    const int advance = (glyph_width + 1) * scale;
    // The gap after the last glyph is taken off again: at scale 3, three characters need 12 + 3 *
    // 18 - 3 = 63 pixels.
    const int box_width =
        std::min(picture.width(), margin * 2 + int(text.size()) * advance - scale);
    const int box_height = std::min(picture.height(), margin * 2 + glyph_height * scale);
    for (int y = 0; y < box_height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        std::fill(row, row + box_width, qRgb(0, 0, 0));
    }
    for (int i = 0; i < text.size(); ++i) {
        const Glyph rows = glyph(text[i]);
        for (int gy = 0; gy < glyph_height; ++gy) {
            for (int gx = 0; gx < glyph_width; ++gx) {
                // Column 0 is bit 4. The top row of '1', 0x04, is 00100 in binary, so only column
                // 2 is painted.
                if (((rows[gy] >> (glyph_width - 1 - gx)) & 1) == 0) {
                    continue;
                }
                const int x0 = margin + i * advance + gx * scale;
                const int y0 = margin + gy * scale;
                for (int y = y0; y < std::min(y0 + scale, box_height); ++y) {
                    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
                    // A glyph that starts beyond the box gives an empty range, so text too long
                    // for the picture is cut off.
                    for (int x = x0; x < std::min(x0 + scale, box_width); ++x) {
                        row[x] = qRgb(255, 255, 255);
                    }
                }
            }
        }
    }
}
