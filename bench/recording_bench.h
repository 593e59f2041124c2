#pragma once

// Streams the virtual camera at full speed through a pseudo-terminal into the connected window
// twice in one run, for `seconds` each: without a recording and while recording to a folder.
// Prints the rate received each time and their ratio, the bytes lost, the recorded frames that
// differ from the camera's, and the GUI thread's time for the recording label per tick. False
// when the set-up failed.
bool run_recording_bench(int seconds);
