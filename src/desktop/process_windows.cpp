// Windows half of starting other programs: CreateProcessW with a quoted command line; helper
// commands run without a console window and with their output read through a pipe.

#include "desktop/process.h"
#include "desktop/windows_text.h"

#include <stdexcept>
#include <system_error>
#include <windows.h>

namespace tolva::desktop {

namespace {

std::wstring command_line(const std::vector<std::string>& argv)
{
    if (argv.empty())
        throw std::invalid_argument("no program to start");
    std::wstring line;
    for (const auto& arg : argv) {
        if (!line.empty())
            line.push_back(L' ');
        line += quote_argument(widen(arg));
    }
    return line;
}

[[noreturn]] void throw_last_error(const std::string& what)
{
    DWORD code = GetLastError();
    throw std::system_error(static_cast<int>(code), std::system_category(), what + ": " + system_message(code));
}

}

void spawn_detached(const std::vector<std::string>& argv)
{
    std::wstring line = command_line(argv);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    // No handles are inherited; the browser is not waited for. The program is taken from the
    // command line, so a bare name is looked up the way the shell would.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
            &startup, &process))
        throw_last_error("cannot start " + argv[0]);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

CommandResult run_captured(const std::vector<std::string>& argv, int timeout_seconds)
{
    std::wstring line = command_line(argv);
    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
        throw_last_error("CreatePipe");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
        OPEN_EXISTING, 0, nullptr);

    // Only the three standard handles are passed on, not every inheritable one.
    HANDLE handles[] = { write_end, null_input };
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attribute_buffer(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
        null_input != INVALID_HANDLE_VALUE ? sizeof handles : sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input != INVALID_HANDLE_VALUE ? null_input : nullptr;
    startup.StartupInfo.hStdOutput = write_end;
    startup.StartupInfo.hStdError = write_end;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process {};
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
        &startup.StartupInfo, &process);
    DWORD start_error = started ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attributes);
    CloseHandle(write_end);
    if (null_input != INVALID_HANDLE_VALUE)
        CloseHandle(null_input);
    if (!started) {
        CloseHandle(read_end);
        throw std::system_error(static_cast<int>(start_error), std::system_category(),
            "cannot start " + argv[0] + ": " + system_message(start_error));
    }

    // The pipe is drained while waiting, so a chatty command never blocks on a full pipe; once
    // the command has ended what is left is read without waiting for the end of the pipe, which a
    // grandchild could keep open.
    CommandResult result;
    auto drain = [&] {
        char buffer[4096];
        DWORD available = 0;
        while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            DWORD n = 0;
            if (!ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) || n == 0)
                return;
            result.output.append(buffer, n);
        }
    };
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_seconds) * 1000;
    bool timed_out = false;
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        drain();
        if (GetTickCount64() >= deadline) {
            timed_out = true;
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    drain();
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(read_end);
    if (timed_out)
        throw std::runtime_error(argv[0] + " did not finish within " + std::to_string(timeout_seconds) + " seconds");
    result.exit_code = static_cast<int>(exit_code);
    return result;
}

}
