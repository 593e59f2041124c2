#pragma once

#include <functional>

// Qt cannot carry an exception through its event loop. Every event handler runs through here:
// a failure ends the handler, is reported as one line on standard error, and the program goes on.
void run_guarded(const char* handler, const std::function<void()>& body);
