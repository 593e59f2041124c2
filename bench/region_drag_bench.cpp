/*
 * Simulates a pointer dragging a region from corner to corner of a picture in the History window
 * and measures how well the window keeps up. Each move is timed together with its repaint, then
 * event loop passes are timed until the move's 16 ms are used up. After each move the region the
 * numbers describe is looked up among the regions dragged so far, which tells how far they trail.
 * The numbers must be open and measured once before the drag starts. Last comes the wait for the
 * final region after the release.
 */
#include "region_drag_bench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "camsim/frame_render.h"
#include "capture/capture_state.h"
#include "gui_timing.h"
#include "history/frame_history.h"
#include "history_panel/history_panel.h"
#include "picture/numbers_panel.h"
#include "support/manual_clock.h"
#include "support/recording_dialogs.h"

namespace {

constexpr int moves = 120;
constexpr int frame_ms = 16;

}  // namespace

// One move of the pointer every 16 ms, as a display refreshes; between moves the event loop
// runs, each of its passes timed, as the results of the measuring come back.
bool run_region_drag_bench() {
    FrameHistory history;
    RecordingDialogs dialogs;
    FrameCommands commands{dialogs};
    ManualClock clock;
    HistoryPanel panel(history, commands, clock, nullptr);
    panel.resize(1400, 1000);
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel)) {
        std::printf("Region drag: the History window did not show\n\n");
        return false;
    }
    const QByteArray jpeg =
        encode_jpeg(render_test_pattern(QSize(1600, 1200), 6, QStringLiteral("12:00:00")), 85);
    history.add({CountedFrame{1, 0, 0.0, 0.005, jpeg, QString()}});
    panel.on_history_changed();
    panel.numbers_btn->click();
    if (!QTest::qWaitFor(
            [&] { return !panel.numbers->pending() && !panel.picture->pixmap().isNull(); })) {
        std::printf("Region drag: the numbers did not come\n\n");
        return false;
    }
    const QSize drawn = panel.picture->pixmap().size();
    // The picture is taken as centred in its label, so half the spare room lies before it: a label
    // 1000 wide with a picture 800 wide starts it at x = 100.
    const QPoint corner((panel.picture->width() - drawn.width()) / 2,
                        (panel.picture->height() - drawn.height()) / 2);
    QTest::mousePress(panel.picture, Qt::LeftButton, {}, corner);
    std::vector<double> steps;
    std::vector<double> behind;  // moves between the pointer and the region the numbers show
    std::vector<QRect> dragged;
    for (int move = 0; move < moves; ++move) {
        QElapsedTimer frame;
        frame.start();
        // Multiplied before dividing, so the steps spread evenly and the last lands on the last
        // pixel: for a width of 800, move 0 goes to 800 / 120 - 1 = 5 and move 119 to 799.
        const QPoint to =
            corner +
            QPoint(drawn.width() * (move + 1) / moves, drawn.height() * (move + 1) / moves) -
            QPoint(1, 1);
        steps.push_back(time_ms([&] {
            QTest::mouseMove(panel.picture, to);
            paint_pending(panel);
        }));
        dragged.push_back(*panel.numbers->region());
        // A move that already took 16 ms or more gets no passes here, so the next one follows at
        // once.
        while (frame.elapsed() < frame_ms) {
            steps.push_back(time_ms([] { QCoreApplication::processEvents(); }));
        }
        const auto& shown = panel.numbers->numbers();
        // Searched from the newest region back: after 10 moves, numbers for the 8th region are 2
        // behind. With no numbers, or numbers for an area not dragged over, the distance is the
        // count of regions so far.
        const auto at =
            shown ? std::find(dragged.rbegin(), dragged.rend(), shown->area) : dragged.rend();
        behind.push_back(double(at - dragged.rbegin()));
    }
    // The same point as the last move, so the release leaves the dragged corner where it was.
    QTest::mouseRelease(panel.picture, Qt::LeftButton, {},
                        corner + QPoint(drawn.width() - 1, drawn.height() - 1));
    // The loop turned by hand: a wait for a condition polls it only every 10 ms.
    QElapsedTimer settle;
    settle.start();
    while (panel.numbers->pending()) {
        if (settle.elapsed() > 5000) {
            std::printf("Region drag: the last region was not measured\n\n");
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    const double settle_ms = double(settle.nsecsElapsed()) / 1e6;
    const double longest = *std::max_element(steps.begin(), steps.end());
    std::printf(
        "A region dragged over a 1600 x 1200 frame in the History window, %d moves %d ms apart\n"
        "(the picture shown at %d x %d):\n"
        "  the GUI thread's longest step %.2f ms (target 16 ms: %s); the numbers shown %.0f "
        "moves behind the pointer at the median, %.0f at worst; the last region's numbers "
        "%.1f ms after the release\n\n",
        moves, frame_ms, drawn.width(), drawn.height(), longest, verdict(longest <= 16),
        median(behind), *std::max_element(behind.begin(), behind.end()), settle_ms);
    return true;
}
