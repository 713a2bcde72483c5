// A program for the Windows system-call tests to start: it prints its arguments, exits with a
// chosen status, sleeps, or starts a copy of itself that sleeps and ends before it.
//   child_program.exe args A B ...      each argument on a line of its own (wide, as UTF-8)
//   child_program.exe exit N TEXT       TEXT to standard error, then status N
//   child_program.exe sleep             sleeps for a minute
//   child_program.exe orphan FILE       starts "sleep", writes its process id to FILE, ends
//   child_program.exe where FILE        writes its working folder to FILE (as UTF-8), ends
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <cstdlib>
#include <cwchar>
#include <shellapi.h>
#include <string>

namespace {

std::string utf8(const wchar_t* text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

}

int main()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count < 2)
        return 2;
    std::wstring mode = argv[1];
    if (mode == L"args") {
        _setmode(_fileno(stdout), _O_BINARY); // lines end in \n alone

        for (int i = 2; i < count; ++i)
            std::printf("%s\n", utf8(argv[i]).c_str());
        return 0;
    }
    if (mode == L"exit" && count >= 4) {
        std::fprintf(stderr, "%s", utf8(argv[3]).c_str());
        return std::wcstol(argv[2], nullptr, 10);
    }
    if (mode == L"sleep") {
        Sleep(60000);
        return 0;
    }
    if (mode == L"orphan" && count >= 3) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process {};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return 3;
        if (FILE* out = _wfopen(argv[2], L"w")) {
            std::fprintf(out, "%lu", process.dwProcessId);
            std::fclose(out);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }
    if (mode == L"where" && count >= 3) {
        wchar_t folder[MAX_PATH];
        DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
        std::wstring partial = std::wstring(argv[2]) + L".part";
        if (FILE* out = _wfopen(partial.c_str(), L"wb")) {
            std::fprintf(out, "%s", utf8(length ? folder : L"").c_str());
            std::fclose(out);
            MoveFileW(partial.c_str(), argv[2]);
        }
        return 0;
    }
    return 2;
}
