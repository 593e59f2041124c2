#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <optional>

#include "camsim/raw_frames.h"
#include "history/frame_history.h"
#include "history_panel/clip_dialog.h"
#include "history_panel/history_panel.h"
#include "recording/frame_files.h"
#include "recording/recording_layout.h"
#include "support/clip_frames.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"
#include "support/manual_clock.h"
#include "support/pattern_bars.h"
#include "support/recording_dialogs.h"
#include "support/small_disk.h"
#include "telemetry/telemetry_store.h"
#include "widgets/job_progress_bar.h"

namespace {

// Frames numbered from `first`, real JPEGs of different sizes, 40 ms apart; every seventh broken.
std::vector<CountedFrame> frames_of(std::uint64_t first, std::size_t count) {
    std::vector<CountedFrame> frames;
    for (std::uint64_t number = first; number < first + count; ++number) {
        const QByteArray jpeg = encode_jpeg(
            solid_image(QSize(160, 120), QColor(int(number * 37 % 256), 90, 200)), 3000 + number);
        frames.push_back(
            {number, 0, number * 0.04, number * 0.04 + 0.005, jpeg,
             number % 7 == 0 ? QStringLiteral("start marker inside the frame") : QString()});
    }
    return frames;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

struct Rig {
    Rig() : panel(history, commands, clock, nullptr) {
        panel.show();
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
    }
    void add(std::uint64_t first, std::size_t count) {
        history.add(frames_of(first, count));
        panel.on_history_changed();
    }
    std::uint64_t shown() const { return panel.selected_frame()->number; }
    JobProgressBar* progress() const { return panel.findChild<JobProgressBar*>(); }
    // The widget of `Type` under the panel whose accessible name is `name`.
    template <typename Type>
    Type* named(const QString& name) const {
        for (Type* widget : panel.findChildren<Type*>()) {
            if (widget->accessibleName() == name) {
                return widget;
            }
        }
        return nullptr;
    }
    // Presses an export's button and waits for the export to end.
    void export_and_wait(QPushButton* button) {
        button->click();
        QVERIFY(QTest::qWaitFor([&] { return !progress()->busy(); }));
    }

    FrameHistory history;
    RecordingDialogs dialogs;
    FrameCommands commands{dialogs};
    ManualClock clock;
    HistoryPanel panel;
};

}  // namespace

class TestHistoryPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The slider's value is the number of the frame shown; the keys step one frame or go to an
    // end, from wherever the slider was put.
    void slider_and_keys_data() {
        QTest::addColumn<int>("slider_at");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("shown");
        QTest::newRow("at the end") << 20 << QList<int>{} << 20;
        QTest::newRow("left") << 20 << QList<int>{Qt::Key_Left} << 19;
        QTest::newRow("right at the end stays") << 20 << QList<int>{Qt::Key_Right} << 20;
        QTest::newRow("home") << 12 << QList<int>{Qt::Key_Home} << 1;
        QTest::newRow("left at the start stays")
            << 12 << QList<int>{Qt::Key_Home, Qt::Key_Left} << 1;
        QTest::newRow("end") << 3 << QList<int>{Qt::Key_End} << 20;
        QTest::newRow("slider then right") << 5 << QList<int>{Qt::Key_Right, Qt::Key_Right} << 7;
    }
    void slider_and_keys() {
        QFETCH(int, slider_at);
        QFETCH(QList<int>, keys);
        QFETCH(int, shown);
        Rig rig;
        rig.add(1, 20);
        QCOMPARE(rig.panel.slider->accessibleName(), QStringLiteral("History"));
        QCOMPARE(rig.panel.slider->minimum(), 1);
        QCOMPARE(rig.panel.slider->maximum(), 20);
        rig.panel.slider->setValue(slider_at);
        for (const int key : keys) {
            QTest::keyClick(rig.panel.slider, Qt::Key(key));
        }
        QCOMPARE(rig.shown(), std::uint64_t(shown));
        QCOMPARE(rig.panel.slider->value(), shown);
        QVERIFY2(
            rig.panel.info->text().startsWith(QStringLiteral("Frame #%1  |  Size: ").arg(shown)),
            qPrintable(rig.panel.info->text()));
    }

    // The details of the frame shown: size, times, the interval to the one before, the reason
    // it is broken.
    void the_frame_shown_is_described() {
        Rig rig;
        rig.add(1, 7);
        const QString text = rig.panel.info->text();
        QVERIFY2(text.contains(QStringLiteral("Size: 3,007 bytes")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Interval: 40.0 ms")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("Broken: start marker inside the frame")),
                 qPrintable(text));
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("First byte: \\d\\d:\\d\\d:\\d\\d\\.\\d{3}"))));
        QTest::keyClick(rig.panel.slider, Qt::Key_Home);
        QVERIFY(rig.panel.info->text().contains(QStringLiteral("Interval: –")));
        QVERIFY(!rig.panel.info->text().contains(QStringLiteral("Broken")));
    }

    // For the frame shown, the newest value of each series that the stream brought before it,
    // following the slider; a Clear takes them away.
    void the_device_values_before_the_frame_are_shown() {
        Rig rig;
        QVERIFY(!rig.panel.device_values->isVisible());
        TelemetryStore store;
        store.add_line(0.03, u"exposure:100", 0);
        store.add_line(0.10, u"exposure:200,gain:2.5", 2);  // between frames 2 and 3
        store.add_line(0.30, u"exposure:300", 5);
        rig.panel.show_telemetry(store);
        QVERIFY(rig.panel.device_values->isVisible());
        QCOMPARE(rig.panel.device_values->accessibleName(), QStringLiteral("Device values"));
        QCOMPARE(rig.panel.device_values->text(), QStringLiteral("Device values: –"));
        rig.add(1, 5);
        QCOMPARE(rig.panel.device_values->text(),
                 QStringLiteral("Device values: exposure 200  |  gain 2.5"));
        rig.panel.slider->setValue(2);
        QCOMPARE(rig.panel.device_values->text(), QStringLiteral("Device values: exposure 100"));
        QTest::keyClick(rig.panel.slider, Qt::Key_Right);
        QCOMPARE(rig.panel.device_values->text(),
                 QStringLiteral("Device values: exposure 200  |  gain 2.5"));

        store.clear();
        store.add_line(0.5, u"exposure:1", 1);
        rig.panel.slider->setValue(1);
        QCOMPARE(rig.panel.device_values->text(), QStringLiteral("Device values: none before it"));
    }

    // The label beside the budget tells what the history holds, and the frames it missed.
    void tells_what_it_holds() {
        Rig rig;
        auto* held = rig.named<QLabel>(QStringLiteral("History holds"));
        QVERIFY(held);
        QCOMPARE(held->text(), QStringLiteral("0 frames, 0.0 MB"));
        std::vector<CountedFrame> frames;
        for (std::uint64_t number = 1; number <= 1023; ++number) {
            frames.push_back({number, 0, 0, 0, QByteArray(256 * 1024, 'x'), {}});
        }
        frames.push_back({1030, 0, 0, 0, QByteArray(256 * 1024, 'x'), {}});
        rig.history.add(std::move(frames));
        rig.panel.on_history_changed();
        QCOMPARE(held->text(), QStringLiteral("1,024 frames, 256 MB (6 came too fast to keep)"));
        rig.panel.budget_spin->setValue(16);
        QCOMPARE(held->text(), QStringLiteral("64 frames, 16 MB (6 came too fast to keep)"));
    }

    // At the end it follows new frames; elsewhere it stays on its frame until that frame falls
    // out; back at the end it follows again. Clear empties it.
    void follows_at_the_end_and_stays_elsewhere() {
        Rig rig;
        std::size_t budget = 0;
        for (const CountedFrame& frame : frames_of(11, 90)) {
            budget += std::size_t(frame.data.size());
        }
        rig.history.set_budget(budget);  // frames 11 to 100 fit
        rig.add(1, 10);
        rig.add(11, 5);
        QCOMPARE(rig.shown(), std::uint64_t(15));
        QCOMPARE(rig.panel.slider->value(), 15);
        rig.panel.slider->setValue(6);
        rig.add(16, 10);
        QCOMPARE(rig.shown(), std::uint64_t(6));
        QCOMPARE(rig.panel.slider->value(), 6);
        QCOMPARE(rig.panel.slider->maximum(), 25);
        rig.add(26, 75);  // 1, 2, ..., 10 fall out, 6 with them
        QCOMPARE(rig.panel.slider->minimum(), 11);
        QCOMPARE(rig.shown(), std::uint64_t(11));
        QTest::keyClick(rig.panel.slider, Qt::Key_End);
        rig.add(101, 1);
        QCOMPARE(rig.shown(), std::uint64_t(101));

        rig.history.clear();
        rig.panel.on_history_changed();
        QCOMPARE(rig.panel.selected_frame(), nullptr);
        QVERIFY(!rig.panel.save_btn->isEnabled());
        rig.add(1, 3);  // numbers start again, and it follows
        QCOMPARE(rig.shown(), std::uint64_t(3));
    }

    // The large picture and the thumbnails in view come from the background.
    void pictures_come() {
        Rig rig;
        QSignalSpy shown(&rig.panel, &HistoryPanel::pictures_shown);
        rig.add(1, 30);
        QTRY_VERIFY(!rig.panel.pictures_pending());
        QVERIFY(!rig.panel.picture->pixmap().isNull());
        QVERIFY(rig.panel.strip->count_in_view() > 1);
        QCOMPARE(rig.panel.strip->first_in_view() + rig.panel.strip->count_in_view(),
                 std::size_t(30));
        QTest::keyClick(rig.panel.slider, Qt::Key_Home);
        QCOMPARE(rig.panel.strip->first_in_view(), std::size_t(0));
        QTRY_VERIFY(!rig.panel.pictures_pending());
        QVERIFY(shown.count() >= 2);
    }

    // Raw frames are shown, large and on the strip, and described with their size, format and
    // the device's number; Save writes the pixels as they came, offering their size and format.
    void raw_frames_are_shown_and_saved() {
        Rig rig;
        // Seven bars that RGB565 holds exactly.
        QImage pattern(112, 64, QImage::Format_RGB32);
        const QRgb bars[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF};
        for (int x = 0; x < pattern.width(); ++x) {
            for (int y = 0; y < pattern.height(); ++y) {
                pattern.setPixel(x, y, bars[x / 16]);
            }
        }
        std::vector<CountedFrame> frames;
        for (std::uint64_t number = 1; number <= 3; ++number) {
            CountedFrame frame{number, 0, number * 0.04, number * 0.04 + 0.005, {}, {}};
            frame.format = number == 3 ? FrameFormat::gray8 : FrameFormat::rgb565le;
            frame.width = number == 3 ? 96 : 112;
            frame.height = number == 3 ? 96 : 64;
            frame.data = number == 3 ? QByteArray(96 * 96, char(200))
                                     : encode_pixels(pattern, FrameFormat::rgb565le);
            frame.sequence = 16 + number + (number == 3 ? 1 : 0);
            frames.push_back(frame);
        }
        rig.history.add(frames);
        rig.panel.on_history_changed();
        QTRY_VERIFY(!rig.panel.pictures_pending());
        const QString text = rig.panel.info->text();
        QVERIFY2(text.startsWith(QStringLiteral(
                     "Frame #3  |  96x96 Gray8  |  Sequence: 20  |  Size: 9,216 bytes  |  ")),
                 qPrintable(text));
        QCOMPARE(rig.panel.picture->pixmap().toImage().pixelColor(48, 48), QColor(200, 200, 200));
        // On the strip, every cell shows its thumbnail (a cell still waiting is filled light
        // grey), the gray frame's among them.
        const QImage strip = rig.panel.strip->grab().toImage();
        int waiting = 0;
        int gray = 0;
        for (int y = 0; y < strip.height(); ++y) {
            for (int x = 0; x < strip.width(); ++x) {
                waiting += strip.pixel(x, y) == qRgb(0xE0, 0xE0, 0xE0);
                gray += strip.pixel(x, y) == qRgb(200, 200, 200);
            }
        }
        QCOMPARE(waiting, 0);
        QVERIFY(gray >= FilmStrip::thumbnail_height * FilmStrip::thumbnail_height * 9 / 10);

        QTest::keyClick(rig.panel.slider, Qt::Key_Home);
        QTRY_VERIFY(!rig.panel.pictures_pending());
        // Not enlarged: the frame's own pixels, as converted.
        check_bars(rig.panel.picture->pixmap().toImage(), pattern, false, 7);

        QTemporaryDir dir;
        rig.dialogs.save_path = dir.filePath(QStringLiteral("one.raw"));
        rig.panel.save_btn->click();
        QCOMPARE(file_contents(rig.dialogs.save_path), frames[0].data);
        const QString offered = rig.dialogs.shown.front().text;
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^frame_1_\\d\\d-\\d\\d-\\d\\d_112x64_rgb565le\\.raw$"))
                     .match(offered)
                     .hasMatch(),
                 qPrintable(offered));
    }

    // Save writes the frame byte for byte; its dialog opens in the folder last saved to (from
    // any panel sharing the commands) and offers a name from the frame's number and time.
    void save_writes_the_frame_exactly() {
        Rig rig;
        rig.add(1, 5);
        rig.panel.slider->setValue(3);
        rig.commands.save_folder = QStringLiteral("/saved/before");
        rig.panel.save_btn->click();  // cancelled
        QCOMPARE(rig.dialogs.start_folders.last(), QStringLiteral("/saved/before"));
        // The time of its last byte, on the wall clock.
        QVERIFY(QRegularExpression(QStringLiteral("^jpeg_3_\\d\\d-\\d\\d-\\d\\d$"))
                    .match(rig.dialogs.shown.last().text)
                    .hasMatch());

        QTemporaryDir dir;
        rig.dialogs.save_path = dir.filePath(QStringLiteral("three.jpg"));
        rig.panel.save_btn->click();
        QCOMPARE(file_contents(rig.dialogs.save_path), rig.history.at(2).data);
        QCOMPARE(
            rig.dialogs.shown.last(),
            (RecordingDialogs::Shown{QStringLiteral("info"), QStringLiteral("Success"),
                                     QStringLiteral("Image saved to: ") + rig.dialogs.save_path}));
        rig.panel.save_btn->click();
        QCOMPARE(rig.dialogs.start_folders.last(), dir.path());
        QCOMPARE(rig.commands.save_folder, dir.path());
    }

    // The large picture is made again for the window's new size, fitted to it.
    void the_large_picture_follows_the_window() {
        Rig rig;
        rig.history.add({{1,
                          0,
                          0.04,
                          0.045,
                          encode_jpeg(solid_image(QSize(1280, 960), Qt::green), 40000),
                          {}}});
        rig.panel.on_history_changed();
        rig.panel.resize(1000, 760);
        QTRY_VERIFY(!rig.panel.pictures_pending());
        const int wide = rig.panel.picture->pixmap().width();
        const int tall = rig.panel.picture->height();
        rig.panel.resize(1000, 560);
        QTRY_VERIFY(rig.panel.picture->height() < tall);
        QTRY_VERIFY(!rig.panel.pictures_pending());
        const int narrow = rig.panel.picture->pixmap().width();
        QVERIFY2(narrow < wide && narrow * 3 <= rig.panel.picture->height() * 4,
                 qPrintable(QStringLiteral("%1 then %2").arg(wide).arg(narrow)));
    }

    // Pictures on their way when the history is cleared are of frames gone: the new frames,
    // numbered from 1 again, show their own.
    void a_clear_drops_the_pictures_on_their_way() {
        Rig rig;
        const auto frames = [](QColor colour) {
            std::vector<CountedFrame> made;
            for (std::uint64_t number = 1; number <= 6; ++number) {
                made.push_back({number,
                                0,
                                number * 0.04,
                                number * 0.04 + 0.005,
                                encode_jpeg(solid_image(QSize(160, 120), colour), 3000 + number),
                                {}});
            }
            return made;
        };
        rig.history.add(frames(Qt::red));
        rig.panel.on_history_changed();  // their decodes start
        rig.history.clear();
        rig.history.add(frames(Qt::blue));
        rig.panel.on_history_changed();
        QTRY_VERIFY(!rig.panel.pictures_pending());
        const QImage strip = rig.panel.strip->grab().toImage();
        QVERIFY(rig.panel.strip->count_in_view() > 1);
        for (std::size_t k = 0; k < rig.panel.strip->count_in_view(); ++k) {
            // The middle of the cell's thumbnail.
            const QPoint middle(
                int(k) * (FilmStrip::thumbnail_width + 6) + 3 + FilmStrip::thumbnail_width / 2,
                6 + FilmStrip::thumbnail_height / 2);
            const QColor shown = strip.pixelColor(middle);
            QVERIFY2(shown.blue() > 200 && shown.red() < 60, qPrintable(shown.name()));
        }
    }

    // Mark In and Mark Out are drawn on the slider where their frames are, and go with Clear
    // Marks.
    void marks_are_drawn_on_the_slider() {
        Rig rig;
        rig.add(1, 10);
        rig.panel.resize(900, rig.panel.height());
        const auto colour_at = [&](int value) {
            return rig.panel.slider->grab().toImage().pixel(rig.panel.slider->mark_x(value), 2);
        };
        const QRgb unmarked = colour_at(4);
        rig.panel.slider->setValue(4);
        rig.panel.mark_in();
        rig.panel.slider->setValue(7);
        rig.panel.mark_out();
        QCOMPARE(rig.panel.slider->in_mark(), std::optional<int>(4));
        QCOMPARE(rig.panel.slider->out_mark(), std::optional<int>(7));
        QCOMPARE(colour_at(4), MarkedSlider::in_colour);
        QCOMPARE(colour_at(7), MarkedSlider::out_colour);
        // Each under the slider's handle when the slider is at its frame.
        QStyleOptionSlider option;
        option.initFrom(rig.panel.slider);
        option.orientation = Qt::Horizontal;
        option.minimum = rig.panel.slider->minimum();
        option.maximum = rig.panel.slider->maximum();
        option.sliderPosition = 7;
        const QRect handle = rig.panel.slider->style()->subControlRect(
            QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, rig.panel.slider);
        QVERIFY(std::abs(handle.center().x() - rig.panel.slider->mark_x(7)) <= 1);
        rig.panel.clear_marks();
        QCOMPARE(rig.panel.slider->in_mark(), std::nullopt);
        QCOMPARE(colour_at(4), unmarked);
    }

    // The marked range, each frame byte for byte in the recording layout; a folder holding a
    // recording already is refused.
    void export_range_writes_the_marked_frames() {
        Rig rig;
        rig.add(1, 10);
        rig.panel.slider->setValue(7);
        rig.panel.mark_out();
        rig.panel.slider->setValue(4);
        rig.panel.mark_in();
        QCOMPARE(rig.panel.range_label->text(), QStringLiteral("Range: #4 – #7 (4 frames)"));
        QTemporaryDir dir;
        rig.dialogs.folder = dir.path();
        rig.commands.save_folder = QStringLiteral("/saved/before");
        rig.export_and_wait(rig.panel.export_range_btn);
        QCOMPARE(rig.dialogs.start_folders.last(), rig.commands.save_folder);
        QCOMPARE(rig.dialogs.shown.last().text,
                 QStringLiteral("Exported 4 frame(s) to:\n") + dir.path());
        for (std::uint64_t number = 4; number <= 7; ++number) {
            QCOMPARE(file_contents(dir.filePath(recording_layout::frame_file_name(number))),
                     rig.history.at(number - 1).data);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 6);  // and stream.bin, frames.csv

        rig.panel.export_range_btn->click();
        QCOMPARE(rig.dialogs.shown.last().kind, QStringLiteral("warning"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 6);

        rig.panel.clear_marks();
        QCOMPARE(rig.panel.range_label->text(), QStringLiteral("Range: all 10 frames"));
        rig.dialogs.video_path = dir.filePath(QStringLiteral("all.mkv"));
        rig.export_and_wait(rig.panel.export_video_btn);
        QCOMPARE(rig.dialogs.start_folders.last(), rig.commands.save_folder);
        QCOMPARE(rig.dialogs.shown.last().text,
                 QStringLiteral("Wrote 9 frame(s) to:\n%1\n1 broken frame(s) left out")
                     .arg(rig.dialogs.video_path));
    }

    // An export cancelled halfway leaves nothing behind, and the window answers while it runs. A
    // pipe in place of the third frame's file (or of the video) holds the export inside that
    // frame, larger than a pipe takes, until the test reads what came.
    void a_cancelled_export_leaves_nothing_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("what");
        QTest::newRow("range") << false << "Exporting frames";
        QTest::newRow("video") << true << "Writing video";
    }
    void a_cancelled_export_leaves_nothing() {
        QFETCH(bool, video);
        QFETCH(QString, what);
        Rig rig;
        std::vector<CountedFrame> frames = frames_of(1, 6);
        frames[2].data = encode_jpeg(solid_image(QSize(160, 120), Qt::red), 256 * 1024);
        rig.history.add(std::move(frames));
        rig.panel.on_history_changed();
        QTemporaryDir dir;
        QString pipe = dir.filePath(QStringLiteral("held.mkv"));
        if (video) {
            rig.dialogs.video_path = pipe;
        } else {
            rig.dialogs.folder = dir.path();
            QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(FrameFiles::part_folder)));
            pipe = QDir(dir.filePath(QString::fromLatin1(FrameFiles::part_folder)))
                       .filePath(FrameFiles::part_file_name(3));
        }
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        int ticks = 0;
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
        ticking.start(10);

        (video ? rig.panel.export_video_btn : rig.panel.export_range_btn)->click();
        QVERIFY(rig.progress()->isVisible());
        QCOMPARE(rig.named<QProgressBar>(what), rig.progress()->bar);
        QVERIFY(!rig.panel.export_range_btn->isEnabled());
        QVERIFY(!rig.panel.export_video_btn->isEnabled());
        QVERIFY(QTest::qWaitFor([&] {
            pollfd came{fd, POLLIN, 0};
            return ::poll(&came, 1, 0) == 1;
        }));
        const int ticks_before = ticks;
        QTRY_VERIFY(ticks > ticks_before);
        QVERIFY(rig.progress()->busy());
        rig.named<QPushButton>(QStringLiteral("Cancel"))->click();
        // Read until the export has closed its end.
        QVERIFY(QTest::qWaitFor([&] {
            char bytes[64 * 1024];
            ssize_t got = 0;
            while ((got = ::read(fd, bytes, sizeof bytes)) > 0) {
            }
            return got == 0;
        }));
        ::close(fd);
        QVERIFY(QTest::qWaitFor([&] { return !rig.progress()->busy(); }));

        QCOMPARE(entries(dir.path()), QStringList());
        QCOMPARE(rig.dialogs.shown.size(), 1);  // the question alone
        QVERIFY(!rig.progress()->isVisible());
        QVERIFY(rig.panel.export_range_btn->isEnabled());
    }

    // On a disk that fills, each export says so with the system's reason and leaves nothing.
    void a_failed_export_says_why_and_leaves_nothing_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("text");
        QTest::newRow("range") << false << "Range not exported: cannot write ";
        QTest::newRow("video") << true << "Video not written: cannot write ";
    }
    void a_failed_export_says_why_and_leaves_nothing() {
        QFETCH(bool, video);
        QFETCH(QString, text);
        SmallDisk disk;
        if (!disk.mounted) {
            QSKIP("cannot mount a small file system here");
        }
        Rig rig;
        rig.add(1, 40);  // 120 KB
        rig.dialogs.folder = disk.dir.path();
        rig.dialogs.video_path = disk.dir.filePath(QStringLiteral("full.mkv"));
        rig.export_and_wait(video ? rig.panel.export_video_btn : rig.panel.export_range_btn);
        const RecordingDialogs::Shown& shown = rig.dialogs.shown.last();
        QCOMPARE(shown.kind, QStringLiteral("error"));
        QVERIFY2(shown.text.startsWith(text + disk.dir.path()) &&
                     shown.text.endsWith(QStringLiteral(": No space left on device")),
                 qPrintable(shown.text));
        QCOMPARE(entries(disk.dir.path()), QStringList());
    }
    // Export Clip's dialog, its fields found by their labels' names: the marked range as a
    // labelled WebM at a fixed rate, its expected size shown before it is written, read back by
    // FFmpeg's own decoder.
    void export_clip_writes_the_choices() {
        Rig rig;
        rig.add(1, 10);
        rig.panel.slider->setValue(8);
        rig.panel.mark_out();
        rig.panel.slider->setValue(2);
        rig.panel.mark_in();
        QTemporaryDir dir;
        rig.commands.save_folder = dir.path();
        rig.panel.export_clip_btn->click();
        auto* dialog = rig.panel.findChild<ClipDialog*>();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        const auto named = [&]<typename Type>(Type*, const char* name) {
            for (Type* widget : dialog->findChildren<Type*>()) {
                if (widget->accessibleName() == QLatin1String(name)) {
                    return widget;
                }
            }
            return static_cast<Type*>(nullptr);
        };
        QLineEdit* file = named(static_cast<QLineEdit*>(nullptr), "File");
        QVERIFY(file != nullptr);
        QCOMPARE(file->text(), dir.filePath(QStringLiteral("clip_2-8.gif")));
        QComboBox* format = named(static_cast<QComboBox*>(nullptr), "Format");
        format->setCurrentIndex(1);
        QCOMPARE(file->text(), dir.filePath(QStringLiteral("clip_2-8.webm")));
        named(static_cast<QSpinBox*>(nullptr), "Width")->setValue(80);
        named(static_cast<QComboBox*>(nullptr), "Timing")->setCurrentIndex(1);
        named(static_cast<QDoubleSpinBox*>(nullptr), "Rate")->setValue(25);
        dialog->label_check->setChecked(true);
        QLabel* expected = named(static_cast<QLabel*>(nullptr), "Expected size");
        QVERIFY(QTest::qWaitFor([&] { return expected->text().endsWith(QLatin1String(" MB")); }));

        dialog->write_btn->click();
        QVERIFY(QTest::qWaitFor([&] { return !rig.progress()->busy(); }));
        const QString path = dir.filePath(QStringLiteral("clip_2-8.webm"));
        // Frames 2 to 8 but the broken 7th, 40 ms apart: 241 ms at 25 a second.
        QCOMPARE(
            rig.dialogs.shown.last(),
            (RecordingDialogs::Shown{QStringLiteral("info"), QStringLiteral("Success"),
                                     QStringLiteral("Wrote 7 picture(s) to:\n%1\n%2 MB, 80 "
                                                    "px wide, 25 frames/s\n1 frame(s) left out")
                                         .arg(path)
                                         .arg(QFileInfo(path).size() / 1e6, 0, 'f', 2)}));
        const std::optional<ClipFrames> clip = read_clip_frames(path);
        QVERIFY(clip.has_value());
        QCOMPARE(clip->size, QSize(80, 60));
        QCOMPARE(clip->ms, (std::vector<std::int64_t>{0, 40, 80, 120, 160, 200, 240}));
    }
};

QTEST_MAIN(TestHistoryPanel)
#include "test_history_panel.moc"
