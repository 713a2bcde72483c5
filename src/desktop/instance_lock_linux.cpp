// Linux half of the per-port lock: an advisory flock on "tolva-server-{port}.lock" in
// $XDG_RUNTIME_DIR, or in a private /tmp/tolva-{uid} when the session has no runtime folder.
// The kernel drops the lock with the process, so a crashed server never blocks the next start;
// the file itself may stay and means nothing.
#include "desktop/instance_lock.h"

#include "common/log.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolva::desktop {

namespace fs = std::filesystem;

namespace {

int g_lock_fd = -1; // INSTANCE_MUTEX: the open lock file while this process holds the lock

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The folder for the lock: the runtime folder the session manager made for this user, or one
// of our own under /tmp that nobody else may have planted (ours, a real folder, mode 0700).
fs::path lock_folder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code error;
        if (fs::is_directory(runtime, error))
            return runtime;
    }
    fs::path folder = "/tmp/tolva-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail("cannot create " + folder.string());
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0)
        fail("cannot read " + folder.string());
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        errno = EPERM;
        fail(folder.string() + " is not a folder of this user");
    }
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        fail("cannot make " + folder.string() + " private");
    return folder;
}

}

bool claim_single_instance(int port, bool open_existing, const std::string& open_path)
{
    if (g_lock_fd >= 0)
        return true;
    fs::path path = lock_folder() / ("tolva-server-" + std::to_string(port) + ".lock");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail("cannot open " + path.string());
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        int code = errno;
        close(fd);
        if (code != EWOULDBLOCK) {
            errno = code;
            fail("cannot lock " + path.string());
        }
        hand_over_to_running_instance(port, open_existing, open_path);
        return false;
    }
    g_lock_fd = fd;
    LOGGER().info("Single-instance mutex acquired: {}", path.string());
    return true;
}

void release_single_instance()
{
    if (g_lock_fd < 0)
        return;
    close(g_lock_fd);
    g_lock_fd = -1;
}

}
