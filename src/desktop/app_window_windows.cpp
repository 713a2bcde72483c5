// Windows half of opening pages: Microsoft Edge or Google Chrome from their usual install
// folders give the app window; the shell's "open" of the address is the default browser.
#include "desktop/app_window.h"

#include "common/process.h"
#include "common/system.h"
#include "common/windows_text.h"

#include <cstdlib>
#include <shellapi.h>
#include <system_error>
#include <windows.h>

namespace tolva::desktop {

namespace fs = std::filesystem;

namespace {

// Looks up install folders in the environment, picks the first browser candidate that exists and
// starts it, or passes the address to the shell. Text is UTF-8 between the functions and is
// widened or narrowed around the Win32 calls. environment_value() is handed to
// windows_browser_candidates() as its reader, where a missing variable and an empty one are both
// skipped.
std::optional<std::string> environment_value(const char* name)
{
    std::wstring wide_name = os::widen(name);
    DWORD length = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring value(length, L'\0');
    // The first call counted the terminating null and this one does not: a value of 4 characters
    // gives 5, then 4, and the resize drops the spare null.
    length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
    value.resize(length);
    return os::narrow(value);
}

}

std::optional<fs::path> app_browser_path()
{
    if (!opener_override().empty())
        return std::nullopt;
    for (const auto& candidate : windows_browser_candidates(environment_value)) {
        std::error_code error;
        // With the error argument, a candidate that is missing or cannot be examined counts as no
        // file instead of throwing.
        if (fs::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

void start_app_browser(const fs::path& browser, const std::string& url)
{
    os::spawn_detached({ os::utf8_path(browser), "--app=" + url, "--start-maximized" });
}

void start_system_opener(const std::string& url)
{
    std::wstring address = os::widen(url);
    // The returned handle is only a number to compare: ShellExecuteW reports success with a value
    // above 32.
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "cannot open " + url);
}

}
