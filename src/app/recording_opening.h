#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

#include "recording/recording_reader.h"

class QProgressDialog;
class QWidget;

// Opening a recording: it is read on a background thread, so the window answers throughout,
// behind a progress window with Cancel once the reading takes a while; what was read is then
// handed to `done` on the GUI thread. A cancelled reading hands over nothing.
class RecordingOpening {
public:
    RecordingOpening(QWidget* parent, std::function<void(RecordingReadJob::Result)> done);
    ~RecordingOpening();
    RecordingOpening(const RecordingOpening&) = delete;
    RecordingOpening& operator=(const RecordingOpening&) = delete;

    // Cancels the reading under way, if any, and starts reading `path`.
    void open(const QString& path);
    void cancel();
    bool busy() const { return job.busy(); }

private:
    void show_progress();
    void finish(RecordingReadJob::Result result);

    std::function<void(RecordingReadJob::Result)> done;
    RecordingReadJob job;
    QProgressDialog* progress;  // a child of the parent, deleted with this object
    QTimer ticker;
    QElapsedTimer since_open;
};
