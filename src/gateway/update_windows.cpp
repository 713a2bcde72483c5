// Windows half of the update's install step: the packaged build writes the command script,
// starts it hidden and detached in the program folder and ends itself a second later, so the
// installer can replace the running files.
#include "gateway/update.h"

#include "common/errors.h"
#include "common/log.h"
#include "common/process.h"
#include "common/settings.h"
#include "common/system.h"
#include "common/windows_text.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <windows.h>

namespace tolva::gateway {

namespace fs = std::filesystem;

bool automatic_install_supported() { return settings().frozen; }

void check_install_possible()
{
    if (!automatic_install_supported())
        throw ValidationError("설치된 Windows용 Tolva에서만 자동 업데이트할 수 있습니다.");
}

void schedule_update_install(const fs::path& installer)
{
    check_install_possible();
    fs::path script = settings().update_dir / "install-update.cmd";
    {
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << install_script_text(static_cast<long>(GetCurrentProcessId()));
        if (!out.flush())
            throw std::runtime_error("cannot write the update script");
    }
    // The script inherits these; this process ends a second from now, so setting them here
    // changes nothing else.
    auto set_variable = [](const char* name, const std::wstring& value) {
        if (!SetEnvironmentVariableW(os::widen(name).c_str(), value.c_str()))
            throw std::runtime_error("cannot pass the update's paths (error " + std::to_string(GetLastError()) + ")");
    };
    set_variable(UPDATE_INSTALLER_VARIABLE, installer.wstring());
    set_variable(UPDATE_PROGRAM_DIR_VARIABLE, settings().root.wstring());
    const std::string arguments = restart_arguments(settings().host, settings().port, settings().no_browser);
    set_variable(UPDATE_ARGUMENTS_VARIABLE, os::widen(arguments));
    // Hidden and detached in the program folder, outside this process's job where allowed, so
    // the script outlives the program it replaces.
    os::spawn_detached({ "cmd.exe", "/d", "/c", os::utf8_path(script) }, settings().root);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        LOGGER().flush();
        ExitProcess(0);
    }).detach();
}

}
