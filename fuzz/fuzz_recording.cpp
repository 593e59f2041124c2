// A whole recording folder from the input (recording_input.h): read as the window reads it, its
// times checked against the stream and the timeline, then played to its end as fast as it goes,
// every byte of the stream handed on once, in order.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "capture/byte_sink.h"
#include "capture/clock.h"
#include "fuzz_check.h"
#include "recording/playback_source.h"
#include "recording/playback_timeline.h"
#include "recording/recording_reader.h"
#include "recording_input.h"

namespace {

// Slow enough that the bytes without times add up to long times; any rate paces them.
constexpr std::int64_t baud_rate = 9600;

// Truncating matters because the same files are rewritten for each input, and a longer earlier one
// would leave its tail behind. The file closes on return, so the reader finds all the bytes on
// disk.
void write(const QString& path, std::span<const std::uint8_t> bytes) {
    QFile file(path);
    fuzz_check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
                       qint64(bytes.size()),
               "the recording folder is written");
}

// Keeps its own copy of every span in the order of arrival, so the spans need not outlive the call
// to ingest.
class Collected final : public ByteSink {
public:
    void ingest(std::span<const std::uint8_t> bytes) override {
        played.append(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    QByteArray played;
};

void check_times(const Recording& recording) {
    std::uint64_t bytes = 0;
    std::int64_t us = 0;
    for (const PlaybackTimeline::Point& point : recording.times) {
        // Equal neighbours pass, as the values may stand still but not fall. Starting from zero
        // also rules out a negative first time.
        fuzz_check(point.bytes >= bytes && point.bytes <= recording.stream_size && point.us >= us,
                   "the times rise in bytes and time, within the stream");
        bytes = point.bytes;
        us = point.us;
    }
    const PlaybackTimeline timeline(recording.times, baud_rate);
    for (const PlaybackTimeline::Point& point : recording.times) {
        // Points may share a byte count: with 100 bytes known at both 5 and 9 us, time_at(100) has
        // to be 5 or less to pass for both. Asking bytes_at for that time must then give at least
        // the 100 bytes back.
        const std::int64_t at = timeline.time_at(point.bytes);
        fuzz_check(at <= point.us && timeline.bytes_at(at) >= point.bytes,
                   "a known point's bytes have come by its time, and no later than time_at");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One folder serves every input of the process, which spares making and removing one per run.
    // Both files are therefore written each time, even when their part of the input is empty.
    static const QTemporaryDir dir;
    const QString folder = dir.path();
    const RecordingInput input = split_recording_input(std::span(data, size));
    write(QDir(folder).filePath(QStringLiteral("frames.csv")), input.index);
    write(QDir(folder).filePath(QStringLiteral("stream.bin")), input.stream);

    auto read = read_recording(folder);
    if (const auto* failure = std::get_if<QString>(&read)) {
        // However malformed the index is, it must not keep a folder from being read. The check
        // leans on the wording of the reader's message, so the two have to change together.
        fuzz_check(input.stream.empty() && failure->endsWith(QStringLiteral("the stream is empty")),
                   "only an empty stream keeps a folder from playing");
        return 0;
    }
    Recording& recording = std::get<Recording>(read);
    fuzz_check(recording.stream_size == input.stream.size(), "the stream's size is its file's");
    check_times(recording);

    static const SystemClock clock;
    auto control = std::make_shared<PlaybackControl>(clock, 0);
    // The recording is moved away here, so check_times has to come before, and the comparison at
    // the end uses the input's stream instead.
    PlaybackSource source(std::move(recording), baud_rate, control);
    fuzz_check(source.open({}).value_or(QString()).isEmpty(), "the stream opens");
    Collected sink;
    for (;;) {
        // A pass without a failure just means going on. The end of the stream also arrives as a
        // failure, told from a real one by source_ended, and it is the only way out of the loop.
        const auto failure = source.read_pass(sink);
        if (failure) {
            fuzz_check(failure->source_ended, "the playing ends only at the stream's end");
            break;
        }
    }
    // Comparing the whole collected run finds bytes lost, repeated or out of order alike.
    // fromRawData wraps the input's bytes without copying, so `input` must live until the
    // comparison is done.
    fuzz_check(
        sink.played == QByteArray::fromRawData(reinterpret_cast<const char*>(input.stream.data()),
                                               qsizetype(input.stream.size())),
        "every byte of the stream is played once, in order");
    return 0;
}
