/*
 * Turns a recording folder's text into values and back: the framing file, the index's header and
 * its lines; it also names the frame files. An index line has 9 or 13 columns: format_frame_line()
 * writes the form it is given, and parse_frame_line() tells the form from the column count. Both
 * rely on the same column order, so a column moved in one has to move in the other and in
 * recording_began(). csv_field() and split_fields() mirror each other in quoting. Input that
 * cannot be read comes back as a failure text, an empty optional or an invalid time.
 */
#include "recording/recording_layout.h"

#include <unistd.h>

#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <cerrno>
#include <type_traits>

#include "common/regular_file.h"

namespace recording_layout {

namespace {

constexpr int old_column_count = 9;
// The 9 old columns, then format, width, height and sequence.
constexpr int column_count = 13;

bool known_column_count(qsizetype count) {
    return count == old_column_count || count == column_count;
}

QString format_field(const std::optional<FrameFormat>& format) {
    return format ? QString::fromLatin1(frame_format_name(*format)) : QString();
}

// Empty for a line that does not say; false for a name no format has.
bool read_format(const QString& text, std::optional<FrameFormat>& format) {
    if (text.isEmpty()) {
        format.reset();
        return true;
    }
    if (text == QLatin1String(frame_format_name(FrameFormat::jpeg))) {
        format = FrameFormat::jpeg;
        return true;
    }
    // An unknown name leaves `format` empty, as an empty field does, so only the returned bool
    // tells the two apart.
    format = parse_pixel_format(text.toStdString());
    return format.has_value();
}

// Whole milliseconds only: 1234567 us adds 1234 ms, and the 567 us are lost here. The index
// therefore carries the microseconds in a column of their own.
QString iso_time(const QDateTime& began, std::int64_t us) {
    return began.addMSecs(us / 1000).toUTC().toString(Qt::ISODateWithMs);
}

// A free text (a reason, a file name): quoted when it holds a comma, a quote or a line end.
QString csv_field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    // Inner quotes are doubled before the outer ones go on, or the outer ones would be doubled
    // too: a "b" becomes "a ""b""".
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Splits at commas outside quotes; nothing when a quote is left open.
std::variant<QList<QString>, QString> split_fields(QStringView line) {
    QList<QString> fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one. In "a ""b""",7 the first
            // two of the three quotes after b give one quote, the third closes the field, and the
            // comma then ends it: the fields are a "b" and 7.
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted) {
        return QStringLiteral("a quote is not closed");
    }
    // The last field has no comma after it. A line ending in a comma thus gets an empty last
    // field, which keeps the count at 13 when a frame has no sequence.
    fields.append(field);
    return fields;
}

// The conversion follows the type of `value`, so a number too large for it fails instead of
// wrapping: a 32-bit field refuses 4294967296 and does not read it as 0. Empty text fails too.
template <typename Number>
bool read_number(const QString& text, Number& value) {
    bool ok = false;
    if constexpr (std::is_signed_v<Number>) {
        value = text.toLongLong(&ok);
    } else if constexpr (sizeof(Number) == sizeof(std::uint32_t)) {
        value = text.toUInt(&ok);
    } else {
        value = text.toULongLong(&ok);
    }
    return ok;
}

// Empty means the frame has no sequence number, which differs from 0; anything else has to be a
// number.
bool read_sequence(const QString& text, std::optional<std::uint64_t>& sequence) {
    if (text.isEmpty()) {
        sequence.reset();
        return true;
    }
    return read_number(text, sequence.emplace());
}

}  // namespace

QByteArray framing_file_text(const Framing& framing) {
    return QByteArray::fromStdString(framing_text(framing)) + '\n';
}

std::variant<Framing, QString> read_folder_framing(const QDir& folder) {
    const QString path = folder.filePath(QLatin1String(framing_file));
    // exists() follows links, so a link to nothing looks missing. It is not taken for a folder
    // without a framing file, but goes on to be opened like any other.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
        return Framing::jpeg;
    }
    const RegularFile file(path);
    if (!file.failure().isEmpty()) {
        return path + QStringLiteral(": ") + file.failure();
    }
    // Checked before the buffer is made, so the file's size cannot ask for more memory than the
    // limit.
    if (file.size() > largest_framing_file) {
        return path +
               QStringLiteral(": larger than %1 bytes, so no framing").arg(largest_framing_file);
    }
    QByteArray text(qsizetype(file.size()), '\0');
    ssize_t got = 0;
    do {
        got = ::pread(file.descriptor(), text.data(), std::size_t(text.size()), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return path + QStringLiteral(": ") + qt_error_string(errno);
    }
    // The file may have become shorter since its size was taken; the zero bytes left in the buffer
    // must not reach the parser.
    text.truncate(got);
    // Trimmed because framing_file_text() ends the text with a newline.
    const ParsedFraming parsed = parse_framing(text.trimmed().toStdString());
    if (!parsed.error.empty()) {
        return path + QStringLiteral(": no framing: ") + QString::fromStdString(parsed.error);
    }
    return parsed.framing;
}

// The header has to match in full; any other text gives no form.
std::optional<IndexForm> index_form(QStringView header) {
    if (header == QLatin1String(index_header)) {
        return IndexForm::with_formats;
    }
    if (header == QLatin1String(old_index_header)) {
        return IndexForm::before_formats;
    }
    return std::nullopt;
}

QString frame_file_name(std::uint64_t number, FrameFormat format, std::uint32_t width,
                        std::uint32_t height) {
    // At least six digits: 7 gives frame_000007, while 1000000 simply grows to seven. A raw file's
    // name also carries its size and format, as in frame_000007_640x480_ and then the format's
    // name.
    const QString numbered = QStringLiteral("frame_%1").arg(number, 6, 10, QLatin1Char('0'));
    if (format == FrameFormat::jpeg) {
        return numbered + QStringLiteral(".jpg");
    }
    return QStringLiteral("%1_%2x%3_%4.raw")
        .arg(numbered)
        .arg(width)
        .arg(height)
        .arg(QLatin1String(frame_format_name(format)));
}

QString format_frame_line(const FrameLine& frame, const QDateTime& began, IndexForm form) {
    // Joined, not chained arg(): a file name holding "%9" would be filled in by the next one.
    QStringList fields{QString::number(frame.number),
                       csv_field(frame.file),
                       QString::number(frame.offset),
                       QString::number(frame.size),
                       iso_time(began, frame.first_byte_us),
                       QString::number(frame.first_byte_us),
                       iso_time(began, frame.last_byte_us),
                       QString::number(frame.last_byte_us),
                       csv_field(frame.broken)};
    // The old form stops at 9 columns, so lines added under an old header still fit it.
    if (form == IndexForm::with_formats) {
        fields << format_field(frame.format) << QString::number(frame.width)
               << QString::number(frame.height)
               << (frame.sequence ? QString::number(*frame.sequence) : QString());
    }
    return fields.join(QLatin1Char(','));
}

std::variant<FrameLine, QString> parse_frame_line(QStringView line) {
    auto split = split_fields(line);
    if (auto* failure = std::get_if<QString>(&split)) {
        return *failure;
    }
    // Columns 4 and 6, the readable times, are not looked at: the microseconds beside them are the
    // finer value.
    const auto& fields = std::get<QList<QString>>(split);
    if (!known_column_count(fields.size())) {
        return QStringLiteral("%1 columns where %2 or %3 belong")
            .arg(fields.size())
            .arg(old_column_count)
            .arg(column_count);
    }
    FrameLine frame;
    frame.file = fields[1];
    frame.broken = fields[8];
    if (!read_number(fields[0], frame.number) || !read_number(fields[2], frame.offset) ||
        !read_number(fields[3], frame.size) || !read_number(fields[5], frame.first_byte_us) ||
        !read_number(fields[7], frame.last_byte_us)) {
        return QStringLiteral("a number column holds something else");
    }
    if (fields.size() == old_column_count) {
        // An old line says nothing of the format, so it stays empty and is not assumed to be JPEG.
        frame.format.reset();
    } else if (!read_format(fields[9], frame.format)) {
        return QStringLiteral("no frame format is named %1").arg(fields[9]);
    } else if (!read_number(fields[10], frame.width) || !read_number(fields[11], frame.height) ||
               !read_sequence(fields[12], frame.sequence)) {
        return QStringLiteral("a number column holds something else");
    }
    // Equal times are allowed: a frame may come whole in one read.
    if (frame.last_byte_us < frame.first_byte_us) {
        return QStringLiteral("the last byte arrives before the first");
    }
    return frame;
}

// Works the start back from one index line. With a start of 12:00:00.000 and a first byte at
// 1234567 us, the line says 12:00:01.234; taking off 1234 ms gives 12:00:00.000 again. A line that
// does not parse gives an invalid time.
QDateTime recording_began(QStringView line) {
    const auto split = split_fields(line);
    const auto* fields = std::get_if<QList<QString>>(&split);
    std::int64_t first_byte_us = 0;
    if (fields == nullptr || !known_column_count(fields->size()) ||
        !read_number((*fields)[5], first_byte_us)) {
        return {};
    }
    const QDateTime first_byte = QDateTime::fromString((*fields)[4], Qt::ISODateWithMs);
    // The writer put down the start plus the whole milliseconds of the microseconds.
    return first_byte.isValid() ? first_byte.toUTC().addMSecs(-(first_byte_us / 1000))
                                : QDateTime();
}

}  // namespace recording_layout
