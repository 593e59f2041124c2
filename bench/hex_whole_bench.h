#pragma once

// Times the tick's refill of the hex view with Whole buffer ticked, a full buffer moving on by a
// read at each refill: the GUI thread's time per refill and the paint that follows, following
// the end and not, and the worker's dump. False when the set-up failed.
bool run_hex_whole_bench(int repeats);
