/*
 * Builds and takes apart the text of a port list entry around one shared separator, and reads baud
 * rates.
 */
#include "capture/port_text.h"

#include <limits>

#include "common/option_values.h"

namespace {

const QString separator = QStringLiteral(" - ");

}  // namespace

QString port_entry_text(const QString& device, const QString& description) {
    return device + separator +
           (description.isEmpty() ? QStringLiteral("(no description)") : description);
}

QString port_name_from_text(const QString& text) {
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? text : text.left(at);
}

std::optional<std::int64_t> parse_baud_rate(const QString& text) {
    const std::optional<WholeNumber> number = read_whole_number(text);
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative number may be one larger in magnitude: -9223372036854775808 fits,
    // +9223372036854775808 does not. Zero and negative rates pass, so the caller must judge the
    // range.
    if (!number || number->magnitude > most + (number->negative ? 1 : 0)) {
        return std::nullopt;
    }
    // Negating while unsigned avoids signed overflow at the lowest value.
    return number->negative ? static_cast<std::int64_t>(0 - number->magnitude)
                            : static_cast<std::int64_t>(number->magnitude);
}
