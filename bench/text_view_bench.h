#pragma once

// Times one refill of the raw and hex views and the paint that follows, for each kind of full
// receive buffer, with the text view and with QPlainTextEdit as the views used to be. False when
// the set-up failed.
bool run_text_view_bench(int repeats);
