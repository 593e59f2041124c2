#include <QtTest>

#include "picture/decoded_picture.h"
#include "support/jpeg_fixtures.h"

class TestDecodedPictures : public QObject {
    Q_OBJECT
private slots:
    void finds_only_the_same_bytes_at_the_same_width();
    void failures_are_kept_per_record();
};

void TestDecodedPictures::finds_only_the_same_bytes_at_the_same_width() {
    const QByteArray red = encode_jpeg(solid_image(QSize(320, 240), Qt::red));
    const QByteArray blue = encode_jpeg(solid_image(QSize(320, 240), Qt::blue));
    const std::vector<DecodedPicture> known = {make_decoded_picture(red, 660),
                                               make_decoded_picture(blue, 200)};
    QCOMPARE(known[0].image.size(), QSize(660, 495));
    QVERIFY(known[1].image.pixelColor(100, 75).blue() > 200);
    QCOMPARE(known[1].image.size(), QSize(200, 150));

    QCOMPARE(find_decoded_picture(known, red, 660), &known[0]);
    QCOMPARE(find_decoded_picture(known, blue, 200), &known[1]);
    QCOMPARE(find_decoded_picture(known, red, 200), nullptr);
    QCOMPARE(find_decoded_picture(known, blue, 660), nullptr);
    QCOMPARE(find_decoded_picture({}, red, 660), nullptr);
}

void TestDecodedPictures::failures_are_kept_per_record() {
    const QByteArray junk("\xFF\xD8\xFF junk \xFF\xD9");
    const DecodedPicture failed = make_decoded_picture(junk, 300);
    QVERIFY(failed.image.isNull());
    QVERIFY(!failed.failure.isEmpty());
    QCOMPARE(failed.frame.data, junk);
    QCOMPARE(failed.width, 300);
    const DecodedPicture good =
        make_decoded_picture(encode_jpeg(solid_image(QSize(64, 48), Qt::green)), 300);
    QCOMPARE(good.image.size(), QSize(300, 225));
    QVERIFY(good.failure.isEmpty());
}

QTEST_MAIN(TestDecodedPictures)
#include "test_decoded_picture.moc"
