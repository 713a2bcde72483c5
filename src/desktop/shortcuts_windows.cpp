// Windows half of desktop shortcuts: the desktop folders (the shell's, the profile's, the
// OneDrive ones and the public one), the Yes/No question box, and the shell links made by one
// PowerShell script through WScript.Shell, run hidden with a 15-second limit.
#include "desktop/shortcuts.h"

#include "common/process.h"
#include "common/settings.h"
#include "common/system.h"
#include "common/windows_text.h"

#include <shlobj.h>
#include <system_error>
#include <windows.h>

namespace tolva::desktop {

namespace fs = std::filesystem;

namespace {

// Finds the folders where shortcuts may lie, asks the user, and has PowerShell write the links.
// desktop_path gives the one folder the shell reports, while desktop_paths widens the search with
// folders built from environment variables. make_shortcuts_in collects the program path, target
// folder and install root as UTF-8, builds the script from them and returns PowerShell's exit
// code, so a failed script shows up as a non-zero result rather than an exception.
std::optional<std::wstring> environment_value(const wchar_t* name)
{
    DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring value(length, L'\0');
    // The first call counts the closing null and the second does not: a value of 8 characters
    // gives 9, then 8. The resize therefore cuts off the null.
    length = GetEnvironmentVariableW(name, value.data(), length);
    value.resize(length);
    if (value.empty())
        return std::nullopt;
    return value;
}

fs::path running_executable()
{
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetModuleFileName");
        // A path that does not fit is cut and reported with the full buffer size, so only a
        // strictly smaller length proves it is whole. Otherwise the buffer doubles, from 260 to
        // 520 and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::path(buffer), error);
    // If the path cannot be resolved, the one Windows reported still names the program.
    return error ? fs::path(buffer) : resolved;
}

fs::path absolute_or_given(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute;
}

}

std::string shortcut_suffix() { return ".lnk"; }

bool shortcuts_supported() { return settings().frozen; }

std::optional<fs::path> desktop_path()
{
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK || !buffer[0])
        return std::nullopt;
    return fs::path(buffer);
}

std::vector<fs::path> desktop_paths()
{
    std::vector<fs::path> folders;
    if (auto desktop = desktop_path())
        folders.push_back(absolute_or_given(*desktop));
    if (auto profile = environment_value(L"USERPROFILE"))
        folders.push_back(absolute_or_given(fs::path(*profile) / L"Desktop"));
    // The desktop folder inside OneDrive may carry its English or its Korean name, so both are
    // candidates; neither is checked for existence here.
    if (auto onedrive = environment_value(L"OneDrive")) {
        folders.push_back(absolute_or_given(fs::path(*onedrive) / L"Desktop"));
        folders.push_back(absolute_or_given(fs::path(*onedrive) / L"\uBC14\uD0D5 \uD654\uBA74")); // "바탕 화면"
    }
    if (auto shared = environment_value(L"PUBLIC"))
        folders.push_back(absolute_or_given(fs::path(*shared) / L"Desktop"));
    // The shell's folder is often also the profile's or OneDrive's desktop, so the same path can
    // come up twice.
    return without_repeats(folders);
}

std::optional<bool> ask_to_make_shortcuts(const std::string& question)
{
    std::wstring text = os::widen(question);
    int answer = MessageBoxW(nullptr, text.c_str(), L"Tolva", MB_YESNO | MB_ICONQUESTION); // style 36
    // Anything but Yes counts as No, including the 0 that MessageBoxW returns when the box cannot
    // be shown.
    return answer == IDYES;
}

bool file_names_ignore_case() { return true; }

// The question box is the offer here.
bool start_up_asks_about_shortcuts() { return true; }

int make_shortcuts_in(const fs::path& folder)
{
    fs::create_directories(folder);
    std::string executable = os::utf8_path(running_executable());
    std::string script = shortcut_powershell_script(os::utf8_path(folder), executable, os::utf8_path(settings().root));
    // Passing the script encoded keeps its quotes and Korean text out of command-line parsing.
    os::CommandResult result = os::run_captured(
        { "powershell.exe", "-NoProfile", "-EncodedCommand", powershell_encoded_command(script) }, 15);
    return result.exit_code;
}

std::string unsupported_message() { return "설치된 Windows용 Tolva 프로그램에서만 바탕화면 바로가기를 직접 만들 수 있습니다."; }
std::string no_desktop_message() { return "Windows 바탕화면 폴더를 찾지 못했습니다."; }
std::string shortcuts_installed_message() { return "Tolva 바로가기 3개를 Windows 바탕화면에 만들었습니다."; }

}
