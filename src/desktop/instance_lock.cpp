// What a second launch does, the same on every system: log, wait for the running instance's
// port, open its page.
#include "desktop/instance_lock.h"

#include "common/log.h"
#include "common/network.h"
#include "desktop/app_window.h"

#include <chrono>
#include <thread>

namespace tolva::desktop {

bool wait_for_port(int port, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (local_port_answers(port, std::chrono::milliseconds(250)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void hand_over_to_running_instance(int port, bool open_existing, const std::string& open_path)
{
    std::string url = "http://127.0.0.1:" + std::to_string(port) + open_path;
    LOGGER().info("Existing Tolva instance detected: {}", url);
    if (!open_existing)
        return;
    // A first instance that is still starting gets its moment; the page opens either way and
    // the browser shows its own error if the server never came up.
    wait_for_port(port);
    // The second launch still ends with success: the server the user asked for is running.
    try {
        open_app_window(url);
    } catch (const std::exception& error) {
        log_error_with_trace("Unable to open the default browser", error);
        return;
    }
    LOGGER().info("Existing Tolva page opened as an app window");
}

}
