#pragma once

// Times the timeline's repaint with 20 of the device's series over ten minutes (ten values a
// second each) beside ten minutes of 60 frames per second, every series shown, per range. False
// when the set-up failed.
bool run_telemetry_bench(int ticks);
