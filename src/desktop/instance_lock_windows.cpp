// Windows half of the per-port lock: the named mutex "Local\Tolva-Server-{port}", created
// without being owned. Its existence is the lock; the system destroys it when the last handle
// closes, at the latest when the process ends. "Local\" keeps it per signed-in session.
#include "desktop/instance_lock.h"

#include "common/log.h"
#include "common/system.h"
#include "common/windows_text.h"

#include <system_error>
#include <windows.h>

namespace tolva::desktop {

namespace {

HANDLE g_instance_mutex = nullptr; // INSTANCE_MUTEX

}

bool claim_single_instance(int port, bool open_existing, const std::string& open_path)
{
    if (g_instance_mutex)
        return true;
    std::string name = "Local\\Tolva-Server-" + std::to_string(port);
    std::wstring wide_name = os::widen(name);
    HANDLE handle = CreateMutexW(nullptr, FALSE, wide_name.c_str());
    DWORD last_error = GetLastError(); // read at once: any later call may change it
    if (!handle)
        throw std::system_error(static_cast<int>(last_error), std::system_category(),
            "CreateMutex " + name + ": " + os::system_message(last_error));
    if (last_error == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        hand_over_to_running_instance(port, open_existing, open_path);
        return false;
    }
    g_instance_mutex = handle;
    LOGGER().info("Single-instance mutex acquired: {}", name);
    return true;
}

void release_single_instance()
{
    if (!g_instance_mutex)
        return;
    CloseHandle(g_instance_mutex);
    g_instance_mutex = nullptr;
}

}
