// The Windows half of running the contract printer (Edge): CreateProcessW with a quoted command
// line and no shell, inside a job object so that the browser and every process it starts end
// together; see browser_process.h.
#include "documents/browser_process.h"

#include "common/system.h"
#include "common/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tolva {

namespace fs = std::filesystem;

namespace {

// A handle closed when it goes out of scope.
struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE h)
        : value(h == INVALID_HANDLE_VALUE ? nullptr : h)
    {
    }
    ~Handle()
    {
        if (value)
            CloseHandle(value);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void close()
    {
        if (value)
            CloseHandle(value);
        value = nullptr;
    }
};

HANDLE inheritable_file(const fs::path& path, bool for_writing)
{
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    if (!for_writing)
        return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
        nullptr);
}

void note_failure(const fs::path& err_file, const fs::path& program, DWORD code)
{
    std::ofstream(err_file, std::ios::app) << "cannot start " << os::utf8_path(program) << ": "
                                           << os::system_message(code);
}

}

BrowserRun run_browser(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& out_file,
    const fs::path& err_file, std::chrono::seconds limit)
{
    BrowserRun result;
    std::wstring line = os::quote_argument(program.wstring());
    for (const std::string& argument : arguments)
        line += L" " + os::quote_argument(os::widen(argument));

    Handle input(inheritable_file({}, false));
    Handle output(inheritable_file(out_file, true));
    Handle errors(inheritable_file(err_file, true));
    if (!input.value || !output.value || !errors.value) {
        DWORD code = GetLastError();
        errors.close(); // the note goes into the same file
        note_failure(err_file, program, code);
        result.exit_code = 127;
        return result;
    }

    // The job ends every process in it when its last handle closes: nothing the browser starts
    // outlives the call, even when this thread is cut short.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job.value) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    // Only the three standard handles go to the browser, not every inheritable one this process
    // holds at the moment (another request's upload, say).
    HANDLE passed[] = { input.value, output.value, errors.value };
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attribute_buffer(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed, sizeof passed, nullptr, nullptr);

    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.value;
    startup.StartupInfo.hStdOutput = output.value;
    startup.StartupInfo.hStdError = errors.value;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process {};
    // Suspended until it is in the job, so not even its first child escapes it.
    BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
        CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
        nullptr, &startup.StartupInfo, &process);
    DWORD start_error = started ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!started) {
        errors.close(); // the note goes into the same file
        note_failure(err_file, program, start_error);
        result.exit_code = 127;
        return result;
    }
    // The browser has its own copies of the three; these would keep the output files locked.
    input.close();
    output.close();
    errors.close();
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    if (job.value)
        AssignProcessToJobObject(job.value, process.hProcess);
    ResumeThread(process.hThread);

    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::max<long long>(milliseconds, 0)));
    // A wait that fails is no time-out: the browser's end is not known, so it is ended and the
    // run counts as failed.
    bool failed = waited == WAIT_FAILED;
    DWORD wait_error = failed ? GetLastError() : 0;
    if (waited != WAIT_OBJECT_0) {
        result.timed_out = waited == WAIT_TIMEOUT;
        TerminateProcess(process.hProcess, 1);
    }
    // Whatever the browser left running ends with it.
    if (job.value)
        TerminateJobObject(job.value, 1);
    WaitForSingleObject(process.hProcess, 5000);
    if (failed) {
        std::ofstream(err_file, std::ios::app) << "waiting for " << os::utf8_path(program)
                                               << " failed: " << os::system_message(wait_error);
        result.exit_code = 1;
    } else if (!result.timed_out) {
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        result.exit_code = static_cast<int>(code);
    }
    return result;
}

// Each folder of PATH, for the name with ".exe", as the command prompt finds a program (without
// looking in the current folder first, which would run whatever lies in the data folder).
// Scripts are not taken: they would run through the command interpreter.
std::optional<fs::path> find_program_on_path(const std::string& name)
{
    const wchar_t* path = _wgetenv(L"PATH");
    std::wstring folders = path ? path : L"";
    std::wstring file = os::widen(name) + L".exe";
    for (size_t start = 0; start < folders.size();) {
        size_t end = folders.find(L';', start);
        if (end == std::wstring::npos)
            end = folders.size();
        std::wstring folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (folder.empty())
            continue;
        fs::path candidate = fs::path(folder) / file;
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

fs::path make_job_folder(const fs::path& parent, const std::string& prefix)
{
    static const char HEX[] = "0123456789abcdef";
    std::random_device random;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 12; ++i)
            name += HEX[random() & 15];
        fs::path candidate = parent / name;
        std::error_code error;
        if (fs::create_directory(candidate, error))
            return candidate;
        if (error)
            throw std::runtime_error("cannot create a job folder in " + os::utf8_path(parent) + ": " + error.message());
    }
    throw std::runtime_error("cannot create a job folder in " + os::utf8_path(parent));
}

// The browser's sandbox works under an administrator too; there is no user it refuses.
bool running_as_root() { return false; }

}
