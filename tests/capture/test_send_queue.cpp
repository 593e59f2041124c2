#include <poll.h>

#include <QtTest>

#include "capture/send_queue.h"

namespace {

// Whether a reader polling the queue's descriptor would wake now.
bool wakes(const SendQueue& queue) {
    pollfd ready{queue.wake_fd(), POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

}  // namespace

class TestSendQueue : public QObject {
    Q_OBJECT
private slots:
    void the_descriptor_is_readable_exactly_while_bytes_wait();
    void what_is_held_is_capped_until_settled();
};

// The first push wakes the reader's poll at once (not at its idle timeout), and a take leaves
// the descriptor quiet again: one left readable would spin the reader while nothing waits.
void TestSendQueue::the_descriptor_is_readable_exactly_while_bytes_wait() {
    SendQueue queue;
    QVERIFY(!wakes(queue));
    QVERIFY(queue.push(QByteArray()));
    QVERIFY(!wakes(queue));

    QVERIFY(queue.push("snap\n"));
    QVERIFY(wakes(queue));
    QCOMPARE(queue.take_all(), QByteArray("snap\n"));
    QVERIFY(!wakes(queue));
    QCOMPARE(queue.take_all(), QByteArray());

    // Several pushes before a take: one wake, all of them in order, quiet after.
    QVERIFY(queue.push("a"));
    QVERIFY(queue.push("bc"));
    QVERIFY(queue.push(QByteArray("\0d", 2)));
    QVERIFY(wakes(queue));
    QCOMPARE(queue.take_all(), QByteArray("abc\0d", 5));
    QVERIFY(!wakes(queue));

    // A push after a take wakes again.
    QVERIFY(queue.push("e"));
    QVERIFY(wakes(queue));
    QCOMPARE(queue.drop_all(), 11);  // all pushed, none settled
    QVERIFY(!wakes(queue));
}

// Bytes count against the capacity from their push until the taker settles them, written or
// given up: taking them off the queue does not make room, or a device that never reads would
// let the reader's own copy grow without end.
void TestSendQueue::what_is_held_is_capped_until_settled() {
    SendQueue queue;
    QVERIFY(!queue.push(QByteArray(SendQueue::capacity + 1, 'x')));
    QVERIFY(!wakes(queue));
    QCOMPARE(queue.held(), 0);

    QVERIFY(queue.push(QByteArray(SendQueue::capacity - 1, 'x')));
    QVERIFY(queue.push("y"));
    QVERIFY(!queue.push("z"));
    QCOMPARE(queue.take_all().size(), SendQueue::capacity);
    QCOMPARE(queue.held(), SendQueue::capacity);
    QVERIFY(!queue.push("z"));

    queue.settle(10);
    QCOMPARE(queue.held(), SendQueue::capacity - 10);
    QVERIFY(queue.push(QByteArray(10, 'z')));
    QVERIFY(!queue.push("!"));
    // What was taken and not settled, and what still waits, all come back at the end.
    QCOMPARE(queue.drop_all(), SendQueue::capacity);
    QCOMPARE(queue.held(), 0);
    QCOMPARE(queue.take_all(), QByteArray());
    QVERIFY(queue.push(QByteArray(SendQueue::capacity, 'x')));
}

QTEST_GUILESS_MAIN(TestSendQueue)
#include "test_send_queue.moc"
