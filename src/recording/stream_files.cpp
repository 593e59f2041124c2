/*
 * Turns an offset in the files laid end to end into a file and an offset inside it. The
 * constructor sums the sizes it is given, and read() goes through the range file by file, opening
 * another only when the bytes wanted are not in the one held. That file stays open between reads,
 * so reads within it cost no new open. read() opens whatever it needs, so calling open() first
 * only shows a failure early.
 */
#include "recording/stream_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

#include "common/system_error_text.h"

// Sizes 10, 0 and 5 give starts 0, 10, 10, 15; without pieces the single 0 remains, so size() is
// 0.
StreamFiles::StreamFiles(std::vector<Piece> pieces) : pieces(std::move(pieces)) {
    starts.reserve(this->pieces.size() + 1);
    starts.push_back(0);
    for (const Piece& piece : this->pieces) {
        starts.push_back(starts.back() + piece.size);
    }
}

StreamFiles::~StreamFiles() {
    close();
}

QString StreamFiles::open() {
    if (pieces.empty()) {
        return {};
    }
    const int error = open_piece(0);
    return error == 0 ? QString()
                      : pieces.front().path + QStringLiteral(": ") + system_error_text(error);
}

void StreamFiles::close() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int StreamFiles::open_piece(std::size_t index) {
    // After a failed open `fd` is -1 and `opened` is stale, which is why read() tests `fd` first.
    close();
    // Without waiting: a file swapped for a pipe since it was read gives nothing, not a hang.
    fd = ::open(QFile::encodeName(pieces[index].path).constData(),
                O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    opened = index;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

QString StreamFiles::read(std::uint64_t from, std::uint64_t to, std::vector<std::uint8_t>& into) {
    if (to > size()) {
        return QStringLiteral("the recording's files end at %1 bytes, before %2")
            .arg(size())
            .arg(to);
    }
    // `from` must not be above `to`: the difference is unsigned. After a failure `into` keeps its
    // full size, filled only in part.
    into.resize(to - from);
    std::size_t filled = 0;
    while (filled < into.size()) {
        // With starts 0, 10, 10, 15, offset 10 falls to index 2: the empty piece is passed over.
        const std::uint64_t at = from + filled;
        // The piece that holds `at`: the last one that begins at or before it.
        const auto index = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end() - 1, at) - starts.begin() - 1);
        const Piece& piece = pieces[index];
        if (fd < 0 || opened != index) {
            if (const int error = open_piece(index); error != 0) {
                return piece.path + QStringLiteral(": ") + system_error_text(error);
            }
        }
        const std::uint64_t in_piece = at - starts[index];
        // Stops at the piece's listed size, so bytes appended to the file since are not taken for
        // the next piece's.
        const std::size_t wanted =
            std::min<std::uint64_t>(into.size() - filled, piece.size - in_piece);
        const ssize_t got = ::pread(fd, into.data() + filled, wanted, static_cast<off_t>(in_piece));
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0) {
            return piece.path + QStringLiteral(": the file ends at %1 bytes, before its %2")
                                    .arg(in_piece)
                                    .arg(piece.size);
        } else if (errno != EINTR) {
            return piece.path + QStringLiteral(": ") + system_error_text(errno);
        }
    }
    return {};
}
