#pragma once

// Times the data viewer's search of a full receive buffer, for hex bytes, a regular expression
// and text, in the raw and the hex (Whole buffer) tab: the background thread's time, and the GUI
// thread's longest step while the search bar runs it. False when the set-up failed.
bool run_search_bench(int repeats);
