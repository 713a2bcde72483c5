// The Windows half of what the contract printer (Edge) needs of the system; see
// browser_process.h.
#include "documents/browser_process.h"

#include "common/system.h"
#include "common/windows_text.h"

#include <windows.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace tolva {

namespace fs = std::filesystem;

// Each folder of PATH, for the name with ".exe", as the command prompt finds a program (without
// looking in the current folder first, which would run whatever lies in the data folder).
// Scripts are not taken: they would run through the command interpreter.
std::optional<fs::path> find_program_on_path(const std::string& name)
{
    const wchar_t* path = _wgetenv(L"PATH");
    std::wstring folders = path ? path : L"";
    std::wstring file = os::widen(name) + L".exe";
    for (size_t start = 0; start < folders.size();) {
        size_t end = folders.find(L';', start);
        if (end == std::wstring::npos)
            end = folders.size();
        std::wstring folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (folder.empty())
            continue;
        fs::path candidate = fs::path(folder) / file;
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

fs::path make_job_folder(const fs::path& parent, const std::string& prefix)
{
    static const char HEX[] = "0123456789abcdef";
    std::random_device random;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 12; ++i)
            name += HEX[random() & 15];
        fs::path candidate = parent / name;
        std::error_code error;
        if (fs::create_directory(candidate, error))
            return candidate;
        if (error)
            throw std::runtime_error("cannot create a job folder in " + os::utf8_path(parent) + ": " + error.message());
    }
    throw std::runtime_error("cannot create a job folder in " + os::utf8_path(parent));
}

// The browser's sandbox works under an administrator too; there is no user it refuses.
bool running_as_root() { return false; }

}
