#include "capture/byte_source.h"

#include "capture/serial_source.h"

std::unique_ptr<ByteSource> make_source(const QString& name, std::int64_t baud_rate) {
    return std::make_unique<SerialSource>(name, baud_rate);
}
