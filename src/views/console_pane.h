#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/background_jobs.h"
#include "console/console_log.h"
#include "console/console_text.h"
#include "views/text_view.h"

class CaptureState;
class QCheckBox;
class QLabel;

// The console's lines in the text view, each after its time: the local time of day, or with
// "Time Since Line Before" ticked the seconds since the line before. A double click on a frame's
// line asks for that frame (frame_opened). It only reads the capture state.
class ConsolePane final : public QWidget {
    Q_OBJECT
public:
    explicit ConsolePane(const CaptureState& capture, QWidget* parent = nullptr);

    // The lines kept and the line in progress, as the view shows them; any thread.
    struct Refill {
        std::shared_ptr<const std::vector<ConsoleLine>> lines;
        std::optional<ConsoleLine> in_progress;
        std::vector<qsizetype> line_starts;  // of each line shown, the one in progress last
        TextView::Content content;
    };
    // `shown` with the console's news: the lines before `news.first_kept` left out, the new ones
    // added.
    static Refill make_refill(std::shared_ptr<const std::vector<ConsoleLine>> shown,
                              ConsoleView news, ConsoleTimes times, TextView::Shape shape);

    // The tick's refill, while the pane is shown: the lines since the last one shown are taken
    // here, and the text is made on a background thread. Nothing when the view shows the console
    // as it is, or while a refill is under way.
    void start_refresh();
    // Shows the refill under way at once if it has come back; false while it has not.
    bool finish_refresh();
    // Empties the view until its next refill, which shows the console whole again.
    void clear();
    // A message under the view, such as why a frame cannot be opened; empty hides it.
    void show_message(const QString& text);

    TextView* text_view() const { return view; }
    QCheckBox* since_last_choice() const { return since_last; }
    QLabel* message_label() const { return message; }

Q_SIGNALS:
    // A frame's line was double-clicked: its number since start or Clear, 0 for a frame given up.
    void frame_opened(std::uint64_t number);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The console as the view shows it is forgotten: the next refill takes it whole.
    void forget_shown();
    ConsoleTimes times() const;

    const CaptureState& capture;
    TextView* view;
    QCheckBox* since_last;
    QLabel* message;
    // What the view shows: the lines, where each starts, and the console generation they are.
    std::shared_ptr<const std::vector<ConsoleLine>> lines;
    std::optional<ConsoleLine> in_progress;
    std::vector<qsizetype> line_starts;
    std::optional<std::uint64_t> shown_generation;
    BackgroundJobs refills;
};
