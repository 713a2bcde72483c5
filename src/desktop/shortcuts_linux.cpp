// Linux half of desktop shortcuts: freedesktop launchers in the folder `xdg-user-dir DESKTOP`
// names (else ~/Desktop), each written under a temporary name and moved into place, marked
// executable as desktops ask of launchers they start.
#include "desktop/shortcuts.h"

#include "common/process.h"
#include "common/settings.h"
#include "common/text.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolva::desktop {

namespace fs = std::filesystem;

namespace {

// Supplies the platform side of making shortcuts: where the desktop is, which program to start,
// and how one launcher file reaches the disk. make_shortcuts_in fills a single launcher plan from
// the settings and the environment, has desktop_entry_text turn it into text for each shortcut,
// and hands that to write_file_replacing. Folder lookups fall back from xdg-user-dir to the home
// folder, which comes from HOME or else the user database. Lookups answer with nothing when they
// fail, while writing throws.
std::optional<fs::path> home_folder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home);
    if (const passwd* self = getpwuid(getuid()); self && self->pw_dir && *self->pw_dir)
        return fs::path(self->pw_dir);
    return std::nullopt;
}

fs::path running_executable()
{
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::system_error(error, "cannot find the running program");
    return self;
}

void write_file_replacing(const fs::path& target, const std::string& content)
{
    // The process number keeps two running programs from sharing a temporary file: for process
    // 4321 the name ends in ".desktop.tmp-4321". Staying in the target's folder keeps the rename
    // within one file system.
    fs::path temporary = target;
    temporary += ".tmp-" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::system_error(errno, std::generic_category(), "cannot write " + temporary.string());
        out << content;
        out.close();
        // Checked after close, because buffered bytes may only fail to reach the disk at that
        // point, for example when it is full.
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::system_error(EIO, std::generic_category(), "cannot write " + temporary.string());
        }
    }
    // The mode is set before the rename, so the launcher appears under its final name complete and
    // already executable. The rename replaces an older launcher in one step.
    if (chmod(temporary.c_str(), 0755) != 0 || rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved first, since removing the temporary file may overwrite errno.
        int code = errno;
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::system_error(code, std::generic_category(), "cannot place " + target.string());
    }
}

}

std::string shortcut_suffix() { return ".desktop"; }

bool shortcuts_supported() { return true; }

std::optional<fs::path> desktop_path()
{
    try {
        os::CommandResult answer = os::run_captured({ "xdg-user-dir", "DESKTOP" }, 5);
        std::string folder = trim(answer.output);
        // Only a successful, single-line, absolute answer is used; otherwise control drops to the
        // home folder below.
        if (answer.exit_code == 0 && !folder.empty() && folder.find('\n') == std::string::npos && folder.front() == '/')
            return fs::path(folder);
    } catch (const std::exception&) {
        // No xdg-user-dir: the freedesktop default below.
    }
    if (auto home = home_folder())
        return *home / "Desktop";
    return std::nullopt;
}

std::vector<fs::path> desktop_paths()
{
    std::vector<fs::path> folders;
    if (auto desktop = desktop_path())
        folders.push_back(*desktop);
    if (auto home = home_folder())
        folders.push_back(*home / "Desktop");
    // Both entries are often the same ~/Desktop, which would otherwise be searched twice.
    return without_repeats(folders);
}

std::optional<bool> ask_to_make_shortcuts(const std::string&) { return std::nullopt; }

bool file_names_ignore_case() { return false; }

// No question box here: the main page offers the shortcuts.
bool start_up_asks_about_shortcuts() { return false; }

int make_shortcuts_in(const fs::path& folder)
{
    fs::create_directories(folder);
    const Settings& s = settings();
    LauncherPlan launcher;
    launcher.executable = running_executable().string();
    launcher.working_folder = s.root.string();
    launcher.port = s.port;
    // With an error code a missing image yields false instead of an exception, and the launcher
    // simply gets no icon.
    std::error_code missing;
    if (fs::is_regular_file(s.tray_image, missing))
        launcher.icon = s.tray_image.string();
    // What Windows gets from the install folder, a launcher here gets from the environment this
    // process was started with: the same working copy and data folder.
    if (const char* root = std::getenv("TOLVA_ROOT"); root && *root)
        launcher.environment.emplace_back("TOLVA_ROOT", s.root.string());
    if (const char* data = std::getenv("TOLVA_DATA_DIR"); data && *data)
        launcher.environment.emplace_back("TOLVA_DATA_DIR", s.data_dir.string());
    // One plan serves all the launchers, with only the shortcut changing. A failed write throws
    // and leaves those already placed.
    for (const auto& shortcut : DESKTOP_SHORTCUTS) {
        launcher.shortcut = shortcut;
        write_file_replacing(folder / shortcut_file_name(shortcut), desktop_entry_text(launcher));
    }
    return 0;
}

std::string unsupported_message() { return "이 환경에서는 바탕화면 바로가기를 만들 수 없습니다."; }
std::string no_desktop_message() { return "바탕화면 폴더를 찾지 못했습니다."; }
std::string shortcuts_installed_message() { return "Tolva 바로가기 3개를 바탕화면에 만들었습니다."; }

}
