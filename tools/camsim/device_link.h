#pragma once

#include <QString>

// A symbolic link to the device at a path that stays the same from run to run. A link left
// there by an earlier run is replaced; anything else at the path is left alone.
class DeviceLink {
public:
    // Throws std::runtime_error when the link cannot be made.
    DeviceLink(const QString& link_path, const QString& device);
    // Removes the link unless it has been pointed elsewhere since, as another run would.
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    QString path() const { return link_path; }

private:
    QString link_path;
    QString device;
};
