#include <QtTest>

#include "gallery/gallery_pictures.h"
#include "support/jpeg_fixtures.h"

class TestGalleryPictures : public QObject {
    Q_OBJECT
private slots:
    void reuses_only_the_same_bytes_at_the_same_width();
    void failures_are_kept_per_record();
};

void TestGalleryPictures::reuses_only_the_same_bytes_at_the_same_width() {
    const QByteArray red = encode_jpeg(solid_image(QSize(320, 240), Qt::red));
    const QByteArray blue = encode_jpeg(solid_image(QSize(320, 240), Qt::blue));

    // The same image twice in one list is decoded once.
    const auto first = make_gallery_pictures({red, red}, 660, {});
    QCOMPARE(first.size(), std::size_t(2));
    QCOMPARE(first[0].image.size(), QSize(660, 495));
    QCOMPARE(first[1].image.cacheKey(), first[0].image.cacheKey());

    // The next rebuild reuses it; new bytes or a new width make a new picture.
    const auto second = make_gallery_pictures({red, blue}, 660, first);
    QCOMPARE(second[0].image.cacheKey(), first[0].image.cacheKey());
    QVERIFY(second[1].image.cacheKey() != first[0].image.cacheKey());
    QVERIFY(second[1].image.pixelColor(330, 240).blue() > 200);

    const auto narrower = make_gallery_pictures({red}, 200, second);
    QCOMPARE(narrower[0].image.size(), QSize(200, 150));
}

void TestGalleryPictures::failures_are_kept_per_record() {
    const QByteArray good = encode_jpeg(solid_image(QSize(64, 48), Qt::green));
    const QByteArray junk("\xFF\xD8\xFF junk \xFF\xD9");
    const auto made = make_gallery_pictures({junk, good}, 300, {});
    QVERIFY(made[0].image.isNull());
    QVERIFY(!made[0].failure.isEmpty());
    QCOMPARE(made[1].image.size(), QSize(300, 225));
    QVERIFY(made[1].failure.isEmpty());
}

QTEST_MAIN(TestGalleryPictures)
#include "test_gallery_pictures.moc"
