#pragma once

#include <QByteArray>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "common/background_jobs.h"
#include "views/console_pane.h"
#include "views/text_view.h"

class CaptureState;
class QCheckBox;
class QTabWidget;

// The received bytes as text and as a hex dump, and the console's lines, in three tabs. It only
// reads the capture state.
class DataViewer final : public QWidget {
    Q_OBJECT
public:
    explicit DataViewer(const CaptureState& capture, QWidget* parent = nullptr);

    // Refill a view from the buffer at once, on this thread: the whole of it as text, its
    // newest bytes as hex.
    void update_raw_display();
    void update_hex_display();

    // Both views made from one copy of `bytes`, for views of the given shapes; any thread.
    struct Refill {
        TextView::Content raw;
        TextView::Content hex;
    };
    static Refill make_refill(const QByteArray& bytes, TextView::Shape raw_shape,
                              TextView::Shape hex_shape);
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

    QTabWidget* data_tabs = nullptr;
    // "Follow Newest", beside the tabs: while on, each refill shows the end of each view
    // (TextView::set_follow_end); off, as at start, each refill shows the first line.
    QCheckBox* follow_newest_btn = nullptr;
    TextView* raw_text = nullptr;
    TextView* hex_text = nullptr;
    // The "Console" tab: the stream's text as lines, the frames and the lines sent among them.
    ConsolePane* console = nullptr;
    TextView* console_text = nullptr;

private:
    // After a view was emptied or refilled here: a refresh under way shows an older state and is
    // dropped, and the next tick must refill even if the buffer stayed as it was.
    void forget_shown();

    const CaptureState& capture;
    // The buffer generation both views show, when they show one.
    std::optional<std::uint64_t> shown_generation;
    BackgroundJobs refreshes;
};
