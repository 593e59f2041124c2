#pragma once

#include <QByteArray>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/background_jobs.h"
#include "views/console_pane.h"
#include "views/search_target.h"
#include "views/text_view.h"

class CaptureState;
class QCheckBox;
class QLabel;
class QTabWidget;
class SearchBar;
struct BufferCopy;

// What the hex view dumps: the bytes and the offset the first is shown at; without bytes, the
// newest of the buffer's from 0.
struct HexShown {
    QByteArray bytes;
    std::uint64_t first_offset = 0;
};

// The received bytes as text and as a hex dump, and the console's lines, in three tabs, with a
// search bar under them (Control+F) for whichever tab is shown. It only reads the capture state.
class DataViewer final : public QWidget {
    Q_OBJECT
public:
    explicit DataViewer(const CaptureState& capture, QWidget* parent = nullptr);

    // Refill a view from the buffer at once, on this thread: the whole of it as text, its
    // newest bytes (or all of them, with Whole buffer) as hex.
    void update_raw_display();
    void update_hex_display();

    // What the hex view dumps of a buffer: its newest hex_window_size bytes with offsets from 0,
    // or with `whole` all of it with each byte's stream offset.
    static HexShown hex_shown(const BufferCopy& buffer, bool whole);

    // Both views made from one copy of the buffer, for views of the given shapes; any thread.
    struct Refill {
        TextView::Content raw;
        TextView::Content hex;
        std::vector<SearchMatch> matches;  // of the search run along, in the tab it searches
    };
    static Refill make_refill(const QByteArray& bytes, TextView::Shape raw_shape,
                              TextView::Shape hex_shape, const HexShown& hex = {});
    // The tick's refill of both views: one copy of the buffer, taken here, is decoded and
    // indexed on a background thread, and the views take the result on this thread when it comes
    // back. Nothing when the views show the buffer as it is, or while a refresh is under way: the
    // next tick catches up.
    void start_refresh();
    // Shows the result of the refresh under way at once if it has come back, rather than at the
    // event loop's turn; false while it has not.
    bool finish_refresh();

    // Empties the views until their next refill.
    void clear_views();

    // The search bar looks through `target` while `tab` is shown (a tab added to data_tabs).
    void add_search_target(QWidget* tab, SearchTarget* target);

    QTabWidget* data_tabs = nullptr;
    // "Follow Newest", beside the tabs: while on, each refill shows the end of each view
    // (TextView::set_follow_end); off, as at start, each refill shows the first line.
    QCheckBox* follow_newest_btn = nullptr;
    TextView* raw_text = nullptr;
    TextView* hex_text = nullptr;
    // "Whole buffer", above the hex view: off, as at start, the view dumps the newest bytes.
    QCheckBox* whole_buffer_btn = nullptr;
    // What the hex view's offsets count from.
    QLabel* hex_caption = nullptr;
    SearchBar* search_bar = nullptr;
    // The "Console" tab: the stream's text as lines, the frames and the lines sent among them.
    ConsolePane* console = nullptr;
    TextView* console_text = nullptr;

private:
    // After a view was emptied or refilled here: a refresh under way shows an older state and is
    // dropped, and the next tick must refill even if the buffer stayed as it was.
    void forget_shown();
    void show_hex(const HexShown& shown, TextView::Content content);
    void show_raw(const QByteArray& bytes, TextView::Content content);
    void show_hex_caption();

    const CaptureState& capture;
    // The buffer generation both views show, when they show one.
    std::optional<std::uint64_t> shown_generation;
    std::unique_ptr<TextSearchTarget> raw_target;
    std::unique_ptr<HexSearchTarget> hex_target;
    std::unique_ptr<TextSearchTarget> console_target;
    std::vector<std::pair<QWidget*, SearchTarget*>> search_targets;
    BackgroundJobs refreshes;
};
