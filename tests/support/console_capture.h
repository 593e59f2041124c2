#pragma once

#include <QByteArray>
#include <QTemporaryFile>
#include <cstdio>

// Sends one of this process's console streams to a file until destroyed, so a test can read
// what the program printed there. Test output itself goes to standard output: assert only
// after the capture has ended.
class ConsoleCapture {
public:
    explicit ConsoleCapture(std::FILE* stream);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything printed so far.
    QByteArray text();

private:
    std::FILE* stream;
    QTemporaryFile file;
    int saved_fd = -1;
};
