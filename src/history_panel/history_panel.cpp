/*
 * Lets the user browse the frames a FrameHistory holds, mark a range of them, and save or export
 * them. New frames come in through on_history_changed, and the slider, strip and keys through
 * select_index; both end in show_selected, which refreshes the texts, the picture, the strip and
 * the closer looks. Pictures are made by the decode scheduler, which asks decode_view what is
 * wanted and hands results to on_made. The selection and both marks are frame numbers, not
 * indexes, because an index shifts when older frames drop out; they are turned into indexes only
 * when used.
 */
#include "history_panel/history_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "capture/clock.h"
#include "common/handler_guard.h"
#include "common/number_format.h"
#include "history/frame_history.h"
#include "picture/dialogs.h"
#include "picture/image_texts.h"
#include "picture/jpeg_header.h"
#include "picture/region_drag.h"
#include "telemetry/telemetry_store.h"
#include "widgets/job_progress_bar.h"

namespace {

constexpr int mebibyte = 1024 * 1024;

// "1,024 frames, 256 MB", and the frames that came too fast to be kept when there were any.
QString held_text(const FrameHistory& history) {
    // Below 10 MB one decimal is kept, so a small history does not round to a misleading figure:
    // 1,572,864 bytes read as 1.5 MB, 268,435,456 as 256 MB.
    const double megabytes = double(history.bytes()) / mebibyte;
    QString text = QStringLiteral("%1 frames, %2 MB")
                       .arg(group_thousands(history.size()))
                       .arg(megabytes, 0, 'f', megabytes < 10 ? 1 : 0);
    if (history.missed() > 0) {
        text +=
            QStringLiteral(" (%1 came too fast to keep)").arg(group_thousands(history.missed()));
    }
    return text;
}

}  // namespace

// Builds the window from top to bottom, connects it, and fills it last. The callbacks handed to
// the scheduler use the picture label and the strip, which are made only in the body, so they must
// not run before those exist.
HistoryPanel::HistoryPanel(FrameHistory& history, FrameCommands& commands, const Clock& clock,
                           QWidget* owner)
    : QWidget(owner, Qt::Window),
      history(history),
      commands(commands),
      dialogs(commands.dialogs),
      wall_minus_monotonic(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 -
                           clock.monotonic_seconds()),
      epoch(history.epoch()),
      decodes(
          history, [this] { return decode_view(); },
          [this](std::uint64_t number, bool large, const QPixmap& made, const QString& failure) {
              on_made(number, large, made, failure);
          },
          [this] { Q_EMIT pictures_shown(); }),
      exports(history, dialogs, wall_minus_monotonic, this) {
    setWindowTitle(QStringLiteral("History"));
    resize(1000, 760);
    auto* column = new QVBoxLayout(this);

    picture = new QLabel(this);
    picture->setAlignment(Qt::AlignCenter);
    // Without Ignored the label would ask for the size of its pixmap, and a large picture would
    // push the window wider; large_width measures the label, so the picture must follow the label
    // and not the other way round.
    picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    picture->setMinimumHeight(200);
    auto* picture_row = new QHBoxLayout;
    picture_row->addWidget(picture, 1);
    column->addLayout(picture_row, 1);

    info = new QLabel(this);
    info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(info);
    device_values = new QLabel(this);
    device_values->setAccessibleName(QStringLiteral("Device values"));
    device_values->setTextInteractionFlags(Qt::TextSelectableByMouse);
    device_values->setWordWrap(true);
    // Stays hidden until show_telemetry gives it a store to read from.
    device_values->hide();
    column->addWidget(device_values);

    auto* frame_commands = new QHBoxLayout;
    save_btn = new QPushButton(QStringLiteral("Save"), this);
    png_btn = new QPushButton(QStringLiteral("Save as PNG…"), this);
    png_btn->setAccessibleName(QStringLiteral("Save as PNG"));
    copy_btn = new QPushButton(QStringLiteral("Copy"), this);
    open_btn = new QPushButton(QStringLiteral("Open"), this);
    open_btn->setToolTip(QStringLiteral("Open the frame in the preview window"));
    inspect_btn = new QPushButton(QStringLiteral("🔬 Inspect"), this);
    inspect_btn->setAccessibleName(QStringLiteral("Inspect"));
    for (QPushButton* button : {save_btn, png_btn, copy_btn, open_btn, inspect_btn}) {
        frame_commands->addWidget(button);
    }
    frame_commands->addStretch(1);
    add_looks(picture_row, frame_commands);
    column->addLayout(frame_commands);

    strip = new FilmStrip([this](std::size_t index) { return cell_at(index); }, this);
    column->addWidget(strip);
    slider = new MarkedSlider(this);
    slider->setAccessibleName(QStringLiteral("History"));
    slider->setSingleStep(1);
    slider->setPageStep(10);
    column->addWidget(slider);

    auto* range_row = new QHBoxLayout;
    auto* in_btn = new QPushButton(QStringLiteral("Mark In"), this);
    auto* out_btn = new QPushButton(QStringLiteral("Mark Out"), this);
    auto* clear_btn = new QPushButton(QStringLiteral("Clear Marks"), this);
    range_label = new QLabel(this);
    export_range_btn = new QPushButton(QStringLiteral("Export Range…"), this);
    export_video_btn = new QPushButton(QStringLiteral("Export Video…"), this);
    export_clip_btn = new QPushButton(QStringLiteral("Export Clip…"), this);
    export_clip_btn->setToolTip(QStringLiteral("Write the range as a GIF or WebM to share"));
    budget_spin = new QSpinBox(this);
    budget_spin->setAccessibleName(QStringLiteral("History budget"));
    // The range goes in before the value, because a spin box starts at 0 to 99 and would cut a
    // budget of 256 down to 99. Its signal is connected further down, so filling it in here does
    // not set the budget.
    budget_spin->setRange(FrameHistory::lowest_budget_mib, FrameHistory::highest_budget_mib);
    budget_spin->setSuffix(QStringLiteral(" MB"));
    budget_spin->setValue(int(history.budget() / mebibyte));
    for (QWidget* widget :
         std::initializer_list<QWidget*>{in_btn, out_btn, clear_btn, range_label}) {
        range_row->addWidget(widget);
    }
    range_row->addStretch(1);
    held_label = new QLabel(this);
    held_label->setAccessibleName(QStringLiteral("History holds"));
    range_row->addWidget(held_label);
    range_row->addWidget(new QLabel(QStringLiteral("Keep up to:"), this));
    range_row->addWidget(budget_spin);
    range_row->addWidget(export_range_btn);
    range_row->addWidget(export_video_btn);
    range_row->addWidget(export_clip_btn);
    column->addLayout(range_row);
    column->addWidget(exports.progress_bar());
    // An export starting or ending changes whether another may start, so the buttons are set again
    // without waiting for a history change.
    connect(exports.progress_bar(), &JobProgressBar::busy_changed, this,
            [this] { enable_exports(); });

    // Connects a button to a member function run under run_guarded. The name is kept as a bare
    // pointer, so pass a string literal or something else that outlives the connection.
    const auto command = [this](QPushButton* button, const char* name,
                                void (HistoryPanel::*run)()) {
        connect(button, &QPushButton::clicked, this,
                [this, name, run] { run_guarded(name, [&] { (this->*run)(); }); });
    };
    command(save_btn, "save_frame", &HistoryPanel::save_frame);
    command(png_btn, "save_frame_png", &HistoryPanel::save_frame_png);
    command(inspect_btn, "inspect_frame", &HistoryPanel::inspect_frame);
    command(copy_btn, "copy_frame", &HistoryPanel::copy_frame);
    command(open_btn, "open_frame", &HistoryPanel::open_frame);
    command(export_range_btn, "export_range", &HistoryPanel::export_range);
    command(export_video_btn, "export_video", &HistoryPanel::export_video);
    command(export_clip_btn, "export_clip", &HistoryPanel::export_clip);
    command(in_btn, "mark_in", &HistoryPanel::mark_in);
    command(out_btn, "mark_out", &HistoryPanel::mark_out);
    command(clear_btn, "clear_marks", &HistoryPanel::clear_marks);
    connect(slider, &QSlider::valueChanged, this,
            [this](int value) { run_guarded("history_slider", [&] { on_slider_moved(value); }); });
    connect(strip, &FilmStrip::clicked, this, [this](std::size_t index) {
        run_guarded("history_strip", [&] { select_index(index); });
    });
    // Scrolling the strip brings other cells into view, whose thumbnails may not be made yet.
    connect(strip, &FilmStrip::view_changed, this, [this] { decodes.decode_next(); });
    connect(budget_spin, &QSpinBox::valueChanged, this, [this](int megabytes) {
        // Widened before multiplying: 4096 * 1048576 is 4294967296, too much for an int. The
        // this-> is needed because the constructor's parameter hides the member and is not
        // captured.
        this->history.set_budget(std::size_t(megabytes) * mebibyte);
        // Another budget can change which frames are held, so the selection, slider and texts are
        // worked out again.
        on_history_changed();
    });
    // Steps count held frames, not frame numbers. The two extreme values stand for the first and
    // last frame, and step tests for them before it adds anything.
    const std::pair<QKeySequence, std::ptrdiff_t> keys[] = {
        {QKeySequence(Qt::Key_Left), -1},
        {QKeySequence(Qt::Key_Right), 1},
        {QKeySequence(Qt::Key_Home), PTRDIFF_MIN},
        {QKeySequence(Qt::Key_End), PTRDIFF_MAX},
    };
    for (const auto& [key, by] : keys) {
        auto* shortcut = new QShortcut(key, this);
        // The step is copied into the lambda, since the table of keys is gone when the constructor
        // returns.
        connect(shortcut, &QShortcut::activated, this,
                [this, by = by] { run_guarded("history_step", [&] { step(by); }); });
    }
    // Comes last because it touches the slider, strip, labels, buttons and closer looks, all of
    // which must exist by now.
    on_history_changed();
}

// Brings the panel in line with the history after frames were added, dropped or cleared. The epoch
// is compared first, because after a Clear an old number could match an unrelated new frame.
void HistoryPanel::on_history_changed() {
    held_label->setText(held_text(history));
    if (history.epoch() != epoch) {
        // A Clear: the numbers start again, and what was made belongs to frames gone.
        epoch = history.epoch();
        decodes.clear();
        compare->forget_a();
        selected.reset();
        in_mark.reset();
        out_mark.reset();
        newest_seen = 0;
    }
    const bool any = !history.empty();
    for (QWidget* widget : std::initializer_list<QWidget*>{save_btn, png_btn, copy_btn, open_btn,
                                                           inspect_btn, slider}) {
        widget->setEnabled(any);
    }
    enable_exports();
    if (!any) {
        selected.reset();
        newest_seen = 0;
        {
            // Changing the range can move the slider's value; unblocked, that would call
            // on_slider_moved and select a frame in the middle of this update.
            const QSignalBlocker quiet(slider);
            slider->setRange(0, 0);
        }
        strip->show_frames(0, 0);
        picture->clear();
        info->setText(QStringLiteral("No frames yet"));
        show_looks();
        show_device_values();
        show_range();
        Q_EMIT selection_changed();
        return;
    }
    const std::uint64_t newest = history.newest().number;
    // The selection follows new frames only if it stood on the newest one known at the last call.
    // With newest_seen 40, a selection of 40 moves on to 42 when that arrives, while a selection
    // of 35 stays. This must be read before newest_seen is overwritten.
    const bool following = !selected || *selected >= newest_seen;
    newest_seen = newest;
    const std::optional<std::uint64_t> before = selected;
    // A selected frame that has dropped out gives way to the oldest one still held: with 35
    // selected and 38 now the oldest, 38 is shown. The lookup finds a frame because the selection
    // is below newest_seen here, and numbers grow within an epoch.
    selected = following ? newest : history.at(*history.index_at_or_after(*selected)).number;
    {
        // Set quietly, as the selection is already decided here and shown below.
        const QSignalBlocker quiet(slider);
        slider->setRange(int(history.at(0).number), int(newest));
        slider->setValue(int(*selected));
    }
    show_range();
    // The texts, picture and closer looks are redone only for another frame, so a user studying
    // one is not disturbed by each arrival.
    if (selected != before) {
        show_selected();
    } else {
        // Even with the same frame selected, its index may have shifted and the strip has grown or
        // lost cells.
        strip->show_frames(history.size(), *selected_index());
        decodes.decode_next();
    }
}

// Finds where the selected number stands now, so the result is good only until the history
// changes. Empty when nothing is selected or no frame that new is held.
std::optional<std::size_t> HistoryPanel::selected_index() const {
    if (!selected) {
        return std::nullopt;
    }
    return history.index_at_or_after(*selected);
}

// Points into the history, so use it at once and don't keep it across anything that may change the
// history; command_frame makes a copy for that. If the selected frame has dropped out, this is the
// next one held.
const CountedFrame* HistoryPanel::selected_frame() const {
    const std::optional<std::size_t> index = selected_index();
    return index ? &history.at(*index) : nullptr;
}

// Selects by position in the history. An index past the end is ignored, which also covers an empty
// history.
void HistoryPanel::select_index(std::size_t index) {
    if (index >= history.size()) {
        return;
    }
    selected = history.at(index).number;
    {
        // on_slider_moved comes through here as well; unblocked, correcting the slider to a held
        // number would start a second selection.
        const QSignalBlocker quiet(slider);
        slider->setValue(int(*selected));
    }
    show_selected();
}

void HistoryPanel::step(std::ptrdiff_t by) {
    const std::optional<std::size_t> index = selected_index();
    if (!index) {
        return;
    }
    const auto last = std::ptrdiff_t(history.size()) - 1;
    // The extremes are handled apart, since adding PTRDIFF_MAX to an index above 0 would overflow.
    // Other steps stop at the ends: with 5 frames, index 4 plus 1 stays 4.
    const std::ptrdiff_t wanted =
        by == PTRDIFF_MIN   ? 0
        : by == PTRDIFF_MAX ? last
                            : std::clamp(std::ptrdiff_t(*index) + by, std::ptrdiff_t{0}, last);
    select_index(std::size_t(wanted));
}

// The slider runs over frame numbers, so its positions can fall in gaps. With 10, 11 and 13 held,
// 12 selects 13 and select_index then moves the slider there. A negative value is raised to 0
// first, as the cast to unsigned would turn it into a huge number.
void HistoryPanel::on_slider_moved(int value) {
    // A number the history does not hold (one the capture dropped) shows the next one held.
    const std::optional<std::size_t> index =
        history.index_at_or_after(std::uint64_t(std::max(value, 0)));
    if (index) {
        select_index(*index);
    }
}

// Needs a selected number that finds a held frame, since the index is taken without a test; both
// callers set it from a held frame just before.
void HistoryPanel::show_selected() {
    const std::size_t index = *selected_index();
    const CountedFrame& frame = history.at(index);
    const auto wall = [this](double seconds) {
        return wall_time(seconds, QStringLiteral("HH:mm:ss.zzz"));
    };
    QString text = QStringLiteral("Frame #%1  |  ").arg(group_thousands(frame.number));
    if (frame.format != FrameFormat::jpeg) {
        text += raw_picture_text(frame.format, frame.width, frame.height) + QStringLiteral("  |  ");
    }
    if (frame.sequence) {
        text += QStringLiteral("Sequence: %1  |  ").arg(*frame.sequence);
    }
    text += QStringLiteral("Size: %1 bytes  |  First byte: %2  |  Last byte: %3")
                .arg(group_thousands(std::uint64_t(frame.data.size())), wall(frame.first_byte_time),
                     wall(frame.last_byte_time));
    // Measured from the frame held before this one, by index, so across a gap it covers more than
    // one frame: between #10 and #13 it is the whole time from one to the other. The oldest frame
    // held has nothing to measure from and gets a dash.
    if (index > 0) {
        const double interval = frame.last_byte_time - history.at(index - 1).last_byte_time;
        text += QStringLiteral("  |  Interval: %1 ms").arg(interval * 1000, 0, 'f', 1);
    } else {
        text += QStringLiteral("  |  Interval: –");
    }
    if (!frame.broken.isEmpty()) {
        text += QStringLiteral("  |  Broken: ") + frame.broken;
    }
    info->setText(text);
    show_device_values();

    // Takes the best picture at hand: the large one, else a thumbnail scaled up. With neither, the
    // label keeps what it has until on_made brings something.
    if (const QPixmap* large = decodes.large(frame.number)) {
        picture->setPixmap(*large);
    } else if (const QPixmap* thumbnail = decodes.thumbnail(frame.number);
               thumbnail != nullptr && !thumbnail->isNull()) {
        // Enlarged until the picture of the right size is made.
        picture->setPixmap(thumbnail->scaledToWidth(large_width()));
    }
    // The strip moves before decode_next, because decode_view asks it which cells are in view.
    strip->show_frames(history.size(), index);
    decodes.decode_next();
    show_looks();
    Q_EMIT selection_changed();
}

// Keeps a pointer to the store, which must therefore outlive its use here. From now on each
// selected frame shows its values.
void HistoryPanel::show_telemetry(const TelemetryStore& store) {
    telemetry = &store;
    device_values->show();
    show_device_values();
}

void HistoryPanel::show_device_values() {
    if (telemetry == nullptr) {
        return;
    }
    const CountedFrame* frame = selected_frame();
    if (frame == nullptr) {
        device_values->setText(QStringLiteral("Device values: –"));
        return;
    }
    QStringList values;
    for (const TelemetrySeries& series : telemetry->series()) {
        // A series with no sample for this frame is left out, not shown as zero.
        if (const std::optional<TelemetrySample> latest = series.latest_before(frame->number)) {
            // Both texts go into one arg call, which fills them in a single pass, so a series name
            // that itself contains %2 stays as it is. Ten significant digits print 21.5 as 21.5
            // and a third as 0.3333333333.
            values << QStringLiteral("%1 %2").arg(series.name,
                                                  QString::number(latest->value, 'g', 10));
        }
    }
    device_values->setText(values.isEmpty() ? QStringLiteral("Device values: none before it")
                                            : QStringLiteral("Device values: ") +
                                                  values.join(QStringLiteral("  |  ")));
}

// Describes one cell for the strip; the index must be below the history's size. A cell counts as
// in the range only if a mark is set, as export_bounds gives the whole history without marks and
// would light up the entire strip.
FilmStrip::Cell HistoryPanel::cell_at(std::size_t index) const {
    const CountedFrame& frame = history.at(index);
    const auto [first, last] = export_bounds();
    const bool marked = in_mark || out_mark;
    return {frame.number, !frame.broken.isEmpty(), marked && index >= first && index <= last,
            decodes.thumbnail(frame.number)};
}

// Turns the marks into the first and last index to export, both included. The history must not be
// empty, or size() - 1 wraps round; callers check that first. An In mark whose frame has dropped
// out moves to the next frame held.
std::pair<std::size_t, std::size_t> HistoryPanel::export_bounds() const {
    std::size_t first = 0;
    std::size_t last = history.size() - 1;
    if (in_mark) {
        first = history.index_at_or_after(*in_mark).value_or(last);
    }
    if (out_mark) {
        // The last frame at or before the mark.
        const std::optional<std::size_t> after = history.index_at_or_after(*out_mark + 1);
        // Steps back from the first frame after the mark. With 10, 11, 13 and 14 held, Out at 13
        // looks for 14, finds index 3 and gives 2. If nothing is newer, the last frame is taken;
        // if all frames are newer, index 0.
        last = after ? (*after > 0 ? *after - 1 : 0) : history.size() - 1;
    }
    // The marks may be set in either order: with the same frames, In at 13 and Out at 11 give 2
    // and 1, swapped here to 1 and 2.
    return {std::min(first, last), std::max(first, last)};
}

// Adds the offset between the wall clock and the monotonic one, taken once at construction, so
// intervals between shown times stay true even if the system clock is changed later. With an
// offset of 960, a frame at 41.5 s gets the wall time 1001.5 s.
QString HistoryPanel::wall_time(double seconds, const QString& format) const {
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + wall_minus_monotonic) * 1000))
        .toString(format);
}

void HistoryPanel::show_range() {
    // Done before the empty test, so that marks reset by a Clear leave the slider too.
    slider->set_marks(in_mark ? std::optional<int>(int(*in_mark)) : std::nullopt,
                      out_mark ? std::optional<int>(int(*out_mark)) : std::nullopt);
    if (history.empty()) {
        range_label->setText(QStringLiteral("Range: none"));
        return;
    }
    const auto [first, last] = export_bounds();
    // Counts held frames, not numbers: #10 to #14 without #12 is 4 frames.
    const std::size_t count = last - first + 1;
    if (!in_mark && !out_mark) {
        range_label->setText(QStringLiteral("Range: all %1 frames").arg(group_thousands(count)));
    } else {
        range_label->setText(QStringLiteral("Range: #%1 – #%2 (%3 frames)")
                                 .arg(group_thousands(history.at(first).number),
                                      group_thousands(history.at(last).number),
                                      group_thousands(count)));
    }
    // The cells take their range marking from cell_at when painted, so a changed mark needs a
    // repaint.
    strip->update();
}

void HistoryPanel::mark_in() {
    if (const CountedFrame* frame = selected_frame()) {
        // Kept as a number, so the mark stays with its frame while indexes shift.
        in_mark = frame->number;
        show_range();
    }
}

void HistoryPanel::mark_out() {
    if (const CountedFrame* frame = selected_frame()) {
        out_mark = frame->number;
        show_range();
    }
}

void HistoryPanel::clear_marks() {
    in_mark.reset();
    out_mark.reset();
    show_range();
}

// The width at which the selected picture is to be made. A 1920x1080 frame in a 1000x400 label is
// limited by height, 400 / 1080, and gets 711; a 640x480 frame in a 1000x600 label keeps 640. If
// the size can't be read, the label's width is used. The result is at least 1.
int HistoryPanel::large_width() const {
    const CountedFrame* frame = selected_frame();
    const int width = std::max(1, picture->width());
    const std::optional<QSize> size =
        frame ? frame_picture_size(frame_bytes(*frame)) : std::nullopt;
    if (!size || size->isEmpty()) {
        return width;
    }
    // Fitted to the label, never enlarged.
    const double fit = std::min({1.0, double(width) / size->width(),
                                 double(std::max(1, picture->height())) / size->height()});
    return std::max(1, int(size->width() * fit));
}

// Read afresh at each call, so the scheduler works from the current selection, scroll position and
// label size.
DecodeScheduler::View HistoryPanel::decode_view() const {
    return {isVisible(), selected_index(), strip->first_in_view(), strip->count_in_view(),
            large_width()};
}

bool HistoryPanel::thumbnails_pending() const {
    return decodes.thumbnails_pending();
}

bool HistoryPanel::pictures_pending() const {
    return decodes.large_pending() || decodes.thumbnails_pending();
}

// Takes in one finished picture. The user may have moved on in the meantime, so the number is
// compared with the frame now selected before the label is touched.
void HistoryPanel::on_made(std::uint64_t number, bool large, const QPixmap& made,
                           const QString& failure) {
    const CountedFrame* frame = selected_frame();
    const bool shown = frame != nullptr && frame->number == number;
    if (large) {
        if (shown) {
            // A null pixmap means the decoding failed, and the reason replaces the picture.
            if (made.isNull()) {
                picture->setText(QStringLiteral("[Image load failed: %1]").arg(failure));
            } else {
                picture->setPixmap(made);
            }
        }
        return;
    }
    // A thumbnail only fills a label without a pixmap, so it can't replace the sharper large
    // picture if that came first.
    if (shown && picture->pixmap().isNull() && !made.isNull()) {
        picture->setPixmap(made.scaledToWidth(large_width()));
    }
    strip->update();
}

void HistoryPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The band was drawn for the old placement of the picture. region_drag exists by now, although
    // the constructor calls resize before making it, because Qt holds back a hidden widget's
    // resize event until it is about to be shown.
    region_drag->hide_band();
    decodes.decode_next();  // the large picture of the new size
}

void HistoryPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // decode_view reports whether the window is visible, and that has just changed.
    decodes.decode_next();
}

// Gathers what a command needs to work without the history: the bytes, a title, a file name stem
// with the frame's wall time, and the sequence number. Empty when no frame is selected, and the
// commands then do nothing.
std::optional<CommandFrame> HistoryPanel::command_frame() const {
    const CountedFrame* frame = selected_frame();
    if (frame == nullptr) {
        return std::nullopt;
    }
    // A copy of the bytes: the frame may fall out while a dialog is open.
    return CommandFrame{
        frame_bytes(*frame), QStringLiteral("Frame #%1").arg(frame->number),
        frame_file_stem(frame->number, wall_time(frame->last_byte_time, QStringLiteral("HH:mm:ss")),
                        frame->format, frame->width, frame->height),
        frame->sequence};
}

void HistoryPanel::save_frame() {
    if (const auto frame = command_frame()) {
        commands.save(*frame);
    }
}

void HistoryPanel::save_frame_png() {
    if (const auto frame = command_frame()) {
        commands.save_png(*frame);
    }
}

void HistoryPanel::copy_frame() {
    if (const auto frame = command_frame()) {
        commands.copy(*frame);
    }
}

void HistoryPanel::open_frame() {
    if (const auto frame = command_frame()) {
        commands.open(this, *frame);
    }
}

void HistoryPanel::inspect_frame() {
    if (const auto frame = command_frame()) {
        commands.inspect(this, *frame);
    }
}

// Exports need frames and run one at a time. Called both when the history changes and when an
// export starts or ends, as either can change the answer.
void HistoryPanel::enable_exports() {
    for (QPushButton* button : {export_range_btn, export_video_btn, export_clip_btn}) {
        button->setEnabled(!history.empty() && !exports.busy());
    }
}

void HistoryPanel::export_range() {
    // Tested here too, not only through the disabled button, because export_bounds must not run on
    // an empty history.
    if (!history.empty()) {
        const auto [first, last] = export_bounds();
        // Passed as frame numbers, since indexes would point at other frames once older ones drop
        // out.
        exports.export_range(history.at(first).number, history.at(last).number,
                             commands.save_folder);
    }
}

void HistoryPanel::export_video() {
    if (!history.empty()) {
        const auto [first, last] = export_bounds();
        exports.export_video(history.at(first).number, history.at(last).number,
                             commands.save_folder);
    }
}

void HistoryPanel::export_clip() {
    if (!history.empty()) {
        const auto [first, last] = export_bounds();
        exports.export_clip(history.at(first).number, history.at(last).number,
                            commands.save_folder);
    }
}
