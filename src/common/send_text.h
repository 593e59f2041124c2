#pragma once

#include <QByteArray>
#include <QString>

// How a typed line becomes the bytes sent to a device.
enum class SendMode { text, hex };
// What text mode adds after the line; hex sends exactly the bytes typed.
enum class LineEnding { none, lf, cr, crlf };

// The bytes a line stands for, or why it stands for none.
struct SendBytes {
    QByteArray bytes;
    QString error;  // short, saying where; empty when `bytes` holds what to send
};

// Text: the line as UTF-8 with the escapes \n \r \t \\ and \xNN, then `ending`. Hex: pairs of
// hex digits, with or without spaces between the pairs. A line that stands for no byte at all
// is refused too: there would be nothing to send.
SendBytes parse_send_line(const QString& line, SendMode mode, LineEnding ending);

// A command button: a name the user gives and the line it sends.
struct SendCommand {
    QString name;
    QString line;
    SendMode mode = SendMode::text;
    LineEnding ending = LineEnding::lf;

    friend bool operator==(const SendCommand&, const SendCommand&) = default;
};
