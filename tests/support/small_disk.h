#pragma once

#include <sys/mount.h>

#include <QFile>
#include <QTemporaryDir>

// A folder on a 64 KiB file system of its own (tmpfs, mounted over a temporary folder), which
// can be made read-only. Mounting needs the right to (root, as here); `mounted` says whether it
// worked.
struct SmallDisk {
    SmallDisk() { mounted = ::mount("tmpfs", path().constData(), "tmpfs", 0, "size=64k") == 0; }
    ~SmallDisk() {
        if (mounted) {
            ::umount2(path().constData(), MNT_DETACH);
        }
    }
    QByteArray path() const { return QFile::encodeName(dir.path()); }
    bool make_read_only() {
        return ::mount("tmpfs", path().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") ==
               0;
    }

    QTemporaryDir dir;
    bool mounted = false;
};
