// The Win32 half of the system calls of common/; see system.h.
#include "common/system.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdlib>
#include <cwchar>

namespace tolva::os {

namespace {

std::wstring widened(const char* text)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return L"";
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

std::string narrowed(const wchar_t* text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return "";
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length) - 1);
    return narrow;
}

}

// Windows offers no lookup of another account's profile by name that a plain user may make,
// so "~name" stays as written, like a name the system does not know.
std::string home_folder(const std::string& user)
{
    if (!user.empty())
        return "";
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile)
        return narrowed(profile);
    PWSTR known = nullptr;
    std::string answer;
    if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known) == S_OK)
        answer = narrowed(known);
    CoTaskMemFree(known);
    return answer;
}

std::filesystem::path executable_path()
{
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(buffer, error);
    return error ? std::filesystem::path(buffer) : resolved;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    return _wfopen(path.c_str(), widened(mode).c_str());
}

}
