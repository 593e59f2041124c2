#pragma once

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <optional>

// A whole number in [low, high] from an option's value, or nothing.
inline std::optional<long long> bounded_number(const QString& text, long long low, long long high) {
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (!ok || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Reports a bad command line on standard error and ends the program with status 2.
[[noreturn]] inline void usage_error(const QString& message) {
    const QString program = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", qUtf8Printable(program),
                 qUtf8Printable(message), qUtf8Printable(program));
    std::exit(2);
}
