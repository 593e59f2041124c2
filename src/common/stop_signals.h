#pragma once

// SIGINT and SIGTERM as a request to stop: the handler sets a flag and makes a pipe readable,
// so that an event loop (a socket notifier on stop_signal_fd()) or a poll can end in order
// instead of the process dying with a port open or a file half written. Installed without
// SA_RESTART, so that a blocking read returns. False when the pipe cannot be made.
bool catch_stop_signals();
// Readable once a stop signal has come; -1 before catch_stop_signals().
int stop_signal_fd();
bool stop_signal_seen();
