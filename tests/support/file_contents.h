#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Every byte of the file at `path`; empty when there is no such file.
inline QByteArray file_contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
