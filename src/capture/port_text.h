#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The port list entry: "device - description". A port without a description says so.
QString port_entry_text(const QString& device, const QString& description);

// The device name in a port text: the part before the first " - ", or the whole text.
QString port_name_from_text(const QString& text);

// A baud-rate text as a whole number: decimal digits with an optional sign, blanks around
// allowed. Nothing when the text is no such number or does not fit 64 bits.
std::optional<std::int64_t> parse_baud_rate(const QString& text);
