/*
 * Turns SIGINT and SIGTERM into a flag to test and a byte in a pipe, so that a wait on descriptors
 * can wake for them.
 */
#include "common/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace {

int stop_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_seen = 0;

void on_stop_signal(int) {
    stop_seen = 1;
    const char byte = 0;
    // The pipe does not block: when full it refuses the byte, but those already in it keep the
    // read end readable.
    [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
}

}  // namespace

bool catch_stop_signals() {
    if (stop_pipe[0] < 0 && ::pipe2(stop_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM}) {
        sigaction(signal_number, &action, nullptr);
    }
    return true;
}

int stop_signal_fd() {
    return stop_pipe[0];
}

bool stop_signal_seen() {
    return stop_seen != 0;
}
