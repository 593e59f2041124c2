/*
 * Parses one device line into named numbers, all or nothing. parse_telemetry_line drives a Reader,
 * whose cursor moves forward through the line as each part is taken. A part that fails may leave
 * the cursor moved on, which does not matter because the parser then gives up the whole line.
 */
#include "telemetry/telemetry_line.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace {

bool is_space(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool is_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool name_start(QChar c) {
    return c.isLetter() || c == u'_';
}

bool name_char(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'-' || c == u'/';
}

// Reads the line from `at` on, a part at a time.
class Reader {
public:
    explicit Reader(QStringView line) : line(line) {}

    bool at_end() const { return at >= line.size(); }
    bool take(QChar c) {
        if (!at_end() && line[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    void skip_spaces() {
        while (!at_end() && is_space(line[at])) {
            ++at;
        }
    }

    std::optional<QString> name() {
        const qsizetype start = at;
        if (at_end() || !name_start(line[at])) {
            return std::nullopt;
        }
        while (!at_end() && name_char(line[at])) {
            ++at;
        }
        // The length is in UTF-16 units: 64 pass, 65 fail the line.
        if (at - start > max_telemetry_name) {
            return std::nullopt;
        }
        return line.sliced(start, at - start).toString();
    }

    // A decimal number, its form checked here: from_chars alone would take inf, nan and hex.
    std::optional<double> number() {
        // The number is rebuilt in `text` as from_chars wants it: a leading + is dropped, since
        // from_chars refuses one, and -.5e3 becomes -0.5e3, which is -500.
        std::string text;
        if (!at_end() && (line[at] == u'+' || line[at] == u'-')) {
            if (line[at] == u'-') {
                text += '-';
            }
            ++at;
        }
        const qsizetype whole = digits(text);
        qsizetype fraction = 0;
        if (take(u'.')) {
            // from_chars is given "0.5" for ".5" and "1" for "1.".
            text += whole == 0 ? "0." : ".";
            fraction = digits(text);
            if (fraction == 0) {
                text.pop_back();
            }
        }
        // The digit counts decide, not `text`: a lone "." has become "0" by now and would
        // otherwise read as zero.
        if (whole == 0 && fraction == 0) {
            return std::nullopt;
        }
        if (!at_end() && (line[at] == u'e' || line[at] == u'E')) {
            text += 'e';
            ++at;
            if (!at_end() && (line[at] == u'+' || line[at] == u'-')) {
                text += char(line[at].unicode());
                ++at;
            }
            // An e must be followed by digits, so 5e and 5e+ fail the line.
            if (digits(text) == 0) {
                return std::nullopt;
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
            return std::nullopt;  // beyond a double's range
        }
        return value;
    }

private:
    qsizetype digits(std::string& text) {
        const qsizetype start = at;
        while (!at_end() && is_digit(line[at])) {
            // is_digit lets through ASCII digits alone, so the cast to char loses nothing.
            text += char(line[at].unicode());
            ++at;
        }
        return at - start;
    }

    // A view: the caller's characters must outlive the Reader.
    QStringView line;
    qsizetype at = 0;
};

}  // namespace

std::vector<TelemetryValue> parse_telemetry_line(QStringView line) {
    Reader reader(line);
    reader.skip_spaces();
    reader.take(u'>');
    std::vector<TelemetryValue> values;
    while (true) {
        reader.skip_spaces();
        // `a=1,` ends here with one value; an empty line or a lone `>` has none yet and fails at
        // the name below.
        if (reader.at_end() && !values.empty()) {
            return values;  // after a closing comma
        }
        std::optional<QString> name = reader.name();
        reader.skip_spaces();
        if (!name || !(reader.take(u'=') || reader.take(u':'))) {
            return {};
        }
        reader.skip_spaces();
        const std::optional<double> value = reader.number();
        if (!value) {
            return {};
        }
        values.push_back({std::move(*name), *value});
        reader.skip_spaces();
        if (reader.at_end()) {
            return values;
        }
        // Pairs must be parted by a comma, so `fps=30 Hz` and `a=1 b=2` give nothing, though their
        // first pair was read.
        if (!reader.take(u',')) {
            return {};
        }
    }
}
