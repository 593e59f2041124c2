/*
 * Turns the bytes a reader sends into requests. One class gathers bytes into lines and reads each
 * finished line into a command paired with its answer; the other counts single-byte requests and
 * keeps a streaming switch. Both hold their state between calls, so input may arrive cut at any
 * point.
 */
#include "camsim/device_commands.h"

#include <QString>

#include "camsim/camsim_options.h"

namespace {

QByteArray camera_line(const QString& text) {
    return QStringLiteral("camera: %1\r\n").arg(text).toLatin1();
}

DeviceCommand refused(const QString& why) {
    return {DeviceCommand::Kind::refused, 0, {}, camera_line(why)};
}

DeviceCommand read_command(const QByteArray& line) {
    // Trims the line and folds inner whitespace, so " Size  320X240 " gives the words "Size" and
    // "320X240", which pass once lowercased. A known verb with the wrong number of words falls
    // through to the unknown-command answer.
    const QString text = QString::fromLatin1(line).simplified();
    const QStringList words = text.split(QLatin1Char(' '));
    const QString verb = words.constFirst().toLower();
    if (verb == QLatin1String("snap") && words.size() == 1) {
        return {DeviceCommand::Kind::snap, 0, {}, {}};
    }
    if (verb == QLatin1String("quality") && words.size() == 2) {
        bool ok = false;
        const int quality = words[1].toInt(&ok);
        if (!ok || quality < 1 || quality > 100) {
            return refused(QStringLiteral("quality wants 1 to 100"));
        }
        return {DeviceCommand::Kind::quality,
                quality,
                {},
                camera_line(QStringLiteral("quality %1").arg(quality))};
    }
    if (verb == QLatin1String("size") && words.size() == 2) {
        const auto size = parse_frame_size(words[1].toLower());
        if (!size) {
            return refused(QStringLiteral("size wants WxH, each side %1 to %2")
                               .arg(min_frame_side)
                               .arg(max_frame_side));
        }
        return {DeviceCommand::Kind::size, 0, *size,
                camera_line(QStringLiteral("size %1x%2").arg(size->width()).arg(size->height()))};
    }
    return refused(QStringLiteral("unknown command '%1'").arg(text));
}

}  // namespace

std::vector<DeviceCommand> DeviceCommands::feed(const QByteArray& bytes) {
    std::vector<DeviceCommand> commands;
    for (const char byte : bytes) {
        if (byte != '\n' && byte != '\r') {
            if (line.size() < most_line_bytes) {
                line += byte;
            } else {
                // Set by the 257th byte and kept until the line ends, so the tail is swallowed and
                // is not read as a command of its own.
                overlong = true;
            }
            continue;
        }
        if (overlong) {
            commands.push_back(
                refused(QStringLiteral("line longer than %1 bytes").arg(most_line_bytes)));
        } else if (!line.trimmed().isEmpty()) {
            // In CR LF, the CR completes the command and the LF then finds an empty line, which
            // yields nothing.
            commands.push_back(read_command(line));
        }
        line.clear();
        overlong = false;
    }
    return commands;
}

// Stopping the stream leaves requests pending: after "RRX" two frames can still be taken.
void HeaderRequests::feed(const QByteArray& bytes) {
    for (const char byte : bytes) {
        if (byte == 'R') {
            ++requested;
        } else if (byte == 'S') {
            stream = true;
        } else if (byte == 'X') {
            stream = false;
        }
    }
}

bool HeaderRequests::take_frame() {
    if (requested == 0) {
        return false;
    }
    --requested;
    return true;
}
