#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>

// How many of the newest bytes the hex view shows unless it shows the whole buffer.
inline constexpr std::size_t hex_window_size = 2048;

// Where a dump shows its bytes: a line per 16 of them, each line the offset of its first byte in
// `offset_digits` lower-case hexadecimal digits (8, or as many as the last line's offset takes),
// two spaces, the bytes in hex (three characters each, 48 in all), two spaces, and the bytes as
// characters between "|" and "|".
struct HexDumpLayout {
    static constexpr qsizetype bytes_per_line = 16;
    int offset_digits = 8;

    // The dump of `size` bytes whose first is numbered `first_offset`.
    static HexDumpLayout of(std::size_t size, std::uint64_t first_offset);
    // A full line with its line break.
    qsizetype line_length() const { return offset_digits + 2 + 48 + 2 + 1 + bytes_per_line + 2; }
    // Where byte `index` of the dump shows its first hex digit, and its character.
    qsizetype hex_position(qsizetype index) const {
        return index / bytes_per_line * line_length() + offset_digits + 2 +
               3 * (index % bytes_per_line);
    }
    qsizetype character_position(qsizetype index) const {
        return index / bytes_per_line * line_length() + offset_digits + 53 + index % bytes_per_line;
    }
    // The first byte of the line that text position `position` is on.
    qsizetype first_byte_of_line(qsizetype position) const {
        return position / line_length() * bytes_per_line;
    }
};

// One line per 16 bytes of `window`, each line's offset counted from `first_offset`:
// "00000000  ff d8 ... 01   |......JFIF......|\n". Empty window, empty text.
QString hex_dump(std::span<const std::uint8_t> window, std::uint64_t first_offset = 0);

// The newest hex_window_size bytes of a receive buffer: what the hex view shows of it unless it
// shows all of it.
std::span<const std::uint8_t> hex_window(std::span<const std::uint8_t> buffer);

// The hex view's text of a receive buffer: the dump of its window, offsets from its first byte.
QString hex_view_text(std::span<const std::uint8_t> buffer);
