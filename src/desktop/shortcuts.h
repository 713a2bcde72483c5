// The three desktop shortcuts that start (or, through the single-instance rule, bring up) the
// program on its three pages, the start-up offer to make them and the making itself. On
// Windows they are shell links (.lnk) made through WScript.Shell, on Linux freedesktop
// launchers (.desktop). The text builders are plain functions, the same on every system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::desktop {

struct ShortcutPlan {
    const char* name;        // file name without its suffix
    const char* page;        // passed as --open-path
    const char* description;
};

inline constexpr ShortcutPlan DESKTOP_SHORTCUTS[] = {
    { "Tolva 근무·급여 관리", "/", "Tolva 근무·급여 관리" },
    { "Tolva 출퇴근 QR", "/counter.html", "Tolva 출퇴근 QR" },
    { "Tolva 내 근무시간", "/worker.html", "Tolva 내 근무시간" },
};

// ".lnk" on Windows, ".desktop" on Linux.
std::string shortcut_suffix();
std::string shortcut_file_name(const ShortcutPlan& shortcut);

// Whether this program may make shortcuts: on Windows only the packaged build (a working copy
// has no executable worth linking to); on Linux the binary itself, in every build.
bool shortcuts_supported();

// The user's desktop folder: on Windows the shell's desktop directory (current value), on
// Linux `xdg-user-dir DESKTOP`, else ~/Desktop. Nothing when it cannot be found. The folder
// need not exist yet.
std::optional<std::filesystem::path> desktop_path();

// Every desktop folder where shortcuts of ours may lie, in order, without repeats.
std::vector<std::filesystem::path> desktop_paths();

// Every "Tolva*" shortcut file (with this system's suffix) in the existing desktop folders,
// numbered copies included. A folder that cannot be read is logged and skipped.
std::vector<std::filesystem::path> existing_tolva_desktop_shortcuts();

// The start-up offer: nothing when shortcuts are not supported or one exists already;
// otherwise asks (Windows: a Yes/No box; Linux has no question box, so the main page offers
// instead) and makes them on Yes. Never throws.
void offer_desktop_shortcuts();

// Makes or refreshes all three shortcuts in the desktop folder and returns their paths; a
// ValidationError with the user's message when it cannot.
std::vector<std::filesystem::path> create_desktop_shortcuts();

// The success message of the install endpoint.
std::string shortcuts_installed_message();

// What the main page needs to offer shortcuts itself.
struct ShortcutStatus {
    bool supported = false;
    bool offer_on_page = false; // no shortcut yet, a desktop folder, and no start-up question box
    std::vector<std::filesystem::path> existing;
    std::optional<std::filesystem::path> desktop;
};
ShortcutStatus desktop_shortcut_status();

// ---- text builders (pure) ----

// Folders without repeats, compared case-insensitively (ASCII) as given.
std::vector<std::filesystem::path> without_repeats(const std::vector<std::filesystem::path>& folders);

// "Tolva*{suffix}"; `ignore_case` as Windows compares names.
bool is_tolva_shortcut_name(std::string_view file_name, std::string_view suffix, bool ignore_case);

// A PowerShell single-quoted string: each single quote doubled.
std::string powershell_quote(std::string_view text);

// The script that makes the three shell links in `folder` through WScript.Shell.
std::string shortcut_powershell_script(const std::string& folder, const std::string& executable, const std::string& root);

// Base64 of the script's UTF-16LE bytes, for powershell.exe -EncodedCommand.
std::string powershell_encoded_command(std::string_view script);

// UTF-8 to UTF-16LE bytes (invalid sequences become U+FFFD).
std::string utf16le_bytes(std::string_view utf8);

// One launcher file. `environment` pairs are put in front of the command through env(1), so
// a launcher starts the same installation this process runs.
struct LauncherPlan {
    ShortcutPlan shortcut;
    std::string executable;
    std::string working_folder;
    std::string icon; // empty: no icon line
    std::vector<std::pair<std::string, std::string>> environment;
    // The port of the server that made the launcher (0: none given). A launcher started while
    // that server runs brings up its page; without the port it would start a second server on
    // the default one, with the same data.
    int port = 0;
};
std::string desktop_entry_text(const LauncherPlan& launcher);

// One argument of an Exec line, quoted as the desktop entry rules ask.
std::string desktop_exec_argument(std::string_view argument);

// A string value of a desktop entry, escaped (\s for a leading blank, \n, \t, \r, \\).
std::string desktop_entry_escape(std::string_view value);

}
