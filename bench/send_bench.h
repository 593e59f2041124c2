#pragma once

// Times a line typed into the window's send field, from the Enter key to the bytes readable on
// the device side of a pseudo-terminal, with the link idle and with a stream coming in at full
// speed; prints the median and the worst. False when the set-up failed.
bool run_send_bench(int sends);
