/*
 * Formats bytes as dump lines of a fixed layout, written by position into one buffer prefilled
 * with spaces. Places not written stay blank, so a short last line keeps its character column in
 * line with the others.
 */
#include "views/hex_dump.h"

#include <algorithm>

namespace {

constexpr std::size_t bytes_per_line = 16;
constexpr std::size_t offset_digits = 8;
// Three places for each of 16 bytes: two digits and a space.
constexpr std::size_t hex_column_width = 48;
// Offset, two spaces, hex column, two spaces, "|", characters, "|", line break.
constexpr std::size_t line_length =
    offset_digits + 2 + hex_column_width + 2 + 1 + bytes_per_line + 1 + 1;

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

QString hex_dump(std::span<const std::uint8_t> window) {
    // Rounded up: 17 bytes give (17 + 15) / 16 = 2 lines of 79 places, 158 in all. The last line
    // has one character instead of 16, so truncate() leaves 143.
    const std::size_t line_count = (window.size() + bytes_per_line - 1) / bytes_per_line;
    // Built as Latin-1 bytes and converted once: every character is ASCII.
    QByteArray text(static_cast<qsizetype>(line_count * line_length), ' ');
    char* out = text.data();
    for (std::size_t offset = 0; offset < window.size(); offset += bytes_per_line) {
        const auto slice = window.subspan(offset, std::min(bytes_per_line, window.size() - offset));
        char* line = out;
        for (std::size_t i = 0; i < offset_digits; ++i) {
            line[offset_digits - 1 - i] = hex_digits[(offset >> (4 * i)) & 0xF];
        }
        char* hex = line + offset_digits + 2;
        char* chars = hex + hex_column_width + 2;
        *chars++ = '|';
        for (std::size_t i = 0; i < slice.size(); ++i) {
            const std::uint8_t byte = slice[i];
            hex[3 * i] = hex_digits[byte >> 4];
            hex[3 * i + 1] = hex_digits[byte & 0xF];
            *chars++ = (byte >= 32 && byte <= 126) ? static_cast<char>(byte) : '.';
        }
        *chars++ = '|';
        *chars++ = '\n';
        out = chars;
    }
    text.truncate(out - text.data());
    return QString::fromLatin1(text);
}

// last() must not be asked for more than the buffer holds, hence the smaller size.
QString hex_view_text(std::span<const std::uint8_t> buffer) {
    return hex_dump(buffer.last(std::min(hex_window_size, buffer.size())));
}
