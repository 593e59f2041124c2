#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

// Without a display the window is drawn offscreen. Call before the application object is made.
inline void draw_offscreen_unless_told() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// Reports a bad command line on standard error and ends the program with status 2.
[[noreturn]] inline void usage_error(const QString& message) {
    const QString program = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", qUtf8Printable(program),
                 qUtf8Printable(message), qUtf8Printable(program));
    std::exit(2);
}

// The command line of the benchmark programs: --help, options with values, no arguments.
class BenchCommandLine {
public:
    BenchCommandLine(const QString& description, const QList<QCommandLineOption>& options) {
        parser.setApplicationDescription(description);
        const QCommandLineOption help_option(QStringList{"h", "help"},
                                             QStringLiteral("Show this help and exit."));
        parser.addOption(help_option);
        parser.addOptions(options);
        if (!parser.parse(QCoreApplication::arguments())) {
            usage_error(parser.errorText());
        }
        if (parser.isSet(help_option)) {
            std::printf("%s", qUtf8Printable(parser.helpText()));
            std::exit(0);
        }
        if (!parser.positionalArguments().isEmpty()) {
            usage_error(QStringLiteral("unexpected argument '%1'")
                            .arg(parser.positionalArguments().constFirst()));
        }
    }

    QString value(const QCommandLineOption& option) const { return parser.value(option); }

    // The option's whole number, which must lie in [low, high].
    long long number(const QCommandLineOption& option, long long low, long long high) const {
        bool ok = false;
        const QString text = parser.value(option);
        const long long value = text.toLongLong(&ok);
        if (!ok || value < low || value > high) {
            usage_error(QStringLiteral("--%1 wants a whole number from %2 to %3, not '%4'")
                            .arg(option.names().constFirst())
                            .arg(low)
                            .arg(high)
                            .arg(text));
        }
        return value;
    }

private:
    QCommandLineParser parser;
};
