/*
 * Builds the grouped text from left to right, placing commas by how many digits remain.
 */
#include "common/number_format.h"

QString group_thousands(std::uint64_t value) {
    const QString digits = QString::number(value);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // 1234 gets its comma at i = 1, where three digits remain; i > 0 keeps 123 from starting
        // with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += QLatin1Char(',');
        }
        grouped += digits[i];
    }
    return grouped;
}
