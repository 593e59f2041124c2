#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "resample/lanczos_resample.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

// Packed RGB of `width` x `height`, each value from `value(x, y, band)`.
Pixels image_of(int width, int height, const std::function<int(int, int, int)>& value) {
    Pixels pixels(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int band = 0; band < 3; ++band) {
                pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 +
                       std::size_t(band)] = std::uint8_t(value(x, y, band));
            }
        }
    }
    return pixels;
}

Pixels resampled(const Pixels& pixels, int width, int height, int out_width, int out_height) {
    Pixels out(std::size_t(out_width) * std::size_t(out_height) * 3);
    lanczos_resample(pixels.data(), width, height, out.data(), out_width, out_height);
    return out;
}

int value_at(const Pixels& pixels, int width, int x, int y, int band) {
    return pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(band)];
}

}  // namespace

class TestLanczosResample : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keeps_a_flat_image_flat_to_its_edges_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::newRow("camera frame to the gallery") << QSize(800, 600) << QSize(660, 495);
        QTest::newRow("to one pixel") << QSize(80, 60) << QSize(1, 1);
        // Weights of about one unit each, which rounding alone would not add up to one.
        QTest::newRow("a long row to one pixel") << QSize(20000, 2) << QSize(1, 1);
        QTest::newRow("enlarged from a few pixels") << QSize(3, 2) << QSize(800, 533);
        QTest::newRow("enlarged across, shrunk down") << QSize(1000, 3) << QSize(1200, 2);
        QTest::newRow("one pixel to many") << QSize(1, 1) << QSize(7, 5);
        QTest::newRow("same size") << QSize(31, 17) << QSize(31, 17);
    }

    void keeps_a_flat_image_flat_to_its_edges() {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        const int colour[] = {90, 160, 220};
        const Pixels flat = image_of(source.width(), source.height(),
                                     [&](int, int, int band) { return colour[band]; });
        const Pixels scaled =
            resampled(flat, source.width(), source.height(), target.width(), target.height());
        for (std::size_t i = 0; i < scaled.size(); ++i) {
            QCOMPARE(int(scaled[i]), colour[i % 3]);
        }
    }

    // Red rises along the rows, green down the columns, blue stays: a ramp resamples to itself
    // at the centres of the output pixels, so a shift of half a pixel, a swapped direction or a
    // band read from its neighbour all show.
    void lines_up_pixel_centres_in_both_directions_data() {
        QTest::addColumn<QSize>("target");
        QTest::newRow("shrunk by 4") << QSize(48, 32);
        QTest::newRow("shrunk unevenly") << QSize(77, 50);
        QTest::newRow("enlarged") << QSize(400, 300);
        QTest::newRow("shrunk across only") << QSize(77, 128);
        QTest::newRow("same size") << QSize(192, 128);
        // The kernel spans the whole image, and the middle of a ramp is its mean.
        QTest::newRow("to one pixel") << QSize(1, 1);
    }

    void lines_up_pixel_centres_in_both_directions() {
        QFETCH(QSize, target);
        const int width = 192;
        const int height = 128;
        const Pixels ramps = image_of(width, height, [](int x, int y, int band) {
            return band == 0 ? x : band == 1 ? y * 2 : 77;
        });
        const Pixels scaled = resampled(ramps, width, height, target.width(), target.height());
        const double across = double(width) / target.width();
        const double down = double(height) / target.height();
        // Away from the edges, which repeat outward and so bend the ramp.
        for (int y = target.height() / 8; y < target.height() - target.height() / 8; ++y) {
            for (int x = target.width() / 8; x < target.width() - target.width() / 8; ++x) {
                const double red = (x + 0.5) * across - 0.5;
                const double green = ((y + 0.5) * down - 0.5) * 2;
                QVERIFY2(std::abs(value_at(scaled, target.width(), x, y, 0) - red) <= 1,
                         qPrintable(QStringLiteral("red at %1, %2").arg(x).arg(y)));
                QVERIFY2(std::abs(value_at(scaled, target.width(), x, y, 1) - green) <= 1,
                         qPrintable(QStringLiteral("green at %1, %2").arg(x).arg(y)));
                QCOMPARE(value_at(scaled, target.width(), x, y, 2), 77);
            }
        }
    }

    // Mirrored in, mirrored out: the far edges repeat outward as the near ones do.
    void treats_the_far_edges_as_the_near_ones_data() {
        QTest::addColumn<QSize>("target");
        QTest::newRow("shrunk") << QSize(23, 17);
        QTest::newRow("enlarged") << QSize(77, 61);
    }

    void treats_the_far_edges_as_the_near_ones() {
        QFETCH(QSize, target);
        const int width = 50;
        const int height = 40;
        const auto texture = [](int x, int y, int band) {
            return (x * 37 + y * 91 + band * 50) % 256;
        };
        const Pixels image = image_of(width, height, texture);
        const Pixels mirrored = image_of(width, height, [&](int x, int y, int band) {
            return texture(width - 1 - x, height - 1 - y, band);
        });
        const Pixels scaled = resampled(image, width, height, target.width(), target.height());
        const Pixels scaled_mirrored =
            resampled(mirrored, width, height, target.width(), target.height());
        for (int y = 0; y < target.height(); ++y) {
            for (int x = 0; x < target.width(); ++x) {
                for (int band = 0; band < 3; ++band) {
                    const int mirror =
                        value_at(scaled_mirrored, target.width(), target.width() - 1 - x,
                                 target.height() - 1 - y, band);
                    QVERIFY2(std::abs(value_at(scaled, target.width(), x, y, band) - mirror) <= 1,
                             qPrintable(QStringLiteral("at %1, %2").arg(x).arg(y)));
                }
            }
        }
    }

    // Stripes finer than the output's pixels average out rather than alias into bands: the
    // kernel spans the output pixel, not the source's.
    void averages_detail_finer_than_the_output() {
        const int width = 240;
        const int height = 160;
        const Pixels stripes = image_of(
            width, height, [](int x, int y, int) { return (x + y / 3) % 2 == 0 ? 255 : 0; });
        const Pixels scaled = resampled(stripes, width, height, 50, 37);
        const auto [least, most] = std::minmax_element(scaled.begin(), scaled.end());
        QVERIFY2(*least >= 118 && *most <= 138,
                 qPrintable(QStringLiteral("%1 to %2").arg(*least).arg(*most)));
    }
};

QTEST_GUILESS_MAIN(TestLanczosResample)
#include "test_lanczos_resample.moc"
