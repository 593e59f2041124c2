#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

// Frame `number` of the moving test pattern: colour bars that scroll with the frame number, a
// grey ramp with a marker running across it, and the number and `clock_text` written on it.
// Text needs a QGuiApplication.
QImage render_test_pattern(QSize size, std::uint64_t number, const QString& clock_text);

// The small copy of `image` that a frame carries as its thumbnail: at most 160 x 120.
QImage thumbnail_of(const QImage& image);

// Encodes with Qt's JPEG writer at `quality` 1 to 100. Throws std::runtime_error when the
// writer fails, as it does when the JPEG image format plugin is missing.
QByteArray encode_jpeg(const QImage& image, int quality);
