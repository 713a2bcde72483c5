// The notification-area icon: it shows that the server runs and whether the remote gateway is
// connected, and offers the local page, the remote address, the log folder and stopping the
// server. Windows has one (tray_windows.cpp); on Linux the server runs without it.
//
// The icon knows nothing of the server or the connector: start-up hands it what it needs as
// functions, read each time the menu opens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolva::desktop {

// What the tray shows of the remote connector. The connector fills it once it runs; until
// then (and whenever nobody says otherwise) it is offline.
struct RemoteConnectorStatus {
    bool online = false;
    std::string message;   // the connector's last word about its state, for the log and pages
    std::string last_seen; // UTC moment of the last successful poll of the gateway, or empty
};

struct TrayActions {
    std::function<RemoteConnectorStatus()> remote_status; // empty: offline
    std::function<std::string()> remote_url;              // the gateway's public address, or empty
    std::function<void()> shutdown;                        // stops the HTTP server
};

class Tray;

// Shows the icon and returns it; nothing when this system has none, the image is missing or
// the icon cannot start (each logged). Never throws.
std::shared_ptr<Tray> start_tray(const std::string& local_url, TrayActions actions);

// Removes the icon (nothing for an empty handle) and waits for its thread.
void remove_tray(std::shared_ptr<Tray>& tray);

enum class TrayCommand { None, OpenLocal, OpenRemote, OpenLogFolder, Exit };

struct TrayMenuItem {
    std::string label; // empty for a separator
    bool enabled = false;
    bool is_default = false;
    TrayCommand command = TrayCommand::None;
};

// The menu as it is shown right now, top to bottom.
std::vector<TrayMenuItem> tray_menu(const RemoteConnectorStatus& status, bool has_remote_url);

inline constexpr const char* TRAY_TOOLTIP = "Tolva - 서버 실행 중";

}
