// The POSIX half of the system calls of common/; see system.h.
#include "common/system.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva::os {

std::string home_folder(const std::string& user)
{
    if (user.empty()) {
        const char* home = std::getenv("HOME");
        if (home && *home)
            return home;
        if (const passwd* self = getpwuid(getuid()))
            return self->pw_dir;
        return "";
    }
    if (const passwd* named = getpwnam(user.c_str()))
        return named->pw_dir;
    return "";
}

std::filesystem::path executable_path()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// The process's mask covers every folder at once, and files it creates anywhere else too.
std::string keep_created_files_private(const std::vector<std::filesystem::path>& folders)
{
    umask(077);
    return "";
}

}
