// One server per port, and the desktop shortcut endpoints, on the real process. Every server
// here keeps its port lock in a runtime folder of its own test, and opens pages through a
// stand-in opener that records the address instead of starting a browser.
#include "common/network.h"
#include "support/server_fixture.h"
#include "support/spawn.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <thread>

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

// The environment of one desktop session: a runtime folder, a home with an empty desktop, and
// an opener that appends each address it is given to opened.txt.
struct Session {
    // Order matters here: the runtime and home folders must exist before a server starts with
    // env(), and the opener must be written before it is made executable.
    Session()
    {
        fs::create_directories(runtime());
        // Replaces the mode with 0700 whatever the umask gave, since the XDG rules want a runtime
        // folder that only its owner can enter.
        fs::permissions(runtime(), fs::perms::owner_all);
        // Creates home along with .config but no Desktop folder. The refusal test depends on this
        // when it takes a missing Desktop as proof that nothing was installed.
        fs::create_directories(home() / ".config");
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before it gets its execute bit or can be run.
        std::ofstream(opener()) << "#!/bin/sh\necho \"$1\" >> '" << opened().string() << "'\n";
        fs::permissions(opener(), fs::perms::owner_all);
    }
    fs::path runtime() const { return temp.path / "runtime"; }
    fs::path home() const { return temp.path / "home"; }
    fs::path opener() const { return temp.path / "opener.sh"; }
    fs::path opened() const { return temp.path / "opened.txt"; }
    // XDG_CONFIG_HOME is set beside HOME because a value inherited from the real desktop session
    // would otherwise still point outside the temporary home.
    std::map<std::string, std::string> env() const
    {
        return { { "XDG_RUNTIME_DIR", runtime().string() }, { "HOME", home().string() },
            { "XDG_CONFIG_HOME", (home() / ".config").string() }, { "TOLVA_OPENER", opener().string() } };
    }
    TempDir temp;
};

struct Launch {
    // Stays -1 when the process did not end by a normal exit, for instance when a signal killed
    // it, so it cannot be mistaken for an exit code.
    int status = -1;
    std::string output;
    std::string log;
    fs::path data_dir;
};

// Runs a launch of tolva to its end with its own program root and data folder.
Launch launch(const Session& session, const std::vector<std::string>& args)
{
    TempDir scratch;
    fs::path root = scratch.path / "root";
    fs::path data = scratch.path / "data";
    fs::path out = scratch.path / "out.txt";
    fs::create_directories(root);
    std::map<std::string, std::string> env = session.env();
    // The session's variables are copied into a list first, and the program root and data folder
    // of this launch are appended to it. Two launches in one session thus share the runtime folder
    // with its port lock, but not their logs.
    SpawnOptions spawn { .set_env = { env.begin(), env.end() }, .output = out };
    spawn.set_env.emplace_back("TOLVA_ROOT", root.string());
    spawn.set_env.emplace_back("TOLVA_DATA_DIR", data.string());
    std::vector<std::string> all { TOLVA_BINARY };
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = spawn_program(all, spawn);
    int status = 0;
    // Waits without a time limit, so launch() suits only command lines that end by themselves. A
    // launch that went on to serve would hold the test here.
    waitpid(pid, &status, 0);
    // WEXITSTATUS means something only after WIFEXITED, hence the choice of -1. The output and the
    // log are read into the result while scratch is still in scope.
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(root / "log" / "tolva.log"),
        data };
}

TEST(SingleInstance, SecondLaunchOnThePortOpensTheRunningPageAndExitsWithSuccess)
{
    // Declared before the server, and so destroyed after it: the runtime folder and the opener
    // outlast the process that uses them. The other tests keep the same order.
    Session session;
    TolvaServer first(ServerOptions { .env = session.env() });
    std::string port = std::to_string(first.port());

    // The second launch gets the same runtime folder through the session and the same port, which
    // together name the lock the first server holds.
    Launch second = launch(session, { "--port", port, "--open-path", "/counter.html" });
    EXPECT_EQ(second.status, 0) << second.output;
    // Compares the whole file, not a part of it: exactly one address was opened, and the first
    // server added none of its own. The line end comes from the script's echo.
    EXPECT_EQ(read_file(session.opened()), "http://127.0.0.1:" + port + "/counter.html\n");
    EXPECT_NE(second.log.find("Existing Tolva instance detected: http://127.0.0.1:" + port + "/counter.html"),
        std::string::npos)
        << second.log;
    EXPECT_NE(second.log.find("Existing Tolva page opened as an app window"), std::string::npos);
    EXPECT_EQ(second.log.find("Tolva starting"), std::string::npos) << "a second launch never becomes a server";
    EXPECT_EQ(second.log.find("Tolva process exiting"), std::string::npos);
    EXPECT_FALSE(fs::exists(second.data_dir / "app.db")) << "nor touches a database";

    Launch quiet = launch(session, { "--port", port, "--no-browser" });
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    // The opener appends, so a page opened by the quiet launch would show up as a second line
    // here.
    EXPECT_EQ(read_file(session.opened()), "http://127.0.0.1:" + port + "/counter.html\n") << "nothing more opened";
    EXPECT_NE(quiet.log.find("Existing Tolva instance detected: http://127.0.0.1:" + port + "/"), std::string::npos);
    EXPECT_EQ(quiet.log.find("Existing Tolva page opened"), std::string::npos);

    EXPECT_EQ(first.get("/api/server-info").status, 200) << "the first instance serves on";
}

TEST(SingleInstance, AnotherPortStartsAnIndependentServerOnTheSameData)
{
    Session session;
    TolvaServer first(ServerOptions { .env = session.env() });
    // Only the port differs; the runtime folder and the data folder are shared. The lock's file
    // name contains the port, so the two servers hold different locks.
    TolvaServer second(ServerOptions { .env = session.env(), .data_dir = first.data_dir() });
    EXPECT_NE(first.port(), second.port());
    EXPECT_EQ(second.get("/api/server-info").status, 200);
    EXPECT_EQ(first.get("/api/server-info").status, 200);
}

TEST(SingleInstance, AKilledServerDoesNotBlockTheNextStart)
{
    Session session;
    // The object is kept after its process is killed, because data_dir() is still needed to start
    // the next server on the same data.
    auto first = std::make_unique<TolvaServer>(ServerOptions { .env = session.env() });
    int port = first->port();
    EXPECT_NE(first->log_text().find("Single-instance mutex acquired: " + session.runtime().string()
                  + "/tolva-server-" + std::to_string(port) + ".lock"),
        std::string::npos)
        << first->log_text();
    first->kill_hard();
    // The precondition of this test: without a leftover lock file, the start below would prove
    // nothing. The file's mere presence must not count as a running server.
    ASSERT_TRUE(fs::exists(session.runtime() / ("tolva-server-" + std::to_string(port) + ".lock")))
        << "the lock file stays behind, as after any crash";

    // Takes the dead server's runtime folder, data folder and port all at once, so that the new
    // process meets everything the old one left behind.
    TolvaServer next(ServerOptions { .env = session.env(), .data_dir = first->data_dir(), .port = port });
    EXPECT_EQ(next.port(), port);
    EXPECT_EQ(next.get("/api/server-info").status, 200);
    EXPECT_EQ(next.log_text().find("Existing Tolva instance detected"), std::string::npos);
}

TEST(SingleInstance, APageIsOpenedAtStartUnlessNoBrowser)
{
    Session session;
    int port = free_port();
    std::string port_text = std::to_string(port);
    // Started the way a user starts it: no --no-browser.
    TempDir scratch;
    fs::create_directories(scratch.path / "root");
    std::map<std::string, std::string> env = session.env();
    SpawnOptions spawn { .set_env = { env.begin(), env.end() } };
    spawn.set_env.emplace_back("TOLVA_DATA_DIR", (scratch.path / "data").string());
    pid_t pid = spawn_program({ TOLVA_BINARY, "--host", "127.0.0.1", "--port", port_text, "--open-path", "/worker.html" }, spawn);
    // Polls for at most 300 × 50 ms, about 15 seconds, and stops as soon as the opener has written
    // something. It relies on read_file giving empty text while the file does not exist yet.
    for (int i = 0; i < 300 && read_file(session.opened()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An EXPECT, not an ASSERT: if no page was opened, the test must still go on to stop the
    // process it started by hand and collect it.
    EXPECT_EQ(read_file(session.opened()), "http://127.0.0.1:" + port_text + "/worker.html\n");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit code 0 after SIGTERM shows an orderly shutdown. A process that the signal simply killed
    // would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- desktop shortcuts ----

TEST(DesktopShortcuts, InstallMakesTheThreeLaunchersEvenWhenSomeExist)
{
    Session session;
    TolvaServer server(ServerOptions { .env = session.env() });
    fs::path desktop = session.home() / "Desktop";

    Answer status = server.get("/api/desktop-shortcuts/status");
    ASSERT_EQ(status.status, 200) << status.body;
    EXPECT_EQ(status.json["offer"], true);
    // The folder is reported, and the shortcuts are offered, although Desktop does not exist yet;
    // the install below has to create it.
    EXPECT_EQ(status.json["desktopFolder"], desktop.string());

    Answer made = server.post("/api/desktop-shortcuts/install", nullptr);
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(made.json["status"], "installed");
    EXPECT_EQ(made.json["message"], "Tolva 바로가기 3개를 바탕화면에 만들었습니다.");
    EXPECT_EQ(made.json["shortcuts"],
        Json::parse(R"(["Tolva 근무·급여 관리.desktop", "Tolva 출퇴근 QR.desktop", "Tolva 내 근무시간.desktop"])"));
    struct Expected {
        const char* file;
        const char* page;
    } expected[] = { { "Tolva 근무·급여 관리.desktop", "/" }, { "Tolva 출퇴근 QR.desktop", "/counter.html" },
        { "Tolva 내 근무시간.desktop", "/worker.html" } };
    // The launchers name the program by its resolved path, so links in TOLVA_BINARY are resolved
    // before the comparison.
    fs::path binary = fs::canonical(TOLVA_BINARY);
    for (const auto& e : expected) {
        std::string text = read_file(desktop / e.file);
        // The line end closes the match right after the page. Without it, the launcher for "/"
        // would pass even if it opened "/counter.html".
        EXPECT_NE(text.find(binary.string() + " --port " + std::to_string(server.port()) + " --open-path " + e.page + "\n"),
            std::string::npos)
            << "a launcher brings up the server on the port that made it: " << text;
        EXPECT_NE(text.find("TOLVA_DATA_DIR=" + server.data_dir().string()), std::string::npos)
            << "a launcher starts the installation that made it";
    }
    EXPECT_NE(server.log_text().find("Desktop shortcuts created: " + (desktop / expected[0].file).string()),
        std::string::npos);
    EXPECT_EQ(server.get("/api/desktop-shortcuts/status").json["offer"], false);

    // Takes away one launcher of the three, so that the second install meets two existing files
    // and one gap. It must answer 200 again and fill the gap.
    fs::remove(desktop / expected[1].file);
    EXPECT_EQ(server.post("/api/desktop-shortcuts/install", nullptr).status, 200);
    EXPECT_TRUE(fs::exists(desktop / expected[1].file));
}

TEST(DesktopShortcuts, RequestsNotFromThisPcAreRefused)
{
    Session session;
    // Listens on all interfaces, since the second half of the test has to reach the server through
    // the machine's network address.
    TolvaServer server(ServerOptions { .env = session.env(), .host = "0.0.0.0" });
    const std::string refusal = "이 PC에서 실행 중인 Tolva 화면에서만 사용할 수 있습니다.";

    // Relayed by the remote connector: over loopback, but with the public-base header. (The
    // HTTP library drops a header whose value is empty, so the relay must give it one.)
    for (const char* method : { "GET", "POST" }) {
        // Pairs each method with its endpoint: GET asks for status, POST for install. Comparing
        // with a std::string compares the text, not the pointers.
        std::string path = std::string("/api/desktop-shortcuts/") + (method == std::string("GET") ? "status" : "install");
        Answer relayed = server.send(method, path, "", "", { { "X-Tolva-Public-Base", "https://shop.example.kr" } });
        EXPECT_EQ(relayed.status, 403) << method;
        EXPECT_EQ(relayed.error(), refusal);
    }

    std::string lan = tolva::local_ip();
    if (lan == "127.0.0.1")
        GTEST_SKIP() << "this machine has no network address besides loopback";
    // A client of its own, because the address it connects to is what makes the request look like
    // one from another computer.
    httplib::Client other(lan, server.port());
    auto install = other.Post("/api/desktop-shortcuts/install", "", "application/json");
    // Must stop the test on failure: the result is empty when the connection failed, and the next
    // line dereferences it.
    ASSERT_TRUE(install);
    EXPECT_EQ(install->status, 403);
    EXPECT_EQ(Json::parse(install->body)["error"], refusal);
    auto status = other.Get("/api/desktop-shortcuts/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 403);
    // Covers both the relayed and the network install requests, since the session started without
    // a Desktop folder.
    EXPECT_FALSE(fs::exists(session.home() / "Desktop")) << "nothing was made";
}

}
