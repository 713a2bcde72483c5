// The Windows half of starting other programs: every start goes through CreateProcessW with a
// quoted command line and no shell, and hands the child exactly its three standard handles
// (or none), whatever else this process holds open at the moment (another request's upload,
// say).
#include "common/process.h"

#include "common/system.h"
#include "common/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tolva::os {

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
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void close()
    {
        if (value)
            CloseHandle(value);
        value = nullptr;
    }
};

// What one start asks for. Without streams the child inherits nothing; with them, exactly
// those three.
struct Start {
    std::wstring line;
    const wchar_t* program = nullptr; // null: taken from the line, looked up as the shell would
    std::wstring folder;
    DWORD flags = 0;
    HANDLE streams[3] = {};
};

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

// The process and its first thread, or the system's error code.
DWORD start(Start& plan, PROCESS_INFORMATION& process)
{
    bool with_streams = plan.streams[0] || plan.streams[1] || plan.streams[2];
    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = with_streams ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
    std::string attribute_buffer;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
    HANDLE passed[3];
    size_t count = 0;
    if (with_streams) {
        for (HANDLE h : plan.streams) {
            if (h && std::find(passed, passed + count, h) == passed + count)
                passed[count++] = h;
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attribute_buffer.assign(size, '\0');
        attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
        InitializeProcThreadAttributeList(attributes, 1, 0, &size);
        UpdateProcThreadAttribute(
            attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed, count * sizeof(HANDLE), nullptr, nullptr);
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = plan.streams[0];
        startup.StartupInfo.hStdOutput = plan.streams[1];
        startup.StartupInfo.hStdError = plan.streams[2];
        startup.lpAttributeList = attributes;
    }
    DWORD flags = plan.flags | CREATE_UNICODE_ENVIRONMENT | (with_streams ? EXTENDED_STARTUPINFO_PRESENT : 0);
    BOOL started = CreateProcessW(plan.program, plan.line.data(), nullptr, nullptr, with_streams ? TRUE : FALSE, flags,
        nullptr, plan.folder.empty() ? nullptr : plan.folder.c_str(), &startup.StartupInfo, &process);
    DWORD error = started ? 0 : GetLastError();
    if (attributes)
        DeleteProcThreadAttributeList(attributes);
    return error;
}

HANDLE inheritable_null_input()
{
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

HANDLE inheritable_output_file(const fs::path& path)
{
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
        nullptr);
}

std::system_error start_failure(DWORD code, const std::string& program)
{
    return std::system_error(static_cast<int>(code), std::system_category(),
        "cannot start " + program + ": " + system_message(code));
}

void note_failure(const fs::path& err_file, const fs::path& program, DWORD code)
{
    std::ofstream(err_file, std::ios::app) << "cannot start " << utf8_path(program) << ": " << system_message(code);
}

}

void spawn_detached(const std::vector<std::string>& argv, const fs::path& folder)
{
    Start plan;
    plan.line = command_line(argv);
    plan.folder = folder.wstring();
    // Not waited for. A group of its own keeps this console's interrupt from it, and outside
    // this process's job it may outlive this process even when the job would end with it.
    plan.flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
    PROCESS_INFORMATION process {};
    DWORD error = start(plan, process);
    if (error != 0) {
        // Outside a job that allows breaking away the flag is refused; start without it.
        plan.flags &= ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB);
        error = start(plan, process);
    }
    if (error != 0)
        throw start_failure(error, argv[0]);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

CommandResult run_captured(const std::vector<std::string>& argv, int timeout_seconds)
{
    Start plan;
    plan.line = command_line(argv);
    plan.flags = CREATE_NO_WINDOW;
    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        DWORD code = GetLastError();
        throw std::system_error(static_cast<int>(code), std::system_category(), "CreatePipe: " + system_message(code));
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    Handle reading(read_end);
    Handle writing(write_end);
    Handle null_input(inheritable_null_input());
    plan.streams[0] = null_input.value;
    plan.streams[1] = write_end;
    plan.streams[2] = write_end;
    PROCESS_INFORMATION process {};
    DWORD start_error = start(plan, process);
    writing.close();
    null_input.close();
    if (start_error != 0)
        throw start_failure(start_error, argv[0]);
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);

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
    if (timed_out)
        throw std::runtime_error(argv[0] + " did not finish within " + std::to_string(timeout_seconds) + " seconds");
    result.exit_code = static_cast<int>(exit_code);
    return result;
}

// Inside a job object, so that the program and every process it starts end together.
LimitedRun run_to_files(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& out_file,
    const fs::path& err_file, std::chrono::seconds limit)
{
    LimitedRun result;
    Start plan;
    plan.line = quote_argument(program.wstring());
    for (const std::string& argument : arguments)
        plan.line += L" " + quote_argument(widen(argument));
    std::wstring program_name = program.wstring();
    plan.program = program_name.c_str();
    // Suspended until it is in the job, so not even its first child escapes it.
    plan.flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;

    Handle input(inheritable_null_input());
    Handle output(inheritable_output_file(out_file));
    Handle errors(inheritable_output_file(err_file));
    if (!input.value || !output.value || !errors.value) {
        DWORD code = GetLastError();
        errors.close(); // the note goes into the same file
        note_failure(err_file, program, code);
        result.exit_code = 127;
        return result;
    }

    // The job ends every process in it when its last handle closes: nothing the program starts
    // outlives the call, even when this thread is cut short.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job.value) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    plan.streams[0] = input.value;
    plan.streams[1] = output.value;
    plan.streams[2] = errors.value;
    PROCESS_INFORMATION process {};
    DWORD start_error = start(plan, process);
    // The program has its own copies of the three; these would keep the output files locked.
    input.close();
    output.close();
    errors.close();
    if (start_error != 0) {
        note_failure(err_file, program, start_error);
        result.exit_code = 127;
        return result;
    }
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    if (job.value)
        AssignProcessToJobObject(job.value, process.hProcess);
    ResumeThread(process.hThread);

    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::max<long long>(milliseconds, 0)));
    // A wait that fails is no time-out: the program's end is not known, so it is ended and the
    // run counts as failed.
    bool failed = waited == WAIT_FAILED;
    DWORD wait_error = failed ? GetLastError() : 0;
    if (waited != WAIT_OBJECT_0) {
        result.timed_out = waited == WAIT_TIMEOUT;
        TerminateProcess(process.hProcess, 1);
    }
    // Whatever the program left running ends with it.
    if (job.value)
        TerminateJobObject(job.value, 1);
    WaitForSingleObject(process.hProcess, 5000);
    if (failed) {
        std::ofstream(err_file, std::ios::app) << "waiting for " << utf8_path(program)
                                               << " failed: " << system_message(wait_error);
        result.exit_code = 1;
    } else if (!result.timed_out) {
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        result.exit_code = static_cast<int>(code);
    }
    return result;
}

}
