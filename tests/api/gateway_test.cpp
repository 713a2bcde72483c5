// The gateway services against the real process and the fake HTTPS gateway: visitor requests
// relayed end to end and never taken for local ones; attendance alerts queued while the
// gateway is away, delivered once each after it returns, across restarts; a refused token
// renewed by the alert sender; the software update from the fake update host.
#include "common/crypto.h"
#include "store/db.h"
#include "support/fake_gateway.h"
#include "support/server_fixture.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace tolva;
using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

// Opens its own read connection for each call, so a caller that polls sees what the running server
// has committed since the last look.
Json sql(const fs::path& db_path, const std::string& query, const store::Params& params = {})
{
    store::Database db(db_path, store::Access::Read);
    Json rows = db.query(query, params);
    db.commit();
    return rows;
}

// Checks the condition every 20 ms and returns as soon as it holds. The limit bounds the waiting,
// not the condition itself, which may take time of its own.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return condition();
}

// No answer, a null body and invalid base64 all give an empty string, so a text search in the
// result fails as an ordinary expectation.
std::string decoded(const Json& answer)
{
    if (!answer.is_object() || answer["bodyBase64"].is_null())
        return "";
    return base64_decode_strict(answer["bodyBase64"].get<std::string>()).value_or("");
}

// The default identity of the tests' installation. Several expectations repeat these values
// literally, so a change here has to be made there too.
const Json CREDENTIALS = { { "installationId", "inst-7" }, { "remoteConnectorToken", "connector-secret" },
    { "remoteUrl", "https://shop.gw.example/s/seven" } };

// A server that talks to `gateway`, its waits a thousandth of their length and less.
ServerOptions gateway_options(const FakeGateway& gateway, const fs::path& data_dir, Json credentials = CREDENTIALS)
{
    // The credentials are on disk before the options are returned, and so before a server can be
    // started with them.
    write_gateway_credentials(data_dir, credentials);
    ServerOptions options;
    options.data_dir = data_dir;
    // The CA file lets the server accept the fake gateway's certificate. The manifest address
    // points at the same fake, which therefore plays the update host as well.
    options.env = { { "TOLVA_GATEWAY_URL", gateway.url() }, { "TOLVA_GATEWAY_CA_FILE", test_certificates().ca_file.string() },
        { "TOLVA_TEST_GATEWAY_MS_PER_SECOND", "2" },
        { "TOLVA_UPDATE_MANIFEST_URL", gateway.url() + "/downloads/Tolva-release.json" } };
    return options;
}

}

TEST(GatewayRelay, VisitorRequestsAreRelayedEndToEndAndNeverCountAsLocal)
{
    // Declared in this order so that destruction runs backwards: the server goes first, then its
    // data folder, then the gateway it talks to.
    FakeGateway gateway;
    TempDir data;
    TolvaServer server(gateway_options(gateway, data.path));
    int next = 0;
    // Gives each item its own id, req-1, req-2 and so on, hands it to the connector through the
    // gateway and blocks until the answer with that id is back. A missing answer fails the test
    // here, with the item printed.
    auto relay = [&](Json item) {
        std::string id = "req-" + std::to_string(++next);
        item["requestId"] = id;
        gateway.hand_out(item);
        Json answer = gateway.wait_for_answer(id);
        EXPECT_TRUE(answer.is_object()) << "no answer to " << item.dump();
        return answer;
    };
    const std::string public_base = "https://shop.gw.example/s/seven";

    Json page = relay({ { "method", "GET" }, { "path", "/" }, { "publicBase", public_base } });
    EXPECT_EQ(page["statusCode"], 200);
    EXPECT_TRUE(page["headers"].value("content-type", "").starts_with("text/html"));
    EXPECT_NE(decoded(page).find("<html"), std::string::npos);
    EXPECT_EQ(page["installationId"], "inst-7");
    EXPECT_EQ(page["connectorToken"], "connector-secret");

    // The method in lower case and the path without its leading slash must still reach the login
    // endpoint. The body travels as base64 in both directions.
    Json login = relay({ { "method", "post" }, { "path", "api/auth/login" }, { "publicBase", public_base },
        { "headers", { { "Content-Type", "application/json" } } },
        { "bodyBase64", base64_encode(Json({ { "username", "사장님" }, { "password", "7315" } }).dump()) } });
    // An assertion, because everything below needs the token from this answer.
    ASSERT_EQ(login["statusCode"], 200) << decoded(login);
    std::string token = Json::parse(decoded(login))["token"];
    std::map<std::string, std::string> bearer { { "Authorization", "Bearer " + token } };

    // No method is given here, and the item is still answered as a GET. The slash at the end of
    // the public base must be gone from the reported address.
    Json info = relay({ { "path", "/api/server-info" }, { "publicBase", public_base + "/" } });
    EXPECT_EQ(Json::parse(decoded(info))["currentUrl"], public_base);
    // Shows that the visitor's Authorization header is passed on to the local server.
    Json status = relay({ { "path", "/api/auth/status" }, { "headers", bearer }, { "publicBase", public_base } });
    EXPECT_EQ(Json::parse(decoded(status))["authenticated"], true) << decoded(status);

    // Logged in as the owner, from 127.0.0.1, with or without a public base: still not this PC.
    for (const std::string& base : { public_base, std::string() }) {
        Json install = relay({ { "method", "POST" }, { "path", "/api/update/install" }, { "headers", bearer },
            { "publicBase", base } });
        // The token is a valid owner's, so this 403 comes from the request being relayed and not
        // from a missing login. The message is compared to tell it from other refusals.
        EXPECT_EQ(install["statusCode"], 403);
        EXPECT_EQ(Json::parse(decoded(install))["error"], "이 PC에서 실행 중인 Tolva 화면에서만 업데이트할 수 있습니다.");
        Json shortcuts = relay({ { "method", "POST" }, { "path", "/api/desktop-shortcuts/install" }, { "headers", bearer },
            { "publicBase", base } });
        EXPECT_EQ(shortcuts["statusCode"], 403);
    }

    // The owner's own screen sees the connector online with the public address.
    Answer connector = server.get("/api/remote-connector/status", server.login_owner());
    ASSERT_EQ(connector.status, 200) << connector.body;
    EXPECT_EQ(connector.json["online"], true);
    EXPECT_EQ(connector.json["message"], "연결됨 · " + public_base);
    EXPECT_EQ(connector.json["remoteUrl"], public_base);
    // The time is reported with an explicit UTC offset.
    EXPECT_TRUE(connector.json["lastSeen"].get<std::string>().ends_with("+00:00"));
    EXPECT_EQ(connector.json["alertsEnabled"], true);
}

TEST(GatewayRelay, DeveloperModeRunsNeitherTheConnectorNorTheAlertSender)
{
    FakeGateway gateway;
    TempDir data;
    ServerOptions options = gateway_options(gateway, data.path);
    // Gateway address and credentials stay as in the other tests, so developer mode is the only
    // reason left for the silence below.
    options.env["TOLVA_DEVELOPER_MODE"] = "1";
    TolvaServer server(options);
    std::string owner = server.login_owner();
    Answer store = server.post("/api/stores", { { "storeName", "개발 매장" } }, owner);
    Answer worker = server.post("/api/workers",
        { { "storeId", store.json["id"] }, { "name", "김개발" }, { "phone", "010-5555-0102" } }, owner);
    // The attendance record has to exist: without one, zero alert attempts would prove nothing
    // about the sender.
    ASSERT_EQ(server.post("/api/counter-attendance", { { "storeId", store.json["id"] }, { "workerId", worker.json["id"] },
                                                          { "action", "clock_in" }, { "memo", "휴대폰 고장" } },
                  owner)
                  .status,
        201);
    // A normal server polls within milliseconds at this pace; a second is hundreds of passes.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(gateway.polls(), 0);
    EXPECT_EQ(gateway.alert_attempts(), 0);
    Answer connector = server.get("/api/remote-connector/status", owner);
    EXPECT_EQ(connector.json["running"], false);
    EXPECT_EQ(connector.json["online"], false);
}

// Helpers for tests that make attendance records and follow their alerts through the outbox table.
// No server is shared: each test builds its own gateway, folder and process, so the counts start
// from zero.
class GatewayAlerts : public ::testing::Test {
protected:
    struct Shop {
        std::string store;
        std::string worker;
    };
    // Creates the least that a counter record needs, a store and a worker in it, and returns their
    // ids.
    static Shop add_shop(TolvaServer& server, const std::string& owner)
    {
        Answer store = server.post("/api/stores", { { "storeName", "알림 매장" } }, owner);
        Answer worker = server.post("/api/workers",
            { { "storeId", store.json["id"] }, { "name", "김알림" }, { "phone", "010-5555-0101" } }, owner);
        EXPECT_EQ(worker.status, 201) << worker.body;
        return { store.json["id"], worker.json["id"] };
    }
    // Even n clocks in and odd n clocks out, so calling with 0, 1, 2 and so on gives one worker a
    // valid alternating sequence.
    static std::string record(TolvaServer& server, const std::string& owner, const Shop& shop, int n)
    {
        Answer made = server.post("/api/counter-attendance",
            { { "storeId", shop.store }, { "workerId", shop.worker }, { "action", n % 2 ? "clock_out" : "clock_in" },
                { "memo", "휴대폰 고장" } },
            owner);
        EXPECT_EQ(made.status, 201) << made.body;
        return made.json.value("id", "");
    }
    // The condition is pasted into the SQL as it stands, so pass only literals written in the
    // tests.
    static int64_t count(const fs::path& db, const std::string& where)
    {
        return sql(db, "SELECT COUNT(*) AS n FROM attendance_notification_outbox WHERE " + where)[0]["n"].get<int64_t>();
    }
};

TEST_F(GatewayAlerts, HundredRecordsMadeWhileTheGatewayIsAwayArriveOnceEachAcrossRestarts)
{
    FakeGateway gateway;
    // Stopped before the server starts, so none of the first records can get through. Its address
    // must survive stop and start, because the options made below keep the URL for all three
    // server processes.
    gateway.stop();
    TempDir data;
    ServerOptions options = gateway_options(gateway, data.path);
    auto server = std::make_unique<TolvaServer>(options);
    std::string owner = server->login_owner();
    Shop shop = add_shop(*server, owner);
    for (int i = 0; i < 50; ++i)
        record(*server, owner, shop, i);
    // The sender keeps trying and counts every failure; nothing is marked sent.
    ASSERT_TRUE(eventually([&] { return count(server->db_path(), "attempts >= 1") == 50; }));
    EXPECT_EQ(count(server->db_path(), "sent_at <> ''"), 0);
    Json failed = sql(server->db_path(), "SELECT last_error FROM attendance_notification_outbox LIMIT 1");
    EXPECT_EQ(failed[0]["last_error"], "원격 연결 서버에 접속할 수 없습니다.");

    // An orderly stop, unlike the kill in the durability test; the log line shows that the process
    // reached its own exit.
    server->stop();
    EXPECT_NE(server->log_text().find("Tolva process exiting"), std::string::npos);
    // The new server is built before the assignment destroys the old one. Without the stop above,
    // two processes would run on the same folder for a moment.
    server = std::make_unique<TolvaServer>(options);
    owner = server->login_owner();
    // Goes on at 50, an even number, so the first record after the restart is a clock-in following
    // the clock-out of record 49.
    for (int i = 50; i < 100; ++i)
        record(*server, owner, shop, i);

    gateway.start();
    // A restart while the backlog drains: an alert the gateway took is never sent again.
    ASSERT_TRUE(eventually([&] { return gateway.alerts().size() >= 20; }));
    // With at least 20 of the 100 alerts delivered, this stop is meant to fall while others are
    // still waiting. The next process has to tell the two kinds apart from the table alone.
    server->stop();
    // No new login is needed, since from here on only the database and the gateway are read.
    server = std::make_unique<TolvaServer>(options);
    // The backlog drains as its retries come due, which on a loaded machine took over a minute.
    ASSERT_TRUE(eventually([&] { return count(server->db_path(), "sent_at <> ''") == 100; }, std::chrono::seconds(180)));

    std::vector<Json> alerts = gateway.alerts();
    // The total and the number of distinct ids are both needed. One repeat on top of a full set
    // gives 101 and fails here; one repeat in place of a lost alert gives 100 here but 99 distinct
    // ids below.
    EXPECT_EQ(alerts.size(), 100u);
    std::set<std::string> events;
    for (const Json& alert : alerts) {
        events.insert(alert.value("eventId", ""));
        EXPECT_EQ(alert["installationId"], "inst-7");
        EXPECT_EQ(alert["workerName"], "김알림");
        EXPECT_EQ(alert["storeName"], "알림 매장");
    }
    EXPECT_EQ(events.size(), 100u);
    // Matches the outbox against what the gateway received, row by row, and checks that success
    // clears the error left by the earlier failures.
    for (const Json& row : sql(server->db_path(), "SELECT event_id, last_error FROM attendance_notification_outbox")) {
        EXPECT_TRUE(events.count(row["event_id"].get<std::string>())) << row.dump();
        EXPECT_EQ(row["last_error"], "");
    }
}

TEST_F(GatewayAlerts, ARefusedTokenIsRenewedAndTheAlertGoesWithoutCountingAFailure)
{
    FakeGateway gateway;
    // The split lets polling go on with the old token, so the refusal can only be met by the alert
    // sender, which then has to renew by itself.
    gateway.set_accepted_token("old-token"); // polls take the old token,
    gateway.set_alert_token("new-token");    // alerts only the new one
    gateway.set_renewal_token("new-token");
    TempDir data;
    Json credentials = CREDENTIALS;
    credentials["remoteConnectorToken"] = "old-token";
    TolvaServer server(gateway_options(gateway, data.path, credentials));
    std::string owner = server.login_owner();
    Shop shop = add_shop(server, owner);
    record(server, owner, shop, 0);
    ASSERT_TRUE(eventually([&] { return gateway.alerts().size() == 1; }));
    // A second wait, because the gateway holds the alert before the server has marked the row as
    // sent.
    ASSERT_TRUE(eventually([&] { return count(server.db_path(), "sent_at <> ''") == 1; }));
    EXPECT_EQ(gateway.alerts()[0]["connectorToken"], "new-token");
    // Two attempts: the first is refused with the old token, the second is taken with the new one
    // after a single renewal.
    EXPECT_EQ(gateway.alert_attempts(), 2);
    EXPECT_EQ(gateway.renewals().size(), 1u);
    // The refused attempt leaves the row's counter at zero, since renewing and sending again is
    // not counted as a failed delivery.
    EXPECT_EQ(count(server.db_path(), "attempts = 0"), 1);
    // The new token must be written back to the file, where a later start would read it, and the
    // other fields must survive the rewrite.
    std::ifstream file(data.path / "gateway-credentials.json");
    Json renewed = Json::parse(file);
    EXPECT_EQ(renewed["remoteConnectorToken"], "new-token");
    EXPECT_EQ(renewed["remoteUrl"], CREDENTIALS["remoteUrl"]);
}

// Helpers for the update tests, where the fake gateway serves the manifest and the installer as
// files and the data folder shows what was backed up and downloaded.
class GatewayUpdate : public ::testing::Test {
protected:
    // Untidy on purpose: spaces around the version, an empty and a padded note, and a number for
    // "required". The status is expected to show the version trimmed, two clean notes and false.
    static std::string manifest(const std::string& version, const std::string& installer, const std::string& digest)
    {
        // The byte-order mark some editors write is allowed.
        return "\xEF\xBB\xBF" + Json({ { "version", " " + version + " " }, { "installerUrl", installer }, { "sha256", digest },
                                         { "notes", { "출근 기록이 빨라졌습니다.", "", "  급여명세서 개선  " } }, { "required", 0 },
                                         { "publishedAt", "2026-05-01" } })
                                       .dump();
    }
    // A missing folder counts as an empty one. Sorted, because directory iteration has no fixed
    // order and callers compare whole lists.
    static std::vector<std::string> files_in(const fs::path& folder)
    {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Counts by name, and only backups for the step from 1.5.24 to 1.6.0. The prefix has to change
    // along with the program's version.
    static int pre_update_backups(const fs::path& data)
    {
        int n = 0;
        for (const std::string& name : files_in(data / "backups"))
            n += name.starts_with("pre-update-1.5.24-to-1.6.0-") && name.ends_with(".db");
        return n;
    }
};

TEST_F(GatewayUpdate, ManifestStatusVerifiedDownloadAndTheBackupFirst)
{
    FakeGateway host;
    TempDir data;
    // Three and a half blocks of 1 MiB.
    std::string installer(3 * 1048576 + 524288, '\0');
    // The pattern repeats every 251 bytes, which does not divide 1 MiB, so the blocks differ from
    // each other. A block lost, repeated or swapped during the download would change the digest.
    for (size_t i = 0; i < installer.size(); ++i)
        installer[i] = static_cast<char>((i * 131) % 251);
    std::string digest = sha256_hex(installer);
    host.serve_file("/downloads/Tolva-Setup-1.6.0.exe", installer);
    std::vector<int> backups_at_download;
    // Runs before a file is served and notes how many backups exist when the installer is asked
    // for. This is how the test sees that the backup comes first, not merely that there is one in
    // the end.
    host.before_file([&](const std::string& path) {
        if (path.ends_with(".exe"))
            backups_at_download.push_back(pre_update_backups(data.path));
    });
    // Empty credentials: the update has to work for an installation that has no gateway account.
    TolvaServer server(gateway_options(host, data.path, Json::object()));
    std::string owner = server.login_owner();
    // One known row, to be looked for in the backups later.
    server.post("/api/stores", { { "storeName", "백업될 매장" } }, owner);

    host.serve_file("/downloads/Tolva-release.json", manifest("1.6.0", "Tolva-Setup-1.6.0.exe", digest));
    Answer status = server.get("/api/update/status", owner);
    ASSERT_EQ(status.status, 200) << status.body;
    EXPECT_EQ(status.json["currentVersion"], "1.5.24");
    EXPECT_EQ(status.json["latestVersion"], "1.6.0");
    EXPECT_EQ(status.json["available"], true);
    EXPECT_EQ(status.json["required"], false);
    // The manifest names the installer by file name alone, which is resolved against the
    // manifest's own address. The later manifest with "/downloads/..." leads to the same file.
    EXPECT_EQ(status.json["installerUrl"], host.url() + "/downloads/Tolva-Setup-1.6.0.exe");
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The digest is reported in capitals, whatever the case in the manifest.
    EXPECT_EQ(status.json["sha256"], upper);
    EXPECT_EQ(status.json["notes"], Json({ "출근 기록이 빨라졌습니다.", "급여명세서 개선" }));
    EXPECT_EQ(status.json["automaticInstallSupported"], false);
    EXPECT_EQ(server.get("/api/update/status").status, 401);

    // A digest that does not match: refused, the download deleted, the backup kept.
    host.serve_file("/downloads/Tolva-release.json", manifest("1.6.0", "Tolva-Setup-1.6.0.exe", sha256_hex("other")));
    Answer wrong = server.post("/api/update/install", Json::object(), owner);
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.error(), "업데이트 설치파일 무결성 검증에 실패했습니다.");
    EXPECT_EQ(files_in(data.path / "updates"), std::vector<std::string>());
    // One entry with the value 1: a single download was made, and its backup was already there.
    EXPECT_EQ(backups_at_download, std::vector<int>({ 1 }));
    EXPECT_EQ(pre_update_backups(data.path), 1);

    // The right digest: on this system the update stops at the verified installer.
    host.serve_file("/downloads/Tolva-release.json", manifest("1.6.0", "/downloads/Tolva-Setup-1.6.0.exe", digest));
    // Still a 400, although the download is good, because the installer cannot be started here.
    // The message tells this outcome from the failed verification above.
    Answer verified = server.post("/api/update/install", Json::object(), owner);
    EXPECT_EQ(verified.status, 400);
    EXPECT_NE(verified.error().find("Windows용 Tolva에서만"), std::string::npos) << verified.error();
    EXPECT_EQ(files_in(data.path / "updates"), std::vector<std::string>({ "Tolva-Setup-1.6.0.exe" }));
    std::ifstream kept(data.path / "updates" / "Tolva-Setup-1.6.0.exe", std::ios::binary);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == installer);
    // The second install makes a backup of its own, so two exist when its download starts; the one
    // from the refused attempt is not reused.
    EXPECT_EQ(backups_at_download, std::vector<int>({ 1, 2 }));
    Answer progress = server.get("/api/update/progress", owner);
    // The progress describes the download, so it ends as "done" with all 3670016 bytes received
    // even though the install request was answered with an error.
    EXPECT_EQ(progress.json["phase"], "done");
    EXPECT_EQ(progress.json["received"], installer.size());
    EXPECT_EQ(progress.json["total"], installer.size());
    // The backup is a whole, valid copy of the data.
    for (const std::string& name : files_in(data.path / "backups")) {
        if (name.starts_with("pre-update-1.5.24-to-1.6.0-")) {
            // Reading the row through a database connection shows that the copy opens and holds
            // the data, which a check of the file name could not.
            EXPECT_EQ(sql(data.path / "backups" / name, "SELECT store_name FROM stores")[0]["store_name"], "백업될 매장");
        }
    }

    // Nothing newer: no backup, no download.
    host.serve_file("/downloads/Tolva-release.json", manifest("1.5.24", "Tolva-Setup-1.5.24.exe", digest));
    Answer latest = server.post("/api/update/install", Json::object(), owner);
    EXPECT_EQ(latest.status, 409);
    EXPECT_EQ(latest.error(), "이미 최신 Tolva 버전을 사용 중입니다.");

    // An installer offered over plain http is not followed.
    host.serve_file("/downloads/Tolva-release.json", manifest("1.6.0", "http://127.0.0.1:1/Tolva-Setup-1.6.0.exe", digest));
    // Taken as a baseline, because the host has already served several files. Status and install
    // each fetch the manifest once, hence the two requests more.
    size_t requests = host.file_requests().size();
    EXPECT_EQ(server.get("/api/update/status", owner).error(), "Tolva 업데이트 정보 형식이 올바르지 않습니다.");
    Answer plain = server.post("/api/update/install", Json::object(), owner);
    EXPECT_EQ(plain.status, 400);
    EXPECT_EQ(plain.error(), "Tolva 업데이트 정보 형식이 올바르지 않습니다.");
    EXPECT_EQ(host.file_requests().size(), requests + 2); // the manifest twice, nothing else
    // Still the two from before, so a manifest with a bad installer address is turned down before
    // a backup is made.
    EXPECT_EQ(pre_update_backups(data.path), 2);
}

TEST_F(GatewayUpdate, AManifestAddressOverPlainHttpIsNeverAsked)
{
    FakeGateway host;
    TempDir data;
    ServerOptions options = gateway_options(host, data.path, Json::object());
    // Same machine, port and path as the address that works; only the scheme differs. A request
    // sent in spite of it would therefore go to this host.
    options.env["TOLVA_UPDATE_MANIFEST_URL"] = "http://127.0.0.1:" + std::to_string(host.port()) + "/downloads/Tolva-release.json";
    TolvaServer server(options);
    std::string owner = server.login_owner();
    // Unreadable is told as the host out of reach, not as a fault of the program.
    Answer status = server.get("/api/update/status", owner);
    EXPECT_EQ(status.status, 200) << status.body;
    EXPECT_EQ(status.json["reachable"], false);
    EXPECT_EQ(status.json["available"], false);
    EXPECT_NE(status.json.value("message", "").find("업데이트 서버에 연결할 수 없어"), std::string::npos) << status.body;
    // Status can report the host as out of reach and still answer 200, but an install cannot go on
    // without a manifest.
    EXPECT_EQ(server.post("/api/update/install", Json::object(), owner).status, 500);
    EXPECT_TRUE(host.file_requests().empty());
    // The install gave up before the backup step, so a failed look at the manifest leaves no files
    // behind.
    EXPECT_EQ(pre_update_backups(data.path), 0);
}

TEST_F(GatewayAlerts, AnyTwoHundredAnswerIsADeliveryWhateverItsBody)
{
    FakeGateway gateway;
    // The alert is accepted, but the answer's body is not JSON. A sender that insisted on parsing
    // it would count a failure and send the alert again.
    gateway.answer_alerts_in_plain_text();
    TempDir data;
    TolvaServer server(gateway_options(gateway, data.path));
    std::string owner = server.login_owner();
    Shop shop = add_shop(server, owner);
    record(server, owner, shop, 0);
    ASSERT_TRUE(eventually([&] { return count(server.db_path(), "sent_at <> ''") == 1; }));
    // Long enough for several more passes of the sender: the alert is not sent again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(gateway.alert_attempts(), 1);
    // The row must look like a clean first delivery, with no failure counted and no error text
    // kept.
    EXPECT_EQ(count(server.db_path(), "attempts = 0 AND last_error = ''"), 1);
}

TEST(GatewayRelay, AnEmptyPublicBaseStillMarksARequestRelayedAndVisitorsAreThrottledEachOnTheirOwn)
{
    // No gateway is needed: the test sets the relay headers itself and sends to the local port,
    // where a relayed request would arrive.
    TolvaServer server;
    std::string owner = server.login_owner();
    // The header with nothing after it: not this PC's own request.
    std::string shortcuts = raw_http(server.port(),
        "POST /api/desktop-shortcuts/install HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Tolva-Public-Base:\r\nAuthorization: Bearer " + owner
            + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_TRUE(shortcuts.starts_with("HTTP/1.1 403")) << shortcuts;
    // The same with a space after the colon, the other way an empty header value may be written.
    // Both requests carry the owner's token, so a missing login is not what refuses them.
    std::string update = raw_http(server.port(),
        "POST /api/update/install HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Tolva-Public-Base: \r\nAuthorization: Bearer " + owner
            + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_TRUE(update.starts_with("HTTP/1.1 403")) << update;

    // Relayed logins: one visitor's guesses hold back that visitor and the account guessed at,
    // never every visitor behind the connector.
    auto relayed_login = [&](const std::string& visitor, const std::string& username, const std::string& password) {
        // The public base marks the login as relayed and X-Forwarded-For names the visitor. An
        // empty visitor leaves that header out altogether, which is a case of its own below.
        std::map<std::string, std::string> headers { { "X-Tolva-Public-Base", "https://shop.gw.example/s/seven" },
            { "Content-Type", "application/json" } };
        if (!visitor.empty())
            headers["X-Forwarded-For"] = visitor;
        return server.send("POST", "/api/auth/login", Json({ { "username", username }, { "password", password } }).dump(), "",
            headers);
    };
    // Failures until the address is held back (the wait may pass between slow logins on a
    // loaded machine, so the guesses go on until it holds).
    int status = 0;
    // Each guess uses a new account name, guess0, guess1 and so on, so no single account collects
    // the failures and the 429 must come from the visitor's address.
    for (int i = 0; i < 40 && status != 429; ++i)
        status = relayed_login("203.0.113.9", "guess" + std::to_string(i), "wrong").status;
    ASSERT_EQ(status, 429);
    // A forged address in front of the gateway's own entry does not make a new visitor.
    EXPECT_EQ(relayed_login("10.9.9.9, 203.0.113.9", "guess-again", "wrong").status, 429);
    // Another visitor, and one the gateway names no address for, still log in.
    EXPECT_EQ(relayed_login("198.51.100.4", "사장님", "7315").status, 200);
    // All these requests reach the server from 127.0.0.1. If failures were counted against that
    // address, this login would be held back too.
    EXPECT_EQ(relayed_login("", "사장님", "7315").status, 200);
}
