// Accounts against the real process: the owner's first password, worker logins derived from
// phone numbers, name logins and their ambiguity, password changes.
#include "support/shop_records.h"

#include <gtest/gtest.h>

using namespace tolva::testing;

namespace {

// Drives login and account maintenance over HTTP and checks the status codes and Korean messages
// that come back. Each test starts a TolvaServer of its own, and the steps inside a test build on
// one another, so their order matters. The owner's token creates stores and workers; the worker
// then logs in through the helper below, which hands back the whole answer so that refusals can be
// inspected as well as successes. One test goes to the database file through the sqlite3 command
// to set up a worker without an account.
Answer login(TolvaServer& server, const std::string& username, const std::string& password)
{
    return server.post("/api/auth/login", { { "username", username }, { "password", password } });
}

}

TEST(Accounts, OwnerDefaultPasswordLifecycle)
{
    TolvaServer server;
    // Asked without a token, the status endpoint still answers: the user is null, and the
    // default-password flag can be read before anyone logs in.
    auto status = server.get("/api/auth/status");
    EXPECT_EQ(status.json["authenticated"], false);
    EXPECT_EQ(status.json["user"], nullptr);
    EXPECT_EQ(status.json["defaultPasswordActive"], true);

    auto first = login(server, "사장님", "7315");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json["token"].get<std::string>().size(), 43u);
    EXPECT_EQ(first.json["defaultPasswordActive"], true);
    EXPECT_EQ(first.json["user"]["role"], "owner");
    EXPECT_EQ(first.json["user"]["workerId"], "");
    std::string token = first.json["token"];

    struct Case {
        Json body;
        const char* error;
    };
    // The second row breaks two rules at once: abc has three characters and does not match xyz.
    // The length message is expected, so length has to be checked before the match.
    const Case refusals[] = {
        { { { "currentPassword", "0000" }, { "newPassword", "abcd" }, { "confirmPassword", "abcd" } }, "현재 비밀번호가 맞지 않습니다." },
        { { { "currentPassword", "7315" }, { "newPassword", "abc" }, { "confirmPassword", "xyz" } }, "새 비밀번호는 4자리 이상으로 입력하세요." },
        { { { "currentPassword", "7315" }, { "newPassword", "abcd" }, { "confirmPassword", "abce" } }, "새 비밀번호와 확인 값이 일치하지 않습니다." },
        { { { "currentPassword", "7315" }, { "newPassword", "7315" }, { "confirmPassword", "7315" } }, "초기 비밀번호 7315은 사용할 수 없습니다." },
    };
    // A refusal must leave the password as it was: the successful change further down still gives
    // the default as the current one, with the same token.
    for (auto& c : refusals) {
        auto answer = server.post("/api/auth/change-password", c.body, token);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.error(), c.error);
    }
    auto changed = server.post("/api/auth/change-password",
        { { "currentPassword", "7315" }, { "newPassword", "비밀번호1" }, { "confirmPassword", "비밀번호1" } }, token);
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.json["ok"], true);
    // The old session stays valid; the default-password warning is gone.
    auto after = server.get("/api/auth/status", token);
    EXPECT_EQ(after.json["authenticated"], true);
    EXPECT_EQ(after.json["defaultPasswordActive"], false);
    // Asked without a token as well, because the flag describes the owner account and not the
    // session.
    EXPECT_EQ(server.get("/api/auth/status").json["defaultPasswordActive"], false);
    EXPECT_EQ(login(server, "사장님", "7315").error(), "계정명 또는 비밀번호가 맞지 않습니다.");
    EXPECT_EQ(login(server, "사장님", "비밀번호1").status, 200);
}

TEST(Accounts, WorkerLoginsByPhoneDigitsOrName)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    std::string store = add_store(server, owner, "본점");
    std::string kim = add_worker(server, owner, store, "김하나", "010-1111-2222");

    // Hyphens, plain digits or a name with spaces around it lead to one account, whose username is
    // the bare digits. The first password is the number's last four digits plus a suffix.
    for (const char* identifier : { "010-1111-2222", "01011112222", " 김하나 " }) {
        auto answer = login(server, identifier, "2222t!");
        ASSERT_EQ(answer.status, 200) << identifier << answer.body;
        EXPECT_EQ(answer.json["user"]["username"], "01011112222");
        EXPECT_EQ(answer.json["user"]["workerId"], kim);
        EXPECT_EQ(answer.json["defaultPasswordActive"], false);
    }
    // The four digits without the suffix fail with the same text as an empty username, so the
    // message does not say which part was wrong.
    EXPECT_EQ(login(server, "김하나", "2222").error(), "계정명 또는 비밀번호가 맞지 않습니다.");
    EXPECT_EQ(login(server, "", "x").error(), "계정명 또는 비밀번호가 맞지 않습니다.");

    // A worker cannot use owner endpoints.
    std::string worker = server.login("01011112222", "2222t!");
    auto refused = server.post("/api/stores", { { "storeName", "x" } }, worker);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.error(), "사장님 계정만 사용할 수 있는 기능입니다.");

    // Two workers of the same name: the name is ambiguous, the phone numbers are not.
    add_worker(server, owner, store, "김하나", "010-3333-4444");
    // The password typed here belongs to the first of the two, yet the login is refused: a
    // password does not pick between namesakes.
    EXPECT_EQ(login(server, "김하나", "2222t!").error(), "같은 이름의 근무자가 있습니다. 계정명에 전화번호 숫자 전체를 입력하세요.");
    EXPECT_EQ(login(server, "01033334444", "4444t!").status, 200);
}

TEST(Accounts, PhoneChangesRekeyTheAccount)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    std::string store = add_store(server, owner, "본점");
    std::string id = add_worker(server, owner, store, "박둘", "010-5555-6666");

    // A new name keeps the password.
    auto renamed = server.put("/api/workers/" + id, { { "name", "박두리" }, { "phone", "010-5555-6666" } }, owner);
    EXPECT_EQ(renamed.status, 200);
    auto after_rename = login(server, "01055556666", "6666t!");
    EXPECT_EQ(after_rename.status, 200);
    EXPECT_EQ(after_rename.json["user"]["display_name"], "박두리");

    // A new number gives a new username and the new number's first password.
    server.put("/api/workers/" + id, { { "name", "박두리" }, { "phone", "010-7777-8888" } }, owner);
    EXPECT_EQ(login(server, "01055556666", "6666t!").status, 400);
    EXPECT_EQ(login(server, "01077778888", "8888t!").status, 200);
}

TEST(Accounts, WorkerWithShortPhoneHasNoAccountUntilItGetsOne)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    std::string store = add_store(server, owner, "본점");
    // Three digits cannot supply the last four that a first password is built from. The worker is
    // created all the same, with a null accountId.
    auto created = server.post("/api/workers", { { "storeId", store }, { "name", "이셋" }, { "phone", "123" } }, owner);
    EXPECT_EQ(created.json["accountId"], nullptr);
    // The answer names the contact problem instead of the usual login failure, so the worker
    // learns that the number has to be corrected.
    auto by_name = login(server, "이셋", "whatever");
    EXPECT_EQ(by_name.error(), "근무자 연락처가 올바르지 않아 로그인 계정을 만들 수 없습니다. 관리자에게 연락처 확인을 요청하세요.");

    std::string id = created.json["id"];
    auto updated = server.put("/api/workers/" + id, { { "name", "이셋" }, { "phone", "010-9999-0000" } }, owner);
    EXPECT_TRUE(updated.json["accountId"].is_string());
    EXPECT_EQ(login(server, "이셋", "0000t!").status, 200);
}

TEST(Accounts, PasswordSettingsComeFromTheEnvironment)
{
    TolvaServer server(ServerOptions { .env = { { "TOLVA_INITIAL_OWNER_PASSWORD", "4321" }, { "TOLVA_WORKER_PASSWORD_SUFFIX", "q#" } } });
    EXPECT_EQ(login(server, "사장님", "7315").status, 400);
    std::string owner = server.login("사장님", "4321");
    std::string store = add_store(server, owner, "본점");
    add_worker(server, owner, store, "최넷", "010-2468-1357");
    EXPECT_EQ(login(server, "01024681357", "1357q#").status, 200);
    auto reuse = server.post("/api/auth/change-password",
        { { "currentPassword", "4321" }, { "newPassword", "4321" }, { "confirmPassword", "4321" } }, owner);
    // The refusal quotes the configured password, so the reuse rule follows the environment
    // setting and not the built-in default.
    EXPECT_EQ(reuse.error(), "초기 비밀번호 4321은 사용할 수 없습니다.");
}

TEST(Accounts, FirstLoginMakesTheMissingAccountOnlyWithTheRightPassword)
{
    TolvaServer server;
    server.login_owner();
    // A worker without an account, as data from an older release may hold.
    std::string insert = "sqlite3 '" + server.db_path().string()
        + "' \"INSERT INTO workers (id, name, phone, created_at) VALUES ('worker_plain', '정다섯', '010-4242-5353', '2026-01-01T09:00:00')\"";
    ASSERT_EQ(std::system(insert.c_str()), 0);
    std::string count = "sqlite3 '" + server.db_path().string() + "' \"SELECT COUNT(*) FROM users WHERE worker_id = 'worker_plain'\"";
    auto accounts = [&] {
        FILE* pipe = popen(count.c_str(), "r");
        char line[32] = {};
        fgets(line, sizeof line, pipe);
        pclose(pipe);
        return std::string(line);
    };

    // The wrong password goes first so that the count of 0 shows a failed login creates nothing;
    // after a successful one the row would already exist. The command prints a newline after the
    // number, hence the line ends in the expected strings.
    EXPECT_EQ(login(server, "정다섯", "0000t!").error(), "계정명 또는 비밀번호가 맞지 않습니다.");
    EXPECT_EQ(accounts(), "0\n");
    auto first = login(server, "정다섯", "5353t!");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json["user"]["username"], "01042425353");
    EXPECT_EQ(accounts(), "1\n");
}
