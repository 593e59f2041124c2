/*
 * Runs the capture program as a child process on two sources and judges speed, loss and memory
 * from outside it. Both cases take the same path: a pool of frames goes into the stream, run_child
 * starts the program and samples its memory, bytes_received reads the count from its error output,
 * and tally_frames compares the files it wrote with the pool. Both sides must number frames from 1
 * and cycle through the pool in the same order, or good files count as differing. A missed target
 * changes the printed verdict but not the return value.
 */
#include "capture_bench.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "bench_report.h"
#include "camsim/camsim_process.h"
#include "camsim/frame_stream.h"
#include "common/number_format.h"
#include "recording/frame_files.h"
#include "support/file_contents.h"
#include "support/process_memory.h"

// POSIX leaves this declaration to the program. run_child passes it to posix_spawn so that the
// child gets this process's environment.
extern char** environ;

namespace {

// The targets decide the word verdict prints and nothing else. A megabyte in the rates is 1e6
// bytes.
constexpr double pty_target_mb_per_s = 100.0;
constexpr double file_target_mb_per_s = 500.0;
constexpr double memory_target_mb = 40.0;
// The camera's frames at the stream benchmark's size: about 50 KB each.
constexpr int frame_width = 1280;
constexpr int frame_height = 960;
// Frames whose numbers differ by a multiple of 8 are byte for byte the same: number 9 repeats
// number 1.
constexpr int pool_frames = 8;
constexpr std::size_t ceiling_read_size = 1024 * 1024;
constexpr std::size_t ceiling_write_size = 64 * 1024;
constexpr std::uint64_t ceiling_bytes = 500'000'000;
// VmHWM is a high-water mark, so sampling loses just the growth after the last sample. The
// interval also bounds how promptly the child's end is noticed, and so adds up to about 5 ms to
// the measured time.
constexpr auto peak_sample_interval = std::chrono::milliseconds(5);

struct ChildRun {
    int status = -1;  // the exit status; -1 when it did not exit normally
    // From just before the spawn until the end is noticed, so the program's start-up counts
    // against its rate.
    double seconds = 0;
    double peak_mb = 0;  // the child's VmHWM
    QByteArray error_output;
};

// Runs `program` with `arguments` to its end, standard error kept in `error_file`.
std::optional<ChildRun> run_child(const QString& program, const QStringList& arguments,
                                  const QString& error_file) {
    // argv will point into these strings, so they are all gathered before the first pointer is
    // taken and must stay alive and unchanged until the spawn.
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString& argument : arguments) {
        texts.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& text : texts) {
        argv.push_back(text.data());
    }
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error alone is redirected; standard output stays this process's own. The file is
    // truncated, so a summary from an earlier run cannot be read as this one's. The path is copied
    // by the call, so the temporary may go.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                     QFile::encodeName(error_file).constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = -1;
    // The error comes back as the return value rather than in errno, hence strerror(failure)
    // below. argv[0] is used as a path, with no search through PATH.
    const int failure = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        std::fprintf(stderr, "ostrell_bench: cannot start %s: %s\n", argv[0],
                     std::strerror(failure));
        return std::nullopt;
    }
    // Sampled while it runs: the rusage peak would include this process's, which the spawned
    // child shares until its exec.
    ChildRun run;
    int wait_status = 0;
    // The path keeps naming this child for as long as the loop runs, since its pid is not given to
    // another process before waitpid has collected it.
    const QString status_path = QStringLiteral("/proc/%1/status").arg(pid);
    while (true) {
        // With WNOHANG the call returns 0 while the child runs, which leads on to a sample. An
        // interrupted call is tried again after the sleep; another error ends the loop.
        const pid_t ended = ::waitpid(pid, &wait_status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            break;
        }
        run.peak_mb = std::max(run.peak_mb, status_field_mb(status_path, "VmHWM"));
        std::this_thread::sleep_for(peak_sample_interval);
    }
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // A child ended by a signal has no exit status and is reported as -1.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.error_output = file_contents(error_file);
    return run;
}

// The bytes in the capture's summary ("received B bytes in ...").
std::uint64_t bytes_received(const QByteArray& error_output) {
    // Without a summary line the captured text is empty and converts to 0, so a child that failed
    // early shows a rate of 0 and its whole input as lost.
    return QRegularExpression(QStringLiteral("received (\\d+) bytes in"))
        .match(QString::fromLatin1(error_output))
        .captured(1)
        .toULongLong();
}

// A number with no file is in neither count; print_frames gets the missing ones by subtraction.
struct FrameTally {
    std::uint64_t present = 0;    // files that are the frame sent under their number
    std::uint64_t differing = 0;  // files whose bytes are not that frame's
    std::uint64_t bytes = 0;
};

// Compares frame_000001.jpg and on in `folder` with `sent` frames that cycle through `pool`.
FrameTally tally_frames(const QString& folder, const std::vector<QByteArray>& pool,
                        std::uint64_t sent) {
    FrameTally tally;
    const QDir dir(folder);
    // Files numbered above `sent` are not looked at.
    for (std::uint64_t number = 1; number <= sent; ++number) {
        const QString path = dir.filePath(FrameFiles::file_name(number));
        if (!QFile::exists(path)) {
            continue;
        }
        const QByteArray bytes = file_contents(path);
        // Numbers start at 1 and the pool at 0: with 8 frames, number 8 is compared with pool[7]
        // and number 9 with pool[0].
        const bool same = bytes == pool[(number - 1) % pool.size()];
        tally.present += same ? 1 : 0;
        tally.differing += same ? 0 : 1;
        tally.bytes += static_cast<std::uint64_t>(bytes.size());
    }
    return tally;
}

void print_peak(double peak_mb) {
    std::printf("  %-30s %12.1f MB     target < %.0f MB      %s\n", "peak resident (VmHWM)",
                peak_mb, memory_target_mb, verdict(peak_mb < memory_target_mb));
}

void print_frames(const FrameTally& tally, std::uint64_t sent) {
    // Each number adds to at most one of the two counts, so this cannot go below zero as long as
    // `sent` is the value given to tally_frames. With 100 sent, 97 present and 1 differing, 2 are
    // missing and the line shows 3.
    const std::uint64_t missing = sent - tally.present - tally.differing;
    std::printf("  %-30s %12s        target 0             %s  (%s of %s sent present)\n",
                "frames missing or differing",
                qPrintable(group_thousands(missing + tally.differing)),
                verdict(missing + tally.differing == 0), qPrintable(group_thousands(tally.present)),
                qPrintable(group_thousands(sent)));
}

// The camera's stream without a terminal: its boot lines, then frame lines and frames from a
// pool, until `size` bytes; the count of whole frames in it.
std::uint64_t write_recording(const QString& path, const std::vector<QByteArray>& pool,
                              const QByteArray& boot, std::uint64_t size) {
    // A result of 0 means failure to the caller. It also comes back when the boot lines alone
    // reach `size`, as no frame is then written.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(boot) != boot.size()) {
        return 0;
    }
    std::uint64_t written = static_cast<std::uint64_t>(boot.size());
    std::uint64_t frames = 0;
    // The size is tested between pieces, so the file ends on a whole frame and may pass `size` by
    // less than one piece.
    while (written < size) {
        const QByteArray& frame = pool[frames % pool.size()];
        // Frame number `frames + 1` carries pool[frames % size], the same pairing that
        // tally_frames expects.
        const QByteArray piece = frame_line(frames + 1, frame.size()) + frame;
        if (file.write(piece) != piece.size()) {
            return 0;
        }
        written += static_cast<std::uint64_t>(piece.size());
        ++frames;
    }
    // On disk before the run, so that its writeback does not take a core from the run.
    return file.flush() && ::fsync(file.handle()) == 0 ? frames : 0;
}

bool run_file_case(std::uint64_t file_mb) {
    // Holds the recording, the frames and the error output, and removes them when the case
    // returns, so everything must be read before then.
    QTemporaryDir dir;
    CamsimOptions options;
    options.size = QSize(frame_width, frame_height);
    FrameMaker maker(options);
    const FramePool made(maker, pool_frames, QStringLiteral("12:00:00.000"));
    std::vector<QByteArray> pool;
    for (int number = 1; number <= pool_frames; ++number) {
        // These bytes serve both to write the recording and to check the files, so the comparison
        // needs no second rendering.
        pool.push_back(made.frame(static_cast<std::uint64_t>(number)).bytes);
    }
    const QString recording = dir.filePath(QStringLiteral("stream.bin"));
    const std::uint64_t frames =
        write_recording(recording, pool, boot_text(options), file_mb * 1000000);
    if (frames == 0) {
        std::fprintf(stderr, "ostrell_bench: cannot write %s\n", qUtf8Printable(recording));
        return false;
    }
    // Taken from the file, because the recording runs a little past the megabytes asked for and
    // the loss is counted against what is really there.
    const auto size = static_cast<std::uint64_t>(QFileInfo(recording).size());
    const QString out = dir.filePath(QStringLiteral("frames"));
    const std::optional<ChildRun> run =
        run_child(QStringLiteral(OSTRELL_CAPTURE), {"--input", recording, "--out", out},
                  dir.filePath(QStringLiteral("capture.err")));
    if (!run) {
        return false;
    }
    const std::uint64_t received = bytes_received(run->error_output);
    const FrameTally tally = tally_frames(out, pool, frames);
    // 500,000,000 bytes in 0.8 s give 625 MB/s.
    const double rate = static_cast<double>(received) / run->seconds / 1e6;
    std::printf(
        "ostrell-capture --input: a recorded stream of %s bytes (the camera's %dx%d frames from\n"
        "a pool of %d, in the page cache) to a folder on %s; MB = 1e6 bytes\n\n",
        qPrintable(group_thousands(size)), frame_width, frame_height, pool_frames,
        qUtf8Printable(QDir::tempPath()));
    // Speed alone does not meet this target: the program must also have exited with status 0.
    std::printf("  %-30s %12.1f MB/s   target >= %.0f MB/s   %s  (%.2f s, exit status %d)\n",
                "read and written", rate, file_target_mb_per_s,
                verdict(rate >= file_target_mb_per_s && run->status == 0), run->seconds,
                run->status);
    std::printf("  %-30s %12s        target 0             %s\n", "bytes lost",
                qPrintable(group_thousands(size - received)), verdict(received == size));
    print_frames(tally, frames);
    print_peak(run->peak_mb);
    std::printf("\n");
    return true;
}

// A plain read loop on a raw pseudo-terminal that a writer fills as fast as it takes bytes:
// the most any reader gets from one on this machine.
double pty_ceiling_mb_per_s() {
    int master_fd = -1;
    int slave_fd = -1;
    if (openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr) != 0) {
        return 0;
    }
    // In a terminal's usual line mode a read waits for a newline, and the writer sends none, so
    // the loop below would never get a byte. Raw mode also turns off echo and the translation of
    // characters.
    termios settings{};
    tcgetattr(slave_fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave_fd, TCSANOW, &settings);
    // The writer needs its own thread: a pseudo-terminal holds little, so a single thread would
    // block in write before it came to read.
    std::thread writer([&] {
        const std::vector<char> bytes(ceiling_write_size, 'x');
        for (std::uint64_t done = 0; done < ceiling_bytes;) {
            // The last write is cut to what remains, so the writer sends exactly the total the
            // reader waits for. If each write were taken whole, 7,629 full ones would leave a last
            // one of 25,856 bytes.
            const ssize_t n = ::write(master_fd, bytes.data(),
                                      std::min<std::uint64_t>(bytes.size(), ceiling_bytes - done));
            if (n <= 0) {
                break;
            }
            // A write may take fewer bytes than offered, so progress counts what was taken.
            done += static_cast<std::uint64_t>(n);
        }
    });
    std::vector<char> buffer(ceiling_read_size);
    std::uint64_t got = 0;
    QElapsedTimer clock;
    clock.start();
    while (got < ceiling_bytes) {
        const ssize_t n = ::read(slave_fd, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        got += static_cast<std::uint64_t>(n);
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The descriptors may be closed only after the writer has ended, since it still uses
    // master_fd.
    writer.join();
    ::close(slave_fd);
    ::close(master_fd);
    return static_cast<double>(got) / seconds / 1e6;
}

bool run_pty_case(int seconds) {
    QTemporaryDir dir;
    // The camera makes its device available under the `camera` link, which the capture opens
    // below, and leaves its pool in files for the comparison. It runs on its own while run_child
    // blocks.
    CamsimProcess camera(QStringLiteral(OSTRELL_CAMSIM),
                         {"--fps", "0", "--frame-pool", QString::number(pool_frames), "--size",
                          QStringLiteral("%1x%2").arg(frame_width).arg(frame_height), "--seconds",
                          QString::number(seconds), "--record-pool", dir.filePath("pool"), "--link",
                          dir.filePath("camera")});
    if (camera.device().isEmpty()) {
        std::fprintf(stderr, "ostrell_bench: the virtual camera did not start: %s\n",
                     camera.process.readAllStandardError().constData());
        return false;
    }
    const QString out = dir.filePath(QStringLiteral("frames"));
    // Nothing here tells the capture to stop: run_child returns when the program ends by itself.
    const std::optional<ChildRun> run =
        run_child(QStringLiteral(OSTRELL_CAPTURE),
                  {"--port", dir.filePath("camera"), "--baud", "921600", "--out", out},
                  dir.filePath(QStringLiteral("capture.err")));
    if (!run) {
        return false;
    }
    // The camera's totals are read after it has finished; without them there is nothing to compare
    // the capture with.
    camera.process.waitForFinished();
    const QByteArray camera_output = camera.process.readAllStandardOutput();
    const std::optional<std::uint64_t> sent = bytes_sent(camera_output);
    const std::optional<FrameCounts> frames = frame_counts(camera_output);
    if (!sent || !frames) {
        std::fprintf(stderr, "ostrell_bench: the virtual camera did not finish: %s\n",
                     camera_output.constData());
        return false;
    }
    std::vector<QByteArray> pool;
    for (int number = 1; number <= pool_frames; ++number) {
        // The number is padded to six digits: 3 gives pool/frame_000003.jpg. The order of loading
        // must be the order of numbers, as tally_frames indexes by it.
        pool.push_back(file_contents(
            dir.filePath(QStringLiteral("pool/frame_%1.jpg").arg(number, 6, 10, QChar('0')))));
    }
    const std::uint64_t received = bytes_received(run->error_output);
    const FrameTally tally = tally_frames(out, pool, frames->sent);
    const double rate = static_cast<double>(received) / run->seconds / 1e6;
    // Signed, so that more bytes received than sent shows as a negative figure; that misses the
    // target too, as the verdict asks for exactly 0.
    const auto lost = static_cast<long long>(*sent) - static_cast<long long>(received);
    std::printf(
        "ostrell-capture --port: the virtual camera at full speed through a pseudo-terminal for\n"
        "%d s, %dx%d frames from a pool of %d, to a folder on %s\n\n",
        seconds, frame_width, frame_height, pool_frames, qUtf8Printable(QDir::tempPath()));
    std::printf("  camera: %s", camera_output.mid(camera_output.indexOf("Sent ")).constData());
    std::printf("  %-30s %12.1f MB/s   target >= %.0f MB/s   %s  (%.2f s, exit status %d)\n",
                "received", rate, pty_target_mb_per_s, verdict(rate >= pty_target_mb_per_s),
                run->seconds, run->status);
    std::printf("  %-30s %12lld        target 0             %s  (%s received of %s sent)\n",
                "bytes lost", lost, verdict(lost == 0), qPrintable(group_thousands(received)),
                qPrintable(group_thousands(*sent)));
    print_frames(tally, frames->sent);
    print_peak(run->peak_mb);
    // Measured after the capture and the camera have ended, so the three do not compete for the
    // processor. It gets no verdict, being there for scale.
    std::printf("  %-30s %12.1f MB/s   (a plain read loop of a raw pseudo-terminal, %s bytes)\n\n",
                "pseudo-terminal ceiling", pty_ceiling_mb_per_s(),
                qPrintable(group_thousands(ceiling_bytes)));
    return true;
}

}  // namespace

bool run_capture_bench(std::uint64_t file_mb, int seconds) {
    // When the file case cannot be set up, the pseudo-terminal case is not run.
    if (!run_file_case(file_mb)) {
        return false;
    }
    // The frames the file case wrote go to disk now rather than during the next case.
    ::sync();
    return run_pty_case(seconds);
}
