// The POSIX half of the system calls of common/; see system.h.
#include "common/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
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

// The process's mask covers every folder at once, and files it creates anywhere else too. Each
// folder is made under that mask when missing, and one that exists loses what its group and
// others may do, as the Windows half gives each folder an access list of this user's alone.
std::string keep_created_files_private(const std::vector<std::filesystem::path>& folders)
{
    umask(077);
    std::string problems;
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue; // it could not be made, so it holds nothing of this process
        if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), info.st_mode & 07700) != 0)
            problems += (problems.empty() ? "" : "; ") + std::string("cannot keep ") + utf8_path(folder)
                + " to this user alone: " + std::strerror(errno);
    }
    return problems;
}

int create_private_file(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

long write_file(int file, const char* data, size_t size) { return ::write(file, data, size); }

int close_file(int file) { return ::close(file); }

// Linux keeps 15 characters of a thread's name.
void name_this_thread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

// glibc keeps a thread's freed arena for that thread's next allocations.
void return_freed_memory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// glibc makes up to eight arenas per core as threads contend. After a burst of 32 clients each
// arena kept its grown top (malloc_trim releases only the first arena's), together several
// times the idle size for good; so their number is bounded. Not to four, though: 32 clients
// saving schedule entries, each pricing a month in many small objects, then spent two thirds
// of their time waiting for the lock of one of four arenas, and the writer whose turn every
// other writer waits for waited with them. Four arenas per hardware thread keep that waiting
// small while the server still comes back within its bound after a burst (tests/api/memory_test).
// MALLOC_ARENA_MAX, when set, still decides.
//
// The thresholds are fixed as well: glibc otherwise raises them each time a large block is
// freed (up to 32 MiB for direct maps and twice that for the free top an arena keeps), so that
// after one large answer every arena that took part kept tens of MiB of freed memory for good.
// Blocks from 256 KiB on are mapped on their own and unmapped when freed; an arena hands back
// its free top once it passes 1 MiB. MALLOC_TRIM_THRESHOLD_ and MALLOC_MMAP_THRESHOLD_, when
// set, still decide.
void share_allocator_heaps()
{
#ifdef __GLIBC__
    if (!std::getenv("MALLOC_ARENA_MAX")) {
        long threads = sysconf(_SC_NPROCESSORS_ONLN);
        mallopt(M_ARENA_MAX, static_cast<int>(std::max(4L, 4 * threads)));
    }
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    if (!std::getenv("MALLOC_TRIM_THRESHOLD_"))
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

}
