#include "capture/port_text.h"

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
    const QString trimmed = text.trimmed();
    qsizetype digits_from = 0;
    if (!trimmed.isEmpty() && (trimmed[0] == QLatin1Char('+') || trimmed[0] == QLatin1Char('-'))) {
        digits_from = 1;
    }
    if (trimmed.size() == digits_from) {
        return std::nullopt;
    }
    for (qsizetype i = digits_from; i < trimmed.size(); ++i) {
        if (trimmed[i] < QLatin1Char('0') || trimmed[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}
