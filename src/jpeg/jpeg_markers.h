#pragma once

#include <cstdint>

// The JPEG marker rules every reader and writer of markers here shares: a marker is FF and one
// byte naming it. Constant expressions, so the scanning loops compile to the same comparisons
// as written out by hand.
namespace jpeg_marker {

inline constexpr std::uint8_t prefix = 0xFF;
// FF 00 in scan data: a data byte FF, not a marker.
inline constexpr std::uint8_t stuffing = 0x00;
inline constexpr std::uint8_t temporary = 0x01;  // TEM
inline constexpr std::uint8_t first_frame_header = 0xC0;
inline constexpr std::uint8_t huffman_tables = 0xC4;           // DHT
inline constexpr std::uint8_t jpeg_extension = 0xC8;           // JPG
inline constexpr std::uint8_t arithmetic_conditioning = 0xCC;  // DAC
inline constexpr std::uint8_t last_frame_header = 0xCF;
inline constexpr std::uint8_t first_restart = 0xD0;  // RST0
inline constexpr std::uint8_t last_restart = 0xD7;   // RST7
inline constexpr std::uint8_t start_of_image = 0xD8;
inline constexpr std::uint8_t end_of_image = 0xD9;
inline constexpr std::uint8_t start_of_scan = 0xDA;
inline constexpr std::uint8_t quantization_tables = 0xDB;  // DQT
inline constexpr std::uint8_t line_count = 0xDC;           // DNL
inline constexpr std::uint8_t restart_interval = 0xDD;     // DRI
inline constexpr std::uint8_t hierarchical = 0xDE;         // DHP
inline constexpr std::uint8_t expand_reference = 0xDF;  // EXP
inline constexpr std::uint8_t app0 = 0xE0;
inline constexpr std::uint8_t app1 = 0xE1;
inline constexpr std::uint8_t last_app = 0xEF;
inline constexpr std::uint8_t first_extension = 0xF0;  // JPG0
inline constexpr std::uint8_t comment = 0xFE;

constexpr bool is_restart(std::uint8_t marker) {
    return marker >= first_restart && marker <= last_restart;
}

// Markers without a length after them: TEM, RST0..7, SOI and EOI.
constexpr bool stands_alone(std::uint8_t marker) {
    return marker == temporary || (marker >= first_restart && marker <= end_of_image);
}

// Start-of-frame markers SOF0..SOF15: C0..CF less DHT, JPG and DAC, which share the range.
constexpr bool is_start_of_frame(std::uint8_t marker) {
    return marker >= first_frame_header && marker <= last_frame_header &&
           marker != huffman_tables && marker != jpeg_extension &&
           marker != arithmetic_conditioning;
}

// Progressive frames: C2 (Huffman), C6 (differential), CA (arithmetic), CE (differential).
constexpr bool is_progressive_frame(std::uint8_t marker) {
    return is_start_of_frame(marker) && (marker & 0x03) == 0x02;
}

// Markers followed by a length: frame headers, tables, scans, APPn, COM and the reserved
// extensions; everything from C0 to FE that does not stand alone.
constexpr bool has_length(std::uint8_t marker) {
    return marker >= first_frame_header && marker != prefix && !stands_alone(marker);
}

// What FF may be followed by inside scan data without ending it: stuffing and restarts.
constexpr bool continues_scan(std::uint8_t marker) {
    return marker == stuffing || is_restart(marker);
}

// Markers that may end scan data and begin what follows a scan: tables, restart interval, line
// count, the next scan, APPn, COM, the hierarchical ones and the end of the image.
constexpr bool may_follow_scan(std::uint8_t marker) {
    return marker == huffman_tables || marker == arithmetic_conditioning ||
           (marker >= end_of_image && marker <= expand_reference) ||
           (marker >= app0 && marker <= last_app) || marker == comment;
}

}  // namespace jpeg_marker
