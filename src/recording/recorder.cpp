/*
 * Takes a live link's bytes off the reader thread and writes them to disk from a second one.
 * ingest() stamps and copies each read into `queue`, and run() takes the blocks out in order and
 * feeds them to the writer; `mutex` guards the queue and the failure text, and is let go around
 * the writer's calls. Once a failure text is set, ingest() takes nothing more, but the thread
 * stays until it is told to stop. start() has to come before any bytes, and stop() lets the queue
 * run empty before the writer finishes.
 */
#include "recording/recorder.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "common/system_error_text.h"
#include "recording/recording_layout.h"

namespace {

// Blocks' memory kept for reuse: enough for the reads of a busy moment, not a queue's worth.
constexpr std::size_t most_spare_blocks = 64;
// How often the files are looked at, with or without bytes coming: a file deleted while
// recording is told within about this long.
constexpr std::chrono::seconds file_check_interval{1};

RecordingWriter::Settings settings_for(std::size_t min_size, const Framing& framing) {
    RecordingWriter::Settings settings;
    settings.min_size = min_size;
    settings.framing = framing;
    // This thread is the writer's own already.
    settings.files_on_own_thread = false;
    return settings;
}

}  // namespace

Recorder::Recorder(const QString& folder, std::size_t min_size, const Framing& framing)
    : folder(folder),
      framed_by(framing),
      began(QDateTime::currentDateTimeUtc()),
      writer(QDir(folder), settings_for(min_size, framing),
             QDir(folder).filePath(recording_layout::stream_file), began) {
    // Started here and not in start(), so that arrival times count from nearly the moment kept in
    // `began`.
    clock.start();
}

Recorder::~Recorder() {
    stop();
}

// May be called again, as the destructor does after a caller's own stop(): a joined thread, or one
// that never started, is not joinable.
void Recorder::stop() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    queued.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

QString Recorder::make_folder() const {
    const QFileInfo info(folder);
    if (!info.isDir() && !QDir().mkpath(folder)) {
        // The system's reason, which mkpath keeps to itself.
        const int reason = ::mkdir(QFile::encodeName(folder).constData(), 0755) == 0 ? 0 : errno;
        if (reason != 0) {
            return QStringLiteral("cannot make the folder %1: %2")
                .arg(folder, system_error_text(reason));
        }
    }
    // Only names a recording would use count as one, so a folder holding other files is accepted.
    const QStringList earlier = QDir(folder).entryList(
        {QStringLiteral("frame_*.jpg"), QStringLiteral("frame_*.raw"), recording_layout::index_file,
         recording_layout::stream_file, recording_layout::framing_file},
        QDir::Files);
    if (!earlier.isEmpty()) {
        return QStringLiteral("the folder %1 already holds a recording").arg(folder);
    }
    return {};
}

QString Recorder::start() {
    QString failure = make_folder();
    if (failure.isEmpty()) {
        failure = writer.open();
    }
    if (failure.isEmpty()) {
        try {
            thread = std::thread([this] { run(); });
        } catch (const std::system_error& error) {
            failure = QStringLiteral("cannot start the thread that writes the recording: %1")
                          .arg(error.what());
        }
    }
    // ingest() looks at this text under the same mutex, so a failed start turns all bytes away.
    const std::lock_guard lock(mutex);
    failure_text = failure;
    return failure;
}

void Recorder::ingest(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    // Read before the mutex is taken, so that a wait for the lock does not shift the arrival time.
    const std::int64_t now_us = clock.nsecsElapsed() / 1000;
    std::unique_lock lock(mutex);
    if (!failure_text.isEmpty() || stopping) {
        return;
    }
    // The block being written still counts in `queued_bytes`. A read that fills the cap exactly is
    // taken; one byte more ends the recording. What is queued already stays there and is still
    // written.
    if (queued_bytes + bytes.size() > queue_cap) {
        fail(QStringLiteral("the disk did not keep up with the stream (%1 MiB waited to be "
                            "written); the recording ends with the bytes before")
                 .arg(queue_cap / (1024 * 1024)));
        return;
    }
    Block block;
    if (!spare.empty()) {
        block.bytes = std::move(spare.back());
        spare.pop_back();
    }
    // Copied unlocked, so that the label's look at the progress never waits for a copy.
    lock.unlock();
    block.bytes.assign(bytes.begin(), bytes.end());
    block.arrival_us = now_us;
    lock.lock();
    // A writer busy with earlier blocks looks at the queue again before it sleeps, so only the
    // first block into an empty queue needs a wake-up.
    const bool writer_waits = queue.empty();
    queued_bytes += bytes.size();
    queue.push_back(std::move(block));
    lock.unlock();
    if (writer_waits) {
        queued.notify_one();
    }
}

void Recorder::begin_connection() {
    std::unique_lock lock(mutex);
    // The mark travels in the queue, so the writer drops its unfinished frame after the old
    // connection's bytes and before the new one's.
    queue.push_back({{}, 0, true});
    lock.unlock();
    queued.notify_one();
}

Recorder::Progress Recorder::progress() const {
    // Two separate loads without the lock: the pair may be caught between the two stores for one
    // block.
    return {frames_written.load(std::memory_order_relaxed),
            bytes_written.load(std::memory_order_relaxed)};
}

QString Recorder::failure() const {
    const std::lock_guard lock(mutex);
    return failure_text;
}

void Recorder::fail(const QString& text) {
    // The first failure is the one that ended the recording, so later ones do not replace it.
    if (failure_text.isEmpty()) {
        failure_text = text;
    }
}

void Recorder::run() {
    std::unique_lock lock(mutex);
    auto next_check = std::chrono::steady_clock::now() + file_check_interval;
    while (true) {
        // The deadline wakes the thread on an idle link too, so the check below does not depend on
        // bytes coming.
        queued.wait_until(lock, next_check, [&] { return stopping || !queue.empty(); });
        if (stopping && queue.empty()) {
            break;
        }
        if (std::chrono::steady_clock::now() >= next_check) {
            next_check = std::chrono::steady_clock::now() + file_check_interval;
            // After a failure the files are no longer looked at.
            const bool going = failure_text.isEmpty();
            lock.unlock();
            const QString deleted = going ? writer.deleted_file() : QString();
            lock.lock();
            if (!deleted.isEmpty()) {
                fail(deleted);
                queue.clear();
                queued_bytes = 0;
            }
        }
        if (queue.empty()) {
            continue;
        }
        Block block = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        QString failure;
        if (block.new_connection) {
            writer.drop_pending();
        } else {
            failure = writer.feed(block.bytes, block.arrival_us);
            const CaptureCounts counts = writer.progress();
            frames_written.store(counts.written, std::memory_order_relaxed);
            bytes_written.store(counts.bytes, std::memory_order_relaxed);
        }
        lock.lock();
        // Subtracted only now, so that the cap covers the block in hand as well as those waiting.
        queued_bytes -= block.bytes.size();
        if (spare.size() < most_spare_blocks) {
            spare.push_back(std::move(block.bytes));
        }
        if (!failure.isEmpty()) {
            fail(failure);
            // What waits is not written: it would stand after a hole.
            queue.clear();
            queued_bytes = 0;
        }
    }
    lock.unlock();
    // Run without the lock, since it may wait for the disk; the lock is taken again just to store
    // the text.
    if (const QString failure = writer.finish(); !failure.isEmpty()) {
        lock.lock();
        fail(failure);
    }
}
