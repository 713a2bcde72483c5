// What printing a contract needs of the system besides starting the browser (common/process.h):
// finding the headless browser, its job folder, and whether the process runs with every right.
// One half per system (browser_process_linux.cpp, browser_process_windows.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolva {

// A program of that name in a folder of PATH that may be run.
std::optional<std::filesystem::path> find_program_on_path(const std::string& name);

// A new folder of this process's own under `parent`, its name `prefix` and random letters.
std::filesystem::path make_job_folder(const std::filesystem::path& parent, const std::string& prefix);

// Whether the process runs as the system's all-powerful user (root), whom the browser's
// sandbox refuses.
bool running_as_root();

}
