#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <cstdint>

// What a run does with the frames an earlier run left in its folder.
enum class EarlierFrames {
    refuse,   // two runs mixed under one numbering would be silent: say so and do not start
    append,   // number the new frames after the highest there
    replace,  // remove them first
};

// The folder ostrell-capture writes to, ready for a run: made when missing, and the frames an
// earlier run left there (frame_NNNNNN.jpg files, and raw frames with their PNG copies) refused,
// numbered after or removed, as asked. Nothing else in it is ever touched but the program's own
// leftovers in .part, which --replace removes too. A folder the run made itself and left empty goes
// when the object does.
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

    // The number in a frame file's name, frame_000001.jpg and on, frame_000001_320x240_gray8.raw
    // and its .png; 0 for any other name.
    static std::uint64_t frame_number(const QString& name);

private:
    void make();
    void take_earlier_frames(EarlierFrames earlier);
    void fail(int exit_status, const QString& text);

    QString path;
    QStringList made;  // the folders this run made, innermost first
    std::uint64_t highest = 0;
    QString failure;
    int status = 0;
};
