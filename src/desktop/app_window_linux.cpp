// Linux half of opening pages: Chromium-family browsers found on PATH give the app window,
// xdg-open is the system opener.
#include "desktop/app_window.h"

#include "common/process.h"

#include <cstdlib>
#include <unistd.h>

namespace tolva::desktop {

namespace fs = std::filesystem;

namespace {

// Finds a browser by walking the folders of PATH and starts it, or xdg-open, as a detached
// process. The search yields a full path, which open_app_window() hands back to
// start_app_browser(); when it yields nothing, the address goes to the default browser instead.
std::optional<fs::path> find_on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        // An empty PATH entry traditionally means the current folder; it is skipped here.
        if (!folder.empty()) {
            fs::path candidate = fs::path(folder) / program;
            std::error_code error;
            // access() with X_OK also succeeds for a folder that may be entered, hence the test
            // for a regular file first.
            if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        // After the last folder `end` is the size, so `start` passes it and the loop ends.
        start = end + 1;
    }
    return std::nullopt;
}

}

std::optional<fs::path> app_browser_path()
{
    // Finding nothing sends open_app_window() on to open_default_browser(), which starts the
    // override.
    if (!opener_override().empty())
        return std::nullopt;
    // The order of names outranks the order of folders: chromium in the last PATH folder wins over
    // google-chrome in the first.
    for (const char* program : { "chromium", "chromium-browser", "google-chrome-stable", "google-chrome",
             "microsoft-edge-stable", "microsoft-edge" }) {
        if (auto found = find_on_path(program))
            return found;
    }
    return std::nullopt;
}

void start_app_browser(const fs::path& browser, const std::string& url)
{
    std::vector<std::string> argv { browser.string(), "--app=" + url, "--start-maximized" };
    // Chromium refuses to run as root inside its sandbox.
    if (geteuid() == 0)
        argv.push_back("--no-sandbox");
    os::spawn_detached(argv);
}

void start_system_opener(const std::string& url) { os::spawn_detached({ "xdg-open", url }); }

}
