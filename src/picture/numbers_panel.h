#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

#include "common/background_jobs.h"
#include "measures/frame_numbers.h"

class QLabel;
class QPushButton;

// The four histograms of a frame's numbers, drawn one over the other.
class HistogramView final : public QWidget {
public:
    explicit HistogramView(QWidget* parent);
    void show_numbers(const std::optional<FrameNumbers>& numbers);
    QSize sizeHint() const override { return {320, 130}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<FrameNumbers> shown;
};

// A frame's numbers beside its picture: the histograms, per channel the mean, median, deviation,
// extremes and clipped shares, the sharpness, and a JPEG's quality, sampling and scan layout;
// over the whole frame or a region. The frame is decoded whole and measured on background
// threads, only while the panel is shown, one job at a time: a region dragged faster than it is
// measured is measured as it stands when the last one came back.
class NumbersPanel final : public QWidget {
    Q_OBJECT
public:
    // Makes the whole picture of a frame, as 8-bit RGB (whole_picture.h); runs on a background
    // thread and may throw a std::exception whose what() says why.
    using Decode = std::function<QImage()>;

    explicit NumbersPanel(QWidget* parent);

    // A new frame, of `data` (its coding is read from it when it is a JPEG). The region stays,
    // cut to the new frame.
    void show_frame(Decode decode, const QByteArray& data);
    // No frame: `why` instead of the numbers.
    void show_nothing(const QString& why);
    // The region to measure, in image pixels; nothing for the whole frame.
    void measure(std::optional<QRect> region);
    std::optional<QRect> region() const { return wanted_region; }

    // True while the frame or region shown is still to be measured.
    bool pending() const { return decode_wanted || measure_wanted || jobs.busy(); }
    // The numbers shown, once measured.
    const std::optional<FrameNumbers>& numbers() const { return shown; }
    // The hint under the numbers, saying how a region is chosen on its host.
    void set_region_hint(const QString& hint);

    HistogramView* histogram = nullptr;
    QLabel* numbers_label = nullptr;
    QLabel* coding_label = nullptr;
    QLabel* hint_label = nullptr;
    QPushButton* whole_frame_btn = nullptr;

Q_SIGNALS:
    // The region went back to the whole frame.
    void region_cleared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Result;
    void measure_next();
    void on_result(Result result);

    Decode decode;
    bool decode_wanted = false;
    bool measure_wanted = false;
    QImage picture;  // the frame decoded whole, shared read-only with the measuring jobs
    std::optional<QRect> wanted_region;
    std::optional<FrameNumbers> shown;
    BackgroundJobs jobs;
};

// The button that shows and hides `panel` (hidden at first), named for what it does now.
QPushButton* make_numbers_toggle(NumbersPanel* panel, QWidget* parent);
