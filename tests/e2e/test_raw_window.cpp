// The window against a camera that sends raw frames behind a header: the Framing control finds
// them, the statistics and the Timeline count what the camera dropped, the send bar asks for one
// frame after each, and a recording keeps its framing for its playback.

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "camsim/raw_frames.h"
#include "recording/recording_layout.h"
#include "support/app_window.h"
#include "support/camera_run.h"
#include "support/file_contents.h"
#include "support/pty_pair.h"

namespace {

constexpr qsizetype header_size = 20;

// Chooses the framing `kind` names in the Framing control, as a user does.
void choose_framing(AppWindow& w, const QString& kind) {
    auto* combo = w.part<QComboBox>("framing_combo");
    QCOMPARE(combo->accessibleName(), QStringLiteral("Framing"));
    combo->setCurrentIndex(combo->findText(kind));
}

std::uint64_t shown_number(const QLabel* label) {
    return label->text().remove(u',').toULongLong();
}

// The frames the device numbered and never sent, between the frames the camera recorded.
std::uint64_t gaps_in(const QList<QByteArray>& sent) {
    std::uint64_t dropped = 0;
    for (qsizetype i = 1; i < sent.size(); ++i) {
        dropped += qFromLittleEndian<quint32>(sent[i].constData() + 16) -
                   qFromLittleEndian<quint32>(sent[i - 1].constData() + 16) - 1;
    }
    return dropped;
}

// What the send bar shows it sent, "Sent: 1,234 bytes".
std::int64_t sent_bytes(const SendBar& bar) {
    QString digits = bar.sent_count()->text();
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return digits.toLongLong();
}

QByteArray gray_frame(std::uint32_t sequence) {
    return framed_payload(parse_framing("header").framing, FrameFormat::gray8, 8, 2, sequence,
                          QByteArray(16, char(sequence)));
}

}  // namespace

class TestRawWindow : public QObject {
    Q_OBJECT
private slots:
    void header_frames_with_gaps();
    void a_damaged_header_is_a_resync();
    void requests_after_each_frame();
    void requests_stop_when_the_link_ends();
    void a_recording_plays_by_its_framing();
    void a_bare_stream_plays_by_the_windows_framing();
};

// Camera-header frames with every third number left out, text between them: each is taken as
// the camera sent it, Dropped counts the numbers that never came, each gap is on the Timeline,
// and Clear sets them back to 0.
void TestRawWindow::header_frames_with_gaps() {
    CameraRun run(QStringLiteral(
        "--framing header --size 32x16 --drop-every 3 --frames 9 --fps 30 --record frames"));
    AppWindow w;
    w.root.show();
    choose_framing(w, QStringLiteral("Camera header"));
    QCOMPARE(w.app->capture.framing(), parse_framing("header").framing);
    connect_to(w, run.camsim.device());
    QVERIFY(run.finished());
    QVERIFY(!lost_the_camera(w).isEmpty());
    const QList<QByteArray> sent = run.frames();
    QCOMPARE(sent.size(), 9);
    const std::uint64_t dropped = gaps_in(sent);
    QVERIFY(dropped >= 3);

    QVERIFY(QTest::qWaitFor([&] { return shown_number(w.stats_vars.frames) == 9; }));
    QCOMPARE(shown_number(w.part<QLabel>("dropped_frames")), dropped);
    QCOMPARE(shown_number(w.part<QLabel>("resyncs")), 0u);
    const ImageList images = w.app->capture.copy_images();
    QCOMPARE(images.back().data, sent.back().mid(header_size));
    QCOMPARE(images.back().format, FrameFormat::rgb565le);
    QCOMPARE(images.back().width, 32u);

    // One mark per gap, each with its count, and the readout names it.
    const auto& gaps = w.timeline->gaps();
    std::uint64_t marked = 0;
    for (const TimelineGap& gap : gaps) {
        marked += gap.dropped;
    }
    QCOMPARE(marked, dropped);
    QVERIFY(gaps.size() >= 3);
    w.timeline->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.timeline));
    TimelinePlot* plot = w.timeline->plot;
    const double size_band_y = plot->point_of({gaps.back().time, 0, 0, false}).y() - 2;
    const QPointF mark(plot->point_of({gaps.back().time, 0, 0, false}).x(), size_band_y);
    QVERIFY2(plot->value_at(mark).startsWith(QStringLiteral("Gap before frame #%1: %2 dropped")
                                                 .arg(gaps.back().number)
                                                 .arg(gaps.back().dropped)),
             qPrintable(plot->value_at(mark)));

    w.dialogs->answer_yes = true;
    w.clear_btn->click();
    QVERIFY(QTest::qWaitFor([&] { return w.part<QLabel>("dropped_frames")->text() == "0"; }));
    QVERIFY(w.timeline->gaps().empty());
}

// Through a real pseudo-terminal: a header that cannot be is passed over as one resync, the
// numbers between 2 and 5 that never came are dropped, and every frame after them is taken.
void TestRawWindow::a_damaged_header_is_a_resync() {
    PtyPair pty;
    AppWindow w;
    w.root.show();
    choose_framing(w, QStringLiteral("Camera header"));
    connect_to(w, pty.device());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    QByteArray damaged = gray_frame(9).first(header_size);
    damaged[4] = 2;  // no version a header has
    QVERIFY(
        pty.write("boot\r\n" + gray_frame(1) + damaged + gray_frame(2) + "ok\r\n" + gray_frame(5)));
    QVERIFY(QTest::qWaitFor([&] { return shown_number(w.stats_vars.frames) == 3; }));
    QCOMPARE(w.part<QLabel>("resyncs")->text(), QStringLiteral("1"));
    QCOMPARE(w.part<QLabel>("dropped_frames")->text(), QStringLiteral("2"));
    QCOMPARE(w.app->capture.copy_images().back().data, QByteArray(16, char(5)));
}

// A camera that sends a frame per R, asked from the send bar: two requests at the start, one more
// for each frame, never more than two outstanding; every request is answered once the requesting
// stops, and Disconnect stops it with the reason.
void TestRawWindow::requests_after_each_frame() {
    CameraRun run(
        QStringLiteral("--framing header --on-demand --size 16x16 --log-received received.bin"));
    AppWindow w;
    w.root.show();
    choose_framing(w, QStringLiteral("Camera header"));
    SendBar& bar = *w.send_bar;
    QCOMPARE(find_accessible<QCheckBox>(&w.root, QStringLiteral("Request after each frame")),
             bar.request_choice());
    QCOMPARE(bar.request_line()->accessibleName(), QStringLiteral("Request"));
    QCOMPARE(bar.request_line()->text(), QStringLiteral("R"));
    QCOMPARE(bar.outstanding_choice()->value(), 2);
    QCOMPARE(bar.outstanding_choice()->maximum(), 8);

    // Refused while disconnected, with the reason.
    bar.request_choice()->click();
    QVERIFY(!bar.request_choice()->isChecked());
    QVERIFY(bar.reason().startsWith(QStringLiteral("Requests stopped: Not connected")));

    connect_to(w, run.camsim.device());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    QTest::qWait(200);
    QCOMPARE(w.app->capture.stats().frames, 0u);  // a camera on demand sends nothing unasked
    bar.request_choice()->click();
    QVERIFY(bar.request_choice()->isChecked());
    std::int64_t most_ahead = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto frames = std::int64_t(w.app->capture.stats().frames);
            most_ahead = std::max(most_ahead, sent_bytes(bar) - frames);
            return frames >= 12;
        },
        CameraRun::timeout_ms));
    QVERIFY2(most_ahead <= 2, qPrintable(QString::number(most_ahead)));
    bar.request_choice()->click();
    // The requests outstanding are answered, and no more are sent.
    QVERIFY(QTest::qWaitFor(
        [&] { return std::int64_t(w.app->capture.stats().frames) == sent_bytes(bar); }));
    QTest::qWait(300);
    QCOMPARE(std::int64_t(w.app->capture.stats().frames), sent_bytes(bar));
    const QByteArray received = file_contents(run.dir.filePath("received.bin"));
    QCOMPARE(received, QByteArray(received.size(), 'R'));
    // Each request is a sent line of the console.
    const auto lines = w.app->capture.console_lines_after(0);
    QCOMPARE(std::count_if(lines.begin(), lines.end(),
                           [](const ConsoleLine& line) {
                               return line.kind == ConsoleLineKind::sent && line.text == "R";
                           }),
             sent_bytes(bar));
}

// Requests go out as written, Outstanding at the start; the link ending stops them, saying so.
void TestRawWindow::requests_stop_when_the_link_ends() {
    PtyPair pty(PtyPair::Writes::non_blocking);  // and reads that do not wait
    AppWindow w;
    SendBar& bar = *w.send_bar;
    connect_to(w, pty.device());
    QCOMPARE(w.status_label->text(), QStringLiteral("Status: Connected"));
    bar.request_line()->setText(QStringLiteral("go\\r"));
    bar.outstanding_choice()->setValue(3);
    bar.request_choice()->click();
    QVERIFY(!bar.request_line()->isEnabled());
    QByteArray device_got;
    QVERIFY(QTest::qWaitFor([&] {
        char piece[64];
        const ssize_t got = ::read(pty.master_descriptor(), piece, sizeof piece);
        device_got += QByteArray(piece, std::max<ssize_t>(got, 0));
        return device_got.size() >= 9;
    }));
    QCOMPARE(device_got, QByteArray("go\rgo\rgo\r"));
    QTRY_COMPARE(sent_bytes(bar), 9);
    w.disconnect_btn->click();
    QVERIFY(!bar.request_choice()->isChecked());
    QCOMPARE(bar.reason(), QStringLiteral("Requests stopped: the link ended"));
    QVERIFY(bar.request_line()->isEnabled());
}

// A recording of header frames keeps its framing; played back in a window framed by the JPEG
// markers, its frames are found by it, the same frames as recorded, and the window's own framing
// is back once it has ended.
void TestRawWindow::a_recording_plays_by_its_framing() {
    CameraRun run(
        QStringLiteral("--framing header --size 16x16 --pixel-format gray8 --frames 5 "
                       "--fps 20 --record frames"));
    QTemporaryDir folder;
    const QString recorded = folder.filePath(QStringLiteral("rec"));
    QList<QByteArray> played;
    {
        AppWindow w;
        w.root.show();
        choose_framing(w, QStringLiteral("Camera header"));
        QVERIFY(w.app->start_recording(recorded));
        // The framing stays as it is while recording.
        QVERIFY(!w.part<QComboBox>("framing_combo")->isEnabled());
        connect_to(w, run.camsim.device());
        QVERIFY(run.finished());
        QVERIFY(!lost_the_camera(w).isEmpty());
        w.app->end_recording();
        QVERIFY(w.part<QComboBox>("framing_combo")->isEnabled());
    }
    QCOMPARE(file_contents(QDir(recorded).filePath(recording_layout::framing_file)),
             QByteArray("header\n"));

    AppWindow w;
    w.root.show();
    QCOMPARE(w.app->capture.framing(), Framing::jpeg);
    w.app->capture.keep_new_frames(64 << 20);
    w.speed_combo->setCurrentIndex(w.speed_combo->findData(0.0));
    w.app->open_recording_path(recorded);
    QVERIFY(QTest::qWaitFor(
        [&] { return w.status_label->text() == QStringLiteral("Status: Recording ended"); },
        CameraRun::timeout_ms));
    for (const CountedFrame& frame : w.app->capture.take_new_frames()) {
        played << frame.data;
        QCOMPARE(frame.format, FrameFormat::gray8);
    }
    QList<QByteArray> sent;
    for (const QByteArray& frame : run.frames()) {
        sent << frame.mid(header_size);
    }
    QCOMPARE(played, sent);
    QCOMPARE(w.app->capture.framing(), Framing::jpeg);
}

// A bare stream does not say its framing: it plays by the window's, Next Frame too, one frame at
// a time.
void TestRawWindow::a_bare_stream_plays_by_the_windows_framing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.bin"));
    QByteArray stream;
    std::vector<std::uint64_t> ends;
    for (std::uint32_t k = 1; k <= 3; ++k) {
        stream += "frame\r\n" + gray_frame(k);
        ends.push_back(std::uint64_t(stream.size()));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(stream) == stream.size());
    file.close();
    AppWindow w;
    w.root.show();
    choose_framing(w, QStringLiteral("Camera header"));
    w.app->open_recording_path(path);
    QTRY_VERIFY(w.status_label->text().startsWith(QStringLiteral("Status: Playing camera.bin")));
    // The clock moves only by hand: nothing has played when it is paused.
    w.pause_btn->click();
    for (std::size_t k = 0; k < ends.size(); ++k) {
        w.next_frame_btn->click();
        QTRY_COMPARE(w.app->capture.stats().total_bytes, ends[k]);
        QCOMPARE(w.app->capture.stats().frames, k + 1);
    }
    QCOMPARE(w.app->capture.copy_images().back().data, QByteArray(16, char(3)));
}

QTEST_MAIN(TestRawWindow)
#include "test_raw_window.moc"
