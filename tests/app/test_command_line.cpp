/*
 * Checks how the program's arguments turn into a ParseOutcome, and how baud rate text turns into a
 * number, without opening a window. A data-driven slot runs once for each row its _data twin adds:
 * it fetches the columns by name, hands the arguments to parse() and compares the outcome. Three
 * outcomes are told apart: options with an empty message, an error with status 2 and no options,
 * and help or version text with status 0 and no options. The rows share no state. Rejected rows
 * compare the whole message, so a new wording or limit in the parser has to be followed here.
 */
#include <QtTest>

#include "app/command_line.h"
#include "capture/port_text.h"

namespace {

// The list is taken by value, so the caller's row stays as it was. The program's path must stand
// first, as in argv: the parser does not count it as a port, and the row without arguments expects
// an empty one. Messages begin with the bare "ostrell", not with this path.
ParseOutcome parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("/usr/bin/ostrell"));
    return parse_command_line(arguments);
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void playback_options_data();
    void playback_options();
    void history_budget_data();
    void history_budget();
    void rejected_data();
    void rejected();
    void help_and_version_data();
    void help_and_version();
    void framing_option();
    void baud_field_numbers_data();
    void baud_field_numbers();
};

// Qt Test checks the type of a streamed value against its column, hence -1LL for the qint64 column
// and plain -1 for the int one. A string literal arrives as a QString. -1 can mark an absent
// number because accepted rates begin at 1 and sizes at 100.
void TestCommandLine::accepted_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("port");
    QTest::addColumn<qint64>("baud");   // -1: not given
    QTest::addColumn<int>("min_size");  // -1: not given
    QTest::addColumn<bool>("connect");

    QTest::newRow("nothing") << QStringList{} << "" << -1LL << -1 << false;
    QTest::newRow("port as argument")
        << QStringList{"/dev/ttyUSB0"} << "/dev/ttyUSB0" << -1LL << -1 << false;
    QTest::newRow("port option") << QStringList{"--port", "/dev/ttyACM1"} << "/dev/ttyACM1" << -1LL
                                 << -1 << false;
    QTest::newRow("short port option, = form")
        << QStringList{"-p", "COM3", "--baud=9600"} << "COM3" << 9600LL << -1 << false;
    // After "--" a port may start with a dash.
    QTest::newRow("port after --") << QStringList{"--", "-odd"} << "-odd" << -1LL << -1 << false;
    // The lowest values taken; their neighbours 0 and 99 are refused in rejected_data.
    QTest::newRow("lowest baud and size")
        << QStringList{"-b", "1", "--min-size", "100"} << "" << 1LL << 100 << false;
    // The highest values taken, with 2147483648 and 1000001 refused in rejected_data.
    QTest::newRow("highest baud and size")
        << QStringList{"--baud", "2147483647", "--min-size=1000000"} << "" << 2147483647LL
        << 1000000 << false;
    // Written as the Baud Rate field takes it.
    QTest::newRow("baud with sign and blanks")
        << QStringList{"--baud", " +115200 "} << "" << 115200LL << -1 << false;
    QTest::newRow("everything, options first")
        << QStringList{"--connect", "-b", "921600", "--min-size", "4096", "/dev/pts/7"}
        << "/dev/pts/7" << 921600LL << 4096 << true;
    // The parser asks for no port beside --connect: it accepts the line and leaves the port empty.
    QTest::newRow("connect alone") << QStringList{"--connect"} << "" << -1LL << -1 << true;
}

void TestCommandLine::accepted() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, port);
    QFETCH(qint64, baud);
    QFETCH(int, min_size);
    QFETCH(bool, connect);

    const ParseOutcome outcome = parse(arguments);
    // With the message compared first, a row refused by mistake fails with the parser's own reason
    // in the report.
    QCOMPARE(outcome.message, QString());
    QCOMPARE(outcome.exit_status, 0);
    // A failed QVERIFY returns from the slot, so the lines below never reach into an empty
    // optional.
    QVERIFY(outcome.options.has_value());
    QCOMPARE(outcome.options->port, port);
    QCOMPARE(outcome.options->baud.value_or(-1), baud);
    QCOMPARE(outcome.options->min_size.value_or(-1), min_size);
    QCOMPARE(outcome.options->connect, connect);
}

void TestCommandLine::rejected_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");  // between "ostrell: " and the hint

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "Unknown option 'x'.";
    QTest::newRow("record into no folder")
        << QStringList{"--record="} << "the folder to record into is empty.";
    QTest::newRow("value for a switch")
        << QStringList{"--connect=yes"} << "Unexpected value after '--connect'.";
    // Nothing follows --baud here, so its value is missing. With "--baud=" further down the value
    // is there but empty, which makes it a bad number instead.
    QTest::newRow("missing value")
        << QStringList{"/dev/ttyUSB0", "--baud"} << "Missing value after '--baud'.";
    QTest::newRow("two ports") << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"}
                               << "unexpected argument '/dev/ttyUSB1'.";
    // "a" is taken as the port and "b" is the first argument left over, so the message names "b"
    // and leaves "c" out.
    QTest::newRow("three ports") << QStringList{"a", "b", "c"} << "unexpected argument 'b'.";
    QTest::newRow("port twice") << QStringList{"/dev/ttyUSB0", "-p", "/dev/ttyUSB1"}
                                << "the port is given twice, as '/dev/ttyUSB0' and with --port.";
    // The clash names the port given alone wherever it stands: first in the row above, last in
    // this one.
    QTest::newRow("port option, then the port alone")
        << QStringList{"--port", "/dev/ttyUSB0", "/dev/ttyUSB1"}
        << "the port is given twice, as '/dev/ttyUSB1' and with --port.";
    QTest::newRow("port option twice") << QStringList{"--port", "/dev/a", "--port", "/dev/b"}
                                       << "the port is given twice, as '/dev/a' and '/dev/b'.";
    // Equal values do not excuse the repetition: what counts is how often the port is given, not
    // its text.
    QTest::newRow("same port twice, short and = forms")
        << QStringList{"-p", "/dev/a", "--port=/dev/a"}
        << "the port is given twice, as '/dev/a' and '/dev/a'.";
    // Two faults meet here. The repeated option is told before its clash with the lone "d", and
    // only the first two of its three values are named.
    QTest::newRow("port option three times, alone as well")
        << QStringList{"-p", "a", "-p", "b", "-p", "c", "d"}
        << "the port is given twice, as 'a' and 'b'.";
    QTest::newRow("empty port option") << QStringList{"--port="} << "the port is empty.";
    // An empty argument counts as a port that was given, unlike no argument at all, which
    // accepted_data takes.
    QTest::newRow("empty port argument") << QStringList{""} << "the port is empty.";
    const QString baud = QStringLiteral("--baud wants a whole number from 1 to 2147483647, not ");
    QTest::newRow("baud word") << QStringList{"-b", "fast"} << baud + "'fast'.";
    QTest::newRow("baud fraction") << QStringList{"--baud", "9600.5"} << baud + "'9600.5'.";
    QTest::newRow("baud 0") << QStringList{"--baud", "0"} << baud + "'0'.";
    QTest::newRow("baud negative") << QStringList{"--baud=-9600"} << baud + "'-9600'.";
    // 2147483648 is 2 to the power 31. It fits a 64-bit number, so it takes a range check to
    // refuse it; the 20 digits of the next row fit none and must still end in the same message.
    QTest::newRow("baud past 32 bits")
        << QStringList{"--baud", "2147483648"} << baud + "'2147483648'.";
    QTest::newRow("baud past 64 bits")
        << QStringList{"--baud", "99999999999999999999"} << baud + "'99999999999999999999'.";
    QTest::newRow("baud empty") << QStringList{"--baud="} << baud + "''.";
    const QString size =
        QStringLiteral("--min-size wants a whole number from 100 to 1000000, not ");
    QTest::newRow("size below") << QStringList{"--min-size", "99"} << size + "'99'.";
    QTest::newRow("size above") << QStringList{"--min-size", "1000001"} << size + "'1000001'.";
    QTest::newRow("size with unit") << QStringList{"--min-size", "2k"} << size + "'2k'.";
    // The first fault is the one told.
    QTest::newRow("bad baud before bad size")
        << QStringList{"--min-size", "1", "--baud", "x"} << baud + "'x'.";
    const QString speed = QStringLiteral("--speed wants 0 or a factor from 0.1 to 100, not ");
    // 0 is valid by itself, but the range starts at 0.1, so 0.09 falls into the gap between them
    // and is refused.
    QTest::newRow("speed below the lowest") << QStringList{"--speed", "0.09"} << speed + "'0.09'.";
    QTest::newRow("speed above the highest")
        << QStringList{"--speed", "100.5"} << speed + "'100.5'.";
    QTest::newRow("speed negative") << QStringList{"--speed=-1"} << speed + "'-1'.";
    QTest::newRow("speed with a unit") << QStringList{"--speed", "4x"} << speed + "'4x'.";
    // A NaN compares false with both limits, so a check that only asks "below the lowest or above
    // the highest" would let it through.
    QTest::newRow("speed not a number") << QStringList{"--speed", "nan"} << speed + "'nan'.";
    const QString budget =
        QStringLiteral("--history-budget wants a whole number from 16 to 16384, not ");
    QTest::newRow("history budget below")
        << QStringList{"--history-budget", "15"} << budget + "'15'.";
    QTest::newRow("history budget above")
        << QStringList{"--history-budget=16385"} << budget + "'16385'.";
    QTest::newRow("history budget with a unit")
        << QStringList{"--history-budget", "64MB"} << budget + "'64MB'.";
    QTest::newRow("open and connect")
        << QStringList{"--open", "rec", "--connect"}
        << "--open and --connect each start a link; give one of them.";
    // As with the port, the last value does not win: repeating the option is an error that names
    // both.
    QTest::newRow("open twice") << QStringList{"--open", "a", "--open=b"}
                                << "the recording is given twice, as 'a' and 'b'.";
    QTest::newRow("open empty") << QStringList{"--open="} << "the recording's path is empty.";
    QTest::newRow("framing with a sync word of no hex")
        << QStringList{"--framing", "sync=GG,320x240,gray8"}
        << "--framing: sync word 'GG' is not 1 to 16 bytes of hex digits without spaces, "
           "such as 55555577.";
    QTest::newRow("framing none of the kinds")
        << QStringList{"--framing=raw"}
        << "--framing: framing 'raw' is none of jpeg, header, sync=HEX,WIDTHxHEIGHT,FORMAT or "
           "sync-length=HEX,u16le|u16be|u32le|u32be,jpeg|WIDTHxHEIGHT,FORMAT.";
}

void TestCommandLine::playback_options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("open_path");
    QTest::addColumn<double>("speed");  // -1: not given

    QTest::newRow("neither") << QStringList{"/dev/ttyUSB0"} << "" << -1.0;
    // Speed 0 is a value that was given, not an absent one: this row expects 0.0 where the row
    // above expects -1.
    QTest::newRow("open, as fast as possible")
        << QStringList{"--open", "rec/", "--speed", "0"} << "rec/" << 0.0;
    QTest::newRow("lowest speed, = forms")
        << QStringList{"--open=stream.bin", "--speed=0.1"} << "stream.bin" << 0.1;
    QTest::newRow("highest speed, with blanks, a port beside")
        << QStringList{"--speed", " 100 ", "/dev/ttyUSB0", "--open", "r"} << "r" << 100.0;
    QTest::newRow("speed alone, for Open Recording later")
        << QStringList{"--speed", "4"} << "" << 4.0;
}

void TestCommandLine::playback_options() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, open_path);
    QFETCH(double, speed);

    const ParseOutcome outcome = parse(arguments);
    QCOMPARE(outcome.message, QString());
    QVERIFY(outcome.options.has_value());
    QCOMPARE(outcome.options->open_path, open_path);
    // QCOMPARE allows doubles a tolerance relative to their size, so 0.1 need not match to the
    // last bit, while an expected 0.0 is met by zero alone.
    QCOMPARE(outcome.options->speed.value_or(-1), speed);
    QVERIFY(!outcome.options->framing);
}

// --framing gives the Framing control its framing for this start.
void TestCommandLine::framing_option() {
    const ParseOutcome outcome = parse({"--framing", "sync=55555577,96x96,gray8", "/dev/ttyACM0"});
    QCOMPARE(outcome.message, QString());
    // The && keeps the framing from being looked at when the parser gave no options.
    QVERIFY(outcome.options && outcome.options->framing);
    // Compared as text: framing_text has to turn the parsed framing back into the form the option
    // takes, here exactly as it was typed.
    QCOMPARE(framing_text(*outcome.options->framing), "sync=55555577,96x96,gray8");
    // help_and_version does not look for this option in its list, so its place in the help is
    // checked here.
    QVERIFY(parse({"--help"}).message.contains("--framing <TEXT>"));
}

void TestCommandLine::history_budget_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mebibytes");  // -1: not given

    QTest::newRow("not given") << QStringList{"/dev/ttyUSB0"} << -1;
    // The two ends of the range; rejected_data takes 15 and 16385, one step outside each.
    QTest::newRow("smallest") << QStringList{"--history-budget", "16"} << 16;
    QTest::newRow("largest, = form") << QStringList{"--history-budget=16384"} << 16384;
}

void TestCommandLine::history_budget() {
    QFETCH(QStringList, arguments);
    QFETCH(int, mebibytes);

    const ParseOutcome outcome = parse(arguments);
    QCOMPARE(outcome.message, QString());
    QVERIFY(outcome.options.has_value());
    // The option stays in mebibytes at this point. It becomes bytes only when applied to the
    // history, where 16 means 16 << 20, or 16777216.
    QCOMPARE(outcome.options->history_budget_mib.value_or(-1), mebibytes);
}

void TestCommandLine::rejected() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    const ParseOutcome outcome = parse(arguments);
    // A refused line gives no options at all, not even those read before the fault.
    QVERIFY(!outcome.options.has_value());
    QCOMPARE(outcome.exit_status, 2);
    // Each error ends with its own full stop, so a single blank joins the hint. The newline is
    // part of the message.
    QCOMPARE(outcome.message, "ostrell: " + error + " Try 'ostrell --help'.\n");
}

void TestCommandLine::help_and_version_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");  // false: the version

    QTest::newRow("--help") << QStringList{"--help"} << true;
    QTest::newRow("-h") << QStringList{"-h"} << true;
    QTest::newRow("--version") << QStringList{"--version"} << false;
    QTest::newRow("-v") << QStringList{"-v"} << false;
    // Asked for help, the rest of the line does not matter, even when it is wrong.
    QTest::newRow("help after a port and a bad baud")
        << QStringList{"/dev/ttyUSB0", "--baud", "x", "--help"} << true;
    // Help wins over the version even when it is asked for second.
    QTest::newRow("help and version") << QStringList{"--version", "--help"} << true;
    // Two ports alone are an error, as in rejected_data; the version request is answered before
    // they are counted.
    QTest::newRow("version beside two ports") << QStringList{"a", "b", "--version"} << false;
}

void TestCommandLine::help_and_version() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);

    const ParseOutcome outcome = parse(arguments);
    QVERIFY(!outcome.options.has_value());
    // Without options, the status is what separates this answer from an error: 0 here, 2 there.
    QCOMPARE(outcome.exit_status, 0);
    if (!help) {
        // OSTRELL_VERSION has to be a string literal, since it is joined to its neighbours at
        // compile time.
        QCOMPARE(outcome.message, QStringLiteral("ostrell " OSTRELL_VERSION "\n"));
        return;
    }
    QVERIFY2(outcome.message.startsWith("Usage: ostrell [options] [PORT]\nWatches JPEG images"),
             qPrintable(outcome.message));
    QVERIFY(outcome.message.endsWith('\n'));
    // The last entry begins with a newline and so matches only a heading at the start of a line.
    for (const char* line : {"-p, --port <PORT>", "-b, --baud <N>", "--min-size <N>",
                             "--history-budget <N>", "--connect", "--open <PATH>", "--speed <N>",
                             "-h, --help", "-v, --version", "\nArguments:\n  PORT "}) {
        QVERIFY2(outcome.message.contains(QLatin1String(line)), line);
    }
    // The ranges told to the user must be those that accepted_data and rejected_data try at their
    // ends.
    QVERIFY(outcome.message.contains("1 to 2147483647"));
    QVERIFY(outcome.message.contains("100 to 1000000"));
}

// The Baud Rate field reads its text by the command lines' number rule, to the ends of 64 bits.
void TestCommandLine::baud_field_numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<qint64>("value");
    // Where "number" is false the value is a mere filler: baud_field_numbers does not compare it.
    QTest::newRow("signs and blanks") << " +115200 " << true << 115200LL;
    QTest::newRow("negative zero") << "-0" << true << 0LL;
    // parse_baud_rate reads the number without judging its range; the same text after --baud is
    // refused.
    QTest::newRow("negative") << "-9600" << true << -9600LL;
    QTest::newRow("highest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    // The lowest value lies one further from zero than the highest, so reading the digits as a
    // positive qint64 and negating them afterwards would fail here.
    QTest::newRow("lowest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    QTest::newRow("one above") << "9223372036854775808" << false << 0LL;
    QTest::newRow("one below") << "-9223372036854775809" << false << 0LL;
    // This is 2 to the power 64, which would wrap to a harmless-looking 0 in unsigned 64-bit
    // arithmetic. It must be reported as no number.
    QTest::newRow("past 64 bits unsigned") << "18446744073709551616" << false << 0LL;
    QTest::newRow("sign alone") << "+" << false << 0LL;
    QTest::newRow("blank inside") << "1 2" << false << 0LL;
    QTest::newRow("empty") << "" << false << 0LL;
}

void TestCommandLine::baud_field_numbers() {
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(qint64, value);
    const std::optional<std::int64_t> read = parse_baud_rate(text);
    QCOMPARE(read.has_value(), number);
    if (number) {
        QCOMPARE(*read, value);
    }
}

// The guiless main creates no GUI application, so these tests run without a display, and the
// parser has to work that way too.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
