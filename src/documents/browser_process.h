// What printing a contract needs of the system: finding and running the headless browser, its
// job folder, and whether the process runs with every right. One half per system
// (browser_process_linux.cpp, browser_process_windows.cpp).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolva {

struct BrowserRun {
    bool timed_out = false;
    int exit_code = 0;
};

// Runs the program directly (no shell), with standard input empty and standard output and
// error going to the two files, and no other handle of this process. Past `limit` it is killed
// together with every process it started, and so is anything it left behind once it ended.
BrowserRun run_browser(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& out_file, const std::filesystem::path& err_file, std::chrono::seconds limit);

// A program of that name in a folder of PATH that may be run.
std::optional<std::filesystem::path> find_program_on_path(const std::string& name);

// A new folder of this process's own under `parent`, its name `prefix` and random letters.
std::filesystem::path make_job_folder(const std::filesystem::path& parent, const std::string& prefix);

// Whether the process runs as the system's all-powerful user (root), whom the browser's
// sandbox refuses.
bool running_as_root();

}
