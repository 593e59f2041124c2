#pragma once

#include <QByteArray>
#include <QString>

// A real pseudo-terminal pair: the program opens `device`, the test plays the device by writing
// to the master side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString device() const { return slave_path; }
    // Writes all of `bytes` to the master side; false when the write failed.
    bool write(const QByteArray& bytes);
    // Closes the master side, as an unplugged device would.
    void unplug();

private:
    int master_fd = -1;
    QString slave_path;
};
