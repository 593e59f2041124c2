/*
 * Turns typed option text into bounded numbers and words the usage error. whole_number_in adds the
 * sign and range rules to what read_whole_number accepts. Both answer nothing for text that does
 * not fit, without saying why.
 */
#include "common/option_values.h"

#include <limits>

std::optional<WholeNumber> read_whole_number(QStringView text) {
    const QStringView trimmed = text.trimmed();
    WholeNumber number;
    qsizetype at = 0;
    if (!trimmed.isEmpty() && (trimmed[0] == u'+' || trimmed[0] == u'-')) {
        number.negative = trimmed[0] == u'-';
        at = 1;
    }
    // Empty text, blanks alone and a lone sign end here: none has a digit.
    if (at == trimmed.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (; at < trimmed.size(); ++at) {
        if (trimmed[at] < u'0' || trimmed[at] > u'9') {
            return std::nullopt;
        }
        const std::uint64_t digit = trimmed[at].unicode() - u'0';
        // Tested before multiplying, since the product could wrap: 1844674407370955161 still takes
        // a 5, giving the largest 64-bit value, but not a 6.
        if (number.magnitude > (most - digit) / 10) {
            return std::nullopt;
        }
        number.magnitude = number.magnitude * 10 + digit;
    }
    return number;
}

std::optional<std::uint64_t> whole_number_in(QStringView text, std::uint64_t low,
                                             std::uint64_t high) {
    const std::optional<WholeNumber> number = read_whole_number(text);
    // -0 passes as 0, while -5 is refused whatever the range.
    if (!number || (number->negative && number->magnitude != 0) || number->magnitude < low ||
        number->magnitude > high) {
        return std::nullopt;
    }
    return number->magnitude;
}

QString usage_error_text(const QString& program, const QString& what, HelpHint hint) {
    return QStringLiteral("%1: %2%3Try '%1 --help'.\n")
        .arg(program, what,
             hint == HelpHint::same_line ? QStringLiteral(" ") : QStringLiteral("\n"));
}
