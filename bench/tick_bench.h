#pragma once

// Times the refresh tick on the GUI thread with a full receive buffer and two large images held,
// and prints the share of each step. False when the set-up failed.
bool run_tick_bench(int repeats);
