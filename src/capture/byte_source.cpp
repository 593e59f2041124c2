/*
 * Chooses the kind of source from the form of the name alone; only the serial one gets the baud
 * rate.
 */
#include "capture/byte_source.h"

#include "capture/serial_source.h"
#include "capture/tcp_address.h"
#include "capture/tcp_source.h"

std::unique_ptr<ByteSource> make_source(const QString& name, std::int64_t baud_rate) {
    if (is_tcp_address(name)) {
        return std::make_unique<TcpSource>(name);
    }
    return std::make_unique<SerialSource>(name, baud_rate);
}
