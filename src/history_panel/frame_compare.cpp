/*
 * Compares a kept frame A with the frame now shown, B, on a background thread. mark_a, show_b and
 * the mode box set `wanted` and call compare_next, which starts a job if none is running; the job
 * decodes, measures and shrinks, and on_result hands the outcome to the view and the label.
 * `wanted` is a flag and not a queue: changes made during a job merge into one further comparison,
 * of the frames current by then. Changing between the ways of drawing starts no job.
 */
#include "history_panel/frame_compare.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "common/number_format.h"
#include "history_panel/compare_view.h"
#include "picture/whole_picture.h"

namespace {

constexpr int swipe_steps = 1000;

// What the difference says in words.
QString difference_text(std::uint64_t a, std::uint64_t b, const FrameDifference& difference) {
    const QString frames = QStringLiteral("A #%1, B #%2: ").arg(a).arg(b);
    if (!difference.failure.isEmpty()) {
        return frames + difference.failure;
    }
    // With no error between the pictures the PSNR has no finite value, so words take the place of
    // a number.
    if (difference.changed == 0) {
        return frames + QStringLiteral("no pixel changed, PSNR infinite (identical)");
    }
    // The share is a fraction and is multiplied for the text: 500 changed pixels of 20,000 read as
    // 2.50%.
    return frames + QStringLiteral(
                        "%1% of pixels changed (%2 of %3), largest difference %4, "
                        "PSNR %5 dB")
                        .arg(difference.changed_share() * 100, 0, 'f', 2)
                        .arg(group_thousands(std::uint64_t(difference.changed)),
                             group_thousands(std::uint64_t(difference.pixels)))
                        .arg(difference.largest)
                        .arg(difference.psnr, 0, 'f', 2);
}

// At most the size the view can show, so the GUI thread only draws.
QImage shrunk(const QImage& image, QSize bound) {
    // A null image has the size 0x0 and is returned as it is, so a missing difference picture
    // stays null, which the view relies on. Otherwise the shape is kept: 4000x1000 within 800x600
    // becomes 800x200.
    if (image.width() <= bound.width() && image.height() <= bound.height()) {
        return image;
    }
    return image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// What a job brings back. The numbers say which frames it was made of, since A and B may have
// changed meanwhile; the whole A comes along to spare the next comparison its decoding.
struct FrameCompare::Result {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    QImage a_whole;
    QImage a_shown, b_shown, difference_shown;
    FrameDifference difference;
};

// The jobs are given compare_next as their callback, so a comparison asked for while one was
// running starts after it.
FrameCompare::FrameCompare(QWidget* window) : QObject(window), jobs([this] { compare_next(); }) {
    mark_btn = new QPushButton(QStringLiteral("Mark as A"), window);
    mark_btn->setAccessibleName(QStringLiteral("Mark as A"));
    mark_btn->setToolTip(QStringLiteral("Keep the frame shown as A, to compare other frames with"));
    mode_box = new QComboBox(window);
    mode_box->setAccessibleName(QStringLiteral("Compare"));
    mode_box->addItems({QStringLiteral("Off"), QStringLiteral("Side by Side"),
                        QStringLiteral("Swipe"), QStringLiteral("Difference")});
    mode_box->setEnabled(false);
    a_label = new QLabel(QStringLiteral("A: none"), window);
    a_label->setAccessibleName(QStringLiteral("Frame A"));
    result_label = new QLabel(window);
    result_label->setAccessibleName(QStringLiteral("Comparison"));
    result_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_label->setWordWrap(true);

    view_area = new QWidget(window);
    auto* column = new QVBoxLayout(view_area);
    column->setContentsMargins(0, 0, 0, 0);
    view = new CompareView(view_area);
    column->addWidget(view, 1);
    swipe_slider = new QSlider(Qt::Horizontal, view_area);
    swipe_slider->setAccessibleName(QStringLiteral("Swipe line"));
    swipe_slider->setRange(0, swipe_steps);
    swipe_slider->setValue(swipe_steps / 2);
    column->addWidget(swipe_slider);
    column->addWidget(result_label);
    view_area->hide();

    connect(mode_box, &QComboBox::currentIndexChanged, this, &FrameCompare::on_mode);
    connect(swipe_slider, &QSlider::valueChanged, view,
            [this](int value) { view->set_swipe(double(value) / swipe_steps); });
    connect(view, &CompareView::swiped, swipe_slider, [this](double at) {
        // Without the blocker the slider would answer by setting the view's line to its own
        // rounded value: a drag to 0.12345 would jump back to 0.123.
        const QSignalBlocker quiet(swipe_slider);
        swipe_slider->setValue(int(std::lround(at * swipe_steps)));
    });
    on_mode(0);
}

bool FrameCompare::comparing() const {
    // Index 0 of the mode box is Off.
    return a_number.has_value() && mode_box->currentIndex() > 0;
}

void FrameCompare::mark_a(std::uint64_t number, const FrameBytes& data) {
    a_number = number;
    a_data = data;
    // The decoded picture belongs to the last A; if it stayed, compare_next would use it in place
    // of the new data.
    a_whole = QImage();
    a_label->setText(QStringLiteral("A: Frame #%1").arg(group_thousands(number)));
    mode_box->setEnabled(true);
    // Setting the index runs on_mode, which calls recompare itself, so it is called directly only
    // in the other branch. a_number must be set by now, or on_mode would find nothing to compare.
    if (mode_box->currentIndex() == 0) {
        mode_box->setCurrentIndex(1);  // marking A is asking to compare
    } else {
        recompare();
    }
}

void FrameCompare::show_b(std::optional<std::uint64_t> number, const FrameBytes& data) {
    // The data is compared too, so the same number with other bytes counts as a new frame. An
    // unchanged B starts nothing.
    if (number == b_number && data == b_data) {
        return;
    }
    b_number = number;
    b_data = data;
    // While comparing is off, B is just remembered, and recompare uses it once a mode is chosen.
    if (comparing()) {
        // The pictures of the last B stay until the new comparison comes.
        jobs.drop_started();
        wanted = true;
        compare_next();
    }
}

void FrameCompare::forget_a() {
    a_number.reset();
    a_data = {};
    a_whole = QImage();
    a_label->setText(QStringLiteral("A: none"));
    mode_box->setEnabled(false);
    mode_box->setCurrentIndex(0);
    // If setting the index has already run on_mode, this call finds the state unchanged and
    // returns before the signal, so comparing_changed is not emitted twice.
    on_mode(0);
}

void FrameCompare::on_mode(int index) {
    if (index > 0) {
        // The entries of the box are those of CompareView::Mode moved up by one for Off: index 2,
        // Swipe, is Mode 1. The two orders have to stay the same.
        view->set_mode(CompareView::Mode(index - 1));
    }
    swipe_slider->setVisible(index == 2);
    const bool on = comparing();
    view_area->setVisible(on);
    if (on == was_comparing) {
        return;  // the same frames, drawn another way
    }
    was_comparing = on;
    Q_EMIT comparing_changed(on);
    if (on) {
        recompare();
    } else {
        // A result still on its way is dropped, and `wanted` is cleared so that the callback of
        // `jobs` starts no comparison after forget_a has emptied a_number.
        jobs.drop_started();
        wanted = false;
    }
}

void FrameCompare::recompare() {
    jobs.drop_started();
    wanted = true;
    view->show_text(QStringLiteral("Comparing…"));
    result_label->setText(QStringLiteral("Comparing…"));
    compare_next();
}

void FrameCompare::compare_next() {
    if (!wanted || jobs.busy()) {
        return;
    }
    wanted = false;
    // Nothing stays wanted without a B: show_b asks again when a frame comes.
    if (!b_number) {
        view->show_text(QStringLiteral("No frame shown to compare with A"));
        result_label->clear();
        return;
    }
    // The job works on captured values and not on the members, which may change while it runs.
    // a_number has a value, as `wanted` is set only while there is an A. The bound is at least
    // 64x64, because the view may still have a tiny size before its first layout.
    jobs.start(
        "compare_frames",
        [a = *a_number, b = *b_number, a_data = a_data, a_whole = a_whole, b_data = b_data,
         bound = view->size().expandedTo(QSize(64, 64))] {
            Result result{a, b, a_whole, {}, {}, {}, {}};
            QImage b_whole;
            // An exception of the decoder ends as text in the result. If A was decoded and B was
            // not, the whole A still goes back and is kept.
            try {
                if (result.a_whole.isNull()) {
                    result.a_whole = decode_whole(a_data);
                }
                b_whole = decode_whole(b_data);
            } catch (const std::exception& error) {
                result.difference.failure =
                    QStringLiteral("Cannot decode: %1").arg(QString::fromUtf8(error.what()));
                return result;
            }
            result.difference = compare_frames(result.a_whole, b_whole);
            result.a_shown = shrunk(result.a_whole, bound);
            result.b_shown = shrunk(b_whole, bound);
            result.difference_shown = shrunk(result.difference.image, bound);
            // The result ends up in `last`, which would otherwise hold on to a full-size picture
            // when only the shrunk one is drawn.
            result.difference.image = QImage();
            return result;
        },
        [this](Result result) { on_result(std::move(result)); });
}

void FrameCompare::on_result(Result result) {
    // Kept only if A is still the same frame; a_number without a value equals no number.
    if (result.a == a_number && !result.a_whole.isNull()) {
        a_whole = result.a_whole;
    }
    result_label->setText(difference_text(result.a, result.b, result.difference));
    // After a failed decode there are no shrunk pictures, only the message. Frames that were
    // decoded but cannot be compared take the other branch, with a null difference and the reason,
    // so side by side still shows them.
    if (result.a_shown.isNull()) {
        view->show_text(result.difference.failure);
    } else {
        view->show_pictures(QPixmap::fromImage(result.a_shown), QPixmap::fromImage(result.b_shown),
                            QPixmap::fromImage(result.difference_shown), result.difference.failure);
    }
    // Moved last, since the label and the view read the difference above.
    last = std::move(result.difference);
}
