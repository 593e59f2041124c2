/*
 * Builds the list of ports to choose from: Qt's serial ports first, then the virtual camera's link
 * if it resolves.
 */
#include "capture/port_list.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

QString virtual_camera_link() {
    // The user id in the name keeps users who share a temporary directory from meeting on one
    // link.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("ostrell-camsim-%1").arg(::getuid()));
}

std::vector<PortEntry> list_system_ports() {
    std::vector<PortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry port{info.systemLocation(), info.description()};
        // Both ids are set or neither is, matching port_entry_text(), which prints them only as a
        // pair.
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            port.vendor_id = info.vendorIdentifier();
            port.product_id = info.productIdentifier();
        }
        port.serial_number = info.serialNumber();
        ports.push_back(std::move(port));
    }
    // A link left by a camera that ended points nowhere: exists() follows it.
    const QString camera = virtual_camera_link();
    if (QFileInfo(camera).isSymLink() && QFileInfo::exists(camera)) {
        ports.push_back({camera, QStringLiteral("Ostrell virtual camera")});
    }
    return ports;
}
