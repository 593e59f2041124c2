#pragma once

// The window's resident memory, the real program run as a child: idle and connected, at 921,600
// baud, and under the virtual camera at full speed with the history's default and smallest
// budgets, each figure beside its target and split into file pages and anonymous memory.
bool run_memory_bench(int seconds);
