// Bad input gets a clear answer: a field of the wrong JSON type, a body that is not an object,
// a missing required field and an identifier that names nothing are each 400 with a Korean
// message naming the field or the record; the parser never repeats the body back; a failure
// that is not the caller's is 500 with a fixed message and a reference the log line carries.
#include "support/server_fixture.h"

#include <gtest/gtest.h>
#include <fstream>
#include <regex>
#include <thread>

using namespace tolva::testing;

TEST(BadInput, EachKindIsRefusedWithAMessageNamingWhatIsWrong)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    Answer store = server.post("/api/stores", { { "storeName", "본점" } }, owner);
    ASSERT_EQ(store.status, 201);
    std::string store_id = store.json["id"];

    struct Case {
        const char* what;
        std::string method;
        std::string path;
        std::string body;
        std::string message;
    } cases[] = {
        { "a number for a name", "POST", "/api/stores", R"({"storeName": 5})", "요청 항목 storeName의 값은 문자열이어야 합니다." },
        { "a list for a phone", "POST", "/api/workers", R"({"storeId": ")" + store_id + R"(", "name": "김", "phone": [1]})",
            "요청 항목 phone의 값은 문자열이어야 합니다." },
        { "a list as the body", "POST", "/api/stores", "[1, 2]", "요청 본문은 JSON 객체({ ... })여야 합니다." },
        { "a text as the body", "PUT", "/api/stores/" + store_id, R"("본점")", "요청 본문은 JSON 객체({ ... })여야 합니다." },
        { "a store that does not exist", "POST", "/api/workers", R"({"storeId": "store_000000000000", "name": "유령"})",
            "요청이 가리키는 기록을 찾을 수 없습니다: storeId store_000000000000" },
    };
    for (const Case& c : cases) {
        Answer answer = server.send(c.method, c.path, c.body, owner);
        EXPECT_EQ(answer.status, 400) << c.what << ": " << answer.body;
        EXPECT_EQ(answer.error(), c.message) << c.what;
    }
    EXPECT_EQ(server.get("/api/workers", owner).json.size(), 0u);
}

// Fields that the contract, the schedule and the backup settings read: each of the wrong type
// is refused naming the field, not with the library's word for a type and not as a failure of
// the server's own.
TEST(BadInput, AFieldOfTheWrongTypeIsRefusedNamingTheField)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    std::string store_id = server.post("/api/stores", { { "storeName", "본점" } }, owner).json["id"];
    Answer worker = server.post("/api/workers", { { "storeId", store_id }, { "name", "김" }, { "phone", "010-1111-2222" } }, owner);
    ASSERT_EQ(worker.status, 201) << worker.body;
    std::string worker_id = worker.json["id"];
    std::string parties = R"("storeId": ")" + store_id + R"(", "workerId": ")" + worker_id + R"(")";

    struct Case {
        const char* what;
        std::string path;
        std::string body;
        std::string message;
    } cases[] = {
        { "a number for a contract's first day", "/api/contracts",
            "{" + parties + R"(, "title": "근로계약", "startDate": 20250101, "hourlyWage": 10320, "weeklyPattern": {}})",
            "요청 항목 startDate의 값은 문자열이어야 합니다." },
        { "a list for the schedule's first day", "/api/generate-schedule",
            R"({"contractId": "contract_000000000000", "fromDate": ["2025-01-01"], "toDate": "2025-01-07"})",
            "요청 항목 fromDate의 값은 문자열이어야 합니다." },
        { "an object for a work entry's contract", "/api/work-entries",
            R"({"contractId": {"id": 1}, "workDate": "2025-01-02", "startTime": "09:00", "endTime": "18:00"})",
            "요청 항목 contractId의 값은 문자열이어야 합니다." },
        { "an hour past 64 bits", "/api/backup-settings", R"({"schedule": "hour", "hour": 18446744073709551615})",
            "요청 항목 hour의 값은 정수여야 합니다." },
    };
    for (const Case& c : cases) {
        Answer answer = server.send("POST", c.path, c.body, owner);
        EXPECT_EQ(answer.status, 400) << c.what << ": " << answer.body;
        EXPECT_EQ(answer.error(), c.message) << c.what;
    }
    EXPECT_EQ(server.get("/api/contracts", owner).json.size(), 0u);
    EXPECT_EQ(server.get("/api/backup-settings", owner).json["schedule"], "start");
}

TEST(BadInput, TheParserNeverRepeatsTheBodyAndAFailureShowsOnlyAReference)
{
    TolvaServer server;
    std::string secret(3000, 'S');
    Answer broken = server.send("POST", "/api/auth/login", "{\"username\": \"" + secret + "\", \"password\": ");
    EXPECT_EQ(broken.status, 400);
    EXPECT_TRUE(broken.error().starts_with("요청 본문이 올바른 JSON이 아닙니다.")) << broken.error();
    EXPECT_EQ(broken.body.find("SSSS"), std::string::npos);
    EXPECT_EQ(server.log_text().find("SSSS"), std::string::npos);
    // A long value is cut in the log, with its length.
    std::string long_path = "/" + std::string(7000, 'a');
    raw_http(server.port(), "GET " + long_path + " HTTP/1.0\r\n\r\n");
    std::string log;
    for (int i = 0; i < 100 && (log = server.log_text()).find("(7001 bytes)") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(log.find("/" + std::string(1023, 'a') + "... (7001 bytes)"), std::string::npos);
    EXPECT_EQ(log.find(std::string(1100, 'a')), std::string::npos);
    // Logins with a username of megabytes leave lines of a few KiB at most.
    size_t before = server.log_text().size();
    std::string huge_name(3 * 1000 * 1000, 'u');
    for (const char* password : { "wrong", "wrong again", "" })
        EXPECT_EQ(server.post("/api/auth/login", { { "username", huge_name }, { "password", password } }).status / 100, 4);
    EXPECT_LT(server.log_text().size() - before, 32u * 1024);

    // A failure of the server's own: the data folder's backup folder is a file, so a backup
    // before a restore cannot be written.
    std::string owner = server.login_owner();
    std::string saved = server.get("/api/database/backup", owner).body;
    std::filesystem::remove_all(server.data_dir() / "backups");
    std::ofstream(server.data_dir() / "backups") << "not a folder";
    Answer failed = server.send("POST", "/api/database/restore", saved, owner, { { "Content-Type", "application/octet-stream" } });
    EXPECT_EQ(failed.status, 500) << failed.body;
    std::smatch found;
    std::string message = failed.error();
    ASSERT_TRUE(std::regex_match(message, found,
        std::regex("처리 중 오류가 발생했습니다\\. 문제가 계속되면 참조 번호 ([0-9a-f]{8})를 알려 주세요\\.")))
        << message;
    EXPECT_EQ(message.find("/"), std::string::npos); // no path, no library text
    EXPECT_NE(server.log_text().find("[ref " + found[1].str() + "]"), std::string::npos) << server.log_text();
}
