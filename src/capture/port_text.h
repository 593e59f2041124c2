#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// A port as the system lists it; what it does not know is left empty.
struct PortEntry {
    PortEntry(QString device, QString description = {})
        : device(std::move(device)), description(std::move(description)) {}

    QString device;  // the path a user would type, such as /dev/ttyUSB0
    QString description;
    std::optional<std::uint16_t> vendor_id;  // a USB device's
    std::optional<std::uint16_t> product_id;
    QString serial_number;
    bool operator==(const PortEntry&) const = default;
};

// The port list entry: "device - description", then what tells two alike devices apart:
// "/dev/ttyUSB0 - USB Serial (USB 1a86:7523, serial A5028)". A port without a description says
// so.
QString port_entry_text(const PortEntry& port);

// The device name in a port text: the part before the first " - ", or the whole text.
QString port_name_from_text(const QString& text);

// A baud-rate text as a whole number: decimal digits with an optional sign, blanks around
// allowed. Nothing when the text is no such number or does not fit 64 bits.
std::optional<std::int64_t> parse_baud_rate(const QString& text);
