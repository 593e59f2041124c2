#pragma once

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdint>

#include "camsim/camsim_process.h"
#include "support/app_window.h"
#include "support/file_contents.h"

// The virtual camera, OSTRELL_CAMSIM (defined by the test's target), started in a temporary
// folder that keeps its link and whatever its options record: "--record frames" lands there.
// A camera on TCP (--listen) has no link.
struct CameraRun {
    static constexpr int timeout_ms = 30000;

    explicit CameraRun(const QString& options)
        : camsim(QStringLiteral(OSTRELL_CAMSIM),
                 options.split(' ') + (options.contains(QStringLiteral("--listen"))
                                           ? QStringList()
                                           : QStringList{"--link", "camera"}),
                 dir.path()) {}

    // Waits, running the event loop, until the camera has sent everything and ended well.
    bool finished() {
        return QTest::qWaitFor([&] { return camsim.process.state() == QProcess::NotRunning; },
                               timeout_ms) &&
               camsim.process.exitStatus() == QProcess::NormalExit &&
               camsim.process.exitCode() == 0;
    }
    // What "--record-stream stream.bin" kept.
    QByteArray stream() const { return file_contents(dir.filePath("stream.bin")); }
    // The frames "--record frames" or "--record-pool pool" wrote to `folder`, in order.
    QList<QByteArray> frames(const QString& folder = QStringLiteral("frames")) const {
        const QDir frames_dir(dir.filePath(folder));
        QList<QByteArray> frames;
        for (const QString& name : frames_dir.entryList(QDir::Files, QDir::Name)) {
            frames << file_contents(frames_dir.filePath(name));
        }
        return frames;
    }

    QTemporaryDir dir;
    CamsimProcess camsim;
};

// Types the device into the Port field and presses Connect, as a user does.
inline void connect_to(AppWindow& w, const QString& device) {
    w.port_combo->lineEdit()->clear();
    QTest::keyClicks(w.port_combo->lineEdit(), device);
    QTest::mouseClick(w.connect_btn, Qt::LeftButton);
}

// After the camera has ended while connected: Ostrell found the device gone, ended the link and
// said so once, in an error box. Gives that box's text, or nothing when it did not come or came
// more than once, and forgets it, so that the test can go on checking what else is shown.
inline QString lost_the_camera(AppWindow& w) {
    const bool ended = QTest::qWaitFor(
        [&] { return w.status_label->text() == QStringLiteral("Status: Disconnected"); },
        CameraRun::timeout_ms);
    const auto is_loss = [](const RecordingDialogs::Shown& shown) {
        return shown.kind == QStringLiteral("error") &&
               shown.text.startsWith(QStringLiteral("Connection lost: "));
    };
    const bool said_once =
        w.dialogs->shown.count() > 0 && is_loss(w.dialogs->shown.back()) &&
        std::count_if(w.dialogs->shown.begin(), w.dialogs->shown.end(), is_loss) == 1;
    if (!ended || !said_once) {
        return {};
    }
    return w.dialogs->shown.takeLast().text;
}

// The total the statistics show.
inline std::uint64_t shown_total(const AppWindow& w) {
    return w.stats_vars.total_bytes->text().remove(u',').toULongLong();
}
