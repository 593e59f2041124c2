#pragma once

// Times a rescan of a full receive buffer, typical and adversarial, against the scanner alone.
// False when the typical buffer does not hold the images it was made with.
bool run_scan_bench(int repeats);
