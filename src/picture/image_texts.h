#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// The name a frame's file is offered or written under, without its suffix: "jpeg_2_09-05-03"
// for frame 2 at 09:05:03. Colons become dashes, as some file systems refuse them.
QString frame_file_stem(std::uint64_t number, const QString& time);

// File name an image is exported under: "jpeg_2_09-05-03.jpg" for the second image at 09:05:03.
// Colons become dashes, as some file systems refuse them. `position` counts from 1.
QString export_file_name(std::size_t position, const QString& timestamp);

// The gallery's line under an image: "Image #1  |  Size: 2,048 bytes  |  Time: 09:15:02", and
// "  |  Broken: " with the reason when the bytes are not a JPEG's structure. `position` counts
// from 1.
QString image_info_text(std::size_t position, std::size_t size, const QString& timestamp,
                        const QString& broken = {});

// The error box of a Save that failed, from the failure's one-line reason.
QString save_failure_text(const char* reason);

// The error box of an Export that stopped at a failure after writing `written` files, which stay
// in `folder`.
QString export_failure_text(const char* reason, std::size_t written, const QString& folder);
