/*
 * Runs searches of the current target in the background and marks the matches in its view. A
 * change of pattern, mode, case or target goes through search, which clears the old matches, notes
 * the request in `waiting` and cancels the search under way; start_search runs it once no job is
 * busy, and take_matches stores the result and picks the current match. When the text is replaced,
 * text_replaced first tries matches that came with the refill through along and found_along. The
 * marks are worked out from `found` and `current` when the view asks for them.
 */
#include "views/search_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "common/number_format.h"
#include "views/search_target.h"
#include "views/text_view.h"

namespace {

// Enter in the field goes to the next match, Shift+Enter to the one before.
class FindField final : public QLineEdit {
public:
    FindField(SearchBar* bar, QWidget* parent) : QLineEdit(parent), bar(bar) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Return and the keypad's Enter are handled here and not passed to QLineEdit, so the field
        // does not emit returnPressed for them.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (event->modifiers().testFlag(Qt::ShiftModifier)) {
                bar->previous_match();
            } else {
                bar->next_match();
            }
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    SearchBar* bar;
};

}  // namespace

SearchBar::SearchBar(QWidget* parent)
    : QWidget(parent), jobs([this] {
          // A request made while a job was running could not start then; it is picked up here, and
          // otherwise the status shows how the job ended.
          if (waiting && !jobs.busy()) {
              start_search();
          } else {
              show_status();
          }
      }) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 0);
    auto* find_label = new QLabel(QStringLiteral("Find"), this);
    row->addWidget(find_label);
    find_field = new FindField(this, this);
    find_field->setAccessibleName(QStringLiteral("Find"));
    find_label->setBuddy(find_field);
    row->addWidget(find_field, 1);

    mode_choice = new QComboBox(this);
    mode_choice->setAccessibleName(QStringLiteral("Search as"));
    // The mode travels as the item's data, which query() reads back, so the order and wording of
    // the entries carry no meaning.
    mode_choice->addItem(QStringLiteral("Text"), int(SearchMode::text));
    mode_choice->addItem(QStringLiteral("Regular expression"), int(SearchMode::regular_expression));
    mode_choice->addItem(QStringLiteral("Hex bytes"), int(SearchMode::hex_bytes));
    row->addWidget(mode_choice);
    match_case_btn = new QCheckBox(QStringLiteral("Match case"), this);
    row->addWidget(match_case_btn);

    previous_btn = new QPushButton(QStringLiteral("Previous"), this);
    previous_btn->setAccessibleName(QStringLiteral("Previous match"));
    next_btn = new QPushButton(QStringLiteral("Next"), this);
    next_btn->setAccessibleName(QStringLiteral("Next match"));
    row->addWidget(previous_btn);
    row->addWidget(next_btn);
    status_label = new QLabel(this);
    status_label->setAccessibleName(QStringLiteral("Search status"));
    // Room for a large count, so that the row does not shift as the numbers grow.
    status_label->setMinimumWidth(
        status_label->fontMetrics().horizontalAdvance(QStringLiteral("1,000,000 of 1,000,000")));
    // A pattern's error wraps rather than widening the bar.
    status_label->setWordWrap(true);
    row->addWidget(status_label, 1);
    close_btn = new QPushButton(QStringLiteral("Close"), this);
    close_btn->setAccessibleName(QStringLiteral("Close search"));
    row->addWidget(close_btn);

    // The 0 is a placeholder: with reveal set, search() puts the top visible row in its place. The
    // signals are connected after the choices are filled in, so filling them starts no search.
    const auto new_query = [this] { search({0, true}); };
    connect(find_field, &QLineEdit::textChanged, this, new_query);
    connect(mode_choice, &QComboBox::currentIndexChanged, this, new_query);
    connect(match_case_btn, &QCheckBox::toggled, this, new_query);
    connect(previous_btn, &QPushButton::clicked, this, &SearchBar::previous_match);
    connect(next_btn, &QPushButton::clicked, this, &SearchBar::next_match);
    connect(close_btn, &QPushButton::clicked, this, &SearchBar::close_bar);

    progress_timer.setInterval(100);
    connect(&progress_timer, &QTimer::timeout, this, &SearchBar::show_status);
    hide();
}

SearchQuery SearchBar::query() const {
    return {find_field->text(), static_cast<SearchMode>(mode_choice->currentData().toInt()),
            match_case_btn->isChecked()};
}

void SearchBar::set_target(SearchTarget* target) {
    // The same target again keeps its matches and its current one.
    if (target == searched) {
        return;
    }
    // Works on `searched`, so it has to run before that changes, or the old view would keep its
    // marks.
    set_marks_shown(false);
    disconnect(replaced_connection);
    searched = target;
    if (searched != nullptr) {
        replaced_connection =
            connect(searched->search_view(), &TextView::text_replaced, this, [this] {
                if (!isHidden()) {
                    text_replaced();
                }
            });
    }
    if (!isHidden()) {
        search({0, true});
    }
}

void SearchBar::text_replaced() {
    // Read before search() clears `found`. Starting from the old current match without revealing
    // it keeps the place in the matches and does not scroll the view at a refill.
    const Placing placing{current ? shown_start(found[*current]) : 0, false};
    std::optional<Ready> taken = std::exchange(ready, std::nullopt);
    // The matches fit only if target and query are still those they were found for: the user may
    // have typed or changed tabs while the refill ran. They are taken out of `ready` either way,
    // so they serve one text at most.
    if (!taken || taken->target != searched || taken->query != query()) {
        search(placing);
        return;
    }
    // The search running is for the text before.
    if (running_progress) {
        running_progress->cancel();
    }
    // Otherwise the jobs callback would start a search that these matches have already answered.
    waiting.reset();
    take_matches(std::move(taken->matches), placing);
}

std::optional<SearchBar::Along> SearchBar::along() const {
    if (isHidden() || searched == nullptr) {
        return std::nullopt;
    }
    const SearchQuery asked = query();
    PreparedSearch prepared = prepare_search(asked);
    // A pattern that gives no search is left to start_search, which also shows its error.
    if (!prepared.search) {
        return std::nullopt;
    }
    return Along{asked, std::move(*prepared.search), searched};
}

void SearchBar::found_along(const Along& along, std::vector<SearchMatch> matches) {
    ready = Ready{along.query, along.target, std::move(matches)};
}

void SearchBar::open() {
    const bool was_hidden = isHidden();
    show();
    find_field->setFocus();
    find_field->selectAll();
    // An open bar still has its matches, so opening it again just selects the pattern; close_bar
    // dropped them, so a hidden one has to search anew.
    if (was_hidden) {
        search({0, true});
    }
}

void SearchBar::close_bar() {
    hide();
    if (running_progress) {
        // The job's result handler holds its own pointer to this progress, so it still sees the
        // cancellation after the reset and drops its matches.
        running_progress->cancel();
        running_progress.reset();
    }
    waiting.reset();
    found.clear();
    current.reset();
    set_marks_shown(false);
    show_status();
}

void SearchBar::next_match() {
    step(1);
}

void SearchBar::previous_match() {
    step(-1);
}

void SearchBar::step(int direction) {
    if (found.empty()) {
        return;
    }
    const auto count = found.size();
    // Adding count first lets -1 work in unsigned arithmetic: from match 0 of 5, 0 + 5 - 1 = 4 is
    // the last, and from 4 a step on gives 10 - 5 = 5, then 5 % 5 = 0. Without a current match
    // either direction starts at the first.
    current = current ? (*current + count + static_cast<std::size_t>(direction)) % count : 0;
    show_current(true);
}

void SearchBar::search(Placing placing) {
    // What is marked, or was found along with a refill, belongs to a pattern or a text that is
    // gone.
    ready.reset();
    found.clear();
    current.reset();
    set_marks_shown(false);
    if (placing.reveal && searched != nullptr) {
        // A new pattern: its first match from the top of the view on.
        const std::vector<qsizetype> rows = searched->search_view()->visible_row_starts();
        placing.from = rows.empty() ? 0 : rows.front();
    }
    // There is room for one request, so quick typing leaves just the newest to run after the job
    // in progress.
    waiting = placing;
    if (running_progress) {
        running_progress->cancel();
    }
    // While a job is busy the cancelled search still has to come back; the jobs callback then
    // starts this one.
    if (!jobs.busy()) {
        start_search();
    }
    show_status();
}

void SearchBar::start_search() {
    // `waiting` must be set: both callers see to that. The query is read now and not when the
    // request was made, so it includes what was typed since.
    const Placing placing = *waiting;
    waiting.reset();
    running_progress.reset();
    PreparedSearch prepared = prepare_search(query());
    // Set on success too, which clears the message of an earlier pattern.
    error = prepared.error;
    if (!prepared.search || searched == nullptr || isHidden()) {
        show_status();
        return;
    }
    SearchSubject subject = searched->search_subject();
    // The size has to be read before the subject is moved into the job below.
    running_progress = std::make_shared<JobProgress>(static_cast<std::uint64_t>(subject.size()));
    jobs.start(
        "search",
        [search = std::move(*prepared.search), subject = std::move(subject),
         progress = running_progress] { return find_matches(subject, search, progress.get()); },
        [this, placing, progress = running_progress](std::vector<SearchMatch> matches) {
            // Cancelled, it searched what is no longer asked for or shown.
            if (!progress->cancelled()) {
                take_matches(std::move(matches), placing);
            }
        });
    // Redraws the percentage while the job runs; show_status stops it once nothing is busy.
    progress_timer.start();
}

void SearchBar::take_matches(std::vector<SearchMatch> matches, Placing placing) {
    running_progress.reset();
    found = std::move(matches);
    if (found.empty()) {
        current.reset();
    } else {
        // Needs matches in the order of their shown starts. With starts 10, 40 and 90,
        // placing.from 50 picks the third; from 95 nothing follows, and the choice wraps to the
        // first.
        const auto after = std::partition_point(
            found.begin(), found.end(),
            [&](const SearchMatch& match) { return shown_start(match) < placing.from; });
        current = after == found.end() ? 0 : static_cast<std::size_t>(after - found.begin());
    }
    set_marks_shown(true);
    show_current(placing.reveal);
}

qsizetype SearchBar::shown_start(const SearchMatch& match) const {
    // A match may be shown in several runs, and the first one stands for its place. Needs a
    // target; a match with no run counts as position 0.
    const std::vector<SearchMatch> runs = searched->shown_runs(match);
    return runs.empty() ? 0 : runs.front().start;
}

void SearchBar::show_current(bool reveal) {
    if (searched != nullptr && current) {
        TextView* view = searched->search_view();
        if (reveal) {
            view->reveal(shown_start(found[*current]));
        }
        // A step changes `current` but not the text, so the view has to be asked to paint its
        // marks again.
        view->viewport()->update();
    }
    show_status();
}

void SearchBar::show_status() {
    QString status;
    // The order matters: an error outranks progress, and progress outranks a count.
    if (!error.isEmpty()) {
        status = error;
    } else if (jobs.busy() && running_progress) {
        // At least 1, so that an empty subject does not divide by zero. 500 done of 2,000 shows
        // 25%.
        const std::uint64_t total = std::max<std::uint64_t>(1, running_progress->total());
        status = QStringLiteral("Searching… %1%").arg(running_progress->done() * 100 / total);
    } else if (current) {
        status = QStringLiteral("%1 of %2")
                     .arg(group_thousands(*current + 1), group_thousands(found.size()));
    } else if (!query().pattern.isEmpty() && !isHidden() && !waiting) {
        status = QStringLiteral("No matches");
    }
    if (!jobs.busy()) {
        progress_timer.stop();
    }
    status_label->setText(status);
    previous_btn->setEnabled(found.size() > 0);
    next_btn->setEnabled(found.size() > 0);
}

void SearchBar::set_marks_shown(bool shown) {
    if (searched == nullptr) {
        return;
    }
    TextView* view = searched->search_view();
    if (!shown) {
        view->set_marks({});
        return;
    }
    // Reads `found`, `current` and `searched` at each call, so a step needs a repaint but no new
    // function.
    view->set_marks([this](qsizetype from, qsizetype to) {
        std::vector<TextView::Mark> marks;
        const SearchMatch units = searched->units_shown(from, to);
        // Skips matches that end at or before the range: for units from 100, one covering 90 to
        // 100 is passed over and one covering 95 to 105 is kept. The loop then stops at the first
        // match past the range.
        auto match = std::partition_point(found.begin(), found.end(), [&](const SearchMatch& m) {
            return m.end() <= units.start;
        });
        for (; match != found.end() && match->start < units.end(); ++match) {
            const bool is_current =
                current && static_cast<std::size_t>(match - found.begin()) == *current;
            for (const SearchMatch& run : searched->shown_runs(*match)) {
                // A match in range can still have runs outside the text asked for, so each run is
                // checked by itself.
                if (run.end() > from && run.start < to) {
                    marks.push_back({run.start, run.length, is_current});
                }
            }
        }
        return marks;
    });
}
