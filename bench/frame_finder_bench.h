#pragma once

// Times the frame finder on a 1 GB stream of the virtual camera's 1280x960 frames between its
// lines, on 100-byte frames back to back, and each raw framing on 320x240 RGB565 frames between
// text lines, with the memory it keeps. False when it finds other frames than were sent, which
// would make the figures meaningless.
bool run_frame_finder_bench();
