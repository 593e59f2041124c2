/*
 * Tests the path of telemetry values from a line of text to a CSV file: lines are parsed into name
 * and value pairs, a bounded store keeps them as one series for a name, and they are written out
 * in order of time. ConsoleValues feeds the same store from console lines, so its test reads the
 * results from the store and not from the object under test. Every slot builds the stores and
 * files it needs, so no slot depends on another having run. The expected numbers follow from the
 * input lines and from the store's own bounds, which keeps the tests right when a bound changes.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

#include "common/background_jobs.h"
#include "telemetry/console_values.h"
#include "telemetry/telemetry_csv.h"
#include "telemetry/telemetry_line.h"
#include "telemetry/telemetry_store.h"

using Values = std::vector<TelemetryValue>;
// QTest keeps table cells as QVariant, so the vector must be known to the meta-type system before
// addColumn<Values> and QFETCH can use it.
Q_DECLARE_METATYPE(Values)

namespace {

// A file that does not open reads as "(no file)" and not as empty bytes, so a failed comparison
// tells a missing file from an empty one.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

// 2027-01-02T09:15:02.000Z
constexpr std::int64_t some_utc_us = 1798881302000000;

}  // namespace

namespace QTest {
// QCOMPARE looks this up to print both sides when they differ. It has to stand before the first
// comparison of Values, or that comparison would already have used the general template.
template <>
char* toString(const Values& values) {
    QStringList parts;
    for (const TelemetryValue& v : values) {
        // 17 significant digits tell any two different doubles apart, so two values that print
        // alike cannot be the reason for a failure.
        parts << QStringLiteral("%1=%2").arg(v.name).arg(v.value, 0, 'g', 17);
    }
    // This picks the overload for QString, which allocates the char array that QTest frees after
    // printing. A pointer into a local string would dangle here.
    return toString(parts.join(u' '));
}
}  // namespace QTest

class TestTelemetry : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this first and then calls the slot of the same name without _data once for each
    // row.
    void reads_the_line_forms_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Values>("values");
        const auto one = [](const char* name, double value) {
            return Values{{QString::fromUtf8(name), value}};
        };
        QTest::newRow("equals") << "temp=21.5" << one("temp", 21.5);
        QTest::newRow("colon and space") << "exposure: 120" << one("exposure", 120);
        QTest::newRow("pairs") << "fps:29.8,gain:3" << Values{{"fps", 29.8}, {"gain", 3}};
        QTest::newRow("plot prefix") << ">rssi:-67" << one("rssi", -67);
        // Blanks around names, signs and numbers are skipped, a plus sign and a missing leading
        // zero are read, and one comma may close the line: "+1.5e3" gives 1500 and "-.25" gives
        // -0.25. The line end counts as blank too.
        QTest::newRow("spaces, signs, exponent, closing comma, CR LF")
            << "  a = +1.5e3 , b:-.25 ,\r\n"
            << Values{{"a", 1500}, {"b", -0.25}};
        QTest::newRow("name characters") << "x_1.y-z/w:1E-3" << one("x_1.y-z/w", 0.001);
        QTest::newRow("letters of any script") << "température=21" << one("température", 21);
        // The parser does not merge names: both values come back in the order written, and it is
        // left to the caller what a repeated name means.
        QTest::newRow("a name twice") << "a:1,a:2" << Values{{"a", 1}, {"a", 2}};
        QTest::newRow("point without fraction") << "v:5." << one("v", 5);
        // The upper end of what is read. The next table has 1e400, which is beyond a double and
        // makes its line give nothing, where infinity could have come back.
        QTest::newRow("largest double")
            << "big:1.7976931348623157e308" << one("big", std::numeric_limits<double>::max());
        // 64 characters is the longest name taken; the row with 65 in the next table is the other
        // side of this bound.
        QTest::newRow("name of 64") << QString(64, u'n') + ":1" << Values{{QString(64, u'n'), 1}};
    }
    void reads_the_line_forms() {
        QFETCH(QString, line);
        QFETCH(Values, values);
        QCOMPARE(parse_telemetry_line(line), values);
    }

    // A line gives all its values or none: a log line is never half read.
    void lines_that_are_no_numbers_give_none_data() {
        // Many rows are a good line with one thing wrong, such as a unit after the number, a
        // second comma or a second colon. In "fps:29.8,mode:auto" the first pair alone would be
        // valid, yet the expected result is empty.
        QTest::addColumn<QString>("line");
        for (const char* line : {"",
                                 "   ",
                                 ">",
                                 "hello world",
                                 "camera: quality wants 1 to 100",
                                 "frame #31: JPEG 640x480, 20,694 bytes",
                                 "temp=21.5C",
                                 "temp=21.5 C",
                                 "fps:29.8,mode:auto",
                                 "a:1,,b:2",
                                 "a:1,,",
                                 "a:1 b:2",
                                 "a: 1 2",
                                 "x:0x1F",
                                 "x:inf",
                                 "x:nan",
                                 "x:-inf",
                                 "x:1e400",
                                 "x:1e-400",
                                 "x:1e",
                                 "x:.",
                                 "x:+",
                                 "a:--1",
                                 "a::1",
                                 "a:1:2",
                                 "1a:5",
                                 ":5",
                                 "=5",
                                 "12:30:45",
                                 ">>a:1",
                                 ",a:1"}) {
            // The line doubles as the row's name, so a failure names the text that was wrongly
            // read.
            QTest::newRow(line) << QString::fromUtf8(line);
        }
        QTest::newRow("name of 65") << QString(65, u'n') + ":1";
    }
    // An empty vector is the parser's whole answer for a refused line; there is no separate error
    // to check.
    void lines_that_are_no_numbers_give_none() {
        QFETCH(QString, line);
        QCOMPARE(parse_telemetry_line(line), Values{});
    }

    void keeps_series_in_the_order_names_came() {
        TelemetryStore store;
        // add_line returns how many values it took from the line: two here, and none for the plain
        // log text after it, which must not create a series either.
        QCOMPARE(store.add_line(10, u"fps:30,gain:2"), std::size_t(2));
        QCOMPARE(store.add_line(11, u"boot ok"), std::size_t(0));
        // The generation is how a user of the store sees that something changed without comparing
        // samples, so taking a line with values has to alter it.
        const std::uint64_t before = store.generation();
        store.add_line(12, u"temp=40,fps:29");
        QVERIFY(store.generation() != before);
        QCOMPARE(store.series().size(), std::size_t(3));
        QCOMPARE(store.series()[0].name, QStringLiteral("fps"));
        QCOMPARE(store.series()[2].name, QStringLiteral("temp"));
        // The reference is used again after the later add, which goes to a series that exists
        // already. It must not be used once the store is cleared.
        const TelemetrySeries& fps = *store.find(u"fps");
        QCOMPARE(fps.samples.size(), std::size_t(2));
        QCOMPARE(fps.samples[1].time, 12.0);
        QCOMPARE(fps.samples[1].value, 29.0);
        QCOMPARE(store.sample_count(), std::size_t(4));

        // A time that goes back counts as the series' newest, so its times stay in order.
        store.add(11.5, QStringLiteral("fps"), 28);
        // The sample came with time 11.5 but the series already reached 12.0, so it is stored at
        // 12.0. Searches by time rely on times that never fall within a series.
        QCOMPARE(fps.samples.back().time, 12.0);

        // The newest value from before a frame: the lines after frames 2 and 5, and one after
        // frame 4 that came late, which stands after frame 5 too.
        TelemetryStore framed;
        // The last argument is the number of the frame the line followed. The three samples are
        // stored as after frames 2, 5 and 5, since the late 4 is raised to 5 to keep these numbers
        // in order as well.
        framed.add_line(1, u"a:1", 2);
        framed.add_line(2, u"a:2", 5);
        framed.add_line(3, u"a:3", 4);
        const TelemetrySeries& a = *framed.find(u"a");
        // latest_before(n) wants a sample that stands after a frame below n. For 2 there is none,
        // for 3 and 5 just the first qualifies, and for 6 all three do and the newest, 3, wins.
        QVERIFY(!a.latest_before(2));
        QCOMPARE(a.latest_before(3)->value, 1.0);
        QCOMPARE(a.latest_before(5)->value, 1.0);
        QCOMPARE(a.latest_before(6)->value, 3.0);

        store.clear();
        QVERIFY(store.series().empty());
        QCOMPARE(store.sample_count(), std::size_t(0));
        QVERIFY(store.find(u"fps") == nullptr);
    }

    void drops_the_oldest_beyond_its_bounds() {
        TelemetryStore store;
        const QString name = QStringLiteral("a");
        // The loop runs one past the bound on purpose: the values 0 to max_per_series are one too
        // many, so 0 is dropped and 1 becomes the oldest.
        for (std::size_t i = 0; i <= TelemetryStore::max_per_series; ++i) {
            store.add(double(i), name, double(i));
        }
        QCOMPARE(store.find(u"a")->samples.size(), TelemetryStore::max_per_series);
        QCOMPARE(store.find(u"a")->samples.front().value, 1.0);
        QCOMPARE(store.sample_count(), TelemetryStore::max_per_series);
        // Dropping on, past the blocks the samples are kept in.
        for (std::size_t i = TelemetryStore::max_per_series + 1;
             i <= TelemetryStore::max_per_series + 9000; ++i) {
            store.add(double(i), name, double(i));
        }
        const TelemetrySamples& kept = store.find(u"a")->samples;
        QCOMPARE(kept.size(), TelemetryStore::max_per_series);
        // In all, max_per_series + 9001 values were added, counted from 0, so the first 9001 are
        // gone and index i holds 9001 + i. Indexes 4095 and 4096 are neighbours that check the
        // step from one stretch of samples to the next.
        for (const std::size_t i : {std::size_t(0), std::size_t(4095), std::size_t(4096),
                                    TelemetryStore::max_per_series - 1}) {
            QCOMPARE(kept[i].value, double(9001 + i));
        }

        // All together: the oldest of every series goes first, whichever series it is in.
        store.clear();
        // This many full series make up the total bound exactly, so the next sample must push one
        // out although its own series is new.
        const std::size_t names = TelemetryStore::max_samples / TelemetryStore::max_per_series;
        for (std::size_t i = 0; i < TelemetryStore::max_per_series; ++i) {
            for (std::size_t n = 0; n < names; ++n) {
                // Series 3 is always a little behind the others.
                store.add(double(i) + (n == 3 ? 0 : 0.5), QString::number(n), 0);
            }
        }
        QCOMPARE(store.sample_count(), TelemetryStore::max_samples);
        // The oldest sample of all is that of series 3 at time 0, as the others begin at 0.5. It
        // goes, series 3 then starts at 1.0, and series 0 keeps its full length.
        store.add(1e9, QStringLiteral("new"), 0);
        QCOMPARE(store.sample_count(), TelemetryStore::max_samples);
        QCOMPARE(store.find(u"3")->samples.size(), TelemetryStore::max_per_series - 1);
        QCOMPARE(store.find(u"3")->samples.front().time, 1.0);
        QCOMPARE(store.find(u"0")->samples.size(), TelemetryStore::max_per_series);
        QCOMPARE(store.find(u"new")->samples.size(), std::size_t(1));

        // Names past the bound are left out and counted; the names kept still take values.
        store.clear();
        // One name more than the bound, so the last one is refused.
        for (std::size_t n = 0; n <= TelemetryStore::max_series; ++n) {
            store.add(1, QString::number(n), 1);
        }
        // The refused name comes a second time. left_out therefore ends at 2: it counts values
        // turned away, not different names.
        store.add(2, QString::number(TelemetryStore::max_series), 1);
        store.add(2, QStringLiteral("0"), 2);
        QCOMPARE(store.series().size(), TelemetryStore::max_series);
        QCOMPARE(store.left_out(), std::uint64_t(2));
        QCOMPARE(store.find(u"0")->samples.size(), std::size_t(2));
        store.clear();
        QCOMPARE(store.left_out(), std::uint64_t(0));
    }

    // The console's text lines give values after the frame line before them, at their arrival
    // on the frames' clock: live by the clock's offset, and when the lines carry a recording's
    // times, by the frame line before them. Lines are taken once.
    void places_console_values_among_the_frames() {
        TelemetryStore store;
        // What to add to a time on the frames' clock to get UTC, in seconds; at() below applies it
        // and turns the sum into microseconds, so at(10) is 1,800,000,010,000,000.
        const double utc_minus_monotonic = 1'800'000'000;
        ConsoleValues values(store, utc_minus_monotonic);
        const auto at = [&](double monotonic) { return std::int64_t((monotonic + 1.8e9) * 1e6); };
        // Frame 1 came at 20 s, frame 2 at 100 s; frame 3 is not known yet.
        const auto frame_times = [](std::uint64_t number) -> std::optional<double> {
            return number == 1   ? std::optional(20.0)
                   : number == 2 ? std::optional(100.0)
                                 : std::nullopt;
        };
        using Kind = ConsoleLineKind;
        values.take({{1, at(10), Kind::text, "temp=20"},
                     {2, at(11), Kind::sent, "temp=99"},
                     {3, at(19), Kind::binary, "2 bytes: 00 01"},
                     {4, at(20), Kind::frame, "frame #1", 1},
                     {5, at(21), Kind::text, "temp=21"}},
                    frame_times);
        // The last line seen, not the last that gave a value; it is how lines handed over again
        // can be told from new ones.
        QCOMPARE(values.last_line(), std::uint64_t(5));
        // A recording's times, a day before it plays: its frame 2 sets the clock.
        const auto recorded = [&](double seconds) { return at(seconds) - 86'400'000'000; };
        values.take({{6, recorded(-1), Kind::text, "temp=22"},
                     {7, recorded(0), Kind::frame, "frame #2", 2},
                     {8, recorded(0.5), Kind::text, "temp=23"},
                     {9, recorded(1), Kind::frame, "frame given up", 0},
                     {10, recorded(1.5), Kind::text, "volts=3.3"},
                     {11, recorded(2), Kind::frame, "frame #3", 3},
                     {12, recorded(3), Kind::text, "temp=24"}},
                    frame_times);
        QCOMPARE(values.last_line(), std::uint64_t(12));
        // A frame given up is no frame of the count: what follows still stands after frame 2.
        QCOMPARE(store.find(u"volts")->samples.front().after_frame, std::uint64_t(2));
        const auto& samples = store.find(u"temp")->samples;
        // Line 6, a day back on the live clock, stands at the series' newest time.
        const std::vector<std::pair<double, std::uint64_t>> expected = {
            {10, 0}, {21, 1}, {21, 1}, {100.5, 2}, {103, 3}};
        QCOMPARE(samples.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The values run from 20 to 24 without a gap, which also shows that the 99 of the sent
            // line never got in.
            QCOMPARE(samples[i].value, 20.0 + double(i));
            QCOMPARE(samples[i].time, expected[i].first);
            QCOMPARE(samples[i].after_frame, expected[i].second);
        }

        // After a Clear the frames count from 1 again and the live clock holds.
        store.clear();
        // Both objects have to be cleared. Samples left in the store would lift the new time of 30
        // to the old newest one of 103, and a frame number left in the values would place the line
        // after frame 3.
        values.clear();
        values.take({{13, at(30), Kind::text, "temp=30"}}, frame_times);
        QCOMPARE(store.find(u"temp")->samples.front().time, 30.0);
        QCOMPARE(store.find(u"temp")->samples.front().after_frame, std::uint64_t(0));
    }

    // A copy of the series (what an export takes) stays as it was while the store goes on,
    // across the blocks its samples are kept in.
    void a_copy_of_the_series_stays_as_it_was() {
        TelemetryStore store;
        const QString name = QStringLiteral("a");
        for (int i = 0; i < 5000; ++i) {
            store.add(i, name, i);
        }
        const std::vector<TelemetrySeries> copy = store.series();
        // A second copy that is itself written to. Its sample at index 5000 and the one the store
        // adds at the same index must not end up in each other's series.
        std::vector<TelemetrySeries> written = store.series();
        written.front().samples.push_back({0, 77, 0});
        for (int i = 5000; i < 12000; ++i) {
            store.add(i, name, -i);
        }
        // Taken just before the clear, so it shows that clearing the store does not empty what was
        // copied from it.
        std::vector<TelemetrySeries> moved = store.series();
        store.clear();
        QCOMPARE(copy.front().samples.size(), std::size_t(5000));
        for (std::size_t i = 0; i < 5000; ++i) {
            QCOMPARE(copy.front().samples[i].value, double(i));
        }
        QCOMPARE(moved.front().samples.size(), std::size_t(12000));
        QCOMPARE(moved.front().samples[4999].value, 4999.0);
        QCOMPARE(moved.front().samples[5000].value, -5000.0);
        QCOMPARE(written.front().samples[5000].value, 77.0);
        QCOMPARE(moved.front().samples[11999].value, -11999.0);
        // first_at gives the index of the first sample at or after a time. Times equal indexes
        // here, so 8192.5 leads to 8193.
        QCOMPARE(moved.front().first_at(8192.5), std::size_t(8193));
    }

    void writes_the_csv_exactly() {
        QCOMPARE(telemetry_csv_header(), QByteArray("time,name,value\n"));
        // Microseconds are cut to milliseconds, not rounded: 7999 gives .007.
        QCOMPARE(telemetry_csv_line(some_utc_us + 7999, u"temp", 21.5),
                 QByteArray("2027-01-02T09:15:02.007Z,temp,21.5\n"));
        // A name with a comma or a quote is put in quotes and its own quotes are doubled, so the
        // columns stay apart.
        QCOMPARE(telemetry_csv_line(some_utc_us, u"say \"hi\", twice", -1e-7),
                 QByteArray("2027-01-02T09:15:02.000Z,\"say \"\"hi\"\", twice\",-1e-07\n"));
        // The number is written with as many digits as it takes to read the same double back,
        // hence the long form here and the plain 21.5 above.
        QCOMPARE(telemetry_csv_line(some_utc_us, u"b", 0.1 + 0.2),
                 QByteArray("2027-01-02T09:15:02.000Z,b,0.30000000000000004\n"));

        // The store's series, in the order of their times across the series.
        TelemetryStore store;
        store.add_line(10.0, u"fps:30,gain:2");
        store.add_line(10.25, u"temp=40");
        store.add_line(10.5004, u"fps:29");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("values.csv"));
        JobProgress job(store.sample_count());
        // Chosen so that 10 s on the store's clock falls on some_utc_us; 10.25 then comes out as
        // 09:15:02.250.
        const double wall_minus_monotonic = double(some_utc_us) / 1e6 - 10;
        const TelemetryCsvExport result =
            write_telemetry_csv(store.series(), path, wall_minus_monotonic, job);
        QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
        QCOMPARE(result.written, std::uint64_t(4));
        QCOMPARE(job.done(), std::uint64_t(4));
        // The second fps value comes after temp, so the series are merged by time and not written
        // one after another. fps and gain share a time and keep the order of their series.
        QCOMPARE(read_all(path), QByteArray("time,name,value\n"
                                            "2027-01-02T09:15:02.000Z,fps,30\n"
                                            "2027-01-02T09:15:02.000Z,gain,2\n"
                                            "2027-01-02T09:15:02.250Z,temp,40\n"
                                            "2027-01-02T09:15:02.500Z,fps,29\n"));

        // A cancel leaves no file, and neither does a failure, which says why.
        JobProgress cancelled(4);
        // Cancelled before the export starts, so the job must notice it on its own and leave
        // nothing at the path.
        cancelled.cancel();
        const QString other = dir.filePath(QStringLiteral("other.csv"));
        QVERIFY(write_telemetry_csv(store.series(), other, 0, cancelled).cancelled);
        QVERIFY(!QFile::exists(other));
        // The folder "gone" is never created, so the file cannot be opened.
        const QString nowhere = dir.filePath(QStringLiteral("gone/values.csv"));
        const TelemetryCsvExport failed = write_telemetry_csv(store.series(), nowhere, 0, job);
        QVERIFY(failed.failure.startsWith(QStringLiteral("cannot write ") + nowhere + ": "));
        QVERIFY(!QFile::exists(nowhere));
    }

    void writes_the_csv_as_lines_come() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.csv"));
        {
            TelemetryCsvFile csv(path);
            // Each call returns the reason for a failure, and an empty string means it worked. A
            // line without values is no failure: it adds no row.
            QCOMPARE(csv.open(), QString());
            QCOMPARE(csv.add_line(some_utc_us, u"fps:29.8,gain:3"), QString());
            QCOMPARE(csv.add_line(some_utc_us + 1'500'000, u"camera: ready"), QString());
            QCOMPARE(csv.add_line(some_utc_us + 1'500'000, u">temp:-4"), QString());
            QCOMPARE(csv.finish(), QString());
            // Counts values and not lines: two from the first line, none from the second and one
            // from the third.
            QCOMPARE(csv.written(), std::uint64_t(3));
        }
        QCOMPARE(read_all(path), QByteArray("time,name,value\n"
                                            "2027-01-02T09:15:02.000Z,fps,29.8\n"
                                            "2027-01-02T09:15:02.000Z,gain,3\n"
                                            "2027-01-02T09:15:03.500Z,temp,-4\n"));
        // Constructing the object with a bad path reports nothing; the failure comes from open().
        TelemetryCsvFile nowhere(dir.filePath(QStringLiteral("gone/run.csv")));
        QVERIFY(nowhere.open().startsWith(QStringLiteral("cannot write ")));
    }
};

// Gives the tests a QCoreApplication without a GUI, so they run without a display. The include
// after it brings in the meta-object code that a Q_OBJECT class inside a .cpp file needs.
QTEST_GUILESS_MAIN(TestTelemetry)
#include "test_telemetry.moc"
