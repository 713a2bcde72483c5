// The program's log: one rotating UTF-8 file tolva.log (2 MiB, three older files tolva.log.1
// to tolva.log.3), each line "YYYY-MM-DD HH:MM:SS,mmm LEVEL message".
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <spdlog/spdlog.h>
#include <string>
#include <string_view>

namespace tolva {

// The logger named "tolva". Until setup_logging runs it writes to standard error.
spdlog::logger& LOGGER();

// Opens the log under ROOT/log, falling back to $LOCALAPPDATA/Tolva/log, then standard error.
void setup_logging();
std::optional<std::filesystem::path> log_path();

// A value from outside (a path, a header, a message that quotes a body) as a log line may hold
// it: control characters are written as \xNN, so no value can start a line of its own or
// rewrite one on a terminal, and a value longer than 1 KiB keeps its first 1 KiB followed by
// "... (N bytes)". A whole line's message is cut likewise at 4 KiB.
std::string log_safe(std::string_view text);

// The lines every request leaves (the request line, a validation warning), admitted at a
// steady rate with a burst allowance: a flood of requests is summarised in one line per
// pause ("HTTP request log: N lines not written ...") instead of rotating the whole log
// history away in seconds. `peer` is the address the line is about.
void log_request_line(spdlog::level::level_enum level, const std::string& peer, const std::string& line);

// Writes an error line followed by the failure's description.
void log_error_with_trace(const std::string& message, const std::exception& error);

}
