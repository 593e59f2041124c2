/*
 * Creates the run's output folder where needed, checks that it can be written to, and settles what
 * becomes of frames already in it, all within the constructor. Each stage runs only while no
 * failure text is set, so a caller learns the outcome from the error text and exit status, not
 * from an exception. Folder scans share one directory reader, which takes a function that turns a
 * file name into a frame number, with 0 meaning the file is not a frame. The constructor also
 * notes which files were there beforehand, and the destructor relies on those notes to delete only
 * what this run began.
 */
#include "capture_cli/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include "common/system_error_text.h"
#include "frames/frame_format.h"
#include "recording/frame_files.h"
#include "recording/recording_layout.h"

namespace {

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirClose>;

// The regular files in `dir` whose names `number_of` gives a number, with the numbers; errno
// set and false when the folder could not be read.
template <typename NumberOf>
bool numbered_files(DIR* dir, NumberOf number_of,
                    std::vector<std::pair<std::uint64_t, QString>>& found) {
    while (true) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            return errno == 0;
        }
        const QString name = QFile::decodeName(entry->d_name);
        const std::uint64_t number = number_of(name);
        struct stat status {};
        // A folder or link under a frame's name is none of the program's frames.
        if (number != 0 &&
            ::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            found.emplace_back(number, name);
        }
    }
}

// The number of a file a stopped run left in .part, frame_000001.jpg.part and on; 0 for any
// other name.
std::uint64_t part_file_number(const QString& name) {
    // The part name of an empty name is used as the bare suffix. With it cut off,
    // frame_000001.jpg.part is judged as frame_000001.jpg and gives 1.
    const QString file = FrameFiles::part_file_name(QString());
    return name.endsWith(file) ? OutputFolder::frame_number(name.chopped(file.size())) : 0;
}

// The last whole line of the index at `path` that is a frame's, if any. Only its end is read: a
// line is short.
std::optional<recording_layout::FrameLine> index_last_frame(const QString& path) {
    constexpr qint64 tail_bytes = 64 * 1024;
    QFile index(path);
    if (!index.open(QIODevice::ReadOnly) ||
        !index.seek(std::max<qint64>(0, index.size() - tail_bytes))) {
        return std::nullopt;
    }
    QList<QByteArray> lines = index.read(tail_bytes).split('\n');
    // split always yields at least one piece, so this holds for an empty index too.
    lines.removeLast();  // after the last line end: nothing, or a line cut short
    // Searched from the end, so the first line that parses as a frame is the latest; lines of
    // another kind are passed over.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const auto parsed = recording_layout::parse_frame_line(QString::fromUtf8(line->trimmed()));
        if (const auto* frame = std::get_if<recording_layout::FrameLine>(&parsed)) {
            return *frame;
        }
    }
    return std::nullopt;
}

}  // namespace

OutputFolder::OutputFolder(const QString& path, EarlierFrames earlier) : path(path) {
    make();
    if (failure.isEmpty()) {
        take_earlier_frames(earlier);
    }
    // After a failure the three flags keep their initial true, which makes the destructor leave
    // the index, stream and framing files alone. They must be read before the run creates its own
    // files.
    if (failure.isEmpty()) {
        index_before = QFileInfo::exists(dir().filePath(recording_layout::index_file));
        stream_before = QFileInfo::exists(dir().filePath(recording_layout::stream_file));
        framing_before = QFileInfo::exists(dir().filePath(recording_layout::framing_file));
    }
}

void OutputFolder::remove_empty_files() const {
    const QByteArray index = QFile::encodeName(dir().filePath(recording_layout::index_file));
    const QByteArray stream = QFile::encodeName(dir().filePath(recording_layout::stream_file));
    const QByteArray header = QByteArray(recording_layout::index_header) + '\n';
    struct stat status {};
    // A stream that is missing counts as empty; one that is not a regular file does not.
    const bool stream_empty = ::stat(stream.constData(), &status) != 0 ||
                              (S_ISREG(status.st_mode) && status.st_size == 0);
    QFile index_file(QFile::decodeName(index));
    // One byte more than the header is asked for, so an index with anything after its header
    // compares unequal and stays.
    if (index_before || stream_before || !stream_empty || !index_file.open(QIODevice::ReadOnly) ||
        index_file.read(header.size() + 1) != header) {
        return;
    }
    ::unlink(index.constData());
    ::unlink(stream.constData());
    if (!framing_before) {
        ::unlink(QFile::encodeName(dir().filePath(recording_layout::framing_file)).constData());
    }
}

OutputFolder::~OutputFolder() {
    // The files must go first, or rmdir would find the folder occupied. The list runs innermost
    // first, and once one folder stays its parent cannot be empty either, so the loop stops.
    remove_empty_files();
    // Fails, as it should, on a folder that holds anything.
    for (const QString& folder : made) {
        if (::rmdir(QFile::encodeName(folder).constData()) != 0) {
            break;
        }
    }
}

std::uint64_t OutputFolder::frame_number(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral(
        "^frame_(\\d{6,20})(?:\\.jpg|_(\\d{1,5})x(\\d{1,5})_([a-z0-9_]+)\\.(?:raw|png))$"));
    const QRegularExpressionMatch match = pattern.match(name);
    bool ok = false;
    // Without a match the capture is empty and the conversion fails, which also happens for 20
    // digits beyond the 64-bit range; both end as 0.
    const std::uint64_t number = match.captured(1).toULongLong(&ok);
    if (!ok || number == 0) {
        return 0;
    }
    // Only the names the program writes: digits alone, six at least, no leading zero beyond;
    // for a raw frame (and its PNG copy) a format it knows.
    const auto format = parse_pixel_format(match.captured(4).toStdString());
    // The name is rebuilt from its parsed parts and compared with the one given. Thus
    // frame_0000001.jpg parses as 1 but is rebuilt with six digits, differs, and yields 0.
    const QString written =
        !match.hasCaptured(4) ? FrameFiles::file_name(number)
        : format ? recording_layout::frame_file_name(number, *format, match.captured(2).toUInt(),
                                                     match.captured(3).toUInt())
                 : QString();
    // A PNG copy is compared under the name of its raw frame, so both give the same number.
    const QString raw_name =
        name.endsWith(QStringLiteral(".png")) ? name.chopped(4) + QStringLiteral(".raw") : name;
    return !written.isEmpty() && written == raw_name ? number : 0;
}

void OutputFolder::make() {
    // The missing folders from the outermost in, each made in turn.
    QStringList missing;
    struct stat status {};
    // Climbs only while the reason is that the path does not exist. Any other error ends the loop
    // and is reported by the check on the whole path below.
    for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
         ::stat(QFile::encodeName(at).constData(), &status) != 0 && errno == ENOENT;) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at) {
            break;
        }
        at = parent;
    }
    for (const QString& folder : missing) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) {
            // Only folders this call really created are recorded. One that appeared in the
            // meantime (EEXIST) is accepted but not listed, so the destructor does not remove it.
            made.prepend(folder);
        } else if (errno != EEXIST) {
            fail(1, QStringLiteral("cannot write to the folder %1: %2")
                        .arg(path, system_error_text(errno)));
            return;
        }
    }
    const QByteArray encoded = QFile::encodeName(path);
    int error = 0;
    if (::stat(encoded.constData(), &status) != 0) {
        error = errno;
    } else if (!S_ISDIR(status.st_mode)) {
        // stat succeeded here and left no error of its own, so the reason is supplied by hand.
        error = ENOTDIR;
    } else if (::access(encoded.constData(), W_OK | X_OK) != 0) {
        // Creating entries in a folder takes both write and search permission.
        error = errno;
    }
    if (error != 0) {
        fail(1, QStringLiteral("cannot write to the folder %1: %2")
                    .arg(path, system_error_text(error)));
    }
}

void OutputFolder::take_earlier_frames(EarlierFrames earlier) {
    const Dir folder(::opendir(QFile::encodeName(path).constData()));
    std::vector<std::pair<std::uint64_t, QString>> frames;
    if (!folder || !numbered_files(folder.get(), frame_number, frames)) {
        fail(1,
             QStringLiteral("cannot read the folder %1: %2").arg(path, system_error_text(errno)));
        return;
    }
    for (const auto& [number, name] : frames) {
        highest = std::max(highest, number);
    }
    switch (earlier) {
        // Numbers need not be contiguous: with frames 3 and 7 present, highest is 7. The index is
        // consulted only here, and without a usable frame line both latest values stay 0.
        case EarlierFrames::append:
            // Numbered on, the next frame would wrap to 0 and a later run overwrite it.
            if (highest == std::numeric_limits<std::uint64_t>::max()) {
                fail(2, QStringLiteral("the folder %1 holds %2, the highest frame number there "
                                       "can be; --append has no number left for a new frame, "
                                       "--replace removes the earlier frames first.")
                            .arg(path, FrameFiles::file_name(highest)));
                highest = 0;
                return;
            }
            if (const auto last =
                    index_last_frame(QDir(path).filePath(recording_layout::index_file))) {
                latest_us = last->last_byte_us;
                // An offset of 1000 and a size of 500 give 1500, the first byte after that frame.
                latest_end = last->offset + last->size;
            }
            return;
        case EarlierFrames::refuse:
            if (!frames.empty()) {
                fail(2, QStringLiteral("the folder %1 already holds %2 frames of an earlier run, "
                                       "up to %3; --append numbers the new frames after them, "
                                       "--replace removes them first.")
                            .arg(path)
                            .arg(frames.size())
                            .arg(FrameFiles::file_name(highest)));
            }
            // Outside append the highest number is reported as 0, also when the run is refused.
            highest = 0;
            return;
        case EarlierFrames::replace:
            break;
    }
    highest = 0;
    const QDir dir(path);
    for (const auto& [number, name] : frames) {
        // Names are resolved against the open folder that was listed, not against the path again.
        // The first file that cannot be removed ends the run with status 1, leaving those already
        // deleted gone.
        if (::unlinkat(::dirfd(folder.get()), QFile::encodeName(name).constData(), 0) != 0) {
            fail(1, QStringLiteral("cannot remove %1: %2")
                        .arg(dir.filePath(name), system_error_text(errno)));
            return;
        }
    }
    // What a stopped run left in .part: its files alone, then .part itself when that empties it.
    const int part_fd = ::openat(::dirfd(folder.get()), FrameFiles::part_folder,
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    // With no .part folder, or a link in its place, there is nothing to clear, and this is not a
    // failure.
    if (part_fd < 0) {
        return;
    }
    // On success the stream owns the descriptor and closes it; on failure it is still ours to
    // close.
    const Dir part(::fdopendir(part_fd));
    if (!part) {
        ::close(part_fd);
        return;
    }
    std::vector<std::pair<std::uint64_t, QString>> leftovers;
    // Clearing leftovers is best effort: results are ignored, and a .part holding other files
    // survives because only an empty folder can be removed.
    numbered_files(part.get(), part_file_number, leftovers);
    for (const auto& [number, name] : leftovers) {
        ::unlinkat(part_fd, QFile::encodeName(name).constData(), 0);
    }
    ::unlinkat(::dirfd(folder.get()), FrameFiles::part_folder, AT_REMOVEDIR);
}

// Sets both values together, since a non-empty text is what marks the object as failed. A later
// call would overwrite an earlier one, so callers return without doing further work that could
// fail.
void OutputFolder::fail(int exit_status, const QString& text) {
    status = exit_status;
    failure = text;
}
