// The desktop endpoints; see desktop.h.
#include "api/desktop.h"

#include "desktop/shortcuts.h"

namespace tolva {

namespace {

// Goes through u8string, so a Korean shortcut name comes out as UTF-8 whatever narrow encoding the
// system uses for paths.
std::string file_name_text(const std::filesystem::path& path)
{
    auto text = path.filename().u8string();
    // Copying through iterators works whether u8string returns std::string, as in C++17, or
    // std::u8string, as in C++20.
    return std::string(text.begin(), text.end());
}

std::string path_text(const std::filesystem::path& path)
{
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}

Reply api_install_desktop_shortcuts()
{
    auto paths = desktop::create_desktop_shortcuts();
    Json names = Json::array();
    for (const auto& path : paths)
        names.push_back(file_name_text(path));
    return json_reply(200, Json { { "status", "installed" }, { "message", desktop::shortcuts_installed_message() },
                               { "shortcuts", names } });
}

Reply api_desktop_shortcut_status()
{
    auto status = desktop::desktop_shortcut_status();
    Json existing = Json::array();
    for (const auto& path : status.existing)
        existing.push_back(file_name_text(path));
    // The desktop folder is optional: it is tested before it is dereferenced, and an absent one
    // goes out as an empty string, so the field is present in either case.
    return json_reply(200, Json { { "supported", status.supported }, { "offer", status.offer_on_page },
                               { "desktopFolder", status.desktop ? path_text(*status.desktop) : std::string() },
                               { "existing", existing } });
}

}
