/*
 * Drives a shown History panel the way a user would, with clicks, keys and drags, and checks the
 * picture numbers and the comparison of two frames. Each test builds a Rig, adds grey frames whose
 * results can be worked out by hand, and finds the controls by their accessible names. Results
 * come some time after the action that asks for them, so a test waits with measured() or
 * compared() before it reads a label.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "history/frame_history.h"
#include "history_panel/compare_view.h"
#include "history_panel/history_panel.h"
#include "picture/numbers_panel.h"
#include "support/jpeg_fixtures.h"
#include "support/manual_clock.h"
#include "support/recording_dialogs.h"

namespace {

// Frame `number` of one grey, 160 x 120 unless told, 40 ms after the one before.
CountedFrame grey_frame(std::uint64_t number, int grey, QSize size = QSize(160, 120)) {
    // The values go in by position and must follow the field order of CountedFrame. The picture
    // passes through JPEG, which is lossy, so tests on its grey level allow a small difference.
    return {number,
            0,
            number * 0.04,
            number * 0.04 + 0.005,
            encode_jpeg(solid_image(size, QColor(grey, grey, grey))),
            QString()};
}

struct Rig {
    Rig() : panel(history, commands, clock, nullptr) {
        panel.resize(1200, 800);
        panel.show();
        if (!QTest::qWaitForWindowExposed(&panel)) {
            // A QVERIFY here would merely return from the constructor and let the test run on;
            // qFatal ends the program. Visibility and mouse positions later depend on the window
            // being shown.
            qFatal("the History window did not show");
        }
    }
    void add(std::vector<CountedFrame> frames) {
        // The panel is told of the change by hand, after the history has it; the tests do the same
        // after a clear.
        history.add(std::move(frames));
        panel.on_history_changed();
    }
    template <typename Type>
    Type* named(const QString& name) const {
        for (Type* widget : panel.findChildren<Type*>()) {
            // The first match wins, and a missing name gives null, so a renamed control shows up
            // here.
            if (widget->accessibleName() == name) {
                return widget;
            }
        }
        return nullptr;
    }
    bool measured() const {
        // Runs the event loop until the numbers are ready, or gives false after the default
        // timeout. It must come after the action: with nothing pending it returns at once and the
        // label still has the old text.
        return QTest::qWaitFor([&] { return !panel.numbers->pending(); });
    }
    bool compared() const {
        return QTest::qWaitFor([&] { return !panel.compare->pending(); });
    }
    QString comparison() const { return named<QLabel>(QStringLiteral("Comparison"))->text(); }

    FrameHistory history;
    RecordingDialogs dialogs;
    FrameCommands commands{dialogs};
    ManualClock clock;
    // Declared last, so it is built after the objects handed to it and destroyed before them.
    HistoryPanel panel;
};

double luma_mean(const QString& text) {
    // The multiline option lets ^ match at the start of any line, as the text opens with a
    // heading. Without a match the result is -1, which is outside every tolerance used below.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Luma +([0-9.]+)"), QRegularExpression::MultilineOption)
            .match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

}  // namespace

class TestHistoryLooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The numbers follow the frame shown; a region dragged on the picture stays as frames change.
    void numbers_of_the_frame_shown() {
        Rig rig;
        rig.add({grey_frame(1, 40), grey_frame(2, 200)});
        QPushButton* toggle = rig.named<QPushButton>(QStringLiteral("Show Numbers"));
        QVERIFY(toggle != nullptr);
        toggle->click();
        QVERIFY(rig.measured());
        QLabel* text = rig.panel.numbers->numbers_label;
        // The newest frame is the one shown after an add, here frame 2. Equal red, green and blue
        // give a luma of that same value, 200.
        QVERIFY2(std::abs(luma_mean(text->text()) - 200) < 3, qPrintable(text->text()));
        QVERIFY(text->text().startsWith(QStringLiteral("Whole frame, 160 x 120")));

        QVERIFY(QTest::qWaitFor([&] { return !rig.panel.picture->pixmap().isNull(); }));
        const QSize drawn = rig.panel.picture->pixmap().size();
        QCOMPARE(drawn, QSize(160, 120));  // never enlarged
        // The picture is centred in its widget, so mouse positions must be shifted by half the
        // space left over.
        const QPoint corner((rig.panel.picture->width() - drawn.width()) / 2,
                            (rig.panel.picture->height() - drawn.height()) / 2);
        // Both end pixels belong to the region: 49 - 10 + 1 = 40 across and 59 - 20 + 1 = 40 down,
        // 1,600 in all.
        QTest::mousePress(rig.panel.picture, Qt::LeftButton, {}, corner + QPoint(10, 20));
        QTest::mouseMove(rig.panel.picture, corner + QPoint(49, 59));
        QTest::mouseRelease(rig.panel.picture, Qt::LeftButton, {}, corner + QPoint(49, 59));
        QVERIFY(rig.measured());
        QVERIFY2(
            text->text().startsWith(QStringLiteral("Region x 10, y 20, 40 x 40 (1,600 pixels)")),
            qPrintable(text->text()));

        QTest::keyClick(&rig.panel, Qt::Key_Left);
        QCOMPARE(rig.panel.selected_frame()->number, std::uint64_t{1});
        QVERIFY(rig.measured());
        QVERIFY(text->text().startsWith(QStringLiteral("Region x 10, y 20, 40 x 40")));
        QVERIFY2(std::abs(luma_mean(text->text()) - 40) < 3, qPrintable(text->text()));

        CountedFrame raw = grey_frame(3, 0);
        raw.format = FrameFormat::gray8;
        raw.width = 64;
        raw.height = 64;
        // One byte for each pixel, 64 x 64 of them, and the region up to x 49, y 59 still fits. No
        // JPEG is involved, so the tolerance below can be tighter.
        raw.data = QByteArray(64 * 64, '\x40');
        rig.add({raw});
        // The key press moved the panel off the newest frame, so it does not follow the new one by
        // itself. This is an index: 2 is frame 3.
        rig.panel.select_index(2);
        // A raw frame's numbers are its picture's.
        QVERIFY(rig.measured());
        QVERIFY2(std::abs(luma_mean(text->text()) - 0x40) < 1, qPrintable(text->text()));

        rig.history.clear();
        rig.panel.on_history_changed();
        QCOMPARE(text->text(), QStringLiteral("No frames yet"));
    }

    // A frame marked as A compared with the frames shown after it, in each way; frames of another
    // size are named, not compared; a Clear forgets A.
    void compare_with_a() {
        Rig rig;
        rig.add({grey_frame(1, 100), grey_frame(2, 100), grey_frame(3, 180),
                 grey_frame(4, 100, QSize(80, 60))});
        QComboBox* mode = rig.named<QComboBox>(QStringLiteral("Compare"));
        QVERIFY(mode != nullptr);
        QVERIFY(!mode->isEnabled());
        QVERIFY(!rig.panel.compare->view_area->isVisible());
        rig.panel.select_index(0);
        // Marking A enables the mode box, switches it from off to side by side, and puts the
        // comparison in place of the single picture.
        rig.named<QPushButton>(QStringLiteral("Mark as A"))->click();
        QCOMPARE(rig.named<QLabel>(QStringLiteral("Frame A"))->text(),
                 QStringLiteral("A: Frame #1"));
        QVERIFY(mode->isEnabled());
        QCOMPARE(mode->currentText(), QStringLiteral("Side by Side"));
        QVERIFY(rig.panel.compare->view_area->isVisible());
        QVERIFY(!rig.panel.picture->isVisible());
        QVERIFY(rig.compared());
        QCOMPARE(rig.comparison(),
                 QStringLiteral("A #1, B #1: no pixel changed, PSNR infinite (identical)"));

        // The same picture in another frame.
        rig.panel.select_index(1);
        QVERIFY(rig.compared());
        QCOMPARE(rig.comparison(),
                 QStringLiteral("A #1, B #2: no pixel changed, PSNR infinite (identical)"));

        rig.panel.select_index(2);
        mode->setCurrentText(QStringLiteral("Difference"));
        // setCurrentText does nothing when no entry has that text, so this also proves that the
        // entry exists.
        QCOMPARE(rig.panel.compare->view->mode(), CompareView::Mode::difference);
        QVERIFY(rig.compared());
        QVERIFY2(rig.comparison().startsWith(
                     QStringLiteral("A #1, B #3: 100.00% of pixels changed (19,200 of 19,200)")),
                 qPrintable(rig.comparison()));
        // Every pixel differs by about 180 - 100 = 80, and 20 * log10(255 / 80) is about 10 dB.
        QVERIFY(rig.panel.compare->difference()->psnr < 20);

        QSlider* swipe = rig.named<QSlider>(QStringLiteral("Swipe line"));
        QVERIFY(!swipe->isVisible());
        mode->setCurrentText(QStringLiteral("Swipe"));
        QVERIFY(swipe->isVisible());
        swipe->setValue(250);
        // The slider counts in thousandths of the picture's width: 250 is 0.25.
        QCOMPARE(rig.panel.compare->view->swipe(), 0.25);
        // A drag on the view moves the line and the slider with it.
        CompareView* view = rig.panel.compare->view;
        const QRect drawn = CompareView::fitted(QSize(160, 120), view->rect());
        // The press is measured from the left edge of the drawn picture, not of the view: 120 of
        // 160 pixels is 0.75.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(drawn.left() + 120, drawn.center().y()));
        QCOMPARE(view->swipe(), 0.75);
        QCOMPARE(swipe->value(), 750);

        // Another A: its own picture, not the last one's.
        rig.named<QPushButton>(QStringLiteral("Mark as A"))->click();
        QVERIFY(rig.compared());
        QCOMPARE(rig.comparison(),
                 QStringLiteral("A #3, B #3: no pixel changed, PSNR infinite (identical)"));
        // Frame 1 becomes A again for the size and raw comparisons that follow.
        rig.panel.select_index(0);
        rig.named<QPushButton>(QStringLiteral("Mark as A"))->click();

        rig.panel.select_index(3);
        QVERIFY(rig.compared());
        QCOMPARE(
            rig.comparison(),
            QStringLiteral("A #1, B #4: The frames differ in size: A is 160 x 120, B is 80 x 60"));

        // A raw frame is compared by its picture.
        CountedFrame raw = grey_frame(5, 0);
        raw.format = FrameFormat::gray8;
        raw.width = 160;
        raw.height = 120;
        // Every byte is 64 against grey 100 in frame 1, hence the largest difference of 36.
        raw.data = QByteArray(160 * 120, '\x40');
        rig.add({raw});
        rig.panel.select_index(4);
        QVERIFY(rig.compared());
        QVERIFY2(rig.comparison().startsWith(
                     QStringLiteral("A #1, B #5: 100.00% of pixels changed (19,200 of 19,200), "
                                    "largest difference 36,")),
                 qPrintable(rig.comparison()));

        mode->setCurrentText(QStringLiteral("Off"));
        QVERIFY(!rig.panel.compare->view_area->isVisible());
        QVERIFY(rig.panel.picture->isVisible());

        rig.history.clear();
        rig.panel.on_history_changed();
        // Clearing the history drops A as well, and without an A the mode box is disabled again.
        QCOMPARE(rig.named<QLabel>(QStringLiteral("Frame A"))->text(), QStringLiteral("A: none"));
        QVERIFY(!mode->isEnabled());
    }
};

QTEST_MAIN(TestHistoryLooks)
#include "test_history_looks.moc"
