#pragma once

#include <optional>
#include <string>

#include "jpeg/frame_header.h"

// The quality (1..100) whose scaling of the example tables of the JPEG standard (its Annex K,
// scaled as the common encoders do: 5000 / q below 50, 200 - 2q from 50) lies nearest the
// frame's luma table and, when there is one, its chroma table; nothing when the frame's tables
// are missing.
std::optional<int> estimate_jpeg_quality(const JpegCoding& coding);

// The chroma subsampling in the usual notation: "4:4:4", "4:2:2", "4:2:0", "4:4:0", "4:1:1",
// "grayscale"; other layouts as their sampling factors, "2x2, 1x1, 1x1".
std::string chroma_subsampling(const JpegCoding& coding);
