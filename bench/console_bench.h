#pragma once

// Times the Console tab's refill and the paint that follows with 100,000 lines kept, while the
// camera streams at full speed: this thread's share, and the worker's. False when the set-up
// failed.
bool run_console_bench(int repeats);
