#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <type_traits>

// The value rules the programs' command lines share: whole numbers as typed, the text of a
// value that does not fit, and the usage error that ends a run.

// A whole number as typed: decimal digits with an optional sign, blanks around allowed. The
// sign is kept apart, so that every 64-bit magnitude fits.
struct WholeNumber {
    bool negative = false;
    std::uint64_t magnitude = 0;
};
std::optional<WholeNumber> read_whole_number(QStringView text);

// The whole number of `text` when it lies from `low` to `high`; nothing otherwise.
std::optional<std::uint64_t> whole_number_in(QStringView text, std::uint64_t low,
                                             std::uint64_t high);

// Where the hint to ask for --help goes after the error.
enum class HelpHint { same_line, next_line };

// "PROGRAM: WHAT Try 'PROGRAM --help'.", with the hint on the same line or the next, and a
// newline at the end.
QString usage_error_text(const QString& program, const QString& what, HelpHint hint);

// Reads the values of a parsed command line's options into their fields. The first value that
// does not convert is kept as "--NAME wants WANTED, not 'TEXT'", and reads after it do nothing.
class OptionValues {
public:
    explicit OptionValues(const QCommandLineParser& parser) : parser(parser) {}

    // `target` (a number, or an optional one) takes the option's whole number from `low` to
    // `high`, when the option is given.
    template <typename Target>
    void whole(const QString& name, Target& target, std::uint64_t low, std::uint64_t high) {
        read(
            name, target,
            [&](const QString& text) -> std::optional<Number<Target>> {
                if (const auto value = whole_number_in(text, low, high)) {
                    return static_cast<Number<Target>>(*value);
                }
                return std::nullopt;
            },
            QStringLiteral("a whole number from %1 to %2").arg(low).arg(high));
    }

    // `target` takes what `convert` makes of the option's text, when the option is given;
    // `convert` returns nothing for a text that is not `wanted`.
    template <typename Target, typename Convert>
    void read(const QString& name, Target& target, Convert convert, const QString& wanted) {
        if (!failure.isEmpty() || !parser.isSet(name)) {
            return;
        }
        const QString text = parser.value(name);
        if (const auto value = convert(text)) {
            target = *value;
        } else {
            failure = QStringLiteral("--%1 wants %2, not '%3'").arg(name, wanted, text);
        }
    }

    // `target` takes what `convert` makes of the option's text, when the option is given;
    // `convert` returns nothing for a text it cannot take and sets `why` to the reason.
    template <typename Target, typename Convert>
    void read_explained(const QString& name, Target& target, Convert convert) {
        if (!failure.isEmpty() || !parser.isSet(name)) {
            return;
        }
        QString why;
        if (const auto value = convert(parser.value(name), why)) {
            target = *value;
        } else {
            failure = QStringLiteral("--%1: %2").arg(name, why);
        }
    }

    // The first value that did not convert, or an empty text.
    const QString& error() const { return failure; }

private:
    template <typename T>
    struct NumberOf {
        using type = T;
    };
    template <typename T>
    struct NumberOf<std::optional<T>> {
        using type = T;
    };
    template <typename Target>
    using Number = typename NumberOf<Target>::type;

    const QCommandLineParser& parser;
    QString failure;
};
