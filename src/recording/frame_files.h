#pragma once

#include <QDir>
#include <QString>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "recording/recording_layout.h"

// Writes frames to `folder` as numbered files in the order given, each with its line of the
// folder's index (frames.csv): on a thread of its own, so that the caller goes on finding frames
// while the file system works, or else at once. Each file is written in the folder's .part
// folder and renamed into it, so a run stopped at any point leaves only whole frames under a
// frame's name; .part goes at the end when nothing was left in it. A frame's index line follows
// its rename, and a line that cannot be written whole is cut off again with its frame removed, so
// that the index ends on a whole line and names only frames that are there. Nothing is flushed to
// disk per frame: the rename alone keeps a partial file from carrying a frame's name.
//
// With its own thread, the frames wait in one ring of `queue_bytes`, allocated once: the caller
// waits while it is full. After the first failure nothing more is written, and what waits is
// dropped.
class FrameFiles {
public:
    static constexpr std::size_t queue_bytes = 4 * 1024 * 1024;

    // `folder` must exist by open(). Without `own_thread`, add() writes the file before it returns.
    FrameFiles(const QDir& folder, bool own_thread);
    // Writes what waits, then stops the thread.
    ~FrameFiles();
    FrameFiles(const FrameFiles&) = delete;
    FrameFiles& operator=(const FrameFiles&) = delete;

    // Opens the folder, its .part folder and the index, which starts with its header unless
    // `append_index` finds lines there already, and starts the thread. The failure's text, or
    // an empty one; after a failure nothing is written.
    QString open(bool append_index);
    bool is_open() const { return opened; }
    // Once open: the form of the index, the old one when lines are appended to an index that
    // begins with the old header, so that its lines go on in that form.
    recording_layout::IndexForm index_form() const { return form; }
    // Queues a copy of `frame`, at most `queue_bytes` long, as file `number` with `index_line`
    // (one whole line, its end included), or writes them at once without a thread. False, and
    // nothing queued or written, once a write failed.
    // `name` is the file's name, file_name(number) when empty.
    bool add(std::span<const std::uint8_t> frame, std::uint64_t number, QByteArray index_line,
             QString name = {});
    // Returns once every frame queued is written, or dropped after a failure.
    void wait();
    std::uint64_t written() const;
    // Why a file could not be written, or an empty text while all went well.
    QString failure() const;
    // Any thread, once open: the index's path when it has been deleted (its link count is 0),
    // so that what is written to it goes nowhere; else an empty text.
    QString deleted_index() const;

    // The file name of frame `number`, from 1.
    static QString file_name(std::uint64_t number);
    // Where a frame's file is written before its rename, and its name there: a small folder of
    // its own in the frames' folder, so the big one sees only the rename's lookup and insertion
    // per frame.
    static constexpr char part_folder[] = ".part";
    static QString part_file_name(const QString& file);
    static QString part_file_name(std::uint64_t number) {
        return part_file_name(file_name(number));
    }

private:
    struct Queued {
        QString name;
        std::size_t at;  // in `ring`
        std::size_t size;
        QByteArray index_line;
    };

    QString open_index(bool append_index);
    recording_layout::IndexForm existing_index_form() const;
    // Appends `line` to the index; 0, or the reason it could not, with nothing of it left.
    int append_line(const QByteArray& line);
    QString start_thread();
    void run();
    // Where `size` bytes fit in the ring without touching a frame still queued; `queue_bytes`
    // when they do not fit yet. Needs `mutex`.
    std::size_t free_place(std::size_t size) const;
    // Writes the frame's file and then its index line; the failure's text, or an empty one.
    QString write_file(std::span<const std::uint8_t> frame, const QString& file,
                       const QByteArray& index_line);

    const bool own_thread;
    QDir folder;
    int folder_fd = -1;
    int part_fd = -1;  // the folder's .part, where files are written before their rename
    int index_fd = -1;
    std::uint64_t index_size = 0;  // where the index ends after its latest whole line
    recording_layout::IndexForm form = recording_layout::IndexForm::with_formats;
    bool opened = false;

    std::vector<std::uint8_t> ring;
    // Guards everything below. The writer reads a frame's bytes unlocked: the caller never
    // copies into the place of a frame still queued.
    mutable std::mutex mutex;
    std::condition_variable queued_changed;
    std::deque<Queued> queue;  // the front one is being written
    std::size_t next_at = 0;   // where the latest frame queued ends
    std::size_t queued_bytes = 0;
    std::uint64_t written_count = 0;
    QString failure_text;
    bool stopping = false;
    std::thread writer;
};
