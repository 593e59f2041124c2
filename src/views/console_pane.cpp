/*
 * Keeps a text view in step with the console's lines while the text itself is made in the
 * background. start_refresh compares generations and takes the news, make_refill joins them to the
 * lines already shown, and the result comes back as one Refill that replaces lines, line starts
 * and text together. A vector of lines is replaced, not altered, so a job can go on reading the
 * one it was given. The event filter uses the same lines and starts to turn a double click into a
 * frame number.
 */
#include "views/console_pane.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "capture/capture_state.h"

ConsolePane::ConsolePane(const CaptureState& capture, QWidget* parent)
    : QWidget(parent), capture(capture), lines(std::make_shared<const std::vector<ConsoleLine>>()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    view = new TextView(TextView::Wrap::none, this);
    view->setAccessibleName(QStringLiteral("Console"));
    column->addWidget(view, 1);
    // Mouse events of a scrolling view go to its viewport, so the filter sits there and not on the
    // view.
    view->viewport()->installEventFilter(this);

    auto* row = new QHBoxLayout;
    message = new QLabel(this);
    message->setAccessibleName(QStringLiteral("Console status"));
    message->setWordWrap(true);
    message->hide();
    row->addWidget(message, 1);
    since_last = new QCheckBox(QStringLiteral("Time Since Line Before"), this);
    row->addWidget(since_last);
    column->addLayout(row);
    // The lines stay; only their times are written again.
    connect(since_last, &QCheckBox::toggled, this, [this] {
        forget_shown();
        start_refresh();
    });
}

ConsolePane::Refill ConsolePane::make_refill(std::shared_ptr<const std::vector<ConsoleLine>> shown,
                                             ConsoleView news, ConsoleTimes times,
                                             TextView::Shape shape) {
    auto kept = std::make_shared<std::vector<ConsoleLine>>();
    // Takes the lines to be in rising number: with 5 to 9 shown, first_kept 7 and news 10 and 11,
    // the result is 7 to 11. If no line qualifies, the news alone remain.
    const auto first = std::find_if(shown->begin(), shown->end(), [&](const ConsoleLine& line) {
        return line.number >= news.first_kept;
    });
    kept->reserve(std::size_t(shown->end() - first) + news.lines.size());
    kept->insert(kept->end(), first, shown->end());
    kept->insert(kept->end(), std::make_move_iterator(news.lines.begin()),
                 std::make_move_iterator(news.lines.end()));
    ConsoleText text = console_text(*kept, news.in_progress, times);
    return {std::move(kept), std::move(news.in_progress), std::move(text.line_starts),
            TextView::make_content(std::move(text.text), shape)};
}

void ConsolePane::start_refresh() {
    // A hidden pane does no work here; showEvent catches up. In a visible one a result that has
    // come back is shown first, so the generation compared below is the current one.
    if (!isVisible() || !finish_refresh()) {
        return;
    }
    const std::uint64_t generation = capture.console_generation();
    if (shown_generation == generation) {
        return;
    }
    // Taken after the generation, the news are as new or newer: at worst one refill more.
    ConsoleView news = capture.console_view(lines->empty() ? 0 : lines->back().number);
    refills.start(
        "update_console",
        [shown = lines, news = std::move(news), times = times(), shape = view->shape()] {
            return make_refill(shown, news, times, shape);
        },
        [this, generation](Refill refill) {
            lines = std::move(refill.lines);
            in_progress = std::move(refill.in_progress);
            line_starts = std::move(refill.line_starts);
            view->set_content(std::move(refill.content));
            shown_generation = generation;
        });
}

bool ConsolePane::finish_refresh() {
    refills.take_returned();
    return !refills.busy();
}

void ConsolePane::clear() {
    view->clear();
    line_starts.clear();
    in_progress.reset();
    forget_shown();
}

void ConsolePane::show_message(const QString& text) {
    message->setText(text);
    message->setVisible(!text.isEmpty());
}

void ConsolePane::forget_shown() {
    // A fresh vector, since a job under way may still hold the old one, and not a null pointer, as
    // lines is read without a check.
    lines = std::make_shared<const std::vector<ConsoleLine>>();
    shown_generation.reset();
    refills.drop_started();
}

ConsoleTimes ConsolePane::times() const {
    return since_last->isChecked() ? ConsoleTimes::since_last : ConsoleTimes::absolute;
}

bool ConsolePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const qsizetype position = view->position_at(static_cast<QMouseEvent*>(event)->position());
        // Counts the starts at or before the click: with starts 0, 10 and 25, position 12 gives 2,
        // which is the line at index 1.
        const auto after = std::upper_bound(line_starts.begin(), line_starts.end(), position);
        const auto index = std::size_t(after - line_starts.begin());
        // A line in progress has a start but no entry in lines, and after forget_shown the old
        // starts can outlast the lines; the bound turns both cases away.
        if (index > 0 && index <= lines->size()) {
            const ConsoleLine& line = (*lines)[index - 1];
            if (line.kind == ConsoleLineKind::frame) {
                Q_EMIT frame_opened(line.frame_number);
            }
        }
    }
    // The event is passed on, so the view still gets its own double click.
    return QWidget::eventFilter(watched, event);
}

void ConsolePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start_refresh();
}
