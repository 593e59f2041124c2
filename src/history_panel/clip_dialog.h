#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/background_jobs.h"
#include "history/clip_export.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
struct CountedFrame;

// The choices of Export Clip: the file, GIF or WebM, the width, the recorded timing or a fixed
// rate, the label on each frame and the cap of 10 MB, with the size the clip is expected to have
// (history/clip_export.h), estimated on a background thread again after each change. Each field
// is named as its label.
class ClipDialog final : public QDialog {
    Q_OBJECT
public:
    using Frames = std::shared_ptr<const std::vector<CountedFrame>>;
    // `frames`: the range, not empty; `path`: the file offered.
    ClipDialog(Frames frames, ClipDecoder decode, const QString& path, QWidget* parent);
    ~ClipDialog() override;

    ClipSettings settings() const;
    // The file to write, its suffix the format's.
    QString path() const;
    bool keeps_under_cap() const;

    QLineEdit* file_field = nullptr;
    QComboBox* format_choice = nullptr;
    QSpinBox* width_spin = nullptr;
    QComboBox* timing_choice = nullptr;
    QDoubleSpinBox* rate_spin = nullptr;
    QCheckBox* label_check = nullptr;
    QCheckBox* cap_check = nullptr;
    QLabel* estimate_label = nullptr;
    QPushButton* write_btn = nullptr;

Q_SIGNALS:
    // The estimate shown has changed (for the tests).
    void estimated();

private:
    void on_changed();
    void estimate();
    void browse();

    Frames frames;
    ClipDecoder decode;
    QTimer* settle = nullptr;
    std::shared_ptr<JobProgress> running;  // the estimate under way
    BackgroundJobs jobs;
};
