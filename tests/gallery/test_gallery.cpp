/*
 * Drives the picture gallery through its widgets and checks what a user would see and get. A
 * typical test builds a fresh rig or application window, feeds JPEG bytes to its capture, rebuilds
 * the gallery and reads the entries back from image_widgets. A rebuild makes the entries before it
 * returns, while their pictures are decoded by a worker and arrive through the event loop. Tests
 * therefore either wait for the pictures or look on purpose at the state before they come. The
 * helpers find an entry's parts by cell, text or accessible name, and the encoded images are made
 * once and shared by the tests.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "app/ostrell_app.h"
#include "common/byte_view.h"
#include "picture/frame_structure_view.h"
#include "picture/image_geometry.h"
#include "picture/jpeg_image.h"
#include "support/app_window.h"
#include "support/file_contents.h"
#include "support/gallery_rig.h"
#include "support/jpeg_fixtures.h"

namespace {

// A large frame with texture, so that its decode takes a while.
const QByteArray& large_jpeg() {
    // Within the 1 MiB receive buffer.
    static const QByteArray jpeg = [] {
        // The width of 4000 makes a row of 12,000 bytes, three for each pixel, and the inner loop
        // below walks those bytes rather than pixels.
        QImage image(4000, 3000, QImage::Format_RGB888);
        // A fixed seed gives the same texture, and so the same input to the encoder, on each run.
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < image.width() * 3; ++x) {
                // x / 3 is the pixel's column, so the three channels share one slow diagonal
                // gradient and differ by the noise alone. The largest value is (3999 + 2999) / 40
                // + 5 = 179, which fits a byte without wrapping.
                line[x] = uchar((x / 3 + y) / 40 + random.bounded(6));
            }
        }
        return encode_jpeg(image);
    }();
    // The image is built and encoded on the first call; later calls hand out the same bytes, so
    // tests can compare against them.
    return jpeg;
}

// A record below the default minimum of 2,048 bytes and one above it, both decodable.
const QByteArray& small_jpeg() {
    // The second argument sets the length of the encoded file: the info line of this record is
    // expected to read 1,000 bytes.
    static const QByteArray jpeg = encode_jpeg(solid_image({64, 48}, Qt::red), 1000);
    return jpeg;
}

// At 12,345 bytes it passes the default minimum. Its narrow, high shape makes the gallery scroll,
// and its proportions serve the rounding case in the width test.
const QByteArray& tall_jpeg() {
    static const QByteArray jpeg = encode_jpeg(solid_image({142, 639}, Qt::blue), 12345);
    return jpeg;
}

// The whole window shown, with the refresh tick left running but not rebuilding, so the test
// decides when a rebuild happens.
bool show_without_rebuilds(AppWindow& w) {
    // Switched off before the window shows, so no tick can rebuild between the showing and the
    // test's first step.
    w.auto_refresh_btn->setChecked(false);
    w.root.show();
    return QTest::qWaitForWindowExposed(&w.root);
}

// The cast is unchecked: it relies on the container being laid out by a QGridLayout.
QGridLayout* entry_grid(const GalleryPanel& gallery) {
    return static_cast<QGridLayout*>(gallery.images_container->layout());
}

// Gives -1 for a frame that is not in the grid: indexOf() then returns -1, and getItemPosition()
// leaves its outputs untouched for an index out of range.
int grid_row(const GalleryPanel& gallery, QWidget* frame) {
    int row = -1;
    int column = -1;
    int row_span = 0;
    int column_span = 0;
    QGridLayout* grid = entry_grid(gallery);
    grid->getItemPosition(grid->indexOf(frame), &row, &column, &row_span, &column_span);
    return row;
}

// The image, or the failure text in its place.
QLabel* picture_label(QWidget* frame) {
    // Relies on the frame being a gallery entry with a label in the top left cell of its own grid.
    // Nothing is checked here, so another kind of widget must not be passed.
    auto* layout = static_cast<QGridLayout*>(frame->layout());
    return static_cast<QLabel*>(layout->itemAtPosition(0, 0)->widget());
}

// Finds the line by the start of its text, which the picture's label does not share even when it
// shows a failure. Returns null when no label matches.
QLabel* info_label(QWidget* frame) {
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Image #"))) {
            return label;
        }
    }
    return nullptr;
}

// A frame cut short and joined to the next, as a lost byte run makes one.
QByteArray joined_frame() {
    const QByteArray first = encode_jpeg(solid_image({64, 48}, Qt::red), 3000);
    // Taking off the last two bytes removes the end marker, so the first frame runs on into the
    // text. The second start marker then sits at byte 2998 + 11 = 3009, the 11 being the length of
    // the text between.
    return first.chopped(2) + "\r\nframe 2\r\n" +
           encode_jpeg(solid_image({64, 48}, Qt::blue), 3000);
}

// The button under `parent` whose accessible name is `name`.
QPushButton* button_named(const QWidget* parent, const QString& name) {
    // The search covers the whole tree below the parent and stops at the first match. The result
    // is null when there is none, so callers check it before clicking.
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->accessibleName() == name) {
            return button;
        }
    }
    return nullptr;
}

// Top-level widgets are listed whether visible or not. An empty result therefore means that the
// inspectors have been destroyed, not merely hidden.
std::vector<FrameInspector*> open_inspectors() {
    std::vector<FrameInspector*> inspectors;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* inspector = qobject_cast<FrameInspector*>(window)) {
            inspectors.push_back(inspector);
        }
    }
    return inspectors;
}

const QString save_text = QStringLiteral("💾 Save");
// U+FE0F is a variation selector that has no shape of its own; written as an escape, it can be
// seen in the source. It is part of the text the button is looked up by.
const QString delete_text = QStringLiteral("🗑\uFE0F Delete");

// What the gallery's decoder says of `jpeg`.
QString decode_failure(const QByteArray& jpeg) {
    // Asking the decoder for its own message keeps the expected text in step with it, whatever its
    // wording. A successful decode gives an empty string, which the test using this rejects.
    try {
        decode_to_width(jpeg, 800);
    } catch (const ImageError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Counts the entries each rebuild makes: every new frame is added to the entries' container.
class EntryCounter final : public QObject {
public:
    // The container does not own the counter. Qt drops an event filter when the filter object is
    // destroyed, so a counter on the stack may go before the container it watches.
    explicit EntryCounter(QWidget* container) { container->installEventFilter(this); }
    // Runs from the moment the counter is installed and is not reset, so entries made earlier are
    // not in it.
    int made = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The container receives this event for its direct children alone, so labels and buttons
        // parented to an entry do not count. The type check leaves out children that are not
        // widgets, such as a layout.
        if (event->type() == QEvent::ChildAdded &&
            static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
            ++made;
        }
        // Returning false passes the event on, so the container behaves as it would without the
        // counter.
        return false;
    }
};

}  // namespace

// Qt Test runs the private slots in the order declared and takes a slot ending in _data as the
// table for the test of that name, not as a test. Renaming one of such a pair means renaming the
// other. Each test makes its own rig or window, so none depends on what an earlier one left in a
// capture.
class TestGallery : public QObject {
    Q_OBJECT
private slots:
    void shows_records_at_or_above_the_minimum_data();
    void shows_records_at_or_above_the_minimum();
    void image_width_follows_the_canvas_data();
    void image_width_follows_the_canvas();
    void undecodable_bytes_show_the_failure_data();
    void undecodable_bytes_show_the_failure();
    void entries_show_before_their_pictures();
    void tick_does_not_wait_for_pictures();
    void stale_decodes_are_dropped_data();
    void stale_decodes_are_dropped();
    void a_tick_keeps_the_entries_that_did_not_change_data();
    void a_tick_keeps_the_entries_that_did_not_change();
    void double_click_opens_one_preview();
    void inspect_shows_the_frame_structure_data();
    void inspect_shows_the_frame_structure();
    void info_line_keeps_the_buttons_in_view();
    void toolbar_shows_the_minimum_the_filter_uses();
    void auto_scroll_data();
    void auto_scroll();
    void window_resize_burst_gives_one_rebuild();
    void window_resize_without_records_schedules_nothing();
    void save_from_entry_survives_rebuild_while_asking();
    void delete_from_entry_survives_rebuild_while_asking();
    void each_entry_has_a_frame_of_its_own();
};

void TestGallery::shows_records_at_or_above_the_minimum_data() {
    QTest::addColumn<int>("minimum");
    // Positions are those in the capture's list, counted from 0, and not those among the entries
    // shown.
    QTest::addColumn<QList<int>>("positions");
    // The rows sit on the edges of the comparison: 1,000 and 12,345 equal a record's size and
    // still show it, while 12,346 is one byte above the larger record and hides both.
    QTest::newRow("both shown, equal size included") << 1000 << QList<int>{0, 1};
    QTest::newRow("first below, second shown in row 1") << 2048 << QList<int>{1};
    QTest::newRow("second at the minimum") << 12345 << QList<int>{1};
    QTest::newRow("both below") << 12346 << QList<int>{};
}

void TestGallery::shows_records_at_or_above_the_minimum() {
    QFETCH(int, minimum);
    QFETCH(QList<int>, positions);
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.capture.ingest(byte_span(small_jpeg() + tall_jpeg()));
    w.min_size = minimum;
    QVERIFY(rebuild_and_wait(gallery));
    // Lets the layout settle, since the last check reads an entry's y coordinate, which is set
    // only once the layout has run.
    QCoreApplication::processEvents();

    const QStringList sizes = {QStringLiteral("1,000"), QStringLiteral("12,345")};
    QCOMPARE(int(gallery.image_widgets.size()), positions.size());
    for (qsizetype i = 0; i < positions.size(); ++i) {
        QWidget* frame = gallery.image_widgets[i];
        const int p = positions[i];
        // An entry keeps the grid row and number of its record even when earlier records are
        // hidden. With a minimum of 2,048 the only entry has i = 0 but p = 1, so it sits in row 1
        // and reads Image #2.
        QCOMPARE(grid_row(gallery, frame), p);
        QLabel* info = info_label(frame);
        QVERIFY(info);
        QCOMPARE(info->text(), QStringLiteral("Image #%1  |  Size: %2 bytes  |  Time: 09:05:03")
                                   .arg(p + 1)
                                   .arg(sizes[p]));
        QCOMPARE(info->font().family(), QStringLiteral("Arial"));
        QCOMPARE(info->font().pointSize(), 10);
        QVERIFY(find_button(frame, save_text));
        QVERIFY(find_button(frame, delete_text));
        QVERIFY(!picture_label(frame)->pixmap().isNull());
    }
    // An empty row above takes no room: the first entry sits at the container's margin.
    if (!positions.isEmpty()) {
        QCOMPARE(gallery.image_widgets.front()->y(), 10);
    }
}

void TestGallery::image_width_follows_the_canvas_data() {
    QTest::addColumn<int>("canvas_width");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("shown");
    // A canvas of 240 less 40 leaves 200, the least width accepted. The exact height would be 639
    // * 200 / 142 = 900, so the expected 899 fixes how the scaler rounds: a product a hair below
    // 900 is cut, not rounded up.
    QTest::newRow("narrowest usable canvas, height truncated")
        << 240 << QSize(142, 639) << QSize(200, 899);
    // 239 - 40 = 199 is below the least width, so the fallback of 800 applies and the picture is
    // enlarged to twice its size, wider than the canvas itself.
    QTest::newRow("one narrower falls back to 800") << 239 << QSize(400, 300) << QSize(800, 600);
    QTest::newRow("wide canvas less 40") << 640 << QSize(400, 300) << QSize(600, 450);
}

void TestGallery::image_width_follows_the_canvas() {
    QFETCH(int, canvas_width);
    QFETCH(QSize, image);
    QFETCH(QSize, shown);
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.capture.ingest(byte_span(encode_jpeg(solid_image(image, Qt::darkGreen), 4000)));

    // The canvas's own size change rebuilds the gallery, as the user's would.
    QScrollArea* canvas = gallery.images_canvas;
    // The difference covers whatever the scroll area draws around its viewport. Adding it back
    // makes the viewport, which the gallery measures, exactly as wide as the row asks.
    const int scroll_bar = canvas->width() - canvas->viewport()->width();
    canvas->resize(canvas_width + scroll_bar, canvas->height());
    QCOMPARE(canvas->viewport()->width(), canvas_width);
    // Polled, because the entry comes from the rebuild set off by the resize and its picture later
    // still, from the worker.
    QTRY_COMPARE(gallery.image_widgets.size(), std::size_t(1));
    QTRY_COMPARE(picture_label(gallery.image_widgets.front())->pixmap().size(), shown);
}

void TestGallery::undecodable_bytes_show_the_failure_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Opens with a start marker and closes with an end marker, so the capture takes it as a frame.
    // Its 3 + 3000 + 2 = 3005 bytes also pass the default minimum of 2,048.
    QByteArray junk("\xFF\xD8\xFF");
    for (int i = 0; i < 3000; ++i) {
        // The values stop at 199, which is C7 in hexadecimal.
        junk.append(char(i % 200));  // never FF, so no marker inside
    }
    junk.append("\xFF\xD9");
    QTest::newRow("junk between the markers") << junk << decode_failure(junk);
    // The file holds the scan data of a 64 x 64 image but declares 60000 x 60000, which is 3,600
    // megapixels. The refusal has to come from the declared size, and its text names that size and
    // the limit.
    QTest::newRow("decompression bomb")
        << with_declared_size(encode_jpeg(solid_image({64, 64}, Qt::gray), 3000), 60000, 60000)
        << QStringLiteral("Image too large: 60000 x 60000 pixels (limit 100 megapixels)");
}

void TestGallery::undecodable_bytes_show_the_failure() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // Guards the table: an empty message would mean that the junk decoded after all and that the
    // expected text says nothing.
    QVERIFY(!message.isEmpty());
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.capture.ingest(byte_span(bytes));
    QVERIFY(rebuild_and_wait(gallery));

    QCOMPARE(gallery.image_widgets.size(), std::size_t(1));
    QWidget* frame = gallery.image_widgets.front();
    QLabel* failure = picture_label(frame);
    QCOMPARE(failure->text(), QStringLiteral("[Image load failed: ") + message + u']');
    QVERIFY(failure->pixmap().isNull());
    QVERIFY(info_label(frame));
    QVERIFY(find_button(frame, save_text));
    QVERIFY(find_button(frame, delete_text));

    // The left button opens a preview on a real picture, so it is the one to try on the failure
    // text. Events are then processed, to catch a preview that opens late.
    QTest::mouseDClick(failure, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(open_previews().empty());
}

// The checks before the wait do not race the worker: no event loop turns between the rebuild and
// shown.wait(), so a finished picture cannot reach its label in that time, however fast the decode
// is.
void TestGallery::entries_show_before_their_pictures() {
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    // The size depends on the encoder, so it is checked here. One million bytes stays under the
    // 1,048,576 of the receive buffer.
    QVERIFY(large_jpeg().size() < 1000000);
    w.capture.ingest(byte_span(large_jpeg()));
    // Connected before the rebuild, so that the signal cannot be missed.
    QSignalSpy shown(&gallery, &GalleryPanel::pictures_shown);
    gallery.update_images_display();

    // The entry at once, with the room its picture will take; the picture from the worker.
    QCOMPARE(gallery.image_widgets.size(), std::size_t(1));
    QWidget* frame = gallery.image_widgets.front();
    QVERIFY(info_label(frame));
    QVERIFY(find_button(frame, save_text));
    QLabel* picture = picture_label(frame);
    QVERIFY(picture->pixmap().isNull());
    QVERIFY(gallery.pictures_pending());
    const QSize size = gallery_scaled_size(
        {4000, 3000}, gallery_available_width(gallery.images_canvas->viewport()->width()));
    // The label reserves the final size as its minimum, so the entries below do not jump when the
    // picture arrives.
    QCOMPARE(picture->minimumSize(), size);
    QCOMPARE(shown.count(), 0);

    QVERIFY(shown.wait(30000));
    QCOMPARE(picture->pixmap().size(), size);
    QVERIFY(!gallery.pictures_pending());
    // A rebuild with nothing new shows the pictures it has at once.
    gallery.update_images_display();
    // Read with no event loop turn after the rebuild, so the pixmap must come from the decode
    // already done and not from a new one.
    QCOMPARE(picture_label(gallery.image_widgets.front())->pixmap().size(), size);
    QVERIFY(!gallery.pictures_pending());
}

void TestGallery::tick_does_not_wait_for_pictures() {
    AppWindow w;
    OstrellApp& app = *w.app;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    app.capture.ingest(byte_span(large_jpeg()));
    // Called directly instead of waiting for the timer. The null pixmap right afterwards shows
    // that the call returned without waiting for the decode.
    app.update_display();
    QCOMPARE(w.gallery->image_widgets.size(), std::size_t(1));
    QLabel* picture = picture_label(w.gallery->image_widgets.front());
    QVERIFY(picture->pixmap().isNull());
    // Polling turns the event loop, in which refresh ticks may run as well. The plain pointer
    // stays valid because a tick keeps the entry of a record that has not changed.
    QTRY_VERIFY_WITH_TIMEOUT(!picture->pixmap().isNull(), 30000);
}

void TestGallery::stale_decodes_are_dropped_data() {
    QTest::addColumn<bool>("record_leaves");
    QTest::newRow("record left the list") << true;
    QTest::newRow("width changed") << false;
}

void TestGallery::stale_decodes_are_dropped() {
    QFETCH(bool, record_leaves);
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.capture.ingest(byte_span(large_jpeg()));
    gallery.update_images_display();  // its decode starts
    QSize expected;
    if (record_leaves) {
        // The new record takes the same position, and so the same number, as the one whose decode
        // is under way. A result matched to its entry by position alone would put the large
        // picture here.
        w.capture.reset();
        w.capture.ingest(byte_span(tall_jpeg()));
        gallery.update_images_display();
        expected = gallery_scaled_size(
            {142, 639}, gallery_available_width(gallery.images_canvas->viewport()->width()));
    } else {
        QScrollArea* canvas = gallery.images_canvas;
        // Here the record stays and its width changes, so the decode under way is of the right
        // image at the wrong size.
        canvas->resize(canvas->width() - 200, canvas->height());  // rebuilds
        expected =
            gallery_scaled_size({4000, 3000}, gallery_available_width(canvas->viewport()->width()));
    }
    QCOMPARE(gallery.image_widgets.size(), std::size_t(1));
    QLabel* picture = picture_label(gallery.image_widgets.front());
    // The first picture the entry shows is its own, at its width: the stale one is never shown.
    QTRY_VERIFY_WITH_TIMEOUT(!picture->pixmap().isNull(), 30000);
    // Compared as soon as a pixmap appears, with no further wait, so a stale picture that was
    // replaced a moment later would still fail the test.
    QCOMPARE(picture->pixmap().size(), expected);
    QTRY_VERIFY(!gallery.pictures_pending());
    QCOMPARE(gallery.image_widgets.size(), std::size_t(1));
}

// What changes between two ticks: the records, their times or the minimum.
enum class Change { nothing, text_arrived, minimum_raised, first_deleted, frame_arrived };

void TestGallery::a_tick_keeps_the_entries_that_did_not_change_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QList<int>>("kept");    // of the entries before, those still there
    QTest::addColumn<QStringList>("infos");  // the entries' lines after the tick
    // The time is left as %1, so that each row can say whether a record keeps its old time or
    // carries the later one.
    const QString small_at_1 = QStringLiteral("Image #1  |  Size: 1,000 bytes  |  Time: %1");
    const QString tall_at_1 = QStringLiteral("Image #1  |  Size: 12,345 bytes  |  Time: %1");
    const QString small_at_2 = QStringLiteral("Image #2  |  Size: 1,000 bytes  |  Time: %1");
    const QString tall_at_2 = QStringLiteral("Image #2  |  Size: 12,345 bytes  |  Time: %1");
    const QString before = QStringLiteral("09:05:03");
    const QString after = QStringLiteral("09:05:04");
    QTest::newRow("nothing new") << Change::nothing << QList<int>{0, 1}
                                 << QStringList{small_at_1.arg(before), tall_at_2.arg(before)};
    QTest::newRow("a read without a frame: the records keep their times")
        << Change::text_arrived << QList<int>{0, 1}
        << QStringList{small_at_1.arg(before), tall_at_2.arg(before)};
    // The remaining entry is still Image #2: hiding a record does not renumber the others, so its
    // frame can stay.
    QTest::newRow("minimum raised past the first")
        << Change::minimum_raised << QList<int>{1} << QStringList{tall_at_2.arg(before)};
    // A deletion does renumber. The tall image goes from 2 to 1, its line changes, and its frame
    // is expected to be made anew.
    QTest::newRow("first deleted: the second moves up")
        << Change::first_deleted << QList<int>{} << QStringList{tall_at_1.arg(before)};
    // The list is expected to let its oldest record go when the third arrives. The tall image
    // moves up with its old time, and the new small one becomes number 2 with the later time.
    QTest::newRow("a frame arrived: both move")
        << Change::frame_arrived << QList<int>{}
        << QStringList{tall_at_1.arg(before), small_at_2.arg(after)};
}

void TestGallery::a_tick_keeps_the_entries_that_did_not_change() {
    QFETCH(Change, change);
    QFETCH(QList<int>, kept);
    QFETCH(QStringList, infos);
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    // Below both sizes, so that both records start with an entry; the default would hide the one
    // of 1,000 bytes.
    w.min_size = 100;
    w.capture.ingest(byte_span(small_jpeg() + tall_jpeg()));
    QVERIFY(rebuild_and_wait(gallery));
    // QPointer turns null when its widget is destroyed. A plain pointer could not tell a kept
    // frame from a new one allocated at the same address.
    const std::vector<QPointer<QWidget>> frames(gallery.image_widgets.begin(),
                                                gallery.image_widgets.end());
    // Installed after the first rebuild, so that only the entries made by the second are counted.
    EntryCounter counter(gallery.images_container);

    switch (change) {
        case Change::nothing:
            break;
        case Change::text_arrived:
            w.clock.time = QStringLiteral("09:05:04");
            w.capture.ingest(byte_span(QByteArray("camera: ok\r\n")));
            break;
        case Change::minimum_raised:
            w.min_size = 2048;
            break;
        case Change::first_deleted:
            w.capture.remove_image(0);
            break;
        case Change::frame_arrived:
            w.clock.time = QStringLiteral("09:05:04");
            w.capture.ingest(byte_span(small_jpeg()));
            break;
    }
    QVERIFY(rebuild_and_wait(gallery));
    QCoreApplication::processEvents();  // new frames show once the event loop has turned
    // processEvents() can leave objects given to deleteLater() waiting, so their deletion is
    // forced here. Otherwise a replaced frame might still exist when the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // What was not kept must have been made, and nothing more. For a frame arriving that is 2 - 0
    // = 2, for the raised minimum 1 - 1 = 0.
    QCOMPARE(counter.made, int(infos.size() - kept.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool stays = kept.contains(int(i));
        QCOMPARE(!frames[i].isNull(), stays);
        if (stays) {
            // Being alive is not enough: a kept frame must also still be listed among the
            // gallery's entries.
            QVERIFY(std::find(gallery.image_widgets.begin(), gallery.image_widgets.end(),
                              frames[i].data()) != gallery.image_widgets.end());
        }
    }
    QCOMPARE(int(gallery.image_widgets.size()), infos.size());
    for (qsizetype i = 0; i < infos.size(); ++i) {
        QWidget* frame = gallery.image_widgets[std::size_t(i)];
        QCOMPARE(info_label(frame)->text(), infos[i]);
        QVERIFY(!picture_label(frame)->pixmap().isNull());
        QVERIFY(frame->isVisible());
    }
}

void TestGallery::double_click_opens_one_preview() {
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.capture.ingest(byte_span(tall_jpeg()));
    QVERIFY(rebuild_and_wait(gallery));
    QLabel* picture = picture_label(gallery.image_widgets.front());

    // The right button comes first, while no preview is open, so the single preview counted below
    // can only come from the left button.
    QTest::mouseDClick(picture, Qt::RightButton);
    QVERIFY(open_previews().empty());
    QTest::mouseDClick(picture, Qt::LeftButton);
    const std::vector<ImagePreview*> previews = open_previews();
    QCOMPARE(previews.size(), std::size_t(1));
    QCOMPARE(previews.front()->windowTitle(), QStringLiteral("Image Preview"));
    // As a child of the window the preview is destroyed along with it, so it does not turn up in
    // the count of a later test.
    QCOMPARE(previews.front()->parentWidget(), &w.window);
}

void TestGallery::inspect_shows_the_frame_structure_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("fault_piece");  // empty for a sound frame
    QTest::newRow("sound") << tall_jpeg()
                           << QStringLiteral(
                                  "Sound: 12345 bytes with the markers and segment "
                                  "lengths of a JPEG")
                           << QString();
    // A stray marker after the scan data: the frame ends at its own end marker, broken.
    const QByteArray stray =
        encode_jpeg(solid_image({64, 48}, Qt::red), 3000).chopped(2) + "\xFF\x02\xFF\xD9";
    // Four bytes were added after the cut, so the stray marker starts at 3002 - 4 = 2998. The
    // verdict gives that in both bases, as 00000BB6 and 2998.
    const qsizetype inside = stray.size() - 4;
    QTest::newRow("broken")
        << stray
        << QStringLiteral(
               "Broken: unexpected marker FF 02 in scan data (in RES at offset %1, %2 "
               "decimal)")
               .arg(QStringLiteral("%1").arg(inside, 8, 16, QLatin1Char('0')).toUpper())
               .arg(inside)
        << QStringLiteral("%1").arg(inside, 8, 16, QLatin1Char('0')).toUpper();
}

void TestGallery::inspect_shows_the_frame_structure() {
    QFETCH(QByteArray, frame);
    QFETCH(QString, verdict);
    QFETCH(QString, fault_piece);
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.capture.ingest(byte_span(frame));
    QVERIFY(rebuild_and_wait(gallery));
    QCOMPARE(gallery.image_widgets.size(), std::size_t(1));

    QPushButton* inspect = button_named(gallery.image_widgets.front(), QStringLiteral("Inspect"));
    QVERIFY(inspect);
    QTest::mouseClick(inspect, Qt::LeftButton);
    // Polled, so the inspector may open after the click has returned.
    QTRY_COMPARE(open_inspectors().size(), std::size_t(1));
    FrameInspector* inspector = open_inspectors().front();
    QCOMPARE(inspector->windowTitle(), QStringLiteral("Frame Structure of Image #1"));
    QCOMPARE(inspector->verdict->text(), verdict);
    QAbstractItemModel* table = inspector->table->model();
    // Column 2 holds the marker's name. The first and last pieces are the start and end markers in
    // both rows of the table, since a broken frame is still shown to its end.
    QCOMPARE(table->index(0, 2).data().toString(), QStringLiteral("SOI"));
    QCOMPARE(table->index(table->rowCount() - 1, 2).data().toString(), QStringLiteral("EOI"));
    const int current = inspector->table->currentIndex().row();
    if (fault_piece.isEmpty()) {
        // A sound frame has no faulty row, which is reported as -1, and the selection falls on the
        // first piece.
        QCOMPARE(inspector->fault_row(), -1);
        QCOMPARE(current, 0);
        // The start marker is two bytes long. The 14 missing bytes are filled with three spaces
        // each, so that the text column stays in line with that of a full row.
        QVERIFY(inspector->hex->toPlainText().startsWith(QStringLiteral("00000000  FF D8") +
                                                         QString(14 * 3, QLatin1Char(' ')) +
                                                         QStringLiteral("  ..\n")));
    } else {
        // The piece where the rule fails: selected, marked and explained, its bytes beside it.
        QCOMPARE(current, inspector->fault_row());
        QCOMPARE(table->index(current, 0).data().toString(), fault_piece);
        QVERIFY(table->index(current, 4).data(Qt::BackgroundRole).isValid());
        // The tooltip is the verdict without its frame: section() cuts it before the place in
        // brackets, and mid(8) drops the eight characters of "Broken: ".
        QCOMPARE(table->index(current, 1).data(Qt::ToolTipRole).toString(),
                 verdict.section(QStringLiteral(" (in "), 0, 0).mid(8));
        QVERIFY(!table->index(0, 1).data(Qt::BackgroundRole).isValid());
        QVERIFY(inspector->hex->toPlainText().endsWith(QStringLiteral("  FF 02") +
                                                       QString(14 * 3, QLatin1Char(' ')) +
                                                       QStringLiteral("  ..\n")));
    }
    // Another row shows its own bytes, its offset in the table's base, in whole rows of 16 with
    // their text, none cut off at the pane's edge.
    inspector->table->setCurrentIndex(table->index(1, 0));
    QCOMPARE(table->index(1, 0).data().toString(), QStringLiteral("00000002"));
    QCOMPARE(table->index(1, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("2 (decimal)"));
    const QString first_line = inspector->hex->toPlainText().section(QLatin1Char('\n'), 0, 0);
    QVERIFY(first_line.startsWith(QStringLiteral("00000002  FF E0 00 10")));
    // A full row is 8 digits of offset, a space, 16 bytes of three characters each, two spaces and
    // 16 characters of text: 75 in all. The piece is longer than 16 bytes, so its first row is
    // full.
    QCOMPARE(first_line.size(), 8 + 1 + 16 * 3 + 2 + 16);
    QVERIFY(first_line.contains(QStringLiteral("  ....JFIF")));
    // The width of the pane means something only once the window is shown and laid out.
    QTRY_VERIFY(inspector->isVisible());
    QVERIFY(inspector->hex->viewport()->width() >=
            inspector->hex->fontMetrics().horizontalAdvance(first_line));
    inspector->close();
    // Closing must destroy the inspector, not just hide it, or it would still be listed here and
    // counted by the next test.
    QTRY_VERIFY(open_inspectors().empty());
}

void TestGallery::info_line_keeps_the_buttons_in_view() {
    AppWindow w;
    QVERIFY(show_without_rebuilds(w));
    // The window at the smallest width it allows.
    w.root.resize(1, w.root.height());
    // Waited for before any record arrives, so that the entry is made and laid out at the
    // narrowest width from the start.
    QTRY_COMPARE(w.root.width(), w.root.minimumSizeHint().width());
    w.app->capture.ingest(byte_span(joined_frame()));
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(rebuild_and_wait(gallery));
    QCoreApplication::processEvents();

    QWidget* frame = gallery.image_widgets.front();
    QLabel* info = info_label(frame);
    // The search starts at 2 to pass over the first frame's own start marker, so it finds the
    // place where the second frame begins.
    QVERIFY(
        info->text().endsWith(QStringLiteral("  |  Broken: cut short: a new frame began at byte %1")
                                  .arg(joined_frame().indexOf("\xFF\xD8", 2))));
    QCOMPARE(info->toolTip(), info->text());
    QWidget* view = gallery.images_canvas->viewport();
    for (const QString& name : {save_text, delete_text, QStringLiteral("🔬 Inspect")}) {
        QPushButton* button = find_button(frame, name);
        QVERIFY2(button, qPrintable(name));
        // Once the entry is laid out with its picture.
        QTRY_VERIFY2(
            view->rect().contains(QRect(button->mapTo(view, QPoint(0, 0)), button->size())),
            qPrintable(name));
    }
    // The line wraps rather than being cut: it has the height its whole text needs.
    QVERIFY(info->height() >= info->heightForWidth(info->width()));
    QVERIFY(info->mapTo(view, QPoint(0, 0)).x() >= 0);
}

void TestGallery::toolbar_shows_the_minimum_the_filter_uses() {
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QLabel* toolbar = nullptr;
    for (QLabel* label : w.window.findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Minimum Display Size"))) {
            toolbar = label;
        }
    }
    // The label is found by the start of its text and stays null if the toolbar has none, so it
    // must be checked before use.
    QVERIFY(toolbar);
    QCOMPARE(toolbar->text(), QStringLiteral("Minimum Display Size: 2048 bytes"));

    w.capture.ingest(byte_span(small_jpeg()));
    gallery.update_images_display();
    QVERIFY(gallery.image_widgets.empty());
    // The record of 1,000 bytes lies between the two minimums. It appears without being fed again,
    // so the filter works on what is shown and the capture keeps the records it hides.
    w.min_size = 500;
    gallery.update_images_display();
    QCOMPARE(toolbar->text(), QStringLiteral("Minimum Display Size: 500 bytes"));
    QCOMPARE(gallery.image_widgets.size(), std::size_t(1));  // the filter follows the spin box
}

void TestGallery::auto_scroll_data() {
    QTest::addColumn<bool>("auto_scroll");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestGallery::auto_scroll() {
    QFETCH(bool, auto_scroll);
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.auto_scroll = auto_scroll;
    w.capture.ingest(byte_span(tall_jpeg()));
    QVERIFY(rebuild_and_wait(gallery));
    QScrollBar* bar = gallery.images_canvas->verticalScrollBar();

    // The tall image makes the gallery taller than the canvas.
    QTRY_VERIFY(bar->maximum() > 0);
    if (auto_scroll) {
        QTRY_COMPARE(bar->value(), bar->maximum());
    } else {
        // Nothing signals that a scroll did not happen, so the test gives a late one time to show
        // itself.
        QTest::qWait(300);
        QCOMPARE(bar->value(), 0);
    }
}

void TestGallery::window_resize_burst_gives_one_rebuild() {
    AppWindow w;
    OstrellApp& app = *w.app;
    QVERIFY(show_without_rebuilds(w));
    app.capture.ingest(byte_span(tall_jpeg()));
    QVERIFY(rebuild_and_wait(*w.gallery));
    // With a single record, each rebuild that replaces the entry adds one to the count, so the
    // count stands for rebuilds.
    EntryCounter counter(w.gallery->images_container);

    // Resizing the window resizes the canvas too, which rebuilds at once; the window's own
    // events only schedule.
    w.root.move(w.root.pos() + QPoint(5, 5));
    w.root.resize(w.root.width() + 20, w.root.height());
    w.root.move(w.root.pos() + QPoint(5, 5));
    // The canvas's rebuild and one for the whole burst, however long the first one takes.
    QTRY_COMPARE(counter.made, 2);
    // The count of 2 may be reached while another rebuild is still scheduled; the pause lets it
    // run and push the count to 3.
    QTest::qWait(500);
    QCOMPARE(counter.made, 2);
}

void TestGallery::window_resize_without_records_schedules_nothing() {
    AppWindow w;
    OstrellApp& app = *w.app;
    QVERIFY(show_without_rebuilds(w));
    w.root.move(w.root.pos() + QPoint(5, 5));
    w.root.resize(w.root.width() + 20, w.root.height());
    // The window's events must be handled while the list is still empty, so the record has to come
    // after this call.
    QCoreApplication::processEvents();
    // A rebuild scheduled by those events would show this record.
    app.capture.ingest(byte_span(tall_jpeg()));
    // With automatic refresh off and no rebuild asked for here, only a rebuild scheduled earlier
    // could make an entry during this pause.
    QTest::qWait(500);
    QVERIFY(w.gallery->image_widgets.empty());
}

void TestGallery::save_from_entry_survives_rebuild_while_asking() {
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.min_size = 100;
    w.capture.ingest(byte_span(small_jpeg() + tall_jpeg()));
    // There is no need to wait for the picture: the entry's buttons exist as soon as this returns.
    gallery.update_images_display();
    QPointer<QWidget> clicked_frame = gallery.image_widgets.front();

    QTemporaryDir dir;
    w.dialogs.save_path = dir.filePath(QStringLiteral("kept.jpg"));
    // While the save dialog is open the list changes and a tick rebuilds the gallery.
    w.dialogs.while_asking = [&] {
        w.capture.reset();
        w.capture.ingest(byte_span(tall_jpeg()));
        gallery.update_images_display();
        // Forces the replaced frame's deletion while the dialog is still open, so the rest of the
        // save runs with the clicked button already gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    find_button(clicked_frame, save_text)->click();
    QVERIFY(w.dialogs.shown.isEmpty());  // not while the button is still handling its click
    QCoreApplication::processEvents();

    QVERIFY(clicked_frame.isNull());
    // After the swap the tall image is at the clicked position. Only a save that held on to the
    // clicked record's own bytes gives this content.
    QCOMPARE(file_contents(w.dialogs.save_path), small_jpeg());
    // The name offered was the clicked entry's, from its number and time.
    QCOMPARE(w.dialogs.shown.first().text, QStringLiteral("jpeg_1_09-05-03"));
    QCOMPARE(w.dialogs.shown.last().kind, QStringLiteral("info"));
    QCOMPARE(w.dialogs.shown.last().text, QStringLiteral("Image saved to: ") + w.dialogs.save_path);
}

void TestGallery::each_entry_has_a_frame_of_its_own() {
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.min_size = 100;
    w.capture.ingest(byte_span(small_jpeg() + tall_jpeg()));
    QVERIFY(rebuild_and_wait(gallery));
    QCOMPARE(gallery.image_widgets.size(), std::size_t(2));
    for (std::size_t k = 0; k < gallery.image_widgets.size(); ++k) {
        auto* entry = qobject_cast<QFrame*>(gallery.image_widgets[k]);
        QVERIFY(entry);
        QVERIFY(entry->frameShape() != QFrame::NoFrame);
        // Both records are shown, so the index among the entries and the record's position agree
        // here.
        QCOMPARE(entry->accessibleName(), QStringLiteral("Image #%1").arg(k + 1));
        // Its picture, info line and buttons inside its border.
        const QRect inside = entry->contentsRect();
        // Only direct children are compared, because a widget's geometry is given in its parent's
        // coordinates, here the same as those of contentsRect().
        for (QWidget* part : entry->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(inside.contains(part->geometry()), qPrintable(part->objectName()));
        }
        // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row
        // below it. The strict comparison asks for at least one free row: an entry ending at row
        // 99 needs the next to start at 101 or later.
        if (k > 0) {
            // A gap between an entry and the one above: the info line and buttons above are
            // never against the next picture.
            QVERIFY(entry->geometry().top() >
                    gallery.image_widgets[k - 1]->geometry().bottom() + 1);
        }
    }
}

void TestGallery::delete_from_entry_survives_rebuild_while_asking() {
    GalleryRig w;
    GalleryPanel& gallery = *w.gallery;
    QVERIFY(w.show());
    w.min_size = 100;
    w.capture.ingest(byte_span(small_jpeg() + tall_jpeg()));
    gallery.update_images_display();
    QPointer<QWidget> clicked_frame = gallery.image_widgets.back();

    // While the question is open, new data replaces the list: the position given, 1, now holds
    // the small image.
    const QByteArray newer = encode_jpeg(solid_image({32, 32}, Qt::yellow), 3000);
    w.dialogs.while_asking = [&] {
        w.capture.reset();
        w.capture.ingest(byte_span(newer + small_jpeg()));
        gallery.update_images_display();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    find_button(clicked_frame, delete_text)->click();
    QVERIFY(w.dialogs.shown.isEmpty());  // not while the button is still handling its click
    // The question runs inside this call, with the replacement of the list nested in it, so the
    // checks below see the state after the answer has been acted on.
    QCoreApplication::processEvents();

    QVERIFY(clicked_frame.isNull());
    const ImageList left = w.capture.copy_images();
    QCOMPARE(left.size(), std::size_t(1));
    QCOMPARE(left.front().data, newer);
}

// The test class is defined in a source file and not in a header, so the output of moc has to be
// included here, after the class, for its slots to be found and linked.
QTEST_MAIN(TestGallery)
#include "test_gallery.moc"
