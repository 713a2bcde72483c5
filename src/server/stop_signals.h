// How the system asks the program to stop from outside (Ctrl+C in the console, the service
// manager's SIGTERM, closing the console window), one half per system
// (stop_signals_linux.cpp, stop_signals_windows.cpp).
#pragma once

#include <functional>

namespace tolva {

// Calls on_stop once, on a thread of its own, when the first stop request arrives. Must be
// called before any other thread starts, so that all of them inherit the signal mask.
void watch_stop_signals(std::function<void()> on_stop);

}
