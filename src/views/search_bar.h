#pragma once

#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "common/background_jobs.h"
#include "search/search.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SearchTarget;

// Find in a tab: the pattern (text, a regular expression or hex bytes), Match case, the count of
// matches with the current one ("3 of 17"), Previous and Next, every match marked in the tab's
// view and the current one scrolled into view. Searches run on a background thread, one at a
// time: a change of the pattern or of what the tab shows, or closing the bar, cancels the one
// running, whose result is then dropped; the newest is searched once it has stopped. While the bar
// is open, each time the tab's text is replaced (at most once a refresh tick) the search runs again
// over the new text, keeping the current match at the same place or the next one, without
// scrolling; a tab whose refill found the matches along with its text (along()) shows them with it.
class SearchBar final : public QWidget {
    Q_OBJECT
public:
    explicit SearchBar(QWidget* parent = nullptr);

    // Searches `target` from now on (none: nothing), its matches marked only while the bar is
    // open.
    void set_target(SearchTarget* target);
    SearchTarget* target() const { return searched; }
    // Shows the bar with the pattern selected in its field, and searches it.
    void open();
    // Hides the bar, stops the search and takes the marks away.
    void close_bar();
    // The current match moves to the next one or the one before, round the ends, and is shown.
    void next_match();
    void previous_match();

    // A search to run with a refill of `target`'s view, off this thread, so that the new text
    // comes with its matches: what the bar searches now, while it is open.
    struct Along {
        SearchQuery query;
        Search search;
        SearchTarget* target = nullptr;
    };
    std::optional<Along> along() const;
    // The matches `along` found in the text its target's view is about to show: taken as that
    // text is set, in place of searching it again, if the bar still searches the same there.
    void found_along(const Along& along, std::vector<SearchMatch> matches);

    SearchQuery query() const;
    // The matches of the last search and the index of the current one; none while a search
    // runs.
    const std::vector<SearchMatch>& matches() const { return found; }
    std::optional<std::size_t> current_match() const { return current; }
    bool searching() const { return jobs.busy(); }

    QLineEdit* find_field = nullptr;
    QComboBox* mode_choice = nullptr;
    QCheckBox* match_case_btn = nullptr;
    QPushButton* previous_btn = nullptr;
    QPushButton* next_btn = nullptr;
    QPushButton* close_btn = nullptr;
    QLabel* status_label = nullptr;

private:
    // Where the next result puts its current match: the first at or after `from` in the view's
    // text, scrolled into view when `reveal`.
    struct Placing {
        qsizetype from = 0;
        bool reveal = false;
    };
    // Searches anew: the marks shown go at once, the result comes back later.
    void search(Placing placing);
    // The searched view shows a new text: matches found along with it, or a search of it.
    void text_replaced();
    void start_search();
    void take_matches(std::vector<SearchMatch> matches, Placing placing);
    void step(int direction);
    void show_current(bool reveal);
    void show_status();
    void set_marks_shown(bool shown);
    qsizetype shown_start(const SearchMatch& match) const;

    SearchTarget* searched = nullptr;
    QMetaObject::Connection replaced_connection;
    std::vector<SearchMatch> found;
    std::optional<std::size_t> current;
    QString error;
    // A search to start once the one running has stopped.
    std::optional<Placing> waiting;
    // Matches found along with a refill, for the text it is about to set.
    struct Ready {
        SearchQuery query;
        SearchTarget* target = nullptr;
        std::vector<SearchMatch> matches;
    };
    std::optional<Ready> ready;
    std::shared_ptr<JobProgress> running_progress;
    QTimer progress_timer;
    BackgroundJobs jobs;
};
