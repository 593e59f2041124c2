#pragma once

// A region dragged on a 1600 x 1200 frame in the History window with its numbers shown: the
// GUI thread's longest step while dragging, and how far the numbers shown trail the pointer.
bool run_region_drag_bench();
