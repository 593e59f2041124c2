#pragma once

#include <QByteArray>
#include <QString>

// A real pseudo-terminal pair: the program opens `device`, the test plays the device by writing
// to the master side. The slave is left for the program to open, so the serial link sets the
// terminal up as it would a real port.
class PtyPair {
public:
    // Non-blocking writes let a writer give up on a stalled reader (write() then fails with
    // EAGAIN; write to master_descriptor() with poll instead).
    enum class Writes { blocking, non_blocking };

    // Throws std::runtime_error when no pseudo-terminal can be had.
    explicit PtyPair(Writes writes = Writes::blocking);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString device() const { return slave_path; }
    int master_descriptor() const { return master_fd; }
    // Writes all of `bytes` to the master side; false when the write failed.
    bool write(const QByteArray& bytes);
    // Closes the master side, as an unplugged device would.
    void unplug();

private:
    int master_fd = -1;
    QString slave_path;
};
