/*
 * Reads a framing from its text and writes it back. parse_framing picks the kind from what stands
 * before the equals sign, splits the rest at commas and lets the readers fill the framing in
 * place. The error string decides the outcome: once it is set, whatever was filled in is thrown
 * away. framing_text must stay the exact inverse, as make_frame_finder accepts a sync framing only
 * if its text parses back to an equal one.
 */
#include "frames/framing.h"

#include <charconv>

#include "frames/frame_finder.h"

namespace {

// In the order of LengthField: the index is cast to the enum when parsing, and the enum to the
// index when writing.
constexpr std::string_view length_names[] = {"u16le", "u16be", "u32le", "u32be"};

// Gives at least one part, since empty text is one empty part, and keeps empty parts, so a stray
// comma changes the count the caller checks. The parts are views into `text` and must not outlive
// it.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos;) {
        parts.push_back(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    parts.push_back(text);
    return parts;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Appends to framing.sync, which must come in empty. Two digits make a byte: FFAA gives FF and AA,
// in either case of letters.
bool read_sync(std::string_view text, Framing& framing, std::string& error) {
    const bool whole_bytes = text.size() % 2 == 0 && !text.empty();
    if (whole_bytes && text.size() <= 2 * max_sync_size) {
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int high = hex_digit(text[i]);
            const int low = hex_digit(text[i + 1]);
            if (high < 0 || low < 0) {
                // An empty sync after the loop is the sign of a bad digit, as the text held at
                // least one pair.
                framing.sync.clear();
                break;
            }
            framing.sync.push_back(std::uint8_t(high << 4 | low));
        }
        if (!framing.sync.empty()) {
            return true;
        }
    }
    error = "sync word '" + std::string(text) +
            "' is not 1 to 16 bytes of hex digits without spaces, such as 55555577";
    return false;
}

// The number must use up the whole text, so "240x2" and "240 " fail, as does a sign. `side` may
// have been written even when this returns false.
bool read_side(std::string_view text, std::uint32_t& side) {
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), side);
    return code == std::errc() && end == text.data() + text.size() && side >= 1 && side <= 65535;
}

bool read_pixels(std::string_view size, std::string_view format, Framing& framing,
                 std::string& error) {
    const std::size_t x = size.find('x');
    // The test for a missing x comes first, as the substr calls below need a real position.
    if (x == std::string_view::npos || !read_side(size.substr(0, x), framing.width) ||
        !read_side(size.substr(x + 1), framing.height)) {
        error = "frame size '" + std::string(size) +
                "' is not WIDTHxHEIGHT with each side from 1 to 65535";
        return false;
    }
    const auto pixel_format = parse_pixel_format(format);
    if (!pixel_format) {
        error = "pixel format '" + std::string(format) + "' is none of " +
                std::string(pixel_format_names());
        return false;
    }
    framing.format = *pixel_format;
    const auto bytes = raw_frame_size(framing.format, framing.width, framing.height);
    const std::string named = std::string(size) + " " + std::string(format);
    // Both sides are at least 1 and the format is not jpeg by now, so only an odd side can leave
    // no size.
    if (!bytes) {
        error = named + " cannot be: this format wants an even width" +
                (framing.format == FrameFormat::yuyv || framing.format == FrameFormat::uyvy
                     ? ""
                     : " and height");
        return false;
    }
    // The limit itself is allowed: 1024x1024 gray8 is exactly 1048576 bytes and passes, the same
    // size in rgb565le is 2097152 and does not.
    if (*bytes > max_frame_size) {
        error = "a " + named + " frame is " + std::to_string(*bytes) + " bytes, more than the " +
                std::to_string(max_frame_size) + " a frame may have";
        return false;
    }
    return true;
}

}  // namespace

std::string_view framing_syntax() {
    return "jpeg, header, sync=HEX,WIDTHxHEIGHT,FORMAT or "
           "sync-length=HEX,u16le|u16be|u32le|u32be,jpeg|WIDTHxHEIGHT,FORMAT";
}

ParsedFraming parse_framing(std::string_view text) {
    ParsedFraming parsed;
    Framing& framing = parsed.framing;
    std::string& error = parsed.error;
    if (text == "jpeg") {
        return parsed;
    }
    if (text == "header") {
        framing.kind = FramingKind::header;
        return parsed;
    }
    const std::size_t equals = text.find('=');
    // Without an equals sign this is the whole text, so a bare "sync" would match by name; the
    // branches below therefore test `equals` too.
    const std::string_view name = text.substr(0, equals);
    const std::vector<std::string_view> parts =
        split(equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1));
    if (equals != std::string_view::npos && name == "sync") {
        framing.kind = FramingKind::sync_fixed;
        if (parts.size() != 3) {
            error = "sync= wants HEX,WIDTHxHEIGHT,FORMAT, such as sync=55555577,320x240,rgb565le";
        } else if (read_sync(parts[0], framing, error)) {
            // The result can be ignored, because a failure has set `error`.
            read_pixels(parts[1], parts[2], framing, error);
        }
    } else if (equals != std::string_view::npos && name == "sync-length") {
        framing.kind = FramingKind::sync_length;
        // Three parts ending in jpeg leave the format at its default, jpeg, and the sides at 0;
        // pixels need four parts.
        const bool jpeg = parts.size() == 3 && parts[2] == "jpeg";
        if (!jpeg && parts.size() != 4) {
            error =
                "sync-length= wants HEX,LENGTH,jpeg or HEX,LENGTH,WIDTHxHEIGHT,FORMAT, such "
                "as sync-length=FFAA,u32le,jpeg";
        } else if (read_sync(parts[0], framing, error)) {
            bool named = false;
            for (std::size_t i = 0; i < std::size(length_names); ++i) {
                if (parts[1] == length_names[i]) {
                    framing.length_field = LengthField(i);
                    named = true;
                }
            }
            if (!named) {
                error =
                    "length '" + std::string(parts[1]) + "' is none of u16le, u16be, u32le, u32be";
            } else if (!jpeg && read_pixels(parts[2], parts[3], framing, error)) {
                // A raw frame's size is known in advance, so one its length field could not
                // express is refused here: 320x240 rgb565le is 153600 bytes, over 65535, while
                // 160x120 takes 38400 and fits. The size can be dereferenced because read_pixels
                // has just accepted it.
                const bool short_length = framing.length_field == LengthField::u16le ||
                                          framing.length_field == LengthField::u16be;
                if (short_length &&
                    *raw_frame_size(framing.format, framing.width, framing.height) > 65535) {
                    error = "a " + std::string(parts[2]) + " " + std::string(parts[3]) +
                            " frame is longer than a 16-bit length can say";
                }
            }
        }
    } else {
        error = "framing '" + std::string(text) + "' is none of " + std::string(framing_syntax());
    }
    // A failed parse may have set the kind, sync word or sides already; the caller gets a default
    // framing instead.
    if (!error.empty()) {
        framing = Framing();
    }
    return parsed;
}

std::string framing_text(const Framing& framing) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string sync;
    for (const std::uint8_t byte : framing.sync) {
        sync += digits[byte >> 4];
        sync += digits[byte & 15];
    }
    const std::string pixels = std::to_string(framing.width) + "x" +
                               std::to_string(framing.height) + "," +
                               std::string(frame_format_name(framing.format));
    switch (framing.kind) {
        case FramingKind::jpeg:
            break;
        case FramingKind::header:
            return "header";
        case FramingKind::sync_fixed:
            return "sync=" + sync + "," + pixels;
        case FramingKind::sync_length:
            // A jpeg payload is written without its sides, so a framing that carries some would
            // not read back as equal. length_field must be one of the four named values, as it
            // indexes the table unchecked.
            return "sync-length=" + sync + "," +
                   std::string(length_names[std::size_t(framing.length_field)]) + "," +
                   (framing.format == FrameFormat::jpeg ? std::string("jpeg") : pixels);
    }
    return "jpeg";
}
