#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// with_declared_size, for pictures that claim another size: the virtual camera's own.
#include "camsim/frame_faults.h"

// A picture of one colour, as the camera would send of a blank scene.
QImage solid_image(QSize size, QColor colour);

// `image` as a JPEG from Qt's own encoder. With `file_size`, comment segments after the header
// pad the file to exactly that many bytes, so a test can choose a record's size; the picture
// stays the same.
QByteArray encode_jpeg(const QImage& image, qsizetype file_size = 0);
