#pragma once

// Streams 320 x 240 RGB565 frames in the camera header at 30 frames/s from the virtual camera
// into the shown window for `seconds`, and prints the refresh tick's median and worst time, the
// time to convert each frame received for showing on a thread of its own, and the frames lost.
// False when the set-up failed.
bool run_raw_stream_bench(int seconds);
