// Software update: the release manifest on the maker's update host, the comparison with the
// running version, the installer's download checked against the manifest's SHA-256, and the
// platform's install step (update_windows.cpp runs the installer after this process ended;
// elsewhere the verified file is where it stops).
#pragma once

#include "common/json.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolva::gateway {

// The update host could not be read (network, time-out, file or JSON); answered 500.
struct UpdateConnectionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The first four runs of decimal digits ("1.5.24" gives 1, 5, 24).
std::vector<long long> version_parts(const std::string& version);
bool update_available(const std::string& current, const std::string& latest);

// Reads the manifest (only from an https:// address) and gives the update status object:
// currentVersion, latestVersion, available, required, installerUrl (resolved; https:// only),
// sha256, notes, publishedAt. A malformed manifest is a ValidationError.
Json fetch_update_manifest();
// The same from the manifest's text and its own address.
Json update_status_from_manifest(const std::string& text, const std::string& manifest_url);

// UPDATE_DIR/Tolva-Setup-{safe version}.exe.
std::filesystem::path installer_path_for(const std::string& version);

// Downloads the installer into UPDATE_DIR, 1 MiB blocks written to the ".download" file and fed
// to SHA-256; a digest that differs from the manifest's, or a failed download, deletes the file.
// Gives the verified installer's path.
std::filesystem::path download_update_installer(const Json& status);

// The download under way, for the owner's page: phase "idle", "backup", "download", "verify",
// "done" or "failed", bytes received and the announced total (0 when unknown).
struct UpdateProgress {
    std::string phase = "idle";
    uint64_t received = 0;
    uint64_t total = 0;
};
UpdateProgress update_progress();
void set_update_phase(const std::string& phase);

// Automatic installation: only the packaged Windows build.
bool automatic_install_supported();

// The command script that waits for this process, runs the installer silently into the program
// folder and starts the new version there. The installer's and the program folder's paths are
// not in the text: the script reads them from these two variables of its environment. The text
// is ASCII, its lines end in CR LF.
inline constexpr const char* UPDATE_INSTALLER_VARIABLE = "TOLVA_UPDATE_INSTALLER";
inline constexpr const char* UPDATE_PROGRAM_DIR_VARIABLE = "TOLVA_UPDATE_PROGRAM_DIR";
// The new version starts with these arguments (restart_arguments), so that it serves on the
// same address and port as the one it replaces.
inline constexpr const char* UPDATE_ARGUMENTS_VARIABLE = "TOLVA_UPDATE_ARGUMENTS";
std::string install_script_text(long pid);
std::string restart_arguments(const std::string& host, int port, bool no_browser);

// Where installation cannot run here, refuses with the Korean reason (a ValidationError).
// Called before the download.
void check_install_possible();

// Writes the script, starts it detached and ends this process one second later. Where this
// platform cannot install, refuses with the Korean reason (a ValidationError) and changes
// nothing: the verified installer stays in the updates folder.
void schedule_update_install(const std::filesystem::path& installer);

}
