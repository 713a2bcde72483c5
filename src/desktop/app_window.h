// Opening a page of this server for the user: as a browser "app window" (no tabs, no address
// bar) when a Chromium-family browser is there, otherwise with the system's own opener.
//
// TOLVA_OPENER, when set, names a program that takes the place of both: it is started with the
// address as its only argument. Tests use it to record what would have been opened.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolva::desktop {

// The Windows browser candidates in the order they are tried: for each of the folders named
// by PROGRAMFILES(X86), PROGRAMFILES and LOCALAPPDATA (unset ones skipped), Microsoft Edge and
// then Google Chrome. `env` reads one environment variable.
std::vector<std::filesystem::path> windows_browser_candidates(
    const std::function<std::optional<std::string>(const char*)>& env);

// The browser that opens app windows: on Windows the first candidate that exists as a file;
// on Linux the first Chromium-family program on PATH. Nothing when TOLVA_OPENER is set.
std::optional<std::filesystem::path> app_browser_path();

// Starts the browser with "--app={url}" and "--start-maximized" (not waited for) and logs
// "Tolva app window opened (browser=..., url=...)"; without one, opens the address with the
// system's opener and logs "Chromium app mode unavailable; default browser opened: ...".
// A failure to start either throws; the caller decides what it means.
void open_app_window(const std::string& url);

// Opens the address with the system's opener (the default browser); throws when it cannot.
void open_default_browser(const std::string& url);

// The program named by TOLVA_OPENER, or empty.
std::string opener_override();

}
