// Start-up and shutdown of the program: command line, log, database, threads, the HTTP server.
#pragma once

#include <string>
#include <vector>

namespace tolva {

struct CommandLine {
    std::string host = "0.0.0.0";
    int port = 8080;
    bool no_browser = false;
    std::string open_path = "/";
    bool developer_template_editor = false;
};

// Parses the arguments; on a usage error prints the usage and message to standard error and
// sets `exit_code` (2), or 0 after printing help.
bool parse_command_line(int argc, char** argv, CommandLine& options, int& exit_code);

// Runs the whole start-up sequence and serves until stopped; gives the process exit status.
int run_tolva(int argc, char** argv);

}
