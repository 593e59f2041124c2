#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <cstdint>
#include <optional>

#include "common/background_jobs.h"
#include "measures/frame_difference.h"
#include "picture/frame_picture.h"

class CompareView;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

// The History window's comparison of two frames: a frame marked as A, and the frame shown (B),
// side by side, split by a swipe line, or as their difference with the share of pixels changed
// and the PSNR. Both are decoded whole and compared on a background thread, one comparison at a
// time: B stepped faster than that is compared as it stands when the last one came back, and a
// comparison of frames no longer wanted is dropped.
class FrameCompare final : public QObject {
    Q_OBJECT
public:
    // The widgets are made in `window`, which lays them out.
    explicit FrameCompare(QWidget* window);

    // Marks `data`, the frame numbered `number`, as A; a copy is kept, whatever becomes of it.
    void mark_a(std::uint64_t number, const FrameBytes& data);
    // The frame shown, B; nothing while none is.
    void show_b(std::optional<std::uint64_t> number, const FrameBytes& data);
    // After a Clear: A belongs to the frames gone.
    void forget_a();
    // A marked and a way of comparing chosen.
    bool comparing() const;
    bool pending() const { return wanted || jobs.busy(); }
    const std::optional<FrameDifference>& difference() const { return last; }

    QPushButton* mark_btn = nullptr;
    QComboBox* mode_box = nullptr;  // Off, then the view's modes
    QLabel* a_label = nullptr;
    QLabel* result_label = nullptr;
    CompareView* view = nullptr;
    QSlider* swipe_slider = nullptr;
    QWidget* view_area = nullptr;  // the view with its swipe slider, shown while comparing

Q_SIGNALS:
    // comparing() changed: the window shows view_area instead of its picture, or again its
    // picture.
    void comparing_changed(bool on);

private:
    struct Result;
    void on_mode(int index);
    void recompare();
    void compare_next();
    void on_result(Result result);

    std::optional<std::uint64_t> a_number;
    FrameBytes a_data;
    QImage a_whole;  // A decoded, once the first comparison made it
    std::optional<std::uint64_t> b_number;
    FrameBytes b_data;
    bool wanted = false;
    bool was_comparing = false;
    std::optional<FrameDifference> last;
    BackgroundJobs jobs;
};
