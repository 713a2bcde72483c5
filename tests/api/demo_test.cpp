// The public demo mode of the real server: the reset from the baseline at start-up and on the
// timer, the status, the password-less login, the extension, the refusals, a baseline that goes
// bad while the demo runs, and the demo endpoints outside demo mode.
#include "store/db.h"
#include "support/server_fixture.h"
#include "support/spawn.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include "tolva_source_root.h"

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

std::set<std::string> store_names(TolvaServer& server, const std::string& token)
{
    Answer answer = server.get("/api/stores", token);
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::set<std::string> names;
    for (auto& row : answer.json)
        names.insert(row["store_name"].get<std::string>());
    return names;
}

// A data folder made by a normal run with one store of that name.
void make_data(const fs::path& data, const std::string& store)
{
    TolvaServer server(ServerOptions { .data_dir = data });
    ASSERT_EQ(server.post("/api/stores", { { "storeName", store } }, server.login_owner()).status, 201);
}

// The backups in the data folder other than the daily ones of the normal runs that made it: a
// pre-update backup the demo must not take.
std::vector<std::string> backups_besides_daily(const fs::path& data)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data / "backups", error)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with("daily-"))
            names.push_back(name);
    }
    return names;
}

bool eventually(const std::function<bool()>& condition, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return condition();
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

const std::regex KST_MOMENT(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\+09:00)");

}

TEST(Demo, ResetsAtStartUpAndOnTheTimerAndLogsInWithoutPassword)
{
    TempDir folder;
    fs::path baseline_data = folder.path / "baseline";
    make_data(baseline_data, "데모 매장");
    fs::path baseline = folder.path / "demo-baseline.db";
    fs::copy_file(baseline_data / "app.db", baseline);

    // Data in use before the demo starts, from a release without a marker: outside demo mode it
    // would get a pre-update backup.
    fs::path data = folder.path / "data";
    make_data(data, "실제 매장");
    const size_t made_by_normal_runs = std::distance(fs::directory_iterator(data / "backups"), fs::directory_iterator());
    fs::remove(data / "app-version.json");

    TolvaServer server(ServerOptions { .env = { { "TOLVA_DEMO_MODE", "1" }, { "TOLVA_DEMO_BASELINE_DB", baseline.string() },
                                           { "TOLVA_DEMO_RESET_MINUTES", "2" }, { "TOLVA_TEST_DEMO_RESET_SECONDS", "2" } },
        .data_dir = data });
    EXPECT_NE(server.log_text().find("INFO Demo database reset completed (reason=startup, next="), std::string::npos);
    EXPECT_TRUE(backups_besides_daily(data).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "backups"), fs::directory_iterator()), made_by_normal_runs)
        << "the demo makes no automatic backup";

    Answer status = server.get("/api/demo/status");
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(status.json["enabled"], true);
    EXPECT_EQ(status.json["resetIntervalMinutes"], 5);
    EXPECT_TRUE(std::regex_match(status.json["nextResetAt"].get<std::string>(), KST_MOMENT)) << status.body;
    EXPECT_EQ(status.json["notice"], "공용 데모 데이터는 자동 초기화되므로 실제 개인정보를 입력하지 마세요.");

    Answer login = server.post("/api/auth/demo", Json::object());
    ASSERT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(login.json["user"]["role"], "owner");
    EXPECT_EQ(login.json["user"]["username"], "사장님");
    EXPECT_EQ(login.json["defaultPasswordActive"], false);
    EXPECT_EQ(login.json["token"].get<std::string>().size(), 43u);
    std::string token = login.json["token"];
    EXPECT_EQ(store_names(server, token), (std::set<std::string> { "데모 매장" }));

    // Refusals: a restore, whoever asks; an extension without a login.
    for (const std::string& who : { std::string(), token }) {
        Answer refused = server.send("POST", "/api/database/restore", "SQLite format 3", who);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.error(), "공용 데모에서는 DB 복원 기능을 사용할 수 없습니다.");
    }
    // Nor may a visitor change the owner's password, take the database away or see the backups
    // and their folder.
    Answer password = server.post("/api/auth/change-password",
        { { "currentPassword", "7315" }, { "newPassword", "9999" }, { "confirmPassword", "9999" } }, token);
    EXPECT_EQ(password.status, 403);
    EXPECT_EQ(password.error(), "공용 데모에서는 사용할 수 없는 기능입니다.");
    for (const char* path : { "/api/database/backup", "/api/database/backups" }) {
        Answer refused = server.get(path, token);
        EXPECT_EQ(refused.status, 403) << path;
        EXPECT_EQ(refused.error(), "공용 데모에서는 사용할 수 없는 기능입니다.") << path;
        EXPECT_EQ(refused.body.find(server.data_dir().string()), std::string::npos);
    }
    EXPECT_EQ(server.post("/api/demo/extend", Json::object()).status, 401);
    Answer extended = server.post("/api/demo/extend", Json::object(), token);
    ASSERT_EQ(extended.status, 200) << extended.body;
    EXPECT_TRUE(std::regex_match(extended.json["extendedAt"].get<std::string>(), KST_MOMENT));
    EXPECT_TRUE(std::regex_match(extended.json["nextResetAt"].get<std::string>(), KST_MOMENT));
    EXPECT_EQ(extended.json["enabled"], true);
    EXPECT_NE(server.log_text().find("INFO Demo usage time extended (next="), std::string::npos);

    // A visitor's data is gone after the next scheduled reset; the token still works, since the
    // baseline's owner is the same account.
    ASSERT_EQ(server.post("/api/stores", { { "storeName", "방문자 매장" } }, token).status, 201);
    EXPECT_TRUE(eventually([&] { return !store_names(server, token).count("방문자 매장"); }, 30));
    EXPECT_EQ(store_names(server, token), (std::set<std::string> { "데모 매장" }));
    // The line is written once the new data is in place, a moment after a request can see it.
    EXPECT_TRUE(eventually(
        [&] { return server.log_text().find("INFO Demo database reset completed (reason=scheduled, next=") != std::string::npos; }, 10));
    EXPECT_TRUE(backups_besides_daily(data).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "backups"), fs::directory_iterator()), made_by_normal_runs)
        << "the demo makes no automatic backup";

    // A baseline that goes bad: the data in use stays, and the reset is tried again and again.
    std::ofstream(baseline, std::ios::trunc) << "no longer a database";
    ASSERT_EQ(server.post("/api/stores", { { "storeName", "남는 매장" } }, token).status, 201);
    EXPECT_TRUE(eventually([&] { return count_of(server.log_text(), "ERROR Scheduled demo database reset failed") >= 2; }, 30));
    EXPECT_NE(server.log_text().find("Demo baseline integrity check failed: "), std::string::npos);
    EXPECT_EQ(store_names(server, token), (std::set<std::string> { "데모 매장", "남는 매장" }));
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".demo-reset-")) << entry.path();
}

TEST(Demo, AMissingBaselineStopsStartUp)
{
    TempDir folder;
    fs::create_directory_symlink(fs::path(TOLVA_SOURCE_ROOT) / "public", folder.path / "public");
    fs::path missing = folder.path / "nowhere.db";
    pid_t pid = spawn_program({ TOLVA_BINARY, "--no-browser", "--host", "127.0.0.1", "--port", std::to_string(free_port()) },
        { .set_env = { { "TOLVA_ROOT", folder.path.string() }, { "TOLVA_DATA_DIR", (folder.path / "data").string() },
              { "TOLVA_DEMO_MODE", "1" }, { "TOLVA_DEMO_BASELINE_DB", missing.string() } } });
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::ifstream in(folder.path / "log" / "tolva.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("Demo baseline database not found: " + missing.string()), std::string::npos) << log.str();
}

TEST(Demo, OutsideDemoModeTheEndpointsSayDisabledOrNotFound)
{
    TolvaServer server;
    Answer status = server.get("/api/demo/status");
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(status.json, (Json { { "enabled", false }, { "resetIntervalMinutes", nullptr }, { "nextResetAt", nullptr }, { "notice", "" } }));

    Answer login = server.post("/api/auth/demo", Json::object());
    EXPECT_EQ(login.status, 404);
    EXPECT_EQ(login.error(), "데모 전용 로그인입니다.");
    Answer extend = server.post("/api/demo/extend", Json::object());
    EXPECT_EQ(extend.status, 404);
    EXPECT_EQ(extend.error(), "데모 모드에서만 사용할 수 있습니다.");
}
