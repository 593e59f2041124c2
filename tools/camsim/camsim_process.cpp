/*
 * Starts the camera as a child process, learns its device from the first line it prints, and finds
 * counts in output the caller has collected. The patterns repeat the camera's own wording, so a
 * change to its messages has to be made here too.
 */
#include "camsim/camsim_process.h"

#include <QRegularExpression>

namespace {

// Long enough for a pool of large frames to be made before the announcement.
constexpr int announcement_timeout_ms = 30000;

}  // namespace

CamsimProcess::CamsimProcess(const QString& program, const QStringList& arguments,
                             const QString& working_dir) {
    process.setWorkingDirectory(working_dir);
    process.start(program, arguments);
    // Ends when a whole line is in, or when waiting fails: on a timeout, an exit or a failed
    // start. No match then leaves device_path empty. The timeout starts anew with each piece of
    // output.
    while (!process.canReadLine() && process.waitForReadyRead(announcement_timeout_ms)) {
    }
    const QString line = QString::fromLocal8Bit(process.readLine());
    device_path = QRegularExpression(QStringLiteral("^Virtual camera on (/\\S+|tcp://\\S+) "))
                      .match(line)
                      .captured(1);
}

CamsimProcess::~CamsimProcess() {
    // Waits after the kill so that the child is gone before the QProcess member is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

std::optional<std::uint64_t> bytes_sent(const QByteArray& output) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Sent \\d+ frames, (\\d+) bytes "),
                           QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(output));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toULongLong();
}

std::optional<std::uint64_t> latest_progress(const QByteArray& output) {
    // The words after the number keep a half-arrived line from counting: "Progress: 12", the start
    // of 1234, does not match.
    static const QRegularExpression line(QStringLiteral("^Progress: (\\d+) bytes sent "),
                                         QRegularExpression::MultilineOption);
    std::optional<std::uint64_t> latest;
    for (const QRegularExpressionMatch& match : line.globalMatch(QString::fromLatin1(output))) {
        latest = match.captured(1).toULongLong();
    }
    return latest;
}

std::optional<FrameCounts> frame_counts(const QByteArray& output) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Frames sent: (\\d+), broken: (\\d+)$"),
                           QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(output));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return FrameCounts{match.captured(1).toULongLong(), match.captured(2).toULongLong()};
}
