// The console's control events (Ctrl+C, Ctrl+Break, closing the console, logging off, shutting
// down); see stop_signals.h.
#include "server/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace tolva {

namespace {

std::function<void()>& stop_action()
{
    static std::function<void()> action;
    return action;
}
std::once_flag g_stop_once;

// Windows calls this on a thread of its own. For a closing console, a log-off or a shutdown it
// ends the process as soon as the handler returns, so the handler waits there (the system
// allows a few seconds) while the main thread finishes its clean stop and ends the process.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        std::call_once(g_stop_once, [] { stop_action()(); });
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        std::call_once(g_stop_once, [] { stop_action()(); });
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

}

void watch_stop_signals(std::function<void()> on_stop)
{
    stop_action() = std::move(on_stop);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}
