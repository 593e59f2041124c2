#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frames/frame_format.h"

// How a stream's frames are delimited.
enum class FramingKind {
    jpeg,         // by their JPEG markers
    header,       // each after a camera's 20-byte header (sync D5 AA 96 5A)
    sync_fixed,   // each after a sync word, a fixed number of pixels
    sync_length,  // each after a sync word and its length
};

// The byte count after the sync word of FramingKind::sync_length.
enum class LengthField { u16le, u16be, u32le, u32be };

inline constexpr std::size_t max_sync_size = 16;

// A framing as the user gives it: the kind, and for the sync framings the sync word and what
// follows it (a JPEG, or width x height pixels of a raw format).
struct Framing {
    FramingKind kind = FramingKind::jpeg;
    std::vector<std::uint8_t> sync;  // 1 to max_sync_size bytes, for the sync framings
    LengthField length_field = LengthField::u16le;
    FrameFormat format = FrameFormat::jpeg;  // of the payload after a sync word
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static const Framing jpeg;
    bool operator==(const Framing&) const = default;
};

inline const Framing Framing::jpeg{};

// The outcome of reading a framing's text: the framing, or why the text is none.
struct ParsedFraming {
    Framing framing;
    std::string error;  // empty when the text was good
};

// Reads `jpeg`, `header`, `sync=HEX,WIDTHxHEIGHT,FORMAT` or
// `sync-length=HEX,u16le|u16be|u32le|u32be,jpeg` or `...,WIDTHxHEIGHT,FORMAT`.
ParsedFraming parse_framing(std::string_view text);
// The text parse_framing reads back as `framing`, the sync word in upper-case hex.
std::string framing_text(const Framing& framing);
// The values parse_framing takes, for help texts.
std::string_view framing_syntax();
