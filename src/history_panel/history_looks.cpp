// The History window's closer looks at the frame shown: its numbers and its comparison with A.

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "common/handler_guard.h"
#include "history/frame_history.h"
#include "history_panel/compare_view.h"
#include "history_panel/history_panel.h"
#include "picture/numbers_panel.h"
#include "picture/region_drag.h"
#include "picture/whole_picture.h"

// Puts the numbers panel and the A/B comparison into the History window and keeps both on the
// selected frame. add_looks is called by the constructor once the picture label exists, since the
// region drag watches that label. After that, show_looks hands the selected frame, or the lack of
// one, to both, so it has to run after each change of selection. While a comparison is on, the
// picture label is hidden and the comparison's view takes its place.
void HistoryPanel::add_looks(QHBoxLayout* picture_row, QHBoxLayout* frame_commands) {
    compare = new FrameCompare(this);
    picture_row->addWidget(compare->view_area, 1);
    numbers = new NumbersPanel(this);
    numbers->set_region_hint(QStringLiteral("Drag on the picture to measure a region"));
    picture_row->addWidget(numbers);

    numbers_btn = make_numbers_toggle(numbers, this);
    auto* mode_label = new QLabel(QStringLiteral("Compare:"), this);
    mode_label->setBuddy(compare->mode_box);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             numbers_btn, compare->mark_btn, compare->a_label, mode_label, compare->mode_box}) {
        frame_commands->addWidget(widget);
    }

    region_drag = new RegionDrag(
        picture,
        [this] {
            const CountedFrame* frame = selected_frame();
            const QSize drawn = picture->pixmap().size();
            const std::optional<QSize> size =
                frame != nullptr ? frame_picture_size(frame_bytes(*frame)) : std::nullopt;
            // No placement while the frame's size can't be read or the label holds no pixmap, as
            // when it shows a failure text.
            if (!size || drawn.isEmpty()) {
                return RegionDrag::Placement{};
            }
            // The label centres its picture.
            const QPoint corner((picture->width() - drawn.width()) / 2,
                                (picture->height() - drawn.height()) / 2);
            // A 640x480 picture in a 1000x600 label has its corner at (180, 60); the frame's own
            // size goes along because the drawn picture may be scaled down.
            return RegionDrag::Placement{QRect(corner, drawn), *size};
        },
        Qt::NoModifier, [this](QRect region) { numbers->measure(region); });
    region_drag->watch(picture);
    connect(numbers_btn, &QPushButton::toggled, region_drag, &RegionDrag::set_enabled);
    connect(numbers, &NumbersPanel::region_cleared, region_drag, &RegionDrag::hide_band);
    connect(compare->mark_btn, &QPushButton::clicked, this,
            [this] { run_guarded("mark_a", [this] { mark_a(); }); });
    connect(compare, &FrameCompare::comparing_changed, this, [this](bool on) {
        picture->setVisible(!on);
        region_drag->hide_band();
    });
}

void HistoryPanel::show_looks() {
    const CountedFrame* frame = selected_frame();
    compare->mark_btn->setEnabled(frame != nullptr);
    if (frame == nullptr) {
        numbers->show_nothing(QStringLiteral("No frames yet"));
        compare->show_b(std::nullopt, {});
        return;
    }
    // The lambda holds its own content, not the frame pointer, so decoding does not depend on the
    // history still holding the frame.
    numbers->show_frame([content = frame_bytes(*frame)] { return decode_whole(content); },
                        frame->data);
    compare->show_b(frame->number, frame_bytes(*frame));
}

void HistoryPanel::mark_a() {
    if (const CountedFrame* frame = selected_frame()) {
        compare->mark_a(frame->number, frame_bytes(*frame));
    }
}
