#pragma once

// Times the numbers of one large frame, whole and of a region, off the GUI thread's work.
void run_numbers_bench();
