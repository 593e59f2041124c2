/*
 * Turns bytes into a dump whose lines have fixed columns, so that HexDumpLayout can compute where
 * a byte is shown without reading the text. hex_dump takes its columns from that same layout, and
 * hex_view_text applies it to the newest part of a buffer.
 */
#include "views/hex_dump.h"

#include <QByteArray>
#include <algorithm>

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

HexDumpLayout HexDumpLayout::of(std::size_t size, std::uint64_t first_offset) {
    // Offset of the last line's first byte: 40 bytes from 0 give 39 / 16 * 16 = 32. Size 0 is kept
    // apart because size - 1 would wrap around.
    const std::uint64_t last_line =
        first_offset + (size == 0 ? 0 : (size - 1) / bytes_per_line * bytes_per_line);
    int digits = 8;
    // An offset of 0x100000000 still has a bit left after a shift by 32, so it takes 9 digits.
    // Stopping at 16 keeps the shift below 64, the width of the type.
    while (digits < 16 && (last_line >> (4 * digits)) != 0) {
        ++digits;
    }
    return {digits};
}

QString hex_dump(std::span<const std::uint8_t> window, std::uint64_t first_offset) {
    const HexDumpLayout layout = HexDumpLayout::of(window.size(), first_offset);
    const auto per_line = static_cast<std::size_t>(HexDumpLayout::bytes_per_line);
    const std::size_t line_count = (window.size() + per_line - 1) / per_line;
    // Built as Latin-1 bytes and converted once: every character is ASCII.
    QByteArray text(static_cast<qsizetype>(line_count) * layout.line_length(), ' ');
    char* out = text.data();
    for (std::size_t offset = 0; offset < window.size(); offset += per_line) {
        const auto slice = window.subspan(offset, std::min(per_line, window.size() - offset));
        char* line = out;
        const std::uint64_t shown = first_offset + offset;
        for (int i = 0; i < layout.offset_digits; ++i) {
            line[layout.offset_digits - 1 - i] = hex_digits[(shown >> (4 * i)) & 0xF];
        }
        char* hex = line + (layout.hex_position(0));
        // With 8 digits the bar is at column 60 and the first character at 61. The spaces between,
        // and those after a short line's hex, are there from the fill.
        char* chars = line + layout.character_position(0) - 1;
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
    // A short last line ends early: 17 bytes reserve 2 * 79 = 158 characters but use 79 + 64 =
    // 143.
    text.truncate(out - text.data());
    return QString::fromLatin1(text);
}

std::span<const std::uint8_t> hex_window(std::span<const std::uint8_t> buffer) {
    // The minimum is needed because span::last must not be asked for more than the span holds.
    return buffer.last(std::min(hex_window_size, buffer.size()));
}

QString hex_view_text(std::span<const std::uint8_t> buffer) {
    return hex_dump(hex_window(buffer));
}
