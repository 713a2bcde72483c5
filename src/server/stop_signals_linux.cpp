// SIGINT and SIGTERM; see stop_signals.h.
#include "server/stop_signals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace tolva {

// Signals are waited for on a thread of their own, so stopping the server happens outside a
// signal handler.
void watch_stop_signals(std::function<void()> on_stop)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, on_stop = std::move(on_stop)] {
        int received = 0;
        sigwait(&signals, &received);
        on_stop();
    }).detach();
}

}
