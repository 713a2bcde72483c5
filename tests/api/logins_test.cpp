// Logins that cannot be guessed, against the real process: failed logins from outside wait
// longer and longer (by account and by address) with the Korean message while the owner at
// the machine never waits, a worker replaces the first password, and a deleted worker's
// session ends at once.
#include "support/shop_records.h"

#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace tolva::testing;

namespace {

// A login as the remote connector relays it from outside, from one visitor whose address the
// gateway names: over the loopback address, but not a local request.
Answer relayed_login(TolvaServer& server, const std::string& username, const std::string& password)
{
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(30);
    httplib::Headers headers { { "X-Tolva-Public-Base", "https://shop.example.kr" }, { "X-Forwarded-For", "203.0.113.7" } };
    auto result = client.Post("/api/auth/login", headers,
        Json { { "username", username }, { "password", password } }.dump(), "application/json");
    Answer answer;
    if (result) {
        answer.status = result->status;
        answer.body = result->body;
        answer.json = Json::parse(answer.body, nullptr, false);
    }
    return answer;
}

Answer local_login(TolvaServer& server, const std::string& username, const std::string& password)
{
    return server.post("/api/auth/login", { { "username", username }, { "password", password } });
}

const char* WRONG = "계정명 또는 비밀번호가 맞지 않습니다.";

}

TEST(Logins, FailuresFromOutsideWaitLongerAndLongerAndASuccessClearsThem)
{
    TolvaServer server;
    add_worker_of_own_store(server, server.login_owner(), "김알바", "010-1234-5678");

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(relayed_login(server, "01012345678", "0000t!").error(), WRONG) << i;
    // Even the right password waits now, and the message says for how long.
    auto held = relayed_login(server, "01012345678", "5678t!");
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.error(), "로그인 시도가 너무 많습니다. 1초 후에 다시 시도하세요.");
    // The same account under another spelling is the same account.
    EXPECT_EQ(relayed_login(server, "010-1234-5678", "5678t!").status, 429);
    EXPECT_EQ(relayed_login(server, "김알바", "5678t!").status, 429);

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(relayed_login(server, "01012345678", "1111t!").error(), WRONG);
    EXPECT_EQ(relayed_login(server, "01012345678", "5678t!").error(), "로그인 시도가 너무 많습니다. 2초 후에 다시 시도하세요.");

    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(relayed_login(server, "01012345678", "5678t!").status, 200);
    EXPECT_EQ(relayed_login(server, "01012345678", "2222t!").error(), WRONG) << "a success starts afresh";
    EXPECT_EQ(relayed_login(server, "01012345678", "5678t!").status, 200);
}

TEST(Logins, TheOwnerAtTheMachineIsNeverHeldBackAndUnknownNamesAreHeldLikeKnownOnes)
{
    TolvaServer server;
    for (int i = 0; i < 8; ++i)
        relayed_login(server, "사장님", "wrong" + std::to_string(i));
    EXPECT_EQ(relayed_login(server, "사장님", "7315").status, 429);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(local_login(server, "사장님", "wrong").error(), WRONG);
    auto local = local_login(server, "사장님", "7315");
    EXPECT_EQ(local.status, 200) << local.body;

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(relayed_login(server, "아무도아님", "x").error(), WRONG);
    EXPECT_EQ(relayed_login(server, "아무도아님", "x").status, 429);
}

TEST(Logins, OneAddressTryingManyAccountsIsHeldBack)
{
    TolvaServer server;
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(relayed_login(server, "guess" + std::to_string(i), "x").error(), WRONG) << i;
    auto held = relayed_login(server, "guess-new", "x");
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.error(), "로그인 시도가 너무 많습니다. 1초 후에 다시 시도하세요.");
}

TEST(Logins, AWorkerReplacesTheFirstPassword)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    add_worker_of_own_store(server, owner, "박알바", "010-2222-3333");
    auto first = local_login(server, "01022223333", "3333t!");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json["passwordChangeRequired"], true);
    EXPECT_EQ(first.json["defaultPasswordActive"], false);
    std::string token = first.json["token"];
    EXPECT_EQ(server.get("/api/auth/status", token).json["passwordChangeRequired"], true);

    auto change = [&](const std::string& current, const std::string& fresh, const std::string& confirm) {
        return server.post("/api/auth/change-password",
            { { "currentPassword", current }, { "newPassword", fresh }, { "confirmPassword", confirm } }, token);
    };
    EXPECT_EQ(change("3333", "봄날의커피", "봄날의커피").error(), "현재 비밀번호가 맞지 않습니다.");
    EXPECT_EQ(change("3333t!", "abc", "abc").error(), "새 비밀번호는 4자리 이상으로 입력하세요.");
    EXPECT_EQ(change("3333t!", "봄날의커피", "봄날의커피!").error(), "새 비밀번호와 확인 값이 일치하지 않습니다.");
    EXPECT_EQ(change("3333t!", "3333t!", "3333t!").error(), "처음 받은 비밀번호는 새 비밀번호로 쓸 수 없습니다.");
    auto done = change("3333t!", "봄날의커피", "봄날의커피");
    EXPECT_EQ(done.status, 200) << done.body;

    EXPECT_EQ(local_login(server, "01022223333", "3333t!").error(), WRONG);
    auto again = local_login(server, "01022223333", "봄날의커피");
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.json["passwordChangeRequired"], false);
    // The session that changed it stays, and the owner's own first password is untouched.
    EXPECT_EQ(server.get("/api/auth/status", token).json["authenticated"], true);
    EXPECT_EQ(local_login(server, "사장님", "7315").json["defaultPasswordActive"], true);
    // A worker's session still reaches no owner endpoint.
    EXPECT_EQ(server.get("/api/stores", token).status, 403);
}

TEST(Logins, ADeletedWorkersSessionsEndAtOnce)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    std::string worker = add_worker_of_own_store(server, owner, "최알바", "010-4444-5555");
    std::string phone = server.login("01044445555", "5555t!");
    std::string name = server.login("최알바", "5555t!");
    EXPECT_EQ(server.get("/api/auth/status", phone).json["authenticated"], true);

    EXPECT_EQ(server.del("/api/workers/" + worker, owner).status, 200);
    for (const std::string& token : { phone, name }) {
        EXPECT_EQ(server.get("/api/auth/status", token).json["authenticated"], false);
        EXPECT_EQ(server.post("/api/auth/change-password", Json::object(), token).status, 401);
    }
    EXPECT_EQ(local_login(server, "01044445555", "5555t!").error(), WRONG);
    EXPECT_EQ(server.get("/api/stores", owner).status, 200) << "the owner's session is not touched";
}

// The phone's registration and the borrowed phone's one-use login check the same passwords:
// guessing through them is held back with the login page's rule, and counts toward it.
TEST(Logins, PhoneRegistrationAndTemporaryLoginAreHeldBackLikeTheLogin)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    add_worker_of_own_store(server, owner, "김알바", "010-1234-5678");
    std::string store = server.get("/api/stores", owner).json[0].value("id", "");
    auto code = [&] {
        std::string url = server.post("/api/attendance-qr", { { "storeId", store } }, owner).json.value("attendanceUrl", "");
        return url.substr(url.find("token=") + 6);
    };
    auto relayed_phone = [&](const std::string& path, const std::string& password) {
        return server.send("POST", path, Json { { "username", "01012345678" }, { "password", password } }.dump(), "",
            { { "X-Tolva-Public-Base", "https://shop.example.kr" } });
    };

    std::string token = code();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(relayed_phone("/api/attendance/" + token + "/device", "0000t!").status, 400) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(relayed_phone("/api/attendance/" + token + "/temporary", "0000t!").status, 400) << i;
    Answer held = relayed_phone("/api/attendance/" + token + "/device", "5678t!");
    EXPECT_EQ(held.status, 429) << held.body;
    EXPECT_EQ(held.error(), "로그인 시도가 너무 많습니다. 1초 후에 다시 시도하세요.");
    EXPECT_EQ(relayed_login(server, "01012345678", "5678t!").status, 429) << "the same account on the login page";
    // The counter's own phone on the shop machine is never held back (a first password registers
    // with the worker's new one).
    EXPECT_EQ(server.post("/api/attendance/" + token + "/device",
                  { { "username", "01012345678" }, { "password", "5678t!" }, { "newPassword", "5678-mine" } }).status,
        201);
}

// A name that resolves to no single account, or to a worker whose phone makes no account, is
// refused with its own message, and counts as a failure like a wrong password: otherwise it could
// be tried from outside without limit.
TEST(Logins, RefusalsWhileResolvingANameAreHeldBackToo)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    add_worker_of_own_store(server, owner, "같은이름", "010-1111-2222");
    add_worker_of_own_store(server, owner, "같은이름", "010-3333-4444");
    add_worker_of_own_store(server, owner, "번호짧음", "123");
    struct Case { const char* name; const char* message; };
    const Case cases[] = {
        { "같은이름", "같은 이름의 근무자가 있습니다. 계정명에 전화번호 숫자 전체를 입력하세요." },
        { "번호짧음", "근무자 연락처가 올바르지 않아 로그인 계정을 만들 수 없습니다. 관리자에게 연락처 확인을 요청하세요." },
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(relayed_login(server, c.name, "2222t!").error(), c.message) << c.name << " " << i;
        Answer held = relayed_login(server, c.name, "2222t!");
        EXPECT_EQ(held.status, 429) << c.name << " " << held.body;
        EXPECT_EQ(held.error(), "로그인 시도가 너무 많습니다. 1초 후에 다시 시도하세요.") << c.name;
    }
}
