/*
 * Turns an errno value into a QString from strerror's locale-encoded text.
 */
#include "common/system_error_text.h"

#include <cstring>

QString system_error_text(int errnum) {
    return QString::fromLocal8Bit(std::strerror(errnum));
}
