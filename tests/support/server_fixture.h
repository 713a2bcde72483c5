// Runs the real tolva process on a free port with a fresh data folder, and talks to it.
//
//   TolvaServer server;                 // starts, waits until it answers
//   auto owner = server.login_owner();  // bearer token of "사장님"
//   auto r = server.post("/api/stores", {{"storeName", "본점"}}, owner);
//   EXPECT_EQ(r.status, 201);
#pragma once

#include "common/json.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace tolva::testing {

struct Answer {
    int status = 0;
    std::string body;
    std::string content_type;
    std::map<std::string, std::string> headers; // lower-case names, first value of each
    Json json; // parsed body, or null when it is not JSON

    std::string error() const { return json.is_object() && json.contains("error") ? json["error"].get<std::string>() : ""; }
};

struct ServerOptions {
    std::map<std::string, std::string> env; // extra environment, e.g. TOLVA_CLOCK_START
    std::filesystem::path data_dir;         // empty: a fresh temporary folder
    std::vector<std::string> args;          // extra command-line arguments
    int port = 0;                           // 0: a free port
    std::string host = "127.0.0.1";         // the bind address
    std::filesystem::path public_dir;       // empty: the working copy's public/
};

class TolvaServer {
public:
    TolvaServer();
    explicit TolvaServer(ServerOptions options);
    ~TolvaServer();
    TolvaServer(const TolvaServer&) = delete;

    // SIGTERM and wait. A server that had died, or ends other than cleanly, fails the running test.
    void stop();
    void kill_hard(); // SIGKILL and wait: a crash or a power cut, nothing cleaned up; not a failure
    int port() const { return m_port; }
    int pid() const { return m_pid; } // of the running process, for /proc
    const std::filesystem::path& data_dir() const { return m_data_dir; }
    std::filesystem::path db_path() const { return m_data_dir / "app.db"; }
    std::string log_text() const;   // ROOT/log/tolva.log of this run
    std::string stdout_text() const;

    Answer get(const std::string& target, const std::string& token = "",
        const std::map<std::string, std::string>& headers = {});
    Answer post(const std::string& target, const Json& body, const std::string& token = "");
    Answer put(const std::string& target, const Json& body, const std::string& token = "");
    Answer del(const std::string& target, const std::string& token = "");
    // Sends the body bytes exactly as given.
    Answer send(const std::string& method, const std::string& target, const std::string& body,
        const std::string& token = "", const std::map<std::string, std::string>& headers = {});

    std::string login(const std::string& username, const std::string& password);
    std::string login_owner();
    // A worker as it is after its first login: the first password is good only for choosing a
    // new one, so this chooses own_password(first) at the first call and logs in with it.
    std::string login_worker(const std::string& username, const std::string& first_password);
    static std::string own_password(const std::string& first_password) { return first_password + "-own"; }

private:
    void start(ServerOptions options);
    int m_pid = -1;
    int m_port = 0;
    std::filesystem::path m_data_dir;
    std::filesystem::path m_root; // program root: a copy-free view of the working copy with its own log
    std::filesystem::path m_stdout_path;
    std::unique_ptr<TempDir> m_temp;
};

// The command that starts the program under test: the build's own binary, or the one that
// TOLVA_TEST_PROGRAM names (a Windows build runs under Wine).
std::vector<std::string> program_command();
bool under_wine();

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// What a shell command writes to its standard output.
std::string command_output(const std::string& command);

// A free TCP port on 127.0.0.1.
int free_port();

// Raw HTTP exchange with the server: for requests the client library would refuse to send.
// Reads until the server closes the connection or `timeout` passes with nothing received.
std::string raw_http(int port, const std::string& request_bytes,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}
