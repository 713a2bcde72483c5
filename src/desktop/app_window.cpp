// The parts of opening pages that are the same on every system: the Windows browser
// candidates, the opener override and the app-window sequence.
#include "desktop/app_window.h"

#include "common/log.h"
#include "common/process.h"
#include "common/system.h"

#include <cstdlib>

namespace tolva::desktop {

namespace fs = std::filesystem;

// The per-platform halves: how a browser is started for an app window and what the system
// opener is.
void start_app_browser(const fs::path& browser, const std::string& url);
void start_system_opener(const std::string& url);

std::vector<fs::path> windows_browser_candidates(const std::function<std::optional<std::string>(const char*)>& env)
{
    std::vector<fs::path> candidates;
    for (const char* variable : { "PROGRAMFILES(X86)", "PROGRAMFILES", "LOCALAPPDATA" }) {
        auto folder = env(variable);
        if (!folder || folder->empty())
            continue;
        candidates.push_back(os::path_from_utf8(*folder) / "Microsoft" / "Edge" / "Application" / "msedge.exe");
        candidates.push_back(os::path_from_utf8(*folder) / "Google" / "Chrome" / "Application" / "chrome.exe");
    }
    return candidates;
}

std::string opener_override()
{
    const char* opener = std::getenv("TOLVA_OPENER");
    return opener ? opener : "";
}

void open_app_window(const std::string& url)
{
    if (auto browser = app_browser_path()) {
        start_app_browser(*browser, url);
        LOGGER().info("Tolva app window opened (browser={}, url={})", browser->filename().string(), url);
        return;
    }
    open_default_browser(url);
    LOGGER().info("Chromium app mode unavailable; default browser opened: {}", url);
}

void open_default_browser(const std::string& url)
{
    if (std::string opener = opener_override(); !opener.empty()) {
        os::spawn_detached({ opener, url });
        return;
    }
    start_system_opener(url);
}

}
