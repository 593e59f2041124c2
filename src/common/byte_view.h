#pragma once

#include <QByteArray>
#include <cstdint>
#include <span>

// Qt keeps bytes as char, the capture code as std::uint8_t: the two views of the same memory.
inline std::span<const std::uint8_t> byte_span(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

inline QByteArray to_byte_array(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}
