#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What a run does with the frames an earlier run left in its folder.
enum class EarlierFrames {
    refuse,   // two runs mixed under one numbering would be silent: say so and do not start
    append,   // number the new frames after the highest there
    replace,  // remove them first
};

// The folder ostrell-capture writes to, ready for a run: made when missing, and the frames an
// earlier run left there (frame_NNNNNN.jpg files, and raw frames with their PNG copies) refused,
// numbered after or removed, as asked. Nothing else in it is ever touched but the program's own
// leftovers in .part, which --replace removes too. When the object goes, a run that left nothing
// in the folder leaves no trace: the index it began holding only its header goes, with the empty
// stream.bin and the framing file it began, and then the folders it made, when that empties them.
class OutputFolder {
public:
    OutputFolder(const QString& path, EarlierFrames earlier);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Empty when the folder is ready; else one line saying why not, with the system's reason
    // where there is one.
    const QString& error() const { return failure; }
    // 2 when earlier frames were refused, 1 when the file system failed; 0 when ready.
    int exit_status() const { return status; }
    QDir dir() const { return QDir(path); }
    // The number of the highest frame left by an earlier run when appending; 0 otherwise.
    std::uint64_t last_number() const { return highest; }
    // When appending, what frames.csv's last line says of the earlier runs: the arrival of the
    // last byte it names, in microseconds since the first run began, and where that frame ends
    // in the stream; 0 otherwise, or when no line says.
    std::int64_t last_time_us() const { return latest_us; }
    std::uint64_t last_offset_end() const { return latest_end; }

    // The number in a frame file's name, frame_000001.jpg and on, frame_000001_320x240_gray8.raw
    // and its .png; 0 for any other name.
    static std::uint64_t frame_number(const QString& name);

private:
    void make();
    void take_earlier_frames(EarlierFrames earlier);
    void fail(int exit_status, const QString& text);
    // Removes the index and stream.bin this run began, when they hold nothing of a run.
    void remove_empty_files() const;

    QString path;
    QStringList made;  // the folders this run made, innermost first
    std::uint64_t highest = 0;
    std::int64_t latest_us = 0;
    std::uint64_t latest_end = 0;
    // Whether frames.csv and stream.bin were there before the run: an earlier run's stay.
    bool index_before = true;
    bool stream_before = true;
    bool framing_before = true;
    QString failure;
    int status = 0;
};
