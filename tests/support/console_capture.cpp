/*
 * Points the stream's descriptor at a temporary file, and on destruction back at the saved
 * duplicate.
 */
#include "support/console_capture.h"

#include <unistd.h>

#include <stdexcept>

ConsoleCapture::ConsoleCapture(std::FILE* stream) : stream(stream) {
    if (!file.open()) {
        throw std::runtime_error("cannot create a file for the console");
    }
    // Text still buffered from before would otherwise land in the file.
    std::fflush(stream);
    saved_fd = ::dup(::fileno(stream));
    ::dup2(file.handle(), ::fileno(stream));
}

ConsoleCapture::~ConsoleCapture() {
    std::fflush(stream);
    ::dup2(saved_fd, ::fileno(stream));
    ::close(saved_fd);
}

QByteArray ConsoleCapture::text() {
    std::fflush(stream);
    // Reading through `file` itself would move the offset it shares with the redirected stream.
    QFile reader(file.fileName());
    reader.open(QIODevice::ReadOnly);
    return reader.readAll();
}
