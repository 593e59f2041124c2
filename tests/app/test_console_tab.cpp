// The Console tab in the real window: a device's text, a frame and a reply through a
// pseudo-terminal, a line sent from the send bar, the times toggled, a frame opened.
#include <QClipboard>
#include <QDateTime>
#include <QLineEdit>
#include <QtTest>

#include "support/app_window.h"
#include "support/jpeg_fixtures.h"
#include "support/pty_pair.h"

namespace {

// The console's text as lines without their times, and the times alone.
struct Shown {
    QStringList lines;
    QStringList times;
};

Shown shown_lines(const TextView& view) {
    Shown shown;
    for (const QString& row : view.text().split('\n', Qt::SkipEmptyParts)) {
        shown.times << row.left(12);
        shown.lines << row.mid(14);
    }
    return shown;
}

}  // namespace

class TestConsoleTab : public QObject {
    Q_OBJECT
private slots:
    void device_text_frames_and_sent_lines();
};

void TestConsoleTab::device_text_frames_and_sent_lines() {
    PtyPair pty;
    AppWindow w({{pty.device(), "virtual terminal"}});
    w.root.show();
    DataViewer& viewer = *w.data_viewer;
    viewer.data_tabs->setCurrentWidget(viewer.console);
    w.connect_btn->click();
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    auto* found = find_accessible<TextView>(&w.root, "Console");
    QVERIFY(found);
    TextView& console = *found;

    const QByteArray jpeg = encode_jpeg(solid_image({64, 48}, Qt::darkCyan), 3000);
    // The prompt still arriving is shown as the last line.
    QVERIFY(pty.write("boot: ok\r\n" + jpeg + "> "));
    QTRY_VERIFY(shown_lines(console).lines.contains("> "));
    QVERIFY(shown_lines(console).lines.contains("frame #1: JPEG 64x48, 3,000 bytes"));
    w.clock.seconds = w.clock.seconds + 2.5;
    w.send_bar->line_field()->setText("quality 500");
    w.send_bar->send_button()->click();
    w.clock.seconds = w.clock.seconds + 0.25;
    QVERIFY(pty.write("camera: quality wants 1 to 100\n"));
    const QStringList expected{"boot: ok", "frame #1: JPEG 64x48, 3,000 bytes", "→ quality 500",
                               "> camera: quality wants 1 to 100"};
    QTRY_COMPARE(shown_lines(console).lines, expected);
    // The reply's line began with the prompt, before the line was sent.
    const auto local = [&](double seconds) {
        return QDateTime::fromMSecsSinceEpoch(w.clock.utc_us(seconds) / 1000)
            .toLocalTime()
            .toString("HH:mm:ss.zzz");
    };
    const double start = w.clock.seconds - 2.75;
    QCOMPARE(shown_lines(console).times,
             QStringList({local(start), local(start), local(start + 2.5), local(start)}));

    // The times since the line before: the first line's is none.
    auto* since = find_accessible<QCheckBox>(&w.root, "Time Since Line Before");
    QVERIFY(since);
    since->click();
    QTRY_COMPARE(shown_lines(console).times,
                 QStringList({"      +0.000", "      +0.000", "      +2.500", "      -2.500"}));
    QCOMPARE(shown_lines(console).lines, expected);

    // A selection is copied as text.
    console.select_all();
    console.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), console.text());

    // A double click on the frame's line opens it in the History window.
    const qsizetype frame_line = console.text().indexOf("frame #1");
    const auto double_click = [&] {
        QTest::mouseDClick(console.viewport(), Qt::LeftButton, {},
                           console.position_rect(frame_line).center());
    };
    QTRY_VERIFY(!w.app->history.empty());
    QVERIFY(!w.history_panel->isVisible());
    double_click();
    QVERIFY(w.history_panel->isVisible());
    QVERIFY(w.history_panel->selected_frame());
    QCOMPARE(w.history_panel->selected_frame()->number, 1u);
    QVERIFY(viewer.console->message_label()->isHidden());

    // Once the history no longer holds it, the console says so.
    w.history_panel->hide();
    w.app->history.clear();
    double_click();
    QVERIFY(!w.history_panel->isVisible());
    auto* status = find_accessible<QLabel>(&w.root, "Console status");
    QVERIFY(status);
    QCOMPARE(status->text(), "Frame #1 is no longer in the History window.");
    QVERIFY(status->isVisible());
}

QTEST_MAIN(TestConsoleTab)
#include "test_console_tab.moc"
