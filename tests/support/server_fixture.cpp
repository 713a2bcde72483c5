// The real-process test fixture; see server_fixture.h.
#include "support/server_fixture.h"

#include "support/spawn.h"

#include <cctype>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "tolva_source_root.h"

namespace tolva::testing {

namespace fs = std::filesystem;

// Runs the program under test as a real process and talks to it over HTTP. TolvaServer::start
// prepares a temporary root, picks a port, spawns the program and polls until it answers; send and
// its wrappers turn each exchange into an Answer; stop or kill_hard ends the process and reaps it.
// m_pid ties these together: positive while there is a process to end, -1 once it has been reaped.
// The destructor goes through stop, which reports an unclean end as a test failure.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one, which getsockname then reads back.
    address.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    // From here another process may take the port before the server binds it, one reason why
    // start() makes several attempts.
    close(fd);
    return port;
}

// Sends the bytes exactly as given, so a test can send requests that an HTTP library would not
// form. A refused connection and a server that says nothing both give an empty string.
std::string raw_http(int port, const std::string& request_bytes, std::chrono::milliseconds timeout)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return "";
    }
    // Splits the milliseconds into seconds and microseconds: 1500 ms becomes 1 s and 500 × 1000 =
    // 500000 µs.
    timeval wait { static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000) };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::send(fd, request_bytes.data(), request_bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    while (true) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // Ends when the peer closes, on an error, or after one whole timeout without a byte. The
        // timeout applies to each read, so a server that keeps the connection open costs one full
        // timeout after its answer.
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    close(fd);
    return answer;
}

TolvaServer::TolvaServer()
    : TolvaServer(ServerOptions {})
{
}

TolvaServer::TolvaServer(ServerOptions options) { start(std::move(options)); }

TolvaServer::~TolvaServer() { stop(); }

namespace {

// What a process that does not answer is doing: the program it runs and its state and wait.
std::string process_state(pid_t pid)
{
    fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::error_code error;
    // The error_code form gives an empty path when the process has gone, instead of throwing while
    // a failure is being described.
    std::string text = "program " + fs::read_symlink(proc / "exe", error).string();
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("State:") || line.starts_with("Threads:"))
            text += ", " + line;
    std::ifstream wchan(proc / "wchan");
    std::string waiting;
    std::getline(wchan, waiting);
    return text + ", waiting in " + (waiting.empty() ? "-" : waiting);
}

// TOLVA_TEST_PROGRAM runs the tests against another build of the program: a Windows build
// (a name ending in .exe) runs under Wine.
const char* test_program()
{
    const char* program = std::getenv("TOLVA_TEST_PROGRAM");
    // A variable set to nothing counts as not set.
    return program && *program ? program : nullptr;
}

}

// Goes by the name alone and minds the case: "tolva.exe" gives true, "tolva" or no variable at all
// false.
bool under_wine()
{
    const char* program = test_program();
    return program && std::string_view(program).ends_with(".exe");
}

// The leading words of the command line; start() appends the options, which are the same for each
// kind of build.
std::vector<std::string> program_command()
{
    if (!test_program())
        return { TOLVA_BINARY };
    if (under_wine())
        return { "wine", test_program() };
    return { test_program() };
}

// Returns once the server answers 200 and throws after five failed attempts. A process that exits
// early just leads to the next attempt, while one that hangs is also recorded as a test failure
// and killed first.
void TolvaServer::start(ServerOptions options)
{
    m_temp = std::make_unique<TempDir>();
    // A folder given by the test is used as it is, so a second server can take up the data of a
    // first.
    m_data_dir = options.data_dir.empty() ? m_temp->path / "data" : options.data_dir;
    // The program root holds the log; public/ and assets/ come from the working copy.
    m_root = m_temp->path / "root";
    fs::create_directories(m_root);
    fs::create_directory_symlink(
        options.public_dir.empty() ? fs::path(TOLVA_SOURCE_ROOT) / "public" : options.public_dir, m_root / "public");
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "assets", m_root / "assets");
    m_stdout_path = m_temp->path / "stdout.txt";

    for (int attempt = 0; attempt < 5; ++attempt) {
        // Drawn afresh for each attempt, unless the test fixed the port; then every attempt uses
        // the same one.
        m_port = options.port ? options.port : free_port();
        // Worker first passwords are the well-known "5678t!" form unless a test asks for the
        // installation's own drawn suffix (TOLVA_WORKER_PASSWORD_SUFFIX set to '').
        SpawnOptions spawn { .set_env = { { "TOLVA_ROOT", m_root.string() }, { "TOLVA_DATA_DIR", m_data_dir.string() },
                                 { "TOLVA_WORKER_PASSWORD_SUFFIX", "t!" } },
            .unset_env = { "TOLVA_DEVELOPER_MODE", "TOLVA_DEMO_MODE" },
            .output = m_stdout_path };
        spawn.set_env.insert(spawn.set_env.end(), options.env.begin(), options.env.end());
        std::vector<std::string> args = program_command();
        args.insert(args.end(), { "--host", options.host, "--port", std::to_string(m_port), "--no-browser" });
        args.insert(args.end(), options.args.begin(), options.args.end());
        m_pid = spawn_program(args, spawn);
        // Counted per attempt, so five hanging starts take about 150 s.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG gives 0 while the process runs and its pid once it has ended, which also
            // reaps it. The number may then pass to another process, so m_pid has to be dropped
            // before anything signals it.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break; // exited: port taken or start-up failed; try again or report
            }
            httplib::Client client("127.0.0.1", m_port);
            client.set_connection_timeout(1);
            if (auto result = client.Get("/api/server-info"); result && result->status == 200)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Still positive only when the deadline passed; an exit has set it to -1 above.
        if (m_pid > 0) {
            // Still starting after the deadline: say so, with what it printed, rather than as
            // whatever the stop signal does to a process that has not yet set up its handling.
            ADD_FAILURE() << "tolva did not answer /api/server-info within 30 s of its start\n"
                          << "port " << m_port << "; " << process_state(m_pid) << "\n"
                          << "printed:\n" << stdout_text() << "\nlog:\n" << log_text();
            kill_hard();
        }
    }
    throw std::runtime_error("tolva did not start: " + stdout_text());
}

// Does nothing without a process, so the destructor may follow an explicit stop or kill_hard.
void TolvaServer::stop()
{
    if (m_pid <= 0)
        return;
    // Windows has no SIGTERM; Wine hands SIGINT to the program as the console's Ctrl+C.
    kill(m_pid, under_wine() ? SIGINT : SIGTERM);
    int status = 0;
    bool ended = false;
    // A sanitizer build checks for leaks on the way out, which takes a moment longer.
    for (int i = 0; i < 1200 && !ended; ++i) {
        // 1200 rounds of 25 ms give the 30 s named in the message below.
        ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!ended) {
        // SIGKILL cannot be caught, so the blocking wait after it comes to an end. ended stays
        // false, which makes the report below name the hang and not this signal.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    // The server stops cleanly on SIGTERM. Anything else (a crash of a request, a sanitizer
    // report, a stop that hangs) is a failure of whichever test ran it, even one whose
    // answers all looked right.
    if (!ended)
        ADD_FAILURE() << "tolva did not stop within 30 s of SIGTERM\n" << stdout_text();
    else if (WIFSIGNALED(status))
        ADD_FAILURE() << "tolva was ended by signal " << WTERMSIG(status) << "\n" << stdout_text();
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "tolva exited with status " << WEXITSTATUS(status) << "\n" << stdout_text();
}

// Ends the process at once and, unlike stop(), records no failure for it. Waiting reaps the
// process, so a later stop() has nothing left to do.
void TolvaServer::kill_hard()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// A file that does not exist reads as an empty string, so the log and the output can be asked for
// before the program has written them.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shell runs the command, so pipes and redirections work. Only standard output is collected
// and the exit status is dropped: an empty result can mean no output or a failed command.
std::string command_output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

namespace {

// A request that got no response returns the Answer as it was constructed, with nothing filled in.
Answer to_answer(const httplib::Result& result)
{
    Answer answer;
    if (!result)
        return answer;
    answer.status = result->status;
    answer.body = result->body;
    answer.content_type = result->get_header_value("Content-Type");
    for (auto& [name, value] : result->headers) {
        // Header names are case-insensitive in HTTP, so they are stored in lower case:
        // "Content-Type" is found under "content-type".
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers.emplace(lower, value);
    }
    // Tried whatever the content type says; a body that is not JSON, an empty one included, leaves
    // null here and its text in body.
    answer.json = Json::parse(answer.body, nullptr, false);
    if (answer.json.is_discarded())
        answer.json = nullptr;
    return answer;
}

}

std::string TolvaServer::log_text() const { return read_file(m_root / "log" / "tolva.log"); }
std::string TolvaServer::stdout_text() const { return read_file(m_stdout_path); }

// Opens a new client for each call, so no login or connection carries over; the caller passes the
// token each time. An empty token sends no Authorization header.
Answer TolvaServer::send(const std::string& method, const std::string& target, const std::string& body,
    const std::string& token, const std::map<std::string, std::string>& headers)
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(120);
    httplib::Headers h;
    if (!token.empty())
        h.emplace("Authorization", "Bearer " + token);
    for (auto& [k, v] : headers)
        h.emplace(k, v);
    const char* type = "application/json";
    // A GET carries no body, so one passed in is ignored.
    if (method == "GET")
        return to_answer(client.Get(target, h));
    if (method == "POST")
        return to_answer(client.Post(target, h, body, type));
    if (method == "PUT")
        return to_answer(client.Put(target, h, body, type));
    if (method == "DELETE")
        return to_answer(client.Delete(target, h, body, type));
    if (method == "PATCH")
        return to_answer(client.Patch(target, h, body, type));
    // Methods are matched exactly, so "get" ends here without a request having been sent.
    throw std::runtime_error("unknown method " + method);
}

Answer TolvaServer::get(const std::string& target, const std::string& token, const std::map<std::string, std::string>& headers)
{
    return send("GET", target, "", token, headers);
}

// Serialises the body itself; a test that needs malformed JSON can pass the text to send()
// directly.
Answer TolvaServer::post(const std::string& target, const Json& body, const std::string& token)
{
    return send("POST", target, body.dump(), token);
}

Answer TolvaServer::put(const std::string& target, const Json& body, const std::string& token)
{
    return send("PUT", target, body.dump(), token);
}

Answer TolvaServer::del(const std::string& target, const std::string& token) { return send("DELETE", target, "", token); }

// Throws on any status but 200, so a test stops at the failed login rather than going on without a
// token.
std::string TolvaServer::login(const std::string& username, const std::string& password)
{
    Answer answer = post("/api/auth/login", Json { { "username", username }, { "password", password } });
    if (answer.status != 200)
        throw std::runtime_error("login failed: " + answer.body);
    return answer.json["token"].get<std::string>();
}

std::string TolvaServer::login_owner() { return login("사장님", "7315"); }

// Can be called repeatedly for one worker. It first tries the password from own_password, which
// works once an earlier call has set it; otherwise it logs in with the first password and changes
// it. This relies on own_password giving the same result for the same input.
std::string TolvaServer::login_worker(const std::string& username, const std::string& first_password)
{
    std::string own = own_password(first_password);
    Answer settled = post("/api/auth/login", Json { { "username", username }, { "password", own } });
    if (settled.status == 200)
        return settled.json["token"].get<std::string>();
    std::string token = login(username, first_password);
    Answer changed = post("/api/auth/change-password",
        Json { { "currentPassword", first_password }, { "newPassword", own }, { "confirmPassword", own } }, token);
    if (changed.status != 200)
        throw std::runtime_error("password change failed: " + changed.body);
    // This token was issued before the password change, so it has to outlast that change.
    return token;
}

}
