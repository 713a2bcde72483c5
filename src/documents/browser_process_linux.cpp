// The Linux half of what the contract printer needs of the system; see browser_process.h.
#include "documents/browser_process.h"

#include "common/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace tolva {

namespace fs = std::filesystem;

// Answers three separate questions through POSIX calls, sharing no state. The program search takes
// the first regular, executable match in PATH order and gives nothing if PATH is unset.
std::optional<fs::path> find_program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    for (const std::string& folder : split(path ? path : "", ':')) {
        if (folder.empty())
            continue;
        fs::path candidate = fs::path(folder) / name;
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

fs::path make_job_folder(const fs::path& parent, const std::string& prefix)
{
    // mkdtemp overwrites the six X's in place, so it needs a writable string ending in them, and
    // it creates the folder for this user alone.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a job folder in " + parent.string() + ": " + std::strerror(errno));
    return pattern;
}

bool running_as_root() { return geteuid() == 0; }

}
