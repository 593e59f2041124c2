#pragma once

// Times the timeline with ten minutes of 60 frames per second: a repaint of its plots on the GUI
// thread per range, and the refresh tick with the timeline shown against hidden. False when the
// set-up failed.
bool run_timeline_bench(int ticks);
