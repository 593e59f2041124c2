#pragma once

// Times a GIF clip of 300 frames of 640 x 480 written by the History window's export, and how
// late the window's event loop runs meanwhile; false when the clip is not written.
bool run_clip_bench();
