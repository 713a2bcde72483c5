// A tolva process that a benchmark measures: the binary it names (an older build gives the
// before/after figures) on 127.0.0.1:`port`, its program root a folder of links to the working
// copy's public/ and assets/ (`folder`/root), its data in `folder`/data. Its output goes to
// /dev/null, its errors to the file BENCH_TOLVA_STDERR names, if any.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>

namespace tolva::testing {

// Returns once the server answers /api/server-info; throws when it has not within a minute.
pid_t start_bench_server(const std::filesystem::path& binary, const std::filesystem::path& folder, int port,
    const std::map<std::string, std::string>& env = {});
// SIGTERM, and waits for the process to end; gives its wait status.
int stop_bench_server(pid_t pid);

}
