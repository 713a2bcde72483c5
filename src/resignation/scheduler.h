// The thread tolva-retirement-scheduler: every interval (60 seconds; a test setting shortens
// it), one pass of due retirements in a transaction of its own. It waits outside any
// transaction, so it never holds the write lock while it sleeps, and it stops when asked: the
// server's stop (Ctrl+C, SIGTERM, the tray) ends the wait at once and joins the thread after
// any pass under way has finished.
#pragma once

#include <chrono>

namespace tolva::resignation {

inline constexpr std::chrono::seconds RETIREMENT_SCHEDULER_INTERVAL { 60 };

void start_retirement_scheduler(std::chrono::milliseconds interval);
// Safe to call when it never started and more than once.
void stop_retirement_scheduler();

}
