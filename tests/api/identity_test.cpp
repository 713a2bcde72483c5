// Who is logged in, against the real process: sessions kept as token hashes that survive a
// restart and end after thirty days unused, at logout, on a password change and when a worker is
// deleted; a worker's first password that opens nothing but the password change; the first
// password's suffix this installation drew for itself, shown only on the owner's first-login card.
#include "common/clock.h"
#include "common/crypto.h"
#include "store/db.h"
#include "support/shop_records.h"

#include <gtest/gtest.h>
#include <regex>

using namespace tolva;
using namespace tolva::testing;

namespace {

const char* const FIRST_PASSWORD = "처음 비밀번호를 바꾼 뒤 사용할 수 있습니다.";

}

TEST(Sessions, SurviveARestartAndEndAfterThirtyDaysUnused)
{
    TempDir data;
    std::string kept, idle;
    {
        TolvaServer server(clock_at("2026-05-01T09:00:00+09:00", data.path));
        kept = server.login_owner();
        idle = server.login_owner();
        // The database names no token: only their hashes are kept.
        Json stored = query(server.db_path(), "SELECT token_hash FROM sessions");
        ASSERT_EQ(stored.size(), 2u);
        for (const Json& row : stored) {
            EXPECT_NE(row["token_hash"], kept);
            EXPECT_TRUE(row["token_hash"] == sha256_hex(kept) || row["token_hash"] == sha256_hex(idle));
        }
    }
    {
        // A restart (an update, a power cut) logs nobody out; using a session counts as use.
        TolvaServer server(clock_at("2026-05-29T09:00:00+09:00", data.path));
        EXPECT_EQ(server.get("/api/stores", kept).status, 200);
    }
    {
        // 57 days after the login, 29 after its last use: the used one lives, the idle one ended.
        TolvaServer server(clock_at("2026-06-27T09:00:00+09:00", data.path));
        EXPECT_EQ(server.get("/api/stores", kept).status, 200);
        EXPECT_EQ(server.get("/api/stores", idle).status, 401);
        EXPECT_EQ(server.get("/api/auth/status", idle).json["authenticated"], false);
    }
}

TEST(Sessions, EndAtLogoutOnAPasswordChangeAndWhenTheWorkerGoes)
{
    TolvaServer server;
    std::string first = server.login_owner();
    std::string second = server.login_owner();
    std::string third = server.login_owner();

    EXPECT_EQ(server.post("/api/auth/logout", Json::object(), first).status, 200);
    EXPECT_EQ(server.get("/api/stores", first).status, 401);
    EXPECT_EQ(server.post("/api/auth/logout", Json::object(), first).status, 200) << "logging out twice is no failure";
    EXPECT_EQ(server.get("/api/stores", second).status, 200);

    // The session that changes the password goes on; every other one of the account ends.
    Answer changed = server.post("/api/auth/change-password",
        { { "currentPassword", "7315" }, { "newPassword", "8426" }, { "confirmPassword", "8426" } }, second);
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(server.get("/api/stores", second).status, 200);
    EXPECT_EQ(server.get("/api/stores", third).status, 401);

    std::string worker = add_worker_of_own_store(server, second, "세션알바", "010-2468-1357");
    std::string phone = server.login_worker("01024681357", "1357t!");
    EXPECT_EQ(server.get("/api/worker-hours", phone).status, 200);
    ASSERT_EQ(server.del("/api/workers/" + worker, second).status, 200);
    EXPECT_EQ(server.get("/api/worker-hours", phone).status, 401);
}

// A worker's first password is formed from the phone: good only for choosing a new one.
TEST(FirstPassword, OpensNothingButThePasswordChange)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    add_worker_of_own_store(server, owner, "첫비번", "010-9753-1468");
    Answer login = server.post("/api/auth/login", { { "username", "01097531468" }, { "password", "1468t!" } });
    ASSERT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(login.json["passwordChangeRequired"], true);
    std::string token = login.json["token"];

    for (const char* path : { "/api/worker-hours", "/api/my-wage-statements", "/api/my-contracts", "/api/worker-resignations",
             "/api/counter-context", "/api/counter-status" }) {
        Answer refused = server.get(path, token);
        EXPECT_EQ(refused.status, 403) << path;
        EXPECT_EQ(refused.error(), FIRST_PASSWORD) << path;
    }
    for (const char* path : { "/api/worker-resignations", "/api/counter-qr" }) {
        Answer refused_post = server.post(path, { { "retirementDate", "2026-12-31" } }, token);
        EXPECT_EQ(refused_post.status, 403) << path;
        EXPECT_EQ(refused_post.error(), FIRST_PASSWORD) << path;
    }
    EXPECT_EQ(server.get("/api/auth/status", token).json["passwordChangeRequired"], true);

    Answer changed = server.post("/api/auth/change-password",
        { { "currentPassword", "1468t!" }, { "newPassword", "1468-mine" }, { "confirmPassword", "1468-mine" } }, token);
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(server.get("/api/worker-hours", token).status, 200);
    EXPECT_EQ(server.get("/api/my-wage-statements", token).status, 200);
}

// Without the setting each installation draws its own suffix at its first start and keeps it;
// the owner reads the first password on the worker's first-login card while it is unchanged.
TEST(FirstPassword, TheSuffixIsTheInstallationsOwnAndTheCardShowsIt)
{
    TempDir data;
    std::map<std::string, std::string> drawn { { "TOLVA_WORKER_PASSWORD_SUFFIX", "" } };
    std::string worker, first;
    {
        TolvaServer server(clock_at("2026-05-01T09:00:00+09:00", data.path, drawn));
        std::string owner = server.login_owner();
        worker = add_worker_of_own_store(server, owner, "카드알바", "010-1234-5678");
        Answer card = server.get("/api/workers/" + worker + "/first-login", owner);
        ASSERT_EQ(card.status, 200) << card.body;
        first = card.json["firstPassword"];
        EXPECT_TRUE(std::regex_match(first, std::regex("5678[A-Za-z][!@#$%&*?+=]"))) << first;
        EXPECT_EQ(card.json["username"], "01012345678");
        EXPECT_EQ(card.json["passwordChanged"], false);
        EXPECT_TRUE(card.json["workerUrl"].get<std::string>().ends_with("/worker.html"));
        EXPECT_TRUE(card.json["workerQrDataUrl"].get<std::string>().starts_with("data:image/png;base64,"));
        EXPECT_EQ(server.post("/api/auth/login", { { "username", "01012345678" }, { "password", "5678t!" } }).status, 400)
            << "the suffix every installation shared opens nothing";
        EXPECT_EQ(server.get("/api/workers/" + worker + "/first-login").status, 401);
    }
    TolvaServer server(clock_at("2026-05-01T10:00:00+09:00", data.path, drawn));
    std::string owner = server.login_owner();
    EXPECT_EQ(server.get("/api/workers/" + worker + "/first-login", owner).json["firstPassword"], first) << "kept across starts";
    std::string token = server.login_worker("01012345678", first);
    EXPECT_EQ(server.get("/api/workers/" + worker + "/first-login", token).status, 403) << "the owner's card only";
    Answer changed = server.get("/api/workers/" + worker + "/first-login", owner);
    EXPECT_EQ(changed.json["firstPassword"], "") << "a changed password is nobody's to read";
    EXPECT_EQ(changed.json["passwordChanged"], true);
}

// Data of a release whose first passwords all ended in "t!": the first start that draws a suffix
// gives the workers still on a first password the new one; a chosen password stays.
TEST(FirstPassword, TheSharedSuffixOfOlderDataStopsWorking)
{
    TempDir data;
    std::string waiting, settled;
    {
        TolvaServer server(clock_at("2026-05-01T09:00:00+09:00", data.path, { { "TOLVA_WORKER_PASSWORD_SUFFIX", "t!" } }));
        std::string owner = server.login_owner();
        waiting = add_worker_of_own_store(server, owner, "대기알바", "010-1111-3333");
        settled = add_worker_of_own_store(server, owner, "정한알바", "010-2222-4444");
        server.login_worker("01022224444", "4444t!");
    }
    TolvaServer server(clock_at("2026-05-02T09:00:00+09:00", data.path, { { "TOLVA_WORKER_PASSWORD_SUFFIX", "" } }));
    std::string owner = server.login_owner();
    EXPECT_EQ(server.post("/api/auth/login", { { "username", "01011113333" }, { "password", "3333t!" } }).status, 400);
    std::string first = server.get("/api/workers/" + waiting + "/first-login", owner).json["firstPassword"];
    EXPECT_TRUE(std::regex_match(first, std::regex("3333[A-Za-z][!@#$%&*?+=]"))) << first;
    EXPECT_EQ(server.post("/api/auth/login", { { "username", "01011113333" }, { "password", first } }).status, 200);
    EXPECT_EQ(server.post("/api/auth/login", { { "username", "01022224444" }, { "password", TolvaServer::own_password("4444t!") } })
                  .status,
        200);
}

// A phone registered with the first password sets the new one in the same step. The server asks
// for the new password while the code is valid; the answer may come after the code's 15 seconds,
// from that account only.
TEST(FirstPassword, RegisteringAPhoneChoosesTheNewPassword)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    std::string worker = add_worker_of_own_store(server, owner, "폰등록", "010-8642-9753");
    std::string store = server.get("/api/stores", owner).json[0]["id"];
    ASSERT_EQ(server.post("/api/workers", { { "storeId", store }, { "name", "늦은등록" }, { "phone", "010-8642-1111" } }, owner)
                  .status,
        201);
    Answer qr = server.post("/api/attendance-qr", { { "storeId", store } }, owner);
    std::string url = qr.json.value("attendanceUrl", "");
    std::string code = url.substr(url.find("token=") + 6);
    std::string path = "/api/attendance/" + code + "/device";
    Answer asked = server.post(path, { { "username", "01086429753" }, { "password", "9753t!" } });
    EXPECT_EQ(asked.status, 403);
    EXPECT_EQ(asked.error(), FIRST_PASSWORD);
    EXPECT_EQ(asked.json["passwordChangeRequired"], true);

    // The code was shown 200 seconds ago.
    auto then = std::chrono::system_clock::now() - std::chrono::seconds(200);
    run_sql(server.db_path(), "UPDATE attendance_qr_sessions SET created_at = ?, expires_at = ? WHERE token = ?",
        { clock::local_iso(then), clock::kst_iso(then + std::chrono::seconds(15)), code });
    const std::string EXPIRED = "출퇴근 QR 유효시간이 지났습니다. 카운터 PC에서 새 QR을 스캔하세요.";
    EXPECT_EQ(server.post(path, { { "username", "01086429753" }, { "password", "9753t!" } }).error(), EXPIRED)
        << "asking again needs a valid code";
    EXPECT_EQ(server.post(path,
                  { { "username", "01086421111" }, { "password", "1111t!" }, { "newPassword", "늦은비번1234" },
                      { "confirmPassword", "늦은비번1234" } })
                  .error(),
        EXPIRED)
        << "an account that was not asked on this code";
    EXPECT_EQ(server.post(path, { { "username", "01086429753" }, { "password", "9753t!" }, { "newPassword", "9753t!" } }).error(),
        "처음 받은 비밀번호는 새 비밀번호로 쓸 수 없습니다.");
    Answer registered = server.post(path,
        { { "username", "01086429753" }, { "password", "9753t!" }, { "newPassword", "폰비번1234" }, { "confirmPassword", "폰비번1234" } });
    ASSERT_EQ(registered.status, 201) << registered.body;
    EXPECT_FALSE(registered.json.value("deviceToken", "").empty());
    EXPECT_EQ(server.post("/api/auth/login", { { "username", "01086429753" }, { "password", "9753t!" } }).status, 400);
    std::string token = server.login("01086429753", "폰비번1234");
    EXPECT_EQ(server.get("/api/worker-hours", token).status, 200);
}
