/*
 * Makes gallery pictures from JPEG bytes and a width, then looks them up by both. A lookup must
 * hand back the very element of the list, and bytes that cannot be decoded must still give a
 * record that keeps its input.
 */
#include <QtTest>

#include "gallery/gallery_pictures.h"
#include "support/jpeg_fixtures.h"

class TestGalleryPictures : public QObject {
    Q_OBJECT
private slots:
    void finds_only_the_same_bytes_at_the_same_width();
    void failures_are_kept_per_record();
};

void TestGalleryPictures::finds_only_the_same_bytes_at_the_same_width() {
    const QByteArray red = encode_jpeg(solid_image(QSize(320, 240), Qt::red));
    const QByteArray blue = encode_jpeg(solid_image(QSize(320, 240), Qt::blue));
    // The height follows the width: 660 * 240 / 320 = 495, and 200 * 240 / 320 = 150.
    const std::vector<GalleryPicture> known = {make_gallery_picture(red, 660),
                                               make_gallery_picture(blue, 200)};
    QCOMPARE(known[0].image.size(), QSize(660, 495));
    QVERIFY(known[1].image.pixelColor(100, 75).blue() > 200);
    QCOMPARE(known[1].image.size(), QSize(200, 150));

    QCOMPARE(find_gallery_picture(known, red, 660), &known[0]);
    QCOMPARE(find_gallery_picture(known, blue, 200), &known[1]);
    QCOMPARE(find_gallery_picture(known, red, 200), nullptr);
    QCOMPARE(find_gallery_picture(known, blue, 660), nullptr);
    QCOMPARE(find_gallery_picture({}, red, 660), nullptr);
}

void TestGalleryPictures::failures_are_kept_per_record() {
    // Starts and ends with JPEG markers but holds no picture between them, so decoding has to
    // fail.
    const QByteArray junk("\xFF\xD8\xFF junk \xFF\xD9");
    const GalleryPicture failed = make_gallery_picture(junk, 300);
    QVERIFY(failed.image.isNull());
    QVERIFY(!failed.failure.isEmpty());
    QCOMPARE(failed.data, junk);
    QCOMPARE(failed.width, 300);
    const GalleryPicture good =
        make_gallery_picture(encode_jpeg(solid_image(QSize(64, 48), Qt::green)), 300);
    // A small picture is enlarged: 48 * 300 / 64 = 225.
    QCOMPARE(good.image.size(), QSize(300, 225));
    QVERIFY(good.failure.isEmpty());
}

QTEST_MAIN(TestGalleryPictures)
#include "test_gallery_pictures.moc"
