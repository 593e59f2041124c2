#pragma once

#include <QString>
#include <cstdint>

// A regular file open for reading, closed as it goes; or why it is not one. Opened without
// waiting, so a pipe with no writer opens at once and is then refused, as a device is, before a
// byte of it is read.
class RegularFile {
public:
    explicit RegularFile(const QString& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Empty when the file is open: the system's reason, or "not a regular file".
    const QString& failure() const { return why; }
    int descriptor() const { return fd; }
    std::uint64_t size() const { return bytes; }

private:
    int fd = -1;
    std::uint64_t bytes = 0;
    QString why;
};
