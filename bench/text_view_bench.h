#pragma once

// Times the tick's refill of the raw and hex views and the paint that follows, for each kind of
// full receive buffer: this thread's share, the worker's decoding, and QPlainTextEdit as the
// views used to be. False when the set-up failed.
bool run_text_view_bench(int repeats);
