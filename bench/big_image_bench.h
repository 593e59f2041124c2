#pragma once

// 100-megapixel progressive frames streamed into the window, one a second: the longest the GUI
// thread is held and the peak memory. False when the set-up failed.
bool run_big_frames_bench(int seconds);

// The preview of a 100-megapixel image opened, resized, switched to its original size and
// scrolled across: the longest the GUI thread is held and the peak memory. False when the
// set-up failed.
bool run_preview_bench();
