// Start-up of the real process: usage errors, the clean stop, start-up failures, and opening
// a database of an older release.
#include "store/db.h"
#include "support/server_fixture.h"
#include "support/spawn.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "tolva_source_root.h"

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

// The status stays -1 when the process was ended by a signal, so such a run matches none of the
// exit codes 0, 1 or 2 that the tests expect.
struct ProcessRun {
    int status = -1;
    std::string output; // standard output and error together
};

// Runs tolva to its end with the given arguments and environment.
ProcessRun run_tolva(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {})
{
    TempDir scratch;
    fs::path out = scratch.path / "out.txt";
    std::vector<std::string> all { TOLVA_BINARY };
    all.insert(all.end(), args.begin(), args.end());
    // Output goes to a file instead of a pipe, so the child cannot block on a full pipe while the
    // parent is still waiting for it to end.
    pid_t pid = spawn_program(all, { .set_env = env, .output = out });
    int status = 0;
    // This wait has no time limit, so the arguments must make the program end by itself. A launch
    // that got as far as serving would hang the test.
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str() };
}

// A port held by a listener that is not tolva: binding it fails, while the port's instance
// lock is free (another tolva on the port would make a launch a second instance instead).
struct PortHolder {
    // The zeroed address leaves sin_port at 0, which lets the kernel pick a free port. getsockname
    // then reads back the number it chose, and ntohs turns it into host byte order for the command
    // line.
    PortHolder()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 1);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    // Closing the socket frees the port, so the holder has to outlive the run that is meant to
    // find the port taken.
    ~PortHolder() { close(fd); }
    int fd = -1;
    int port = 0;
};

// Runs the sqlite3 shell on the file and returns what it printed. Error text is merged in, so a
// statement that yields no rows returns an empty string only if it succeeded. The SQL sits inside
// double quotes in a shell command: it may contain single quotes, but not double quotes, dollar
// signs or backticks.
std::string sqlite(const fs::path& db, const std::string& sql)
{
    return command_output("sqlite3 '" + db.string() + "' \"" + sql + "\" 2>&1");
}

}

TEST(Startup, UsageErrorsEndWithStatusTwoBeforeAnythingElse)
{
    TempDir root;
    std::vector<std::pair<std::string, std::string>> env { { "TOLVA_ROOT", root.path.string() },
        { "TOLVA_DATA_DIR", (root.path / "data").string() } };
    // The port cases cover text that is no number, a value above the limit of 65535, zero and a
    // negative number.
    for (auto args : std::vector<std::vector<std::string>> { { "--port", "abc" }, { "--port", "70001" }, { "--port", "0" },
             { "--port", "-1" }, { "--open-path", "/index.html" }, { "--bogus" } }) {
        ProcessRun run = run_tolva(args, env);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_NE(run.output.find("Usage"), std::string::npos) << run.output;
    }
    // Neither folder exists after six rejected runs, which shows that arguments are checked before
    // logging or the database is set up. The help run comes later, so it has no part in this
    // check.
    EXPECT_FALSE(fs::exists(root.path / "log"));
    EXPECT_FALSE(fs::exists(root.path / "data"));

    ProcessRun help = run_tolva({ "--help" }, env);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Local web app server for work logs and payslips."), std::string::npos);
    EXPECT_NE(help.output.find("Page to open when Tolva starts or is already running."), std::string::npos);
}

TEST(Startup, FailuresAreLoggedAndEndWithFailureStatus)
{
    // No public folder under the program root.
    TempDir root;
    // A free port is passed so that the missing public folder is what stops this run, not a clash
    // over the port.
    ProcessRun missing = run_tolva({ "--no-browser", "--host", "127.0.0.1", "--port", std::to_string(free_port()) },
        { { "TOLVA_ROOT", root.path.string() }, { "TOLVA_DATA_DIR", (root.path / "data").string() } });
    EXPECT_EQ(missing.status, 1);
    std::string log = read_file(root.path / "log" / "tolva.log");
    EXPECT_NE(log.find("INFO Logging initialized: "), std::string::npos);
    EXPECT_NE(log.find("ERROR Tolva failed to start or stopped unexpectedly"), std::string::npos);
    EXPECT_NE(log.find("Public asset folder not found: "), std::string::npos);
    EXPECT_NE(log.find("INFO Tolva process exiting"), std::string::npos);

    // A port that another program holds.
    PortHolder running;
    // A fresh root gives this run its own log, so the failure lines of the run above cannot
    // satisfy the check below.
    TempDir second;
    // With the public folder linked in, this run does not fail for lack of assets as the first one
    // did.
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "public", second.path / "public");
    ProcessRun taken = run_tolva({ "--no-browser", "--host", "127.0.0.1", "--port", std::to_string(running.port) },
        { { "TOLVA_ROOT", second.path.string() }, { "TOLVA_DATA_DIR", (second.path / "data").string() } });
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(read_file(second.path / "log" / "tolva.log").find("Tolva failed to start"), std::string::npos);
}

TEST(Startup, LogFallsBackToLocalAppDataWhenTheProgramFolderCannotHoldIt)
{
    TempDir root;
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "public", root.path / "public");
    // A plain file named log makes it impossible to create a folder of that name, even for root,
    // whom permission bits would not stop. The temporary stream closes at the end of this
    // statement, so the file is in place before the launch.
    std::ofstream(root.path / "log") << "a file where the log folder would be";
    // A port held by another program makes the run end by itself once it has logged.
    PortHolder holder;
    ProcessRun taken = run_tolva({ "--no-browser", "--host", "127.0.0.1", "--port", std::to_string(holder.port) },
        { { "TOLVA_ROOT", root.path.string() }, { "TOLVA_DATA_DIR", (root.path / "data").string() },
            { "LOCALAPPDATA", (root.path / "local").string() } });
    EXPECT_EQ(taken.status, 1);
    // Nothing under local exists beforehand, so the program has to create the whole path itself.
    std::string log = read_file(root.path / "local" / "Tolva" / "log" / "tolva.log");
    EXPECT_NE(log.find("INFO Logging initialized: " + (root.path / "local" / "Tolva" / "log" / "tolva.log").string()),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Tolva process exiting"), std::string::npos);
}

TEST(Startup, CleanStopAndAddressLines)
{
    TolvaServer server;
    // Both texts are read only after the stop, so they include the lines written during shutdown.
    server.stop();
    std::string out = server.stdout_text();
    std::string port = std::to_string(server.port());
    // The newline after the port makes the match exact: without it, port 8080 would also match a
    // line showing 80801. The LAN address depends on the machine, so only its prefix is checked.
    EXPECT_NE(out.find("Local: http://127.0.0.1:" + port + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LAN:   http://"), std::string::npos) << out;
    std::string log = server.log_text();
    // The positions found here are compared to prove the order of the lines. A line that is
    // missing gives npos, the largest size_t, so any of the first four being absent fails the
    // comparison that has it on the left.
    size_t starting = log.find("INFO Tolva starting (root=");
    size_t ready = log.find("INFO Database initialized successfully");
    size_t listening = log.find("INFO Server listening (local=http://127.0.0.1:" + port + ", lan=http://");
    size_t stopped = log.find("INFO Tolva stopped by user");
    size_t exiting = log.find("INFO Tolva process exiting");
    EXPECT_NE(starting, std::string::npos);
    EXPECT_LT(starting, ready);
    EXPECT_LT(ready, listening);
    EXPECT_LT(listening, stopped);
    EXPECT_LT(stopped, exiting);
    // This check is needed on its own: a missing exit line gives npos, and the comparison above
    // would still pass because every real position is smaller.
    EXPECT_NE(exiting, std::string::npos);
    EXPECT_NE(log.find("frozen=False"), std::string::npos);
}

// A stop that comes the moment an answer arrives: the connection still writes its request line
// after the answer has gone out, and must finish before the process tears its logger down
// (the fixture fails the test when the process does not end cleanly).
TEST(Startup, StopRightAfterAnAnswerKeepsItsRequestLine)
{
    // A race need not show in a single run, so it is tried three times, each with a new process.
    for (int round = 0; round < 3; ++round) {
        TolvaServer server;
        std::string target = "/api/server-info?round=" + std::to_string(round);
        ASSERT_EQ(server.get(target).status, 200);
        // Nothing may come between the answer and this stop; a pause would give the connection
        // time to write its line and hide the race.
        server.stop();
        EXPECT_NE(server.log_text().find("\"GET " + target + " HTTP/1.1\" 200 -"), std::string::npos) << server.log_text();
        EXPECT_LT(server.log_text().find(target), server.log_text().find("INFO Tolva process exiting"));
    }
}

TEST(Startup, OlderDatabaseIsMigratedAndRestartsChangeNothing)
{
    TempDir folder;
    fs::path data = folder.path / "data";
    // sqlite3 creates the database file but not the folder it lies in.
    fs::create_directories(data);
    fs::path db = data / "app.db";
    // An early release: no wage or flag columns on stores, no worker link on users, and two
    // active workers sharing one phone number without accounts.
    std::string made = sqlite(db,
        "CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL, "
        "role TEXT NOT NULL DEFAULT 'owner', password_salt TEXT NOT NULL, password_hash TEXT NOT NULL, "
        "password_changed INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);"
        "CREATE TABLE stores (id TEXT PRIMARY KEY, store_name TEXT NOT NULL, business_no TEXT DEFAULT '', "
        "owner_name TEXT DEFAULT '', phone TEXT DEFAULT '', address TEXT DEFAULT '', business_type TEXT DEFAULT '', "
        "business_item TEXT DEFAULT '', memo TEXT DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
        "INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_old', '옛 매장', '2023-01-01T09:00:00', '2023-01-01T09:00:00');"
        "CREATE TABLE workers (id TEXT PRIMARY KEY, name TEXT NOT NULL, phone TEXT DEFAULT '', resident_no TEXT DEFAULT '', "
        "address TEXT DEFAULT '', bank_name TEXT DEFAULT '', bank_account TEXT DEFAULT '', is_retired INTEGER NOT NULL DEFAULT 0, "
        "retired_date TEXT DEFAULT '', memo TEXT DEFAULT '', created_at TEXT NOT NULL);"
        "INSERT INTO workers (id, name, phone, created_at) VALUES ('worker_a', '첫째', '010-1212-3434', '2023-01-02T09:00:00');"
        "INSERT INTO workers (id, name, phone, created_at) VALUES ('worker_b', '둘째', '01012123434', '2023-01-03T09:00:00');");
    // Empty output means that every statement went through. The two phone numbers differ only in
    // their dashes: 010-1212-3434 without them is 01012123434.
    ASSERT_EQ(made, "");

    {
        TolvaServer server(ServerOptions { .data_dir = data });
        std::string owner = server.login_owner();
        auto stores = server.get("/api/stores", owner);
        ASSERT_EQ(stores.status, 200);
        // The row was inserted into a table without these columns, so both values were filled in
        // after the server opened the file.
        EXPECT_EQ(stores.json[0]["default_hourly_wage"], 10320);
        EXPECT_EQ(stores.json[0]["has_five_or_more"], 0);
        // One of the two workers got the shared number's account; start-up went on.
        EXPECT_EQ(sqlite(db, "SELECT COUNT(*) FROM users WHERE username = '01012123434'"), "1\n");
        // The password starts with the last four digits of the shared number, 3434, so this login
        // works the same whichever worker received the account.
        auto login = server.post("/api/auth/login", { { "username", "01012123434" }, { "password", "3434t!" } });
        EXPECT_EQ(login.status, 200);
    }
    // SQLite keeps the text of each table definition here, so a column added again or a table
    // rebuilt on the second start would change it. Sorting makes the two snapshots comparable.
    std::string schema_before = sqlite(db, "SELECT sql FROM sqlite_master ORDER BY name");
    // Ids and hashes are included so that an account that was recreated or given a new password
    // hash shows up, even under the same username.
    std::string users_before = sqlite(db, "SELECT id, username, password_hash FROM users ORDER BY id");
    {
        TolvaServer again(ServerOptions { .data_dir = data });
    }
    EXPECT_EQ(sqlite(db, "SELECT sql FROM sqlite_master ORDER BY name"), schema_before);
    EXPECT_EQ(sqlite(db, "SELECT id, username, password_hash FROM users ORDER BY id"), users_before);
    // The old database had no users, so this row was added after the first start, and it is still
    // there after the second.
    EXPECT_EQ(sqlite(db, "SELECT COUNT(*) FROM users WHERE username = '사장님'"), "1\n");
}

TEST(Startup, InterruptWhileTheDatabaseIsBeingPreparedStopsCleanly)
{
    TempDir root;
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "public", root.path / "public");
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "assets", root.path / "assets");
    fs::path data = root.path / "data";
    // Another process holds the write lock, so start-up waits inside the schema work.
    auto holder = std::make_unique<tolva::store::Database>(data / "app.db", tolva::store::Access::Write);

    // run_tolva would block until the end, while this test has to act on the process as it runs.
    pid_t pid = spawn_program({ TOLVA_BINARY, "--no-browser", "--host", "127.0.0.1", "--port", std::to_string(free_port()) },
        { .set_env = { { "TOLVA_ROOT", root.path.string() }, { "TOLVA_DATA_DIR", data.string() } } });
    fs::path log_file = root.path / "log" / "tolva.log";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // A signal that arrives before the program handles it would kill it outright, so the test
    // first waits for a sign of life in the log. After three seconds it goes on anyway and leaves
    // the verdict to the checks below.
    while (read_file(log_file).find("Tolva starting") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGTERM);
    // The signal has nothing to show for itself; give it a moment before the lock goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The lock must go only after the signal; released earlier, the schema work could finish
    // before the interrupt came.
    holder.reset();

    int status = 0;
    bool exited = false;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, which
    // also reaps it. The wait is tried before the clock is read, so an exit is noticed even at the
    // deadline.
    while (!(exited = waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Cleaning up comes before the assertion, which leaves the test at once and would otherwise
    // leave a server running.
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited) << "the interrupt during start-up was lost; the server kept running";
    // Death by SIGTERM itself would fail here; the program has to catch the signal and exit with
    // 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string log = read_file(log_file);
    size_t stopped = log.find("INFO Tolva stopped by user");
    EXPECT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(stopped, log.find("INFO Tolva process exiting"));
}
