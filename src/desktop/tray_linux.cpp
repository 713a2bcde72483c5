// Linux half of the tray: there is none. A server here is stopped from its console, its
// service manager or the process list.
#include "desktop/tray.h"

#include "common/log.h"

namespace tolva::desktop {

class Tray {};

std::shared_ptr<Tray> start_tray(const std::string&, TrayActions)
{
    LOGGER().info("System tray icon is disabled on this platform");
    return nullptr;
}

void remove_tray(std::shared_ptr<Tray>& tray) { tray.reset(); }

}
