/*
 * Turns a port into one line of list text, gets the device name back from such a line by the same
 * separator, and reads baud rates.
 */
#include "capture/port_text.h"

#include <QStringList>
#include <limits>

#include "common/option_values.h"

namespace {

const QString separator = QStringLiteral(" - ");

}  // namespace

QString port_entry_text(const PortEntry& port) {
    QStringList details;
    const auto hex = [](std::uint16_t id) {
        // Pads to four hex digits, so that 0x403 shows as 0403.
        return QStringLiteral("%1").arg(id, 4, 16, QChar(u'0'));
    };
    if (port.vendor_id && port.product_id) {
        details << QStringLiteral("USB %1:%2").arg(hex(*port.vendor_id), hex(*port.product_id));
    }
    if (!port.serial_number.isEmpty()) {
        details << QStringLiteral("serial ") + port.serial_number;
    }
    QString text =
        port.device + separator +
        (port.description.isEmpty() ? QStringLiteral("(no description)") : port.description);
    if (!details.isEmpty()) {
        text += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + u')';
    }
    return text;
}

QString port_name_from_text(const QString& text) {
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? text : text.left(at);
}

std::optional<std::int64_t> parse_baud_rate(const QString& text) {
    const std::optional<WholeNumber> number = read_whole_number(text);
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further than the positive: -9223372036854775808 is accepted,
    // 9223372036854775808 is not.
    if (!number || number->magnitude > most + (number->negative ? 1 : 0)) {
        return std::nullopt;
    }
    // Negating while still unsigned avoids signed overflow for the lowest value, whose magnitude
    // 2^63 has no positive std::int64_t.
    return number->negative ? static_cast<std::int64_t>(0 - number->magnitude)
                            : static_cast<std::int64_t>(number->magnitude);
}
