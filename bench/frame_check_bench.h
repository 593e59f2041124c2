#pragma once

// Times the structural check over the virtual camera's frames (median MB/s per size). False when
// a frame fails the check, which would make the figure meaningless.
bool run_frame_check_bench(int repeats);
