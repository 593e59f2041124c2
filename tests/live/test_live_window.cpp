#include <QCheckBox>
#include <QtTest>

#include "live/live_window.h"
#include "support/jpeg_fixtures.h"

namespace {

NewestFrame frame_of(std::uint64_t number, double arrival, std::optional<double> before,
                     QColor colour) {
    NewestFrame newest;
    newest.frame.number = number;
    newest.frame.first_byte_time = arrival - 0.002;
    newest.frame.last_byte_time = arrival;
    newest.frame.data = encode_jpeg(solid_image(QSize(160, 120), colour));
    newest.before_last_byte_time = before;
    return newest;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

struct Rig {
    Rig()
        : window(
              [this] {
                  ++asked;
                  return newest;
              },
              nullptr) {
        window.resize(800, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Hands `frame` over as the newest and waits for the window to show it.
    void show(NewestFrame frame) {
        const std::uint64_t number = frame.frame.number;
        newest = std::move(frame);
        QVERIFY(QTest::qWaitFor(
            [&] { return window.overlay_text().startsWith(QStringLiteral("#%1 ").arg(number)); }));
    }
    QColor at(QPoint point) { return window.grab().toImage().pixelColor(point); }

    std::optional<NewestFrame> newest;
    int asked = 0;
    LiveWindow window;
};

}  // namespace

class TestLiveWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The newest frame is as large as the window allows (its aspect kept), the overlay says its
    // number, size and interval, then the rate once two frames were seen; frames skipped
    // between two asks count in the rate.
    void the_newest_frame_fills_the_window() {
        Rig rig;
        QCOMPARE(rig.window.windowTitle(), QStringLiteral("Live"));
        QCOMPARE(rig.window.overlay_text(), QString());
        rig.show(frame_of(5, 10.0, std::nullopt, Qt::red));
        QCOMPARE(rig.window.overlay_text(), QStringLiteral("#5  160 × 120"));
        const QSize picture = rig.window.picture().size();
        const int room = rig.window.height() - rig.window.overlay_check->parentWidget()->height();
        const QSize fitted =
            QSize(160, 120).scaled(QSize(rig.window.width(), room), Qt::KeepAspectRatio);
        QVERIFY2(std::abs(picture.width() - fitted.width()) <= 1 &&
                     std::abs(picture.height() - fitted.height()) <= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height())));
        QVERIFY(near(rig.at(QPoint(400, room / 2)), Qt::red));
        // Above the picture, the window's black.
        QVERIFY(near(rig.at(QPoint(400, 2)), Qt::black));

        rig.show(frame_of(8, 10.1, 10.066, Qt::blue));
        QCOMPARE(rig.window.overlay_text(), QStringLiteral("#8  160 × 120  34 ms  30.0 frames/s"));
        QVERIFY(near(rig.at(QPoint(400, room / 2)), Qt::blue));
        QCOMPARE(rig.window.accessibleDescription(), rig.window.overlay_text());

        // A Clear between two asks: numbers start again, and so does the rate.
        rig.show(frame_of(1, 20.0, std::nullopt, Qt::green));
        QCOMPARE(rig.window.overlay_text(), QStringLiteral("#1  160 × 120"));
        // One seen by an ask takes the picture away.
        rig.newest.reset();
        QVERIFY(QTest::qWaitFor([&] { return rig.window.picture().isNull(); }));
        QCOMPARE(rig.window.overlay_text(), QString());
        QVERIFY(near(rig.at(QPoint(400, room / 2)), Qt::black));
    }

    // The overlay goes with its check and the O key; F11 fills the screen with the picture
    // alone and leaves it again.
    void the_overlay_and_full_screen_toggle() {
        Rig rig;
        rig.show(frame_of(3, 5.0, 4.9, QColor(200, 200, 200)));
        const int room = rig.window.height() - rig.window.overlay_check->parentWidget()->height();
        const QPoint in_overlay(14, (room - rig.window.picture().height()) / 2 + 10);
        const QColor with = rig.at(in_overlay);
        QVERIFY2(!near(with, QColor(200, 200, 200)), qPrintable(with.name()));
        QCOMPARE(rig.window.overlay_check->accessibleName(), QStringLiteral("Overlay"));
        QTest::keyClick(&rig.window, Qt::Key_O);
        QVERIFY(!rig.window.overlay_check->isChecked());
        QVERIFY(near(rig.at(in_overlay), QColor(200, 200, 200)));
        rig.window.overlay_check->click();
        QVERIFY(rig.window.overlay_shown());

        QTest::keyClick(&rig.window, Qt::Key_F11);
        QVERIFY(rig.window.isFullScreen());
        QVERIFY(!rig.window.overlay_check->isVisible());
        QTest::keyClick(&rig.window, Qt::Key_F11);
        QVERIFY(!rig.window.isFullScreen());
        QVERIFY(rig.window.overlay_check->isVisible());
    }

    // Hidden, the window asks for no frame; shown again, it shows the newest at once.
    void hidden_it_asks_for_nothing() {
        Rig rig;
        rig.show(frame_of(1, 1.0, std::nullopt, Qt::red));
        rig.window.hide();
        const int asked = rig.asked;
        rig.newest = frame_of(2, 1.1, 1.0, Qt::blue);
        // An absence has no condition to wait for: three of the window's asking intervals.
        QTest::qWait(120);
        QCOMPARE(rig.asked, asked);
        rig.window.show();
        QVERIFY(QTest::qWaitFor([&] { return rig.window.overlay_text().startsWith("#2 "); }));
    }
};

QTEST_MAIN(TestLiveWindow)
#include "test_live_window.moc"
