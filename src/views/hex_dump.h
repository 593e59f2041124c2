#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>

// How many of the newest bytes the hex view shows.
inline constexpr std::size_t hex_window_size = 2048;

// One line per 16 bytes of `window`, offsets counted from its first byte:
// "00000000  ff d8 ... 01   |......JFIF......|\n". Empty window, empty text.
QString hex_dump(std::span<const std::uint8_t> window);

// The hex view's text of a receive buffer: the dump of its newest hex_window_size bytes.
QString hex_view_text(std::span<const std::uint8_t> buffer);
