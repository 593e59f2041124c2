/*
 * Turns console lines into display and file text. console_text estimates the length, then passes
 * the finished lines and the one in progress through a single lambda that records where each
 * starts and writes its time, two spaces and its text. That lambda carries the previous line's
 * time, and a LocalTimes that lives for one call keeps the zone offset between lines. File lines
 * take the other path, through iso_utc_text, and so don't depend on the local zone.
 */
#include "console/console_text.h"

#include <QDateTime>

namespace {

constexpr std::int64_t us_per_ms = 1000;
constexpr std::int64_t ms_per_hour = 3600 * 1000;
constexpr std::int64_t ms_per_day = 24 * ms_per_hour;
constexpr qsizetype time_width = 12;  // HH:MM:SS.mmm

// Milliseconds, rounded down also before the epoch.
std::int64_t floor_ms(std::int64_t us) {
    // Plain division would round -1 us up to 0; here it gives -((1 + 999) / 1000) = -1, while
    // -1000 us stays at -1.
    return us >= 0 ? us / us_per_ms : -((-us + us_per_ms - 1) / us_per_ms);
}

// Writes exactly `digits` digits, zero padded: 7 in three digits is 007, and higher digits are
// dropped. The value must not be negative, or the remainder would give characters below '0'.
void append_digits(QString& text, std::int64_t value, int digits) {
    for (int place = digits - 1; place >= 0; --place) {
        std::int64_t divisor = 1;
        for (int i = 0; i < place; ++i) {
            divisor *= 10;
        }
        text += QLatin1Char(char('0' + (value / divisor) % 10));
    }
}

// The local time of day of many instants: the zone's offset looked up once an hour of them, as
// a lookup costs far more than the line it is for.
class LocalTimes {
public:
    void append(QString& text, std::int64_t us) {
        const std::int64_t ms = floor_ms(us);
        const std::int64_t hour = ms >= 0 ? ms / ms_per_hour : (ms - ms_per_hour + 1) / ms_per_hour;
        // The empty optional marks the first call; offset_hour's initial 0 could not, as hour 0 is
        // a real hour.
        if (!offset_ms || hour != offset_hour) {
            offset_hour = hour;
            offset_ms =
                std::int64_t(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().offsetFromUtc()) *
                1000;
        }
        // The second remainder brings a negative time into the day: -1 ms at offset 0 becomes
        // 86399999, shown as 23:59:59.999.
        const std::int64_t local = ((ms + *offset_ms) % ms_per_day + ms_per_day) % ms_per_day;
        append_digits(text, local / ms_per_hour, 2);
        text += QLatin1Char(':');
        append_digits(text, local / 60000 % 60, 2);
        text += QLatin1Char(':');
        append_digits(text, local / 1000 % 60, 2);
        text += QLatin1Char('.');
        append_digits(text, local % 1000, 3);
    }

private:
    std::int64_t offset_hour = 0;
    std::optional<std::int64_t> offset_ms;
};

void append_since(QString& text, std::int64_t us) {
    // Rounds towards zero, unlike floor_ms, so a step back of 500 us shows as +0.000 and not as
    // -0.001.
    const std::int64_t ms = us >= 0 ? us / us_per_ms : -(-us / us_per_ms);
    const std::int64_t magnitude = ms < 0 ? -ms : ms;
    QString since = (ms < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                    QString::number(magnitude / 1000) + QLatin1Char('.');
    append_digits(since, magnitude % 1000, 3);
    // Padded on the left to the width of a time of day, so that texts line up in both modes; a
    // longer one is kept whole.
    text += since.rightJustified(time_width);
}

}  // namespace

QString console_line_text(const ConsoleLine& line) {
    return line.kind == ConsoleLineKind::sent ? QStringLiteral("→ ") + line.text : line.text;
}

QString iso_utc_text(std::int64_t us) {
    return QDateTime::fromMSecsSinceEpoch(floor_ms(us), Qt::UTC).toString(Qt::ISODateWithMs);
}

QString console_file_line(const ConsoleLine& line) {
    return iso_utc_text(line.time_us) + QLatin1Char(' ') + console_line_text(line);
}

ConsoleText console_text(const std::vector<ConsoleLine>& lines,
                         const std::optional<ConsoleLine>& in_progress, ConsoleTimes times) {
    ConsoleText made;
    made.line_starts.reserve(lines.size() + 1);
    qsizetype size = 0;
    for (const ConsoleLine& line : lines) {
        size += time_width + 4 + line.text.size();
    }
    made.text.reserve(size + (in_progress ? time_width + 4 + in_progress->text.size() : 0));
    LocalTimes local;
    std::optional<std::int64_t> before;
    const auto append = [&](const ConsoleLine& line) {
        // The break goes before every line but the first, so the text never ends in one, and the
        // start recorded next points at the line's time.
        if (!made.line_starts.empty()) {
            made.text += QLatin1Char('\n');
        }
        made.line_starts.push_back(made.text.size());
        if (times == ConsoleTimes::absolute) {
            local.append(made.text, line.time_us);
        } else {
            append_since(made.text, before ? line.time_us - *before : 0);
        }
        before = line.time_us;
        made.text += QLatin1String("  ");
        made.text += console_line_text(line);
    };
    for (const ConsoleLine& line : lines) {
        append(line);
    }
    if (in_progress) {
        append(*in_progress);
    }
    return made;
}
