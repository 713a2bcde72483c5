// Stands in for Edge when the API tests print a contract through the Windows build: like the
// tests' shell script, it writes a small PDF-looking file to the --print-to-pdf path and keeps
// its arguments, one a line, in the file that STANDIN_ARGS names.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <shellapi.h>
#include <string>

int main()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return 2;
    const wchar_t* keep = _wgetenv(L"STANDIN_ARGS");
    std::FILE* args = keep && *keep ? _wfopen(keep, L"wb") : nullptr;
    std::wstring out;
    const std::wstring flag = L"--print-to-pdf=";
    for (int i = 1; i < count; ++i) {
        std::wstring argument = argv[i];
        if (argument.compare(0, flag.size(), flag) == 0)
            out = argument.substr(flag.size());
        if (args) {
            int length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
            std::string text(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), length, nullptr, nullptr);
            std::fprintf(args, "%s\n", text.c_str());
        }
    }
    if (args)
        std::fclose(args);
    std::FILE* pdf = out.empty() ? nullptr : _wfopen(out.c_str(), L"wb");
    if (!pdf)
        return 1;
    std::fputs("%PDF-1.4\n", pdf);
    for (int i = 0; i < 300; ++i)
        std::fputc('x', pdf);
    std::fclose(pdf);
    return 0;
}
