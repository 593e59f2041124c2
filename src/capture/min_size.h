#pragma once

// The least size of an image that the window shows and the capture program keeps: the user's
// Min JPEG setting, or --min-size.
inline constexpr int lowest_min_size = 100;
inline constexpr int highest_min_size = 1'000'000;
inline constexpr int default_min_size = 2048;
