// Stands in for the browser in the Windows smoke test (TOLVA_OPENER): appends each address it
// is started with, one per line, to the file that TOLVA_RECORD_FILE names.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const char* target = std::getenv("TOLVA_RECORD_FILE");
    if (!target)
        return 2;
    std::FILE* out = std::fopen(target, "ab");
    if (!out)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return 0;
}
