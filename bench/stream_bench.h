#pragma once

// Streams the virtual camera, with no limit on its byte rate, into a connected main window for
// `seconds` while the event loop runs the refresh tick, and prints the rate received, the bytes
// lost, the peak resident memory and how long the GUI thread kept its events waiting. False when
// the set-up failed.
bool run_stream_bench(int seconds);
