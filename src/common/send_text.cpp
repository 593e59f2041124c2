/*
 * Turns a typed line into bytes by one of two readers, parse_text or parse_hex, chosen in
 * parse_send_line. Each reader walks the line once and gives up at the first mistake, returning no
 * bytes and a message. Bytes gathered before the mistake are thrown away, so a line is never half
 * converted.
 */
#include "common/send_text.h"

#include <optional>

namespace {

std::optional<int> hex_value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return std::nullopt;
}

// Columns count from 1, as a user counts the characters of the field.
QString at_column(qsizetype index) {
    return QStringLiteral(" at column %1").arg(index + 1);
}

SendBytes parse_text(const QString& line, LineEnding ending) {
    SendBytes result;
    qsizetype plain_from = 0;
    // Adds the ordinary characters since the last escape in one conversion, so that a surrogate
    // pair among them stays whole.
    const auto flush_plain = [&](qsizetype to) {
        result.bytes += line.mid(plain_from, to - plain_from).toUtf8();
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != QLatin1Char('\\')) {
            continue;
        }
        flush_plain(i);
        if (i + 1 == line.size()) {
            return {{}, QStringLiteral("lone \\ at the end: type \\\\ for a backslash")};
        }
        const QChar kind = line[i + 1];
        qsizetype escape_end = i + 2;
        switch (kind.unicode()) {
            case 'n':
                result.bytes += '\n';
                break;
            case 'r':
                result.bytes += '\r';
                break;
            case 't':
                result.bytes += '\t';
                break;
            case '\\':
                result.bytes += '\\';
                break;
            case 'x': {
                // The length is tested before each index, so a line that stops early, as \x4 does,
                // has an empty digit and is refused below.
                const auto high = i + 2 < line.size() ? hex_value(line[i + 2]) : std::nullopt;
                const auto low = i + 3 < line.size() ? hex_value(line[i + 3]) : std::nullopt;
                if (!high || !low) {
                    return {{}, QStringLiteral("\\x wants two hex digits") + at_column(i)};
                }
                // \x41 gives 4 * 16 + 1 = 65. The byte goes in as it is, not as UTF-8: \xff adds
                // the single byte 0xff.
                result.bytes += static_cast<char>(*high * 16 + *low);
                escape_end = i + 4;
                break;
            }
            default:
                return {{}, QStringLiteral("unknown escape \\%1").arg(kind) + at_column(i)};
        }
        i = escape_end - 1;
        plain_from = escape_end;
    }
    flush_plain(line.size());
    switch (ending) {
        case LineEnding::none:
            break;
        case LineEnding::lf:
            result.bytes += '\n';
            break;
        case LineEnding::cr:
            result.bytes += '\r';
            break;
        case LineEnding::crlf:
            result.bytes += "\r\n";
            break;
    }
    return result;
}

SendBytes parse_hex(const QString& line) {
    SendBytes result;
    // Where a first digit waits for its partner; the index, not the value, is kept so that an
    // error can give its column.
    std::optional<qsizetype> pair_start;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i].isSpace()) {
            // A space may stand between pairs but not inside one: "41 0a" gives two bytes, "4 1"
            // is refused at column 1.
            if (pair_start) {
                return {{}, QStringLiteral("half a byte") + at_column(*pair_start)};
            }
            continue;
        }
        const auto digit = hex_value(line[i]);
        if (!digit) {
            return {{}, QStringLiteral("'%1' is not a hex digit").arg(line[i]) + at_column(i)};
        }
        if (pair_start) {
            // The waiting digit was checked before its index was stored, so it has a value here.
            result.bytes += static_cast<char>(*hex_value(line[*pair_start]) * 16 + *digit);
            pair_start.reset();
        } else {
            pair_start = i;
        }
    }
    if (pair_start) {
        return {{}, QStringLiteral("half a byte") + at_column(*pair_start)};
    }
    return result;
}

}  // namespace

SendBytes parse_send_line(const QString& line, SendMode mode, LineEnding ending) {
    SendBytes result = mode == SendMode::hex ? parse_hex(line) : parse_text(line, ending);
    // An empty text line with an ending still sends that ending; with LineEnding::none, or in hex,
    // it is refused here.
    if (result.error.isEmpty() && result.bytes.isEmpty()) {
        result.error = QStringLiteral("nothing to send");
    }
    return result;
}
