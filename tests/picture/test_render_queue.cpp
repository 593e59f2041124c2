#include <QtTest>

#include "picture/render_queue.h"

class TestRenderQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The fitted picture first, then a copy, then the pixel pointed at, then the newest tile
    // still in view; a tile asked for twice is made once.
    void pieces_come_in_the_order_the_window_needs() {
        RenderQueue queue;
        const QRect view(0, 0, 512, 512);
        queue.want_tile(QRect(0, 0, 256, 256));
        queue.want_tile(QRect(256, 0, 256, 256));
        queue.want_tile(QRect(0, 0, 256, 256));
        queue.want_pixel(QPoint(3, 4));
        queue.want_copy();
        queue.want_fitted(QSize(300, 200));
        QList<RenderRequest::Kind> kinds;
        QList<QRect> tiles;
        while (const std::optional<RenderRequest> next = queue.take_next(view, 2)) {
            kinds.push_back(next->kind);
            if (next->kind == RenderRequest::Kind::tile) {
                tiles.push_back(next->tile);
                QCOMPARE(next->zoom, 2.0);
            }
            if (next->kind == RenderRequest::Kind::fitted) {
                QCOMPARE(next->size, QSize(300, 200));
            }
            if (next->kind == RenderRequest::Kind::pixel) {
                QCOMPARE(next->pixel, QPoint(3, 4));
            }
        }
        using Kind = RenderRequest::Kind;
        QCOMPARE(kinds,
                 QList<Kind>({Kind::fitted, Kind::copy, Kind::pixel, Kind::tile, Kind::tile}));
        QCOMPARE(tiles, QList<QRect>({QRect(256, 0, 256, 256), QRect(0, 0, 256, 256)}));
    }

    // Tiles that left the view, or every tile once the view is fitted again, are not made; after
    // a failure nothing is.
    void pieces_no_longer_wanted_are_dropped() {
        RenderQueue queue;
        queue.want_tile(QRect(0, 0, 256, 256));
        queue.want_tile(QRect(1024, 0, 256, 256));
        const std::optional<RenderRequest> kept = queue.take_next(QRect(0, 0, 512, 512), 1);
        QVERIFY(kept);
        QCOMPARE(kept->tile, QRect(0, 0, 256, 256));
        QVERIFY(!queue.take_next(QRect(0, 0, 512, 512), 1));

        queue.want_tile(QRect(0, 0, 256, 256));
        QVERIFY(!queue.take_next(QRect(0, 0, 512, 512), 0));

        queue.want_fitted(QSize(10, 10));
        queue.want_pixel(QPoint(1, 1));
        queue.want_copy();
        queue.clear();
        QVERIFY(!queue.take_next(QRect(0, 0, 512, 512), 1));
    }
};

QTEST_MAIN(TestRenderQueue)
#include "test_render_queue.moc"
