// The program's log: one rotating UTF-8 file tolva.log (2 MiB, three older files tolva.log.1
// to tolva.log.3), each line "YYYY-MM-DD HH:MM:SS,mmm LEVEL message".
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <spdlog/spdlog.h>
#include <string>

namespace tolva {

// The logger named "tolva". Until setup_logging runs it writes to standard error.
spdlog::logger& LOGGER();

// Opens the log under ROOT/log, falling back to $LOCALAPPDATA/Tolva/log, then standard error.
void setup_logging();
std::optional<std::filesystem::path> log_path();

// Writes an error line followed by the failure's description.
void log_error_with_trace(const std::string& message, const std::exception& error);

}
