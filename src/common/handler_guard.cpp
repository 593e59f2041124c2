/*
 * Calls the body under two catch clauses, the second for thrown values outside std::exception,
 * which carry no text to print.
 */
#include "common/handler_guard.h"

#include <cstdio>
#include <exception>

void run_guarded(const char* handler, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error in %s: %s\n", handler, e.what());
    } catch (...) {
        std::fprintf(stderr, "Error in %s: unknown failure\n", handler);
    }
}
