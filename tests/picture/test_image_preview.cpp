/*
 * Drives preview windows as a user would, with clicks, keys, wheel and drags, and reads back the
 * canvas geometry, the status texts, the saved files and the clipboard. A test builds its own
 * application window, opens a preview through it and mostly gives the canvas a fixed size, because
 * a preview opens maximised and its size would depend on the screen. Decoding and refitting finish
 * later in the event loop, so the QTRY checks wait for them, while plain checks cover what has to
 * hold as soon as the input is handled. Expected colours allow for JPEG loss.
 */
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "app/ostrell_app.h"
#include "common/byte_view.h"
#include "picture/image_preview.h"
#include "support/app_window.h"
#include "support/file_contents.h"
#include "support/jpeg_fixtures.h"

namespace {

const QString save_text = QStringLiteral("💾 Save Image");
const QString original_text = QStringLiteral("🔍 Original Size");
// The escape is the variation selector that asks for the emoji form. It has no shape of its own,
// so a caption without it could look the same and still compare unequal.
const QString close_text = QStringLiteral("✖\uFE0F Close");

// Opens a preview of `jpeg` and waits until it shows its fitted view.
ImagePreview* open_preview(OstrellApp& app, const QByteArray& jpeg) {
    // The new preview is found as the one not open before the call, so this also works while other
    // previews are open.
    const std::vector<ImagePreview*> before = open_previews();
    app.show_large_image(jpeg);
    ImagePreview* opened = nullptr;
    for (ImagePreview* preview : open_previews()) {
        if (std::find(before.begin(), before.end(), preview) == before.end()) {
            opened = preview;
        }
    }
    // Null stands for no new window, one not exposed in time or one still without a picture, so
    // callers check the result before they use it.
    if (opened == nullptr || !QTest::qWaitForWindowExposed(opened) ||
        !QTest::qWaitFor([&] { return !opened->canvas()->picture_rect().isEmpty(); })) {
        return nullptr;
    }
    return opened;
}

// Gives the preview's canvas a visible area of exactly `size`, as a resize of the window would.
void set_canvas_size(ImagePreview* preview, QSize size) {
    QScrollArea* area = preview->canvas_area();
    // The area is larger than its viewport by its frame and whatever scroll bars take room. Adding
    // that difference makes the viewport, not the area, come out at `size`.
    area->resize(size + (area->size() - area->viewport()->size()));
}

// JPEG is lossy, so a decoded colour may be off by up to 8 in each channel.
bool near(QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) <= 8 &&
           std::abs(actual.green() - expected.green()) <= 8 &&
           std::abs(actual.blue() - expected.blue()) <= 8;
}

const QColor picture_colour(200, 30, 40);

// Four quadrants of 128 x 64, on the JPEG's 16-pixel blocks so each stays one colour.
const QColor quadrant_colours[] = {QColor(220, 20, 20), QColor(20, 200, 20), QColor(20, 20, 220),
                                   QColor(250, 250, 250)};

// The index counts quadrants row by row: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
// Pixel (200, 20) gives 0 * 2 + 1, the green one.
QImage quadrants() {
    QImage image(256, 128, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, quadrant_colours[(y / 64) * 2 + x / 128]);
        }
    }
    return image;
}

// Uses the same index as quadrants(), so the pixel must lie within 256 x 128: x 256 in the lower
// half would give index 4, past the end of the array.
QColor quadrant_at(QPoint pixel) {
    return quadrant_colours[(pixel.y() / 64) * 2 + pixel.x() / 128];
}

// The colour the status line names, read back from "x X, y Y: RGB R, G, B (#RRGGBB)".
QColor named_colour(const QString& status) {
    // The pattern is tied to the end of the text, and the hex part is matched for its form but not
    // compared with the three numbers. Text without a colour gives an invalid QColor, which reads
    // as black and so is near none of the quadrant colours.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("RGB (\\d+), (\\d+), (\\d+) \\(#[0-9A-F]{6}\\)$"))
            .match(status);
    return match.hasMatch() ? QColor(match.captured(1).toInt(), match.captured(2).toInt(),
                                     match.captured(3).toInt())
                            : QColor();
}

// Events straight to the visible area, where the preview reads the pointer.
void send_wheel(QWidget* view, QPoint at, int notches) {
    // Qt counts wheel turns in eighths of a degree, and a usual notch of 15 degrees is 120.
    // Positive notches zoom in here and negative ones out. sendEvent returns after the event is
    // handled, so callers can check the zoom at once.
    QWheelEvent wheel(at, view->mapToGlobal(at), {}, QPoint(0, notches * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
}

// `buttons` is what is held after the event: the left button for a press or a drag, none for a
// release. The button that caused the event is a separate argument, and a move has none.
void send_mouse(QWidget* view, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

}  // namespace

class TestImagePreview : public QObject {
    Q_OBJECT
private slots:
    void opens_maximised_with_its_buttons();
    void fitted_view_never_enlarges_data();
    void fitted_view_never_enlarges();
    void original_size_until_the_next_size_change();
    void original_size_draws_the_pixels_in_view();
    void escape_closes();
    void save_shortcut_data();
    void save_shortcut();
    void saves_after_its_record_left_the_list_data();
    void saves_after_its_record_left_the_list();
    void two_previews_are_independent();
    void zooms_with_the_wheel_and_keys();
    void names_the_pixel_under_the_pointer_data();
    void names_the_pixel_under_the_pointer();
    void drag_pans();
    void copy_puts_the_picture_on_the_clipboard();
};

void TestImagePreview::opens_maximised_with_its_buttons() {
    AppWindow w;
    ImagePreview* preview =
        open_preview(*w.app, encode_jpeg(solid_image({320, 240}, picture_colour)));
    QVERIFY(preview);
    QCOMPARE(preview->windowTitle(), QStringLiteral("Image Preview"));
    QVERIFY(preview->isWindow());
    QVERIFY(preview->windowState().testFlag(Qt::WindowMaximized));
    for (const QString& text : {save_text, original_text, close_text}) {
        QVERIFY2(find_button(preview, text), qPrintable(text));
    }
    QTest::mouseClick(find_button(preview, close_text), Qt::LeftButton);
    // The window has to be hidden as soon as the click returns. The pointer is still read here, so
    // its deletion has to wait for the event loop.
    QVERIFY(!preview->isVisible());
}

void TestImagePreview::fitted_view_never_enlarges_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QRect>("drawn");
    // The scale is 400 / 1000 = 0.4, which gives 400 x 200 and leaves 100 rows, 50 of them above
    // the picture.
    QTest::newRow("shrunk to the height, centred")
        << QSize(1000, 500) << QSize(400, 300) << QRect(0, 50, 400, 200);
    QTest::newRow("smaller image keeps its size")
        << QSize(100, 50) << QSize(400, 300) << QRect(150, 125, 100, 50);
    // The corner is the canvas centre less half the size, with each half cut: 50 - 99 / 2 = 1 and
    // 250 - 34 / 2 = 233. Halving the free space instead would give x 0.
    QTest::newRow("both sides truncated")
        << QSize(289, 100) << QSize(100, 500) << QRect(1, 233, 99, 34);
}

void TestImagePreview::fitted_view_never_enlarges() {
    QFETCH(QSize, image);
    QFETCH(QSize, canvas);
    QFETCH(QRect, drawn);
    AppWindow w;
    ImagePreview* preview = open_preview(*w.app, encode_jpeg(solid_image(image, picture_colour)));
    QVERIFY(preview);

    set_canvas_size(preview, canvas);
    // The picture is refitted some time after the resize, so the rectangle is waited for.
    QTRY_COMPARE(preview->canvas()->picture_rect(), drawn);
    // Made at the size shown, not a stretched earlier one.
    QTRY_COMPARE(preview->canvas()->picture_size(), drawn.size());
    // In this view the canvas is the visible area, with nothing to scroll.
    QWidget* surface = preview->canvas_area()->widget();
    QCOMPARE(surface->size(), canvas);
    const QImage shown = surface->grab().toImage();
    QVERIFY(near(shown.pixelColor(drawn.center()), picture_colour));
    // Pixel (0, 0) lies outside the drawn rectangle in every row, so it must show the background.
    QVERIFY(!near(shown.pixelColor(0, 0), picture_colour));
}

void TestImagePreview::original_size_until_the_next_size_change() {
    AppWindow w;
    ImagePreview* preview =
        open_preview(*w.app, encode_jpeg(solid_image({1000, 500}, picture_colour)));
    QVERIFY(preview);
    set_canvas_size(preview, {400, 300});
    QTRY_COMPARE(preview->canvas()->picture_rect(), QRect(0, 50, 400, 200));

    QTest::mouseClick(find_button(preview, original_text), Qt::LeftButton);
    // The click switches the view at once, and the canvas widget grows to the whole picture, which
    // then starts at its corner.
    QCOMPARE(preview->canvas()->picture_rect(), QRect(0, 0, 1000, 500));
    QScrollArea* area = preview->canvas_area();
    QCOMPARE(area->widget()->size(), QSize(1000, 500));
    // The scroll range is what does not fit: 1000 - 400 = 600 across and 500 - 300 = 200 down.
    // These numbers hold only if the scroll bars take no room from the viewport.
    QTRY_COMPARE(area->horizontalScrollBar()->maximum(), 600);
    QCOMPARE(area->verticalScrollBar()->maximum(), 200);

    // A new size drops the original-size view: the picture is fitted at 500 / 1000 = 0.5, so 500 x
    // 250 with 25 rows above it.
    set_canvas_size(preview, {500, 300});
    QTRY_COMPARE(preview->canvas()->picture_rect(), QRect(0, 25, 500, 250));
    QCOMPARE(area->widget()->size(), QSize(500, 300));
}

void TestImagePreview::original_size_draws_the_pixels_in_view() {
    // Stripes 8 pixels wide, which the fitted view blurs to grey: crisp ones come from the
    // full-size tiles alone.
    QImage stripes(1500, 900, QImage::Format_RGB888);
    // The stripes are as wide as a JPEG block and start on block edges, so a block holds one
    // colour and compression does not soften the borders. Fitted into 400 x 300, a stripe would be
    // about 2 pixels wide.
    for (int x = 0; x < stripes.width(); ++x) {
        const QColor colour = (x / 8) % 2 == 0 ? Qt::black : Qt::white;
        for (int y = 0; y < stripes.height(); ++y) {
            stripes.setPixelColor(x, y, colour);
        }
    }
    AppWindow w;
    ImagePreview* preview = open_preview(*w.app, encode_jpeg(stripes, 0));
    QVERIFY(preview);
    set_canvas_size(preview, {400, 300});
    QTest::mouseClick(find_button(preview, original_text), Qt::LeftButton);
    QScrollArea* area = preview->canvas_area();
    // Scrolling to the far corner, at 1100 across and 600 down, asks for tiles other than those
    // first in view.
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    // Near the bottom-right corner of the view: the middle columns of a black stripe (x 1488 to
    // 1495 of the image's 1500) and of the white one before it.
    const auto crisp = [&] {
        const QImage view = area->viewport()->grab().toImage();
        // Scrolled to 1100, a view 400 wide shows image x 1492 here, in stripe 186, which is
        // black. Eight pixels to the left is x 1484, in white stripe 185.
        const QColor dark = view.pixelColor(view.width() - 8, view.height() - 10);
        const QColor light = view.pixelColor(view.width() - 16, view.height() - 10);
        return dark.lightness() < 40 && light.lightness() > 215;
    };
    // The tiles arrive some time after the scroll. Each try grabs the view again, and ten seconds
    // leave room for a slow decode.
    QTRY_VERIFY_WITH_TIMEOUT(crisp(), 10000);
}

void TestImagePreview::escape_closes() {
    AppWindow w;
    // QPointer turns null when the window is deleted, which is how the last line tells a deleted
    // preview from a hidden one.
    QPointer<ImagePreview> preview =
        open_preview(*w.app, encode_jpeg(solid_image({320, 240}, picture_colour)));
    QVERIFY(preview);
    // Keyboard shortcuts answer in the active window, so without this wait the key could be sent
    // too early and be lost.
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview));
    QTest::keyClick(preview, Qt::Key_Escape);
    QTRY_VERIFY(preview.isNull());  // closed and deleted
}

void TestImagePreview::save_shortcut_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("saves");
    QTest::newRow("Control+S") << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    // An extra Shift makes another key combination, which must not save.
    QTest::newRow("Control+Shift+S") << (Qt::ControlModifier | Qt::ShiftModifier) << false;
}

void TestImagePreview::save_shortcut() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, saves);
    AppWindow w;
    const QByteArray jpeg = encode_jpeg(solid_image({320, 240}, picture_colour));
    ImagePreview* preview = open_preview(*w.app, jpeg);
    QVERIFY(preview);
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview));
    QTemporaryDir dir;
    w.dialogs->save_path = dir.filePath(QStringLiteral("shortcut.jpg"));

    QTest::keyClick(preview, Qt::Key_S, modifiers);
    // Checked straight after the key, so the file has to be written before the key's handling
    // returns.
    QCOMPARE(QFile::exists(w.dialogs->save_path), saves);
    if (saves) {
        // The file holds the very bytes the preview was opened with; a picture encoded again would
        // differ.
        QCOMPARE(file_contents(w.dialogs->save_path), jpeg);
    } else {
        // No file alone could also mean a dialog that was cancelled, so this checks that nothing
        // was shown either.
        QVERIFY(w.dialogs->shown.isEmpty());
    }
}

void TestImagePreview::saves_after_its_record_left_the_list_data() {
    QTest::addColumn<bool>("clear");
    QTest::newRow("deleted") << false;
    QTest::newRow("cleared") << true;
}

void TestImagePreview::saves_after_its_record_left_the_list() {
    QFETCH(bool, clear);
    AppWindow w;
    OstrellApp& app = *w.app;
    app.capture.ingest(byte_span(encode_jpeg(solid_image({320, 240}, picture_colour), 5000)));
    // Copied before the record goes, both to open the preview and to compare with the saved file
    // at the end.
    const QByteArray record = app.capture.copy_images().front().data;
    ImagePreview* preview = open_preview(app, record);
    QVERIFY(preview);

    if (clear) {
        app.clear_data();
    } else {
        // The capture holds this one record, so deleting index 0 empties it just as clearing does.
        app.delete_image(0);
    }
    QVERIFY(!app.capture.has_images());
    // Refreshes the main window with the list now empty; the open preview must keep its own
    // picture through that.
    app.update_display();

    QTemporaryDir dir;
    w.dialogs->save_path = dir.filePath(QStringLiteral("kept.jpg"));
    QTest::mouseClick(find_button(preview, save_text), Qt::LeftButton);
    QCOMPARE(file_contents(w.dialogs->save_path), record);
    QCOMPARE(w.dialogs->shown.last().text,
             QStringLiteral("Image saved to: ") + w.dialogs->save_path);
}

void TestImagePreview::two_previews_are_independent() {
    AppWindow w;
    const QByteArray wide = encode_jpeg(solid_image({1000, 500}, picture_colour));
    const QByteArray tall = encode_jpeg(solid_image({300, 600}, Qt::blue));
    // The first preview is closed and deleted further down, so it is held in a QPointer; the
    // second stays open to the end.
    QPointer<ImagePreview> first = open_preview(*w.app, wide);
    ImagePreview* second = open_preview(*w.app, tall);
    QVERIFY(first && second);
    // Noted before the first preview changes, so that any effect on the second shows as a
    // difference.
    const QRect second_fitted = second->canvas()->picture_rect();

    QTest::mouseClick(find_button(first, original_text), Qt::LeftButton);
    QCOMPARE(first->canvas()->picture_rect(), QRect(0, 0, 1000, 500));
    QCOMPARE(second->canvas()->picture_rect(), second_fitted);

    QTemporaryDir dir;
    w.dialogs->save_path = dir.filePath(QStringLiteral("first.jpg"));
    QTest::mouseClick(find_button(first, save_text), Qt::LeftButton);
    QCOMPARE(file_contents(w.dialogs->save_path), wide);

    // The first window is gone before the second saves, so the second cannot depend on it for its
    // bytes or its buttons.
    QTest::mouseClick(find_button(first, close_text), Qt::LeftButton);
    QTRY_VERIFY(first.isNull());
    w.dialogs->save_path = dir.filePath(QStringLiteral("second.jpg"));
    QTest::mouseClick(find_button(second, save_text), Qt::LeftButton);
    QCOMPARE(file_contents(w.dialogs->save_path), tall);
}

void TestImagePreview::zooms_with_the_wheel_and_keys() {
    AppWindow w;
    ImagePreview* preview = open_preview(*w.app, encode_jpeg(quadrants()));
    QVERIFY(preview);
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview));
    set_canvas_size(preview, {128, 64});  // fitted at a half
    QTRY_COMPARE(preview->canvas()->picture_rect(), QRect(0, 0, 128, 64));
    QCOMPARE(preview->zoom_status->text(), QStringLiteral("Fitted"));
    QWidget* view = preview->canvas_area()->viewport();

    // The wheel zooms about the pointer: the pixel under it stays under it.
    const QPoint pointer(100, 40);
    // At a scale of a half, the point (100, 40) is over image pixel (200, 80).
    const QPoint pixel = preview->image_pixel_at(pointer).value();
    // One notch goes from the fitted 0.5 to the next step, 2/3. The size is cut to whole pixels:
    // 256 * 2 / 3 = 170.67 gives 170 and 128 * 2 / 3 = 85.33 gives 85.
    send_wheel(view, pointer, 1);
    QCOMPARE(preview->zoom(), 2.0 / 3);
    QCOMPARE(preview->canvas()->picture_rect().size(), QSize(170, 85));
    // Sizes and scroll positions are whole pixels, and at 2/3 one screen pixel spans 1.5 image
    // pixels, so the pixel under the pointer may shift by up to 2 in x and y together.
    QVERIFY((preview->image_pixel_at(pointer).value() - pixel).manhattanLength() <= 2);
    // Two notches in one event are two steps, from 2/3 over 1 to 1.5.
    send_wheel(view, pointer, 2);
    QCOMPARE(preview->zoom(), 1.5);
    QCOMPARE(preview->zoom_status->text(), QStringLiteral("Zoom 150%"));
    QVERIFY((preview->image_pixel_at(pointer).value() - pixel).manhattanLength() <= 2);

    QTest::keyClick(preview, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(preview->zoom(), 2.0);
    // On many keyboards plus shares a key with the equals sign, so Control with that key zooms in
    // without Shift.
    QTest::keyClick(preview, Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(preview->zoom(), 3.0);
    // The rectangle is in the canvas widget's coordinates, 3 * 256 by 3 * 128, so scrolling does
    // not move its corner.
    QCOMPARE(preview->canvas()->picture_rect(), QRect(0, 0, 768, 384));
    QTest::keyClick(preview, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(preview->zoom(), 2.0);
    // Out past the fitted view's scale: the fitted view again.
    send_wheel(view, pointer, -4);
    // zoom() gives 0 for the fitted view, not its scale of 0.5. Four steps out from 2 pass 1.5, 1
    // and 2/3 and end there.
    QCOMPARE(preview->zoom(), 0.0);
    QCOMPARE(preview->canvas()->picture_rect(), QRect(0, 0, 128, 64));
    // Zooming in again counts from the real fitted scale, 0.5, and not from the 0 that zoom()
    // gives.
    QTest::keyClick(preview, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(preview->zoom(), 2.0 / 3);
    QTest::keyClick(preview, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(preview->zoom(), 0.0);
    QCOMPARE(preview->zoom_status->text(), QStringLiteral("Fitted"));
}

void TestImagePreview::names_the_pixel_under_the_pointer_data() {
    QTest::addColumn<double>("zoom");  // 0 for the fitted view
    QTest::addColumn<QPoint>("at");    // in the visible area
    QTest::addColumn<QPoint>("pixel");
    // Fitted: the picture at its own size, centred in 512 x 256 at (128, 64).
    QTest::newRow("fitted, top left") << 0.0 << QPoint(138, 74) << QPoint(10, 10);
    QTest::newRow("fitted, top right") << 0.0 << QPoint(128 + 200, 64 + 20) << QPoint(200, 20);
    QTest::newRow("fitted, last pixel") << 0.0 << QPoint(128 + 255, 64 + 127) << QPoint(255, 127);
    // Outside the fitted view the picture starts at the view's top-left corner, although 256 x 128
    // would leave room to centre it in 512 x 256. The point and the pixel are therefore the same.
    QTest::newRow("1:1, bottom left") << 1.0 << QPoint(30, 100) << QPoint(30, 100);
    // With the corner at the view's, 400 / 3 gives 133 and 250 / 3 gives 83, both cut to whole
    // pixels.
    QTest::newRow("zoomed 3x, bottom right") << 3.0 << QPoint(400, 250) << QPoint(133, 83);
}

void TestImagePreview::names_the_pixel_under_the_pointer() {
    QFETCH(double, zoom);
    QFETCH(QPoint, at);
    QFETCH(QPoint, pixel);
    AppWindow w;
    ImagePreview* preview = open_preview(*w.app, encode_jpeg(quadrants()));
    QVERIFY(preview);
    set_canvas_size(preview, {512, 256});
    QTRY_COMPARE(preview->canvas()->picture_rect(), QRect(128, 64, 256, 128));
    // The 3x row passes through here too: the click sets 1:1, and the three notches below go over
    // 1.5 and 2 to 3.
    if (zoom >= 1) {
        QTest::mouseClick(find_button(preview, original_text), Qt::LeftButton);
    }
    if (zoom == 3) {
        // About the top-left corner, so the picture keeps its corner at the view's.
        send_wheel(preview->canvas_area()->viewport(), {0, 0}, 3);
        QCOMPARE(preview->zoom(), zoom);
    }
    QWidget* view = preview->canvas_area()->viewport();
    send_mouse(view, QEvent::MouseMove, at, Qt::NoButton);
    const QString position = QStringLiteral("x %1, y %2").arg(pixel.x()).arg(pixel.y());
    // The position must be there as soon as the move is handled, without waiting for the colour.
    QVERIFY2(preview->pixel_status->text().startsWith(position),
             qPrintable(preview->pixel_status->text()));
    // The colour follows from the decoder.
    QTRY_VERIFY(preview->pixel_status->text().startsWith(position + ": RGB"));
    // The expected colour comes from the quadrant table and not from a decoded picture, so a
    // colour read from the wrong place fails.
    QVERIFY2(near(named_colour(preview->pixel_status->text()), quadrant_at(pixel)),
             qPrintable(preview->pixel_status->text()));

    // Off the picture, the line is empty.
    if (zoom == 0) {
        // The picture starts at (128, 64) in this view, so (3, 3) is beside it.
        send_mouse(view, QEvent::MouseMove, {3, 3}, Qt::NoButton);
        QCOMPARE(preview->pixel_status->text(), QString());
    }
}

void TestImagePreview::drag_pans() {
    AppWindow w;
    ImagePreview* preview =
        open_preview(*w.app, encode_jpeg(solid_image({1000, 500}, picture_colour)));
    QVERIFY(preview);
    set_canvas_size(preview, {400, 300});
    QTest::mouseClick(find_button(preview, original_text), Qt::LeftButton);
    QScrollArea* area = preview->canvas_area();
    // A scroll bar cuts a value to its range, so the drag has to wait until the full range is set.
    QTRY_COMPARE(area->horizontalScrollBar()->maximum(), 600);
    QWidget* view = area->viewport();

    // The pointer goes 100 left and 50 up in two moves, and the view scrolls 100 right and 50
    // down. The move between must not count twice, and the release, at the last point, must add
    // nothing.
    send_mouse(view, QEvent::MouseButtonPress, {300, 200}, Qt::LeftButton);
    send_mouse(view, QEvent::MouseMove, {250, 170}, Qt::LeftButton);
    send_mouse(view, QEvent::MouseMove, {200, 150}, Qt::LeftButton);
    send_mouse(view, QEvent::MouseButtonRelease, {200, 150}, Qt::NoButton);
    QCOMPARE(area->horizontalScrollBar()->value(), 100);
    QCOMPARE(area->verticalScrollBar()->value(), 50);
    // A move without the button held no longer pans.
    send_mouse(view, QEvent::MouseMove, {100, 100}, Qt::NoButton);
    QCOMPARE(area->horizontalScrollBar()->value(), 100);
}

void TestImagePreview::copy_puts_the_picture_on_the_clipboard() {
    AppWindow w;
    ImagePreview* preview = open_preview(*w.app, encode_jpeg(quadrants()));
    QVERIFY(preview);
    // Emptied first, so a picture left from earlier cannot pass for the copied one.
    QGuiApplication::clipboard()->clear();
    // The spy has to exist before the click. wait() looks for a signal that comes during the wait,
    // so the copy must finish after the click has returned.
    QSignalSpy copied(preview, &ImagePreview::copied);
    QPushButton* copy = nullptr;
    for (QPushButton* button : preview->findChildren<QPushButton*>()) {
        // Found by accessible name, not by caption; a button that does not match leaves the
        // earlier find in place.
        copy = button->accessibleName() == QStringLiteral("Copy") ? button : copy;
    }
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    QVERIFY(copied.wait(10000));
    const QImage pasted = QGuiApplication::clipboard()->image();
    QCOMPARE(pasted.size(), QSize(256, 128));
    // One point from each quadrant, the last being the image's final pixel, so a flipped, shifted
    // or cropped copy shows.
    for (const QPoint pixel : {QPoint(5, 5), QPoint(250, 10), QPoint(10, 120), QPoint(255, 127)}) {
        QVERIFY(near(pasted.pixelColor(pixel), quadrant_at(pixel)));
    }
}

QTEST_MAIN(TestImagePreview)
#include "test_image_preview.moc"
