// The Win32 half of the system calls of common/; see system.h.
#include "common/system.h"

#include "common/windows_text.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>
#include <algorithm>
#include <cwchar>
#include <memory>
#include <system_error>

namespace tolva::os {

// Windows offers no lookup of another account's profile by name that a plain user may make,
// so "~name" stays as written, like a name the system does not know.
std::string home_folder(const std::string& user)
{
    if (!user.empty())
        return "";
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile)
        return narrow(profile);
    PWSTR known = nullptr;
    std::string answer;
    if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known) == S_OK)
        answer = narrow(known);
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
    return _wfopen(path.c_str(), widen(mode).c_str());
}

// Windows has no creation mask: a new file takes the access list its folder hands down. Each
// folder gets its own protected list, not the one it would inherit (a folder under C:\ lets
// every signed-in user read), that hands full control down to this user and the system's own
// account alone, as a mask of 077 leaves a file to its owner and root. Setting it reaches the
// files already inside too.
std::string keep_created_files_private(const std::vector<std::filesystem::path>& folders)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return "cannot read this process's user: " + std::system_category().message(static_cast<int>(GetLastError()));
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> user_buffer(new char[size ? size : 1]);
    bool have_user = GetTokenInformation(token, TokenUser, user_buffer.get(), size, &size);
    CloseHandle(token);
    if (!have_user)
        return "cannot read this process's user: " + std::system_category().message(static_cast<int>(GetLastError()));
    PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer.get())->User.Sid;
    BYTE system_buffer[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system_buffer;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system_buffer, &system_size))
        return "cannot name the system account: " + std::system_category().message(static_cast<int>(GetLastError()));

    EXPLICIT_ACCESSW entries[2] {};
    PSID sids[2] = { user, system_buffer };
    for (int i = 0; i < 2; ++i) {
        entries[i].grfAccessPermissions = GENERIC_ALL;
        entries[i].grfAccessMode = SET_ACCESS;
        entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.TrusteeType = TRUSTEE_IS_USER;
        entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
    }
    PACL list = nullptr;
    if (DWORD rc = SetEntriesInAclW(2, entries, nullptr, &list); rc != ERROR_SUCCESS)
        return "cannot build an access list: " + std::system_category().message(static_cast<int>(rc));

    std::string problems;
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // A folder that cannot be made (the program's own folder under Program Files, say)
        // holds nothing of this process: the log then goes to the user's own profile.
        if (!std::filesystem::is_directory(folder, error))
            continue;
        std::wstring name = folder.wstring();
        DWORD rc = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, list, nullptr);
        if (rc != ERROR_SUCCESS) {
            auto text = folder.u8string();
            problems += (problems.empty() ? "" : "; ") + std::string("cannot keep ") + std::string(text.begin(), text.end())
                + " to this user alone: " + std::system_category().message(static_cast<int>(rc));
        }
    }
    LocalFree(list);
    return problems;
}

// Without _O_NOINHERIT a browser started meanwhile would hold the upload open. The read-only
// bit is left off (_S_IWRITE), and the folder's access list keeps the file to this user.
int create_private_file(const std::filesystem::path& path)
{
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

long write_file(int file, const char* data, size_t size)
{
    // The C runtime's write takes at most an unsigned int; the caller writes the rest next.
    return _write(file, data, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}

int close_file(int file) { return _close(file); }

// SetThreadDescription came with Windows 10 1607 and is not in every set of headers: it is
// looked up in kernel32, and a system without it shows the thread unnamed.
void name_this_thread(const std::string& name)
{
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto describe = reinterpret_cast<Describe>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!describe)
        return;
    std::wstring wide = widen(name);
    describe(GetCurrentThread(), wide.c_str());
}

unsigned long process_id() { return GetCurrentProcessId(); }

// The C runtime's heap returns what it can of its free blocks.
void return_freed_memory() { _heapmin(); }

// The process heap is one heap for all threads already.
void share_allocator_heaps() { }

}
