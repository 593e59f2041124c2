#include <QTextLayout>
#include <QtTest>

#include "views/layout_cache.h"

// The layout cache alone, without a view: what it shares, keeps and forgets, and what it finds
// changed since a paint.
class TestLayoutCache : public QObject {
    Q_OBJECT
private slots:
    void shares_equal_texts_and_keeps_one_text_back();
    void past_its_limit_it_forgets_every_layout();
    void changed_bands_data();
    void changed_bands();

private:
    LayoutCache fresh_cache(qreal width = 1000) {
        LayoutCache cache;
        cache.reset(QFont(QStringLiteral("Courier"), 10),
                    QTextOption::WrapAtWordBoundaryOrAnywhere, width);
        cache.start_text();
        return cache;
    }
};

void TestLayoutCache::shares_equal_texts_and_keeps_one_text_back() {
    LayoutCache cache = fresh_cache();
    const auto alpha = cache.layout(0, QStringLiteral("alpha"));
    QCOMPARE(cache.layout(1, QStringLiteral("beta"))->text(), QStringLiteral("beta"));
    QCOMPARE(cache.layout(2, QStringLiteral("alpha")), alpha);
    QCOMPARE(cache.rows_laid_out(), 2);
    QCOMPARE(cache.find(2), alpha.get());
    QCOMPARE(cache.find(3), nullptr);

    // The next text holds "beta" at another segment: it takes the layout, lays nothing out.
    cache.start_text();
    QCOMPARE(cache.find(0), nullptr);
    const auto beta = cache.layout(7, QStringLiteral("beta"));
    QCOMPARE(cache.rows_laid_out(), 0);
    cache.layout(8, QStringLiteral("gamma"));
    QCOMPARE(cache.rows_laid_out(), 1);

    // One text further on, only what the text before used is kept: "alpha" is laid out again.
    cache.start_text();
    QCOMPARE(cache.layout(0, QStringLiteral("beta")), beta);
    cache.layout(1, QStringLiteral("alpha"));
    QCOMPARE(cache.rows_laid_out(), 1);

    // Another width forgets all; rows laid out count rows, not layouts.
    cache.reset(QFont(QStringLiteral("Courier"), 10), QTextOption::WrapAtWordBoundaryOrAnywhere,
                60);
    QVERIFY(cache.find(0) == nullptr);
    const auto wrapped = cache.layout(0, QStringLiteral("beta ").repeated(12));
    QVERIFY(wrapped->lineCount() > 1);
    QCOMPARE(cache.rows_laid_out(), 1 + wrapped->lineCount());
}

void TestLayoutCache::past_its_limit_it_forgets_every_layout() {
    LayoutCache cache = fresh_cache();
    for (std::size_t k = 0; k < LayoutCache::limit; ++k) {
        cache.layout(k, QString::number(k));
    }
    QVERIFY(cache.find(0) != nullptr);
    cache.layout(LayoutCache::limit, QStringLiteral("one more"));
    QVERIFY(cache.find(0) == nullptr);
    QVERIFY(cache.find(LayoutCache::limit) != nullptr);
    const long long before = cache.rows_laid_out();
    cache.layout(0, QStringLiteral("0"));
    QCOMPARE(cache.rows_laid_out(), before + 1);
}

using Bands = std::vector<std::pair<qreal, qreal>>;
Q_DECLARE_METATYPE(Bands)

void TestLayoutCache::changed_bands_data() {
    // Segments 0 and 1 were drawn at 0 and 20; "now" gives each segment's origin, -1 where it
    // is not drawn, and segment 2 a new text.
    QTest::addColumn<QList<qreal>>("now");
    QTest::addColumn<Bands>("expected");
    constexpr qreal reach = 5;
    // A one-row layout of the cache's font, at `y`, widened by the reach.
    const qreal row = [] {
        QTextLayout layout(QStringLiteral("a"), QFont(QStringLiteral("Courier"), 10));
        layout.beginLayout();
        layout.createLine().setLineWidth(1000);
        layout.endLayout();
        return layout_height(layout);
    }();
    const auto band = [&](qreal y) { return std::pair(y - reach, row + 2 * reach); };
    QTest::newRow("as drawn") << QList<qreal>{0, 20, -1} << Bands{};
    QTest::newRow("one moved") << QList<qreal>{0, 30, -1} << Bands{band(30), band(20)};
    QTest::newRow("one gone") << QList<qreal>{0, -1, -1} << Bands{band(20)};
    QTest::newRow("another text in its place")
        << QList<qreal>{0, -1, 20} << Bands{band(20), band(20)};
}

void TestLayoutCache::changed_bands() {
    QFETCH(QList<qreal>, now);
    QFETCH(Bands, expected);
    LayoutCache cache = fresh_cache();
    const QString texts[] = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (std::size_t k = 0; k < 3; ++k) {
        cache.layout(k, texts[k]);
    }
    cache.set_drawn({cache.drawn_at(0, {4, 0}), cache.drawn_at(1, {4, 20})});
    std::vector<LayoutCache::Drawn> drawn_now;
    for (std::size_t k = 0; k < 3; ++k) {
        if (now[int(k)] >= 0) {
            drawn_now.push_back(cache.drawn_at(k, {4, now[int(k)]}));
        }
    }
    QCOMPARE(cache.changed_bands(drawn_now, 5), expected);
}

QTEST_MAIN(TestLayoutCache)
#include "test_layout_cache.moc"
