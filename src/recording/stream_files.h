#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes a recording plays, read from its files laid end to end: its stream.bin alone, or,
// for a folder of frames without one, the frames' files in the order frames.csv gives. One file
// is open at a time.
class StreamFiles {
public:
    struct Piece {
        QString path;
        std::uint64_t size = 0;

        bool operator==(const Piece&) const = default;
    };

    explicit StreamFiles(std::vector<Piece> pieces);
    ~StreamFiles();
    StreamFiles(const StreamFiles&) = delete;
    StreamFiles& operator=(const StreamFiles&) = delete;

    // The bytes of all the files together.
    std::uint64_t size() const { return starts.back(); }
    // Opens the first file: the failure's text, which names the file, or an empty text.
    QString open();
    void close();
    // Reads the bytes [from, to) into `into`: the failure's text, which names the file (one
    // shorter than it was, or unreadable), or an empty text.
    QString read(std::uint64_t from, std::uint64_t to, std::vector<std::uint8_t>& into);

private:
    // Opens piece `index` in place of the one open: the system's error, or 0.
    int open_piece(std::size_t index);

    std::vector<Piece> pieces;
    std::vector<std::uint64_t> starts;  // where each piece begins, and the end after the last
    std::size_t opened = 0;             // the piece `fd` holds
    int fd = -1;
};
