/*
 * Turns arbitrary bytes into text to show: ICU decodes them as UTF-8, and if it gives nothing they
 * are escaped to printable ASCII, so the last function has a string for any input.
 */
#include "views/utf8_text.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <limits>
#include <utility>

std::optional<QString> decode_utf8_with_replacement(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        // Empty input is a success, distinct from the nullopt that leads to escaping.
        return QString();
    }
    // ICU counts in int32_t.
    if (bytes.size() > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    // Each byte yields at most one UTF-16 unit: one- to three-byte sequences give one unit,
    // four-byte ones give two, and every replaced subpart is at least one byte.
    QString text(bytes.size(), Qt::Uninitialized);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // When the output fills the buffer exactly, ICU only warns that no terminator fitted, which
    // U_FAILURE does not count as an error.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()),
                         &length, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr,
                         &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    text.truncate(length);
    return text;
}

QString escape_bytes(QByteArrayView bytes, qsizetype max_chars) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    QByteArray text;
    text.reserve(std::min(max_chars, 4 * bytes.size()));
    for (const char c : bytes) {
        // The last escape may overshoot: at 9 of 10 characters, \x00 makes 13, and the final
        // truncate cuts through it.
        if (text.size() >= max_chars) {
            break;
        }
        // Plain char may be signed, and a negative value would index outside hex_digits.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\\':
                text += "\\\\";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            default:
                if (byte >= 32 && byte <= 126) {
                    text += c;
                } else {
                    text += "\\x";
                    text += hex_digits[byte >> 4];
                    text += hex_digits[byte & 0xF];
                }
        }
    }
    text.truncate(max_chars);
    return QString::fromLatin1(text);
}

QString raw_view_text(QByteArrayView bytes) {
    std::optional<QString> text = decode_utf8_with_replacement(bytes);
    return text ? std::move(*text) : escape_bytes(bytes);
}
