// Attendance against the real process: counter codes and their 15 seconds, the counter's store
// access and board, registered phones (replace, keep, reset, revoked), one-use temporary logins,
// clock-in and clock-out records with their alert rows, the owner's backup record, and thirty
// phones on one code at once.
#include "common/clock.h"
#include "common/crypto.h"
#include "support/shop_records.h"

#include <atomic>
#include <set>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace tolva;
using namespace tolva::testing;

namespace {

// Plays the counter, the phones and the owner over HTTP, then reads the rows the server wrote
// straight from its database. The first test starts servers of its own with a chosen clock; the
// others share one server and one owner login, so they add their own stores and workers and narrow
// their counts to these, or compare a count before and after. The usual path is add_worker for a
// login, code for a QR token, device_of for a registered phone and clock_with for a record. Codes
// run out quickly, so a test asks for one shortly before using it.
const char* const NO_WORKER = "등록된 휴대폰 또는 유효한 1회 본인인증을 확인할 수 없습니다.";
const char* const WRONG_LOGIN = "전화번호(또는 이름)와 비밀번호가 맞지 않습니다.";
const char* const EXPIRED = "출퇴근 QR 유효시간이 지났습니다. 카운터 PC에서 새 QR을 스캔하세요.";

// A pattern without working days: contracts made with it add no scheduled entries of their own.
Json no_working_days()
{
    return { { "0", { { "enabled", false }, { "start", "09:00" }, { "end", "18:00" }, { "breakMinutes", 0 } } } };
}

// Tests also build this by hand with braces, for example with a wrong password or an empty id, so
// the order id, username, password has to stay. The id is not sent when a phone registers; it
// serves owner calls and database lookups.
struct Worker {
    std::string id;
    std::string username; // the phone's digits
    std::string password; // the worker's own password (the first one was changed at once)
};

}

// The helpers fall into two groups: some act as the owner with the shared token, while the phone
// ones send no login token and identify a phone by its X-Tolva-Device header alone.
class Attendance : public SharedServerSuite<Attendance> {
protected:
    // Hides the support function of the same name, which is why the body calls that one by its
    // full name. The phone needs at least four digits, since the first password is cut from the
    // end of the digits: a number ending in 1001 gives 1001 plus the suffix. The returned password
    // is the one in force after the first login, not the derived one.
    static Worker add_worker(const std::string& store_id, const std::string& name, const std::string& phone)
    {
        std::string id = tolva::testing::add_worker(*server, owner, store_id, name, phone);
        std::string digits;
        for (char c : phone)
            if (isdigit(static_cast<unsigned char>(c)))
                digits += c;
        // The worker has chosen its own password, as the first login asks.
        std::string first = digits.substr(digits.size() - 4) + "t!";
        server->login_worker(digits, first);
        return { id, digits, TolvaServer::own_password(first) };
    }
    // A fresh code of the store, as the owner's screen asks for one; gives its token.
    static std::string code(const std::string& store_id)
    {
        // A value-returning function cannot use ASSERT, so a failed request is recorded here and
        // the code goes on. The 6 further down is the length of "token=", which leaves only what
        // follows it in the link.
        auto answer = server->post("/api/attendance-qr", { { "storeId", store_id } }, owner);
        EXPECT_EQ(answer.status, 201) << answer.body;
        std::string url = answer.json.value("attendanceUrl", "");
        return url.substr(url.find("token=") + 6);
    }
    // With no device given the header is left out altogether, as for a phone that has never
    // registered.
    static Answer phone_get(const std::string& token, const std::string& device = "")
    {
        std::map<std::string, std::string> headers;
        if (!device.empty())
            headers["X-Tolva-Device"] = device;
        return server->get("/api/attendance/" + token, "", headers);
    }
    // The fixed default user agent lets tests compare the user_agent column of device and log rows
    // with a known text.
    static Answer phone_post(const std::string& path, const Json& body, const std::string& device = "",
        const std::string& user_agent = "PhoneTest/1.0")
    {
        std::map<std::string, std::string> headers { { "User-Agent", user_agent } };
        if (!device.empty())
            headers["X-Tolva-Device"] = " " + device + " "; // the phone's header is trimmed
        return server->send("POST", path, body.dump(), "", headers);
    }
    // Hands back the raw answer so that refusals can be checked. The credentials are written over
    // whatever is in extra, and the spaces around the username make each registration also test
    // that it is trimmed.
    static Answer register_phone(const std::string& token, const Worker& w, Json extra = Json::object())
    {
        extra["username"] = " " + w.username + " ";
        extra["password"] = w.password;
        return phone_post("/api/attendance/" + token + "/device", extra);
    }
    // For tests that just need a working phone: it asks for a code of its own, so it does not
    // depend on the age of a code the test already holds.
    static std::string device_of(const std::string& store_id, const Worker& w, Json extra = Json::object())
    {
        auto answer = register_phone(code(store_id), w, extra);
        EXPECT_EQ(answer.status, 201) << answer.body;
        return answer.json.value("deviceToken", "");
    }
    // An empty device goes with a temporaryToken in the body, or with nothing at all when the
    // refusal of an unknown phone is tested.
    static Answer clock_with(const std::string& token, const std::string& device, Json body)
    {
        return phone_post("/api/attendance/" + token, body, device);
    }
    static Json log_row(const std::string& id) { return query(server->db_path(), "SELECT * FROM attendance_logs WHERE id = ?", { id })[0]; }
    // Gives the whole array, not one row, because an empty result is what the tests with alerts
    // switched off look for.
    static Json outbox_of(const std::string& log_id)
    {
        return query(server->db_path(), "SELECT * FROM attendance_notification_outbox WHERE attendance_log_id = ?", { log_id });
    }
    // Goes through the owner's listing instead of the table, so it sees attendance_device_count as
    // the owner's screen gets it. A worker who is not listed gives null.
    static Json worker_listing(const std::string& store_id, const std::string& worker_id)
    {
        for (auto& row : server->get("/api/workers?storeId=" + store_id, owner).json)
            if (row["id"] == worker_id)
                return row;
        return nullptr;
    }

};

TEST(AttendanceCode, GoodAtFourteenSecondsRefusedAtSixteen)
{
    // The server's clock starts at `start`; the codes are stored as if issued 14 and 16 seconds
    // earlier. The 14-second code is good until start + 1 s, so the result counts only when the
    // server answered within that second of its own start; a slower start is tried again (the
    // sanitizer build beside a full parallel run often needs more than a second to start).
    const auto start = *clock::parse_moment("2026-05-04T10:00:00+09:00");
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Taken before the server starts, so the time measured later covers at least everything
        // the server's own clock has advanced. Starting the count after launch could accept an
        // answer given too late.
        auto began = std::chrono::steady_clock::now();
        // The clock's start is fixed by the environment at launch, so another attempt needs a new
        // server and newly stored codes.
        TolvaServer server(ServerOptions { .env = { { "TOLVA_CLOCK_START", clock::kst_iso(start) } } });
        {
            // The block ends the database object's life before the first request, with the rows
            // already committed for the server to find.
            store::Database db(server.db_path(), store::Access::Write);
            db.exec("INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_t', '본점', ?, ?)",
                { clock::local_iso(start), clock::local_iso(start) });
            // Age 14 gives an expiry of start - 14 + 15 = start + 1 second, the value expected in
            // expiresAt below; age 16 gives start - 1, already past when the server starts.
            for (int age : { 14, 16 }) {
                auto issued = start - std::chrono::seconds(age);
                db.exec("INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, used_count, created_at) "
                        "VALUES (?, 'store_t', ?, ?, 0, ?)",
                    { "attqr_" + std::to_string(age), "token-" + std::to_string(age),
                        clock::kst_iso(issued + std::chrono::seconds(15)), clock::local_iso(issued) });
            }
            db.commit();
        }
        auto at_14 = server.get("/api/attendance/token-14");
        auto at_16 = server.get("/api/attendance/token-16");
        // The limit of 900 ms stays a tenth of a second under the one second the younger code has
        // left. A slower attempt is dropped without looking at its answers, right or wrong.
        if (std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(900))
            continue;
        EXPECT_EQ(at_14.status, 200) << at_14.body;
        // The request carries no device header, so a good code leads to the registration prompt.
        EXPECT_EQ(at_14.json["requiresRegistration"], true);
        EXPECT_EQ(at_14.json["expiresAt"], "2026-05-04T10:00:01+09:00");
        EXPECT_EQ(at_16.status, 400);
        EXPECT_EQ(at_16.error(), EXPIRED);
        // Every endpoint of a code starts with the same check.
        EXPECT_EQ(server.post("/api/attendance/token-16", { { "action", "clock_in" } }).error(), EXPIRED);
        EXPECT_EQ(server.post("/api/attendance/token-16/temporary", { { "username", "x" } }).error(), EXPIRED);
        EXPECT_EQ(server.post("/api/attendance/token-16/device", { { "username", "x" } }).error(), EXPIRED);
        return;
    }
    // Reached only after 20 slow attempts, so a slow machine is reported as such and not as a
    // wrong expiry.
    FAIL() << "the server never answered within a second of its start";
}

// The login bodies here lack a password, yet the message is about the code: the token has to be
// looked up before the credentials are judged.
TEST_F(Attendance, NeverIssuedTokenIsRefusedByEveryPhoneEndpoint)
{
    const std::string message = "출퇴근 QR을 찾을 수 없습니다.";
    EXPECT_EQ(phone_get("never-issued-token").error(), message);
    EXPECT_EQ(phone_get("").status, 400); // the bare prefix names no code either
    EXPECT_EQ(phone_post("/api/attendance/never-issued-token", { { "action", "clock_in" } }).error(), message);
    EXPECT_EQ(phone_post("/api/attendance/never-issued-token/device", { { "username", "a" } }).error(), message);
    EXPECT_EQ(phone_post("/api/attendance/never-issued-token/temporary", { { "username", "a" } }).error(), message);
}

TEST_F(Attendance, CounterShowsCodesAndBoardOnlyForTheStoresOfItsAccount)
{
    std::string mine = add_store(*server, owner, "카운터 본점");
    std::string other = add_store(*server, owner, "카운터 지점");
    Worker w = add_worker(mine, "카운터알바", "010-5555-1001");
    std::string worker_login = server->login(w.username, w.password);

    // Two stores exist by now, but the worker belongs to one, so the context must list exactly
    // that one.
    auto context = server->get("/api/counter-context", worker_login);
    ASSERT_EQ(context.status, 200);
    EXPECT_EQ(context.json["user"]["role"], "worker");
    ASSERT_EQ(context.json["stores"].size(), 1u);
    EXPECT_EQ(context.json["stores"][0]["id"], mine);
    EXPECT_TRUE(context.json["stores"][0].contains("default_hourly_wage")); // every column

    auto qr = server->post("/api/counter-qr", { { "storeId", mine } }, worker_login);
    ASSERT_EQ(qr.status, 201) << qr.body;
    EXPECT_EQ(qr.json["storeName"], "카운터 본점");
    EXPECT_TRUE(qr.json["id"].get<std::string>().starts_with("attqr_"));
    std::string url = qr.json["attendanceUrl"];
    // The test talks to 127.0.0.1, so the link carries the machine's LAN address and the port.
    EXPECT_TRUE(url.ends_with(":" + std::to_string(server->port()) + "/attendance.html?token=" + url.substr(url.size() - 32)))
        << url;
    // The last 32 characters are taken as the token, and finding no character outside this set
    // means it can stand in a link without escaping.
    EXPECT_EQ(url.substr(url.size() - 32).find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    EXPECT_TRUE(qr.json["qrDataUrl"].get<std::string>().starts_with("data:image/png;base64,iVBOR"));
    // A date of 10 characters, the T, a time of 8 and an offset of 6 such as +09:00 add up to 25.
    EXPECT_EQ(qr.json["expiresAt"].get<std::string>().size(), 25u);

    // Someone logged in but without rights to the store gets 403, and so does the owner for a
    // store that does not exist; without a login the answer is 401.
    auto refused = server->post("/api/counter-qr", { { "storeId", other } }, worker_login);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.error(), "이 매장의 카운터 QR을 생성할 권한이 없습니다.");
    EXPECT_EQ(server->post("/api/counter-qr", { { "storeId", "store_nope" } }, owner).status, 403);
    EXPECT_EQ(server->post("/api/counter-qr", { { "storeId", other } }, owner).status, 201);
    EXPECT_EQ(server->post("/api/counter-qr", { { "storeId", mine } }).status, 401);
    EXPECT_EQ(server->get("/api/counter-context").status, 401);

    EXPECT_EQ(server->get("/api/counter-status?storeId=" + mine, worker_login).status, 200);
    // The board refuses with 400 where the code endpoint uses 403. A missing store id gets the
    // same message as somebody else's store.
    for (const std::string& store : { other, std::string() }) {
        auto board = server->get("/api/counter-status?storeId=" + store, worker_login);
        EXPECT_EQ(board.status, 400);
        EXPECT_EQ(board.error(), "이 매장의 카운터를 사용할 권한이 없습니다.");
    }
    EXPECT_EQ(server->get("/api/counter-status?storeId=" + other, owner).status, 200);

    // The owner-only code endpoint.
    EXPECT_EQ(server->post("/api/attendance-qr", { { "storeId", mine } }, worker_login).status, 403);
    // A single space counts as no choice, which reads differently from an id that matches no
    // store.
    EXPECT_EQ(server->post("/api/attendance-qr", { { "storeId", " " } }, owner).error(), "매장을 선택하세요.");
    EXPECT_EQ(server->post("/api/attendance-qr", { { "storeId", "store_nope" } }, owner).error(), "매장을 찾을 수 없습니다.");
}

TEST_F(Attendance, PhonesAreReplacedKeptResetAndRevoked)
{
    std::string store = add_store(*server, owner, "휴대폰 매장");
    Worker w = add_worker(store, "폰알바", "010-5555-2001");

    // An unknown phone is asked to register.
    auto unknown = phone_get(code(store));
    ASSERT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.json["requiresRegistration"], true);
    EXPECT_EQ(unknown.json["recognizedWorker"], nullptr);
    EXPECT_EQ(unknown.json["contracts"], Json::array());

    auto first = register_phone(code(store), w);
    ASSERT_EQ(first.status, 201) << first.body;
    // The answer to the registration is where the phone gets its token; the table holds only a
    // hash, so the token could not be read back from there.
    std::string phone_a = first.json["deviceToken"];
    EXPECT_EQ(phone_a.size(), 43u);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(first.json["worker"], (Json { { "id", w.id }, { "name", "폰알바" } }));
    // Only the token's hash is kept, with the phone's user agent.
    Json device = query(server->db_path(), "SELECT * FROM attendance_devices WHERE worker_id = ?", { w.id })[0];
    EXPECT_EQ(device["token_hash"], sha256_hex(phone_a));
    EXPECT_EQ(device["device_name"], "휴대폰 브라우저");
    EXPECT_EQ(device["user_agent"], "PhoneTest/1.0");
    // Registering sets both times to the same value; no request with this phone has been made yet
    // at this point.
    EXPECT_EQ(device["last_used_at"], device["created_at"]);
    // Looks for the raw token in the two columns where it might slip in by mistake: in place of
    // its hash, or as part of the request's details.
    EXPECT_EQ(query(server->db_path(), "SELECT COUNT(*) AS n FROM attendance_devices WHERE token_hash = ? OR user_agent = ?",
                  { phone_a, phone_a })[0]["n"], 0);

    auto known = phone_get(code(store), phone_a);
    EXPECT_EQ(known.json["recognizedWorker"], (Json { { "id", w.id }, { "name", "폰알바" } }));
    EXPECT_EQ(known.json["requiresRegistration"], false);

    // A second phone with the default replaces the first; with replaceExisting false both stay.
    std::string phone_b = device_of(store, w);
    EXPECT_EQ(phone_get(code(store), phone_a).json["requiresRegistration"], true);
    EXPECT_EQ(phone_get(code(store), phone_b).json["requiresRegistration"], false);
    std::string phone_c = device_of(store, w, { { "replaceExisting", false } });
    EXPECT_EQ(phone_get(code(store), phone_b).json["requiresRegistration"], false);
    EXPECT_EQ(phone_get(code(store), phone_c).json["requiresRegistration"], false);
    EXPECT_EQ(worker_listing(store, w.id)["attendance_device_count"], 2);
    // Any truthy value replaces.
    std::string phone_d = device_of(store, w, { { "replaceExisting", "yes" } });
    EXPECT_EQ(worker_listing(store, w.id)["attendance_device_count"], 1);
    // Zero is falsy, so this phone joins the one before it: the count goes from 1 to 2, and these
    // two are what the reset below reports as revoked.
    std::string phone_e = device_of(store, w, { { "replaceExisting", 0 } });
    EXPECT_EQ(worker_listing(store, w.id)["attendance_device_count"], 2);

    // The owner's reset revokes them all; a revoked phone is an unknown phone again.
    auto reset = server->post("/api/workers/" + w.id + "/attendance-devices/reset", Json::object(), owner);
    EXPECT_EQ(reset.status, 200);
    EXPECT_EQ(reset.json, (Json { { "ok", true }, { "revoked", 2 } }));
    // Resetting again, or for a worker who does not exist, is no error: it succeeds with a count
    // of 0.
    EXPECT_EQ(server->post("/api/workers/" + w.id + "/attendance-devices/reset", Json::object(), owner).json["revoked"], 0);
    EXPECT_EQ(server->post("/api/workers/worker_nope/attendance-devices/reset", Json::object(), owner).json["revoked"], 0);
    EXPECT_EQ(worker_listing(store, w.id)["attendance_device_count"], 0);
    std::string token = code(store);
    auto revoked = phone_get(token, phone_d);
    EXPECT_EQ(revoked.json["requiresRegistration"], true);
    EXPECT_EQ(revoked.json["contracts"], Json::array());
    // A revoked phone and a request with no phone at all get the same message.
    EXPECT_EQ(clock_with(token, phone_e, { { "action", "clock_in" } }).error(), NO_WORKER);
    EXPECT_EQ(clock_with(token, "", { { "action", "clock_in" } }).error(), NO_WORKER);
    // The reset belongs to the owner; a worker is refused even for their own phones.
    EXPECT_EQ(server->post("/api/workers/" + w.id + "/attendance-devices/reset", Json::object(),
                  server->login(w.username, w.password)).status,
        403);
}

TEST_F(Attendance, RegistrationRefusals)
{
    std::string store = add_store(*server, owner, "등록 매장");
    std::string elsewhere = add_store(*server, owner, "다른 매장");
    Worker w = add_worker(store, "등록알바", "010-5555-3001");
    Worker stranger = add_worker(elsewhere, "남의알바", "010-5555-3002");
    // One code serves the whole run of refusals, so a refused registration must not use it up.
    std::string token = code(store);

    // A wrong password and an unknown name read the same.
    EXPECT_EQ(register_phone(token, { w.id, w.username, "0000t!" }).error(), WRONG_LOGIN);
    EXPECT_EQ(register_phone(token, { "", "01099999999", "9999t!" }).error(), WRONG_LOGIN);
    EXPECT_EQ(register_phone(token, { "", "", "" }).error(), WRONG_LOGIN);
    // The owner's password is right here, and so is the stranger's in the next line. What fails is
    // the role and then the store, and these messages may differ because the login itself
    // succeeded.
    EXPECT_EQ(register_phone(token, { "", "사장님", "7315" }).error(), "근로자 계정으로 휴대폰을 등록하세요.");
    EXPECT_EQ(register_phone(token, stranger).error(), "이 매장에 등록된 근로자가 아닙니다.");
    // Neither worker may have a device row after the refusals. It is counted before the
    // registrations below, which do add rows.
    EXPECT_EQ(query(server->db_path(), "SELECT COUNT(*) AS n FROM attendance_devices WHERE worker_id IN (?, ?)",
                  { w.id, stranger.id })[0]["n"], 0);

    // A phone registered at one store is not recognised at a store where the worker is not.
    std::string phone = device_of(elsewhere, stranger);
    // Shows first that the phone works at its own store, so the refusals after it can only come
    // from the change of store.
    EXPECT_EQ(phone_get(code(elsewhere), phone).json["requiresRegistration"], false);
    EXPECT_EQ(phone_get(code(store), phone).json["requiresRegistration"], true);
    EXPECT_EQ(clock_with(code(store), phone, { { "action", "clock_in" } }).error(), NO_WORKER);

    // A retired worker's phone is not recognised.
    std::string retired_phone = device_of(store, w);
    // Retired after the phone was registered, straight in the table, so the device row itself
    // stays as it was and the worker's state decides.
    run_sql(server->db_path(), "UPDATE workers SET is_retired = 1 WHERE id = ?", { w.id });
    EXPECT_EQ(phone_get(code(store), retired_phone).json["requiresRegistration"], true);
}

TEST_F(Attendance, TemporaryLoginServesOneRecordUnderItsOwnCode)
{
    std::string store = add_store(*server, owner, "임시 매장");
    Worker w = add_worker(store, "임시알바", "010-5555-4001");
    std::string first_code = code(store);
    auto temporary = phone_post("/api/attendance/" + first_code + "/temporary",
        { { "username", w.username }, { "password", w.password } });
    ASSERT_EQ(temporary.status, 201) << temporary.body;
    std::string temp = temporary.json["temporaryToken"];
    EXPECT_EQ(temp.size(), 43u);
    EXPECT_EQ(temporary.json["expiresIn"], 300);
    EXPECT_EQ(temporary.json["worker"], (Json { { "id", w.id }, { "name", "임시알바" } }));
    EXPECT_EQ(temporary.json["contracts"], Json::array());
    // A one-use login must not leave a registered phone behind.
    EXPECT_EQ(query(server->db_path(), "SELECT COUNT(*) AS n FROM attendance_devices WHERE worker_id = ?", { w.id })[0]["n"], 0);

    // A newer code of the same store does not take it, and the refusal leaves it usable.
    std::string newer_code = code(store);
    // The login is bound to the code it was made with: a newer code is refused even though store
    // and worker are the same. The later success with the first code shows that this attempt did
    // not spend it.
    EXPECT_EQ(clock_with(newer_code, "", { { "action", "clock_in" }, { "temporaryToken", temp } }).error(), NO_WORKER);
    // A refused action leaves it usable too.
    EXPECT_EQ(clock_with(first_code, "", { { "action", "lunch" }, { "temporaryToken", temp } }).error(),
        "출근 또는 퇴근을 선택하세요.");

    // The spaces around the token are trimmed before it is looked up. The body gives neither a
    // reason nor a memo, so the row checked below shows the values the server fills in by itself.
    auto recorded = clock_with(first_code, "", { { "action", "clock_in" }, { "temporaryToken", " " + temp + " " } });
    ASSERT_EQ(recorded.status, 201) << recorded.body;
    Json row = log_row(recorded.json["id"]);
    EXPECT_EQ(row["source"], "temporary_login");
    EXPECT_EQ(row["reason_type"], "device_unavailable");
    EXPECT_EQ(row["memo"], "휴대폰 미소지·분실로 기본 QR에서 1회 본인인증");
    EXPECT_EQ(row["worker_id"], w.id);

    // Used once: gone.
    EXPECT_EQ(clock_with(first_code, "", { { "action", "clock_out" }, { "temporaryToken", temp } }).error(), NO_WORKER);

    // A worker's own reason and memo are kept.
    auto again = phone_post("/api/attendance/" + newer_code + "/temporary", { { "username", w.username }, { "password", w.password } });
    // A clock-out as well as a clock-in can use a one-use login. The reason sent replaces the
    // default one, and the memo is kept with its outer spaces removed.
    auto with_reason = clock_with(newer_code, "",
        { { "action", "clock_out" }, { "temporaryToken", again.json["temporaryToken"] }, { "reasonType", "extra" },
            { "memo", " 배터리 방전 " } });
    ASSERT_EQ(with_reason.status, 201);
    EXPECT_EQ(log_row(with_reason.json["id"])["reason_type"], "extra");
    EXPECT_EQ(log_row(with_reason.json["id"])["memo"], "배터리 방전");

    EXPECT_EQ(phone_post("/api/attendance/" + newer_code + "/temporary", { { "username", "사장님" }, { "password", "7315" } }).error(),
        "근로자 계정으로 본인 확인하세요.");
    EXPECT_EQ(phone_post("/api/attendance/" + newer_code + "/temporary", { { "username", w.username }, { "password", "x" } }).error(),
        WRONG_LOGIN);
}

TEST_F(Attendance, RecordsTakeTheServersTimeAndTheContractInForce)
{
    std::string store = add_store(*server, owner, "기록 매장");
    Worker w = add_worker(store, "기록알바", "010-5555-5001");
    Worker other = add_worker(store, "다른알바", "010-5555-5002");
    std::string phone = device_of(store, w);
    std::string token = code(store);

    // Without a contract in force the record has none.
    auto bare = clock_with(token, phone, { { "action", "clock_in" }, { "recordedAt", "2020-01-01T00:00:00+09:00" },
                                             { "latitude", 37.5665 }, { "longitude", "126.978" } });
    ASSERT_EQ(bare.status, 201) << bare.body;
    EXPECT_EQ(bare.json["workerName"], "기록알바");
    EXPECT_EQ(bare.json["action"], "clock_in");
    Json row = log_row(bare.json["id"]);
    std::string recorded_at = row["recorded_at"];
    EXPECT_EQ(recorded_at, bare.json["recordedAt"]);
    EXPECT_NE(recorded_at.substr(0, 4), "2020");
    EXPECT_TRUE(recorded_at.ends_with("+09:00"));
    // The work date is the first ten characters of the recorded time, so it is the day at +09:00
    // and not the UTC day.
    EXPECT_EQ(row["work_date"], recorded_at.substr(0, 10));
    // A record without a contract holds an empty string here, not null.
    EXPECT_EQ(row["contract_id"], "");
    EXPECT_EQ(row["source"], "mobile");
    EXPECT_EQ(row["user_agent"], "PhoneTest/1.0");
    EXPECT_EQ(row["remote_addr"], "127.0.0.1");
    EXPECT_EQ(row["latitude"], "37.5665");
    EXPECT_EQ(row["longitude"], "126.978");
    EXPECT_EQ(row["reason_type"], "");
    EXPECT_TRUE(bare.json["id"].get<std::string>().starts_with("att_"));

    // Today is read from the server's own record, so the contract starting today agrees with the
    // server's calendar and not the test machine's.
    std::string today = recorded_at.substr(0, 10);
    // An empty end date leaves the contract open. The four made below differ in whether they have
    // ended, when they start and whose they are.
    auto contract = [&](const Worker& who, const std::string& title, const std::string& start, const std::string& end) {
        auto answer = server->post("/api/contracts", { { "storeId", store }, { "workerId", who.id }, { "title", title },
                                                           { "startDate", start }, { "endDate", end }, { "hourlyWage", 10320 },
                                                           { "weeklyPattern", no_working_days() } },
            owner);
        EXPECT_EQ(answer.status, 201) << answer.body;
        return answer.json.value("id", "");
    };
    std::string ended = contract(w, "지난 계약", "2020-01-01", "2020-12-31");
    std::string older = contract(w, "예전 계약", "2021-01-01", "");
    std::string current = contract(w, "지금 계약", today, "");
    std::string others = contract(other, "남의 계약", "2021-01-01", "");

    // Of the four contracts, two are offered: the ended one and the other worker's are left out,
    // and the later start comes first.
    auto listed = phone_get(token, phone);
    ASSERT_EQ(listed.json["contracts"].size(), 2u);
    EXPECT_EQ(listed.json["contracts"][0], (Json { { "id", current }, { "worker_id", w.id }, { "title", "지금 계약" },
                                               { "start_date", today }, { "end_date", "" } }));
    EXPECT_EQ(listed.json["contracts"][1]["id"], older);

    struct Case {
        std::string requested;
        std::string used;
    };
    // An empty, unknown or foreign id falls back to the worker's contract in force with the latest
    // start. A contract of their own is used as asked, even the ended one, which the phone's list
    // above does not offer.
    const Case cases[] = { { "", current }, { others, current }, { ended, ended }, { older, older }, { "contract_nope", current } };
    for (const Case& c : cases) {
        auto answer = clock_with(token, phone, { { "action", "clock_out" }, { "contractId", c.requested } });
        ASSERT_EQ(answer.status, 201) << answer.body;
        EXPECT_EQ(log_row(answer.json["id"])["contract_id"], c.used) << c.requested;
    }
    // Every record adds to the code's count; nothing orders the actions.
    EXPECT_EQ(query(server->db_path(), "SELECT used_count FROM attendance_qr_sessions WHERE token = ?", { token })[0]["used_count"], 6);
    EXPECT_EQ(clock_with(token, phone, { { "action", "" } }).error(), "출근 또는 퇴근을 선택하세요.");
    EXPECT_EQ(query(server->db_path(), "SELECT used_count FROM attendance_qr_sessions WHERE token = ?", { token })[0]["used_count"], 6);

    // The owner's list: newest first, with names and the contract's title.
    auto logs = server->get("/api/attendance-logs?storeId=" + store, owner);
    ASSERT_EQ(logs.status, 200);
    ASSERT_EQ(logs.json.size(), 6u);
    // Newest first puts the first record, made before there was a contract, at index 5; its title
    // is null. Index 0 is the last case, whose unknown id fell back to the current contract.
    EXPECT_EQ(logs.json[5]["contract_title"], nullptr);
    EXPECT_EQ(logs.json[0]["contract_title"], "지금 계약");
    EXPECT_EQ(logs.json[0]["store_name"], "기록 매장");
    EXPECT_EQ(logs.json[0]["worker_name"], "기록알바");
    EXPECT_EQ(server->get("/api/attendance-logs?storeId=" + store, server->login(w.username, w.password)).status, 403);
}

TEST_F(Attendance, EveryRecordQueuesOneAlertUnlessAlertsAreOff)
{
    std::string store = add_store(*server, owner, "알림 매장");
    Worker w = add_worker(store, "알림알바", "010-5555-6001");
    std::string phone = device_of(store, w);
    auto recorded = clock_with(code(store), phone, { { "action", "clock_in" }, { "memo", "  조금 늦음 " } });
    ASSERT_EQ(recorded.status, 201) << recorded.body;
    std::string log_id = recorded.json["id"];
    // The alert is found by the id of the record, and its event id is built from the same id, so
    // the two can be matched.
    Json outbox = outbox_of(log_id);
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0]["event_id"], "tolva-attendance-" + log_id);
    // A new row is due at once: no attempts, nothing sent, no error, and the next attempt at its
    // creation time. These times are in UTC, while the attendance records use +09:00.
    EXPECT_EQ(outbox[0]["attempts"], 0);
    EXPECT_EQ(outbox[0]["sent_at"], "");
    EXPECT_EQ(outbox[0]["last_error"], "");
    EXPECT_TRUE(outbox[0]["created_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_EQ(outbox[0]["next_attempt_at"], outbox[0]["created_at"]);
    std::string payload_text = outbox[0]["payload_json"];
    EXPECT_NE(payload_text.find("알림 매장"), std::string::npos) << "non-ASCII kept as it is";
    // Compared as parsed JSON, so the order of keys and the spacing in the stored text do not
    // matter.
    EXPECT_EQ(Json::parse(payload_text),
        (Json { { "eventId", "tolva-attendance-" + log_id }, { "storeName", "알림 매장" }, { "workerName", "알림알바" },
            { "action", "clock_in" }, { "recordedAt", recorded.json["recordedAt"] }, { "source", "mobile" },
            { "memo", "조금 늦음" } }));

    // A refused record queues nothing.
    auto before = query(server->db_path(), "SELECT COUNT(*) AS n FROM attendance_notification_outbox")[0]["n"];
    EXPECT_EQ(clock_with(code(store), phone, { { "action", "nap" } }).status, 400);
    EXPECT_EQ(query(server->db_path(), "SELECT COUNT(*) AS n FROM attendance_notification_outbox")[0]["n"], before);

    const auto credentials = server->data_dir() / "gateway-credentials.json";
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the next request. The server is already running, so the setting has to take effect without a
    // restart.
    std::ofstream(credentials) << R"({"installationId": "i-1", "attendanceTelegramEnabled": false})";
    auto quiet = clock_with(code(store), phone, { { "action", "clock_out" } });
    ASSERT_EQ(quiet.status, 201);
    EXPECT_EQ(outbox_of(quiet.json["id"]).size(), 0u);
    // The owner's backup record takes a different endpoint, so it is checked separately that it
    // respects the same switch.
    auto quiet_owner = server->post("/api/counter-attendance",
        { { "storeId", store }, { "workerId", w.id }, { "action", "clock_out" }, { "memo", "휴대폰 고장" } }, owner);
    ASSERT_EQ(quiet_owner.status, 201);
    EXPECT_EQ(outbox_of(quiet_owner.json["id"]).size(), 0u);

    // Unreadable or any other value: alerts are on.
    std::ofstream(credentials) << "{ not json";
    auto loud = clock_with(code(store), phone, { { "action", "clock_out" } });
    EXPECT_EQ(outbox_of(loud.json["id"]).size(), 1u);
    // The server is shared with the other tests of this suite; a file left here would stay in its
    // data directory for them.
    std::filesystem::remove(credentials);
}

TEST_F(Attendance, OwnersBackupRecordAndItsRefusals)
{
    std::string store = add_store(*server, owner, "대체 매장");
    std::string elsewhere = add_store(*server, owner, "대체 지점");
    Worker w = add_worker(store, "대체알바", "010-5555-7001");
    Worker retired = add_worker(store, "퇴직알바", "010-5555-7002");
    Worker stranger = add_worker(elsewhere, "지점알바", "010-5555-7003");
    run_sql(server->db_path(), "UPDATE workers SET is_retired = 1 WHERE id = ?", { retired.id });

    // Starts from a complete, valid body and lets the caller replace single fields, so each
    // refusal below has one cause.
    auto backup = [&](Json body) {
        Json full = { { "storeId", store }, { "workerId", w.id }, { "action", "clock_in" }, { "memo", "휴대폰 분실" } };
        for (auto& [key, value] : body.items())
            full[key] = value;
        return server->post("/api/counter-attendance", full, owner);
    };
    struct Refusal {
        Json body;
        const char* message;
    };
    // The wrong store, empty or unknown, gets one message, and so does the wrong worker, whether
    // retired, from another store or missing. A memo of spaces counts as none: the owner has to
    // say why the phone was not used.
    const Refusal refusals[] = {
        { { { "storeId", "" } }, "이 매장의 출퇴근을 기록할 권한이 없습니다." },
        { { { "storeId", "store_nope" } }, "이 매장의 출퇴근을 기록할 권한이 없습니다." },
        { { { "action", "break" } }, "출근 또는 퇴근을 선택하세요." },
        { { { "memo", "   " } }, "휴대폰을 사용할 수 없는 사유를 입력하세요." },
        { { { "workerId", retired.id } }, "이 매장에 등록된 근로자가 아닙니다." },
        { { { "workerId", stranger.id } }, "이 매장에 등록된 근로자가 아닙니다." },
        { { { "workerId", "" } }, "이 매장에 등록된 근로자가 아닙니다." },
    };
    for (const Refusal& r : refusals) {
        auto answer = backup(r.body);
        EXPECT_EQ(answer.status, 400) << r.body;
        EXPECT_EQ(answer.error(), r.message) << r.body;
    }
    // A backup record also writes a session row of its own, so both tables must be empty to show
    // that a refusal leaves nothing half written.
    EXPECT_EQ(query(server->db_path(), "SELECT COUNT(*) AS n FROM attendance_logs WHERE store_id = ?", { store })[0]["n"], 0);
    EXPECT_EQ(query(server->db_path(), "SELECT COUNT(*) AS n FROM attendance_qr_sessions WHERE store_id = ?", { store })[0]["n"], 0);
    EXPECT_EQ(server->post("/api/counter-attendance", { { "storeId", store } }, server->login(w.username, w.password)).status, 403);

    auto made = backup({ { "memo", "  휴대폰 분실 " } });
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(made.json["workerName"], "대체알바");
    Json row = log_row(made.json["id"]);
    EXPECT_EQ(row["source"], "owner_backup");
    EXPECT_EQ(row["reason_type"], "device_unavailable");
    EXPECT_EQ(row["memo"], "휴대폰 분실");
    EXPECT_EQ(row["latitude"], "");
    // The log row points to a session even though no code was shown. This one is made together
    // with the record: it expires at the recorded time and already counts one use, and its id
    // prefix sets it apart from codes issued for phones.
    Json session = query(server->db_path(), "SELECT * FROM attendance_qr_sessions WHERE id = ?", { row["qr_session_id"] })[0];
    EXPECT_TRUE(session["id"].get<std::string>().starts_with("attmanual_"));
    EXPECT_EQ(session["used_count"], 1);
    EXPECT_EQ(session["expires_at"], row["recorded_at"]);
    EXPECT_EQ(session["created_at"], row["recorded_at"]);
    EXPECT_EQ(session["token"].get<std::string>().size(), 32u);
    Json payload = Json::parse(outbox_of(made.json["id"])[0]["payload_json"].get<std::string>());
    EXPECT_EQ(payload["source"], "owner_backup");
    EXPECT_EQ(payload["memo"], "휴대폰 분실");
}

TEST_F(Attendance, BoardShowsTodaysStatesExtrasAndRecentRecords)
{
    std::string store = add_store(*server, owner, "보드 매장");
    Worker planned = add_worker(store, "가예정", "010-5555-8001");
    Worker late = add_worker(store, "나예정", "010-5555-8002");
    Worker sub = add_worker(store, "다대타", "010-5555-8003");
    Worker gone = add_worker(store, "라퇴직", "010-5555-8004");
    run_sql(server->db_path(), "UPDATE workers SET is_retired = 1 WHERE id = ?", { gone.id });

    auto board = [&] { return server->get("/api/counter-status?storeId=" + store, owner).json; };
    // Takes the day from the board itself, so that the entries made below fall on the date the
    // board will show.
    std::string today = board()["date"];
    // The contracts bring no entries of their own, so the two added by hand are exactly what the
    // board may list as scheduled.
    for (const Worker* who : { &planned, &late }) {
        auto contract = server->post("/api/contracts", { { "storeId", store }, { "workerId", who->id }, { "title", "계약" },
                                                           { "startDate", "2021-01-01" }, { "hourlyWage", 10320 },
                                                           { "weeklyPattern", no_working_days() } },
            owner);
        ASSERT_EQ(contract.status, 201) << contract.body;
        auto entry = server->post("/api/work-entries", { { "contractId", contract.json["id"] }, { "storeId", store },
                                                           { "workerId", who->id }, { "workDate", today },
                                                           { "startTime", who == &planned ? "09:00" : "13:00" },
                                                           { "endTime", "18:00" }, { "breakMinutes", 30 } },
            owner);
        ASSERT_EQ(entry.status, 200) << entry.body;
    }
    // Earlier days' records count in `recent` but not in today's states.
    run_sql(server->db_path(),
        "INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, used_count, created_at) "
        "VALUES ('attqr_old', ?, 'old-token', '2021-01-01T09:00:15+09:00', 12, '2021-01-01T09:00:00')",
        { store });
    // Minutes are padded to two digits so that the times keep one format and sort correctly as
    // text: 7 becomes 09:07 and 11 becomes 09:11.
    for (int i = 0; i < 12; ++i)
        run_sql(server->db_path(),
            "INSERT INTO attendance_logs (id, store_id, worker_id, work_date, action, recorded_at, qr_session_id) "
            "VALUES (?, ?, ?, '2021-01-01', 'clock_in', ?, 'attqr_old')",
            { "att_old" + std::to_string(i), store, late.id, "2021-01-01T09:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00+09:00" });

    std::string phone_planned = device_of(store, planned);
    std::string phone_sub = device_of(store, sub);
    std::string token = code(store);
    ASSERT_EQ(clock_with(token, phone_planned, { { "action", "clock_in" } }).status, 201);
    // This worker has no entry for today, so the clock-in can only appear among the extras, with a
    // status taken from the reason given.
    ASSERT_EQ(clock_with(token, phone_sub, { { "action", "clock_in" }, { "reasonType", "substitute" } }).status, 201);
    Json now_board = board();
    ASSERT_EQ(now_board["scheduled"].size(), 2u);
    EXPECT_EQ(now_board["scheduled"][0]["workerName"], "가예정");
    EXPECT_EQ(now_board["scheduled"][0]["status"], "출근중");
    EXPECT_EQ(now_board["scheduled"][0]["breakMinutes"], 30);
    EXPECT_EQ(now_board["scheduled"][1]["workerName"], "나예정");
    // This worker has twelve clock-ins on an earlier day and still counts as not arrived today.
    EXPECT_EQ(now_board["scheduled"][1]["status"], "미출근");
    EXPECT_EQ(now_board["scheduled"][1]["tone"], "warn");
    ASSERT_EQ(now_board["extras"].size(), 1u);
    EXPECT_EQ(now_board["extras"][0]["status"], "대타근무");
    // Two records from today and twelve old ones make 14, of which the board keeps the latest 12.
    // Today's two come first, so index 2 is the first old one.
    ASSERT_EQ(now_board["recent"].size(), 12u);
    EXPECT_EQ(now_board["recent"][0]["worker_name"], "다대타");
    EXPECT_EQ(now_board["recent"][0]["reasonLabel"], "대타근무");
    EXPECT_EQ(now_board["recent"][2]["work_date"], "2021-01-01");
    // The retired worker is missing from this list, which otherwise holds the store's workers
    // whether or not they are scheduled.
    EXPECT_EQ(now_board["workers"], (Json { { { "id", planned.id }, { "name", "가예정" } }, { { "id", late.id }, { "name", "나예정" } },
                                         { { "id", sub.id }, { "name", "다대타" } } }));
    EXPECT_EQ(now_board["storeName"], "보드 매장");
    EXPECT_TRUE(now_board["serverTime"].get<std::string>().starts_with(today));

    // The planned worker's clock-out replaces the state set by the clock-in; the board is fetched
    // again, since the earlier copy does not change.
    ASSERT_EQ(clock_with(token, phone_planned, { { "action", "clock_out" } }).status, 201);
    EXPECT_EQ(board()["scheduled"][0]["status"], "퇴근완료");
}

TEST_F(Attendance, ThirtyPhonesOnOneCodeAtOnce)
{
    std::string store = add_store(*server, owner, "동시 매장");
    std::vector<std::string> phones;
    // Registration happens one phone at a time, with a fresh code for each, so only the recording
    // further down runs in parallel.
    for (int i = 0; i < 30; ++i) {
        char number[20];
        std::snprintf(number, sizeof number, "010-7000-%04d", i);
        phones.push_back(device_of(store, add_worker(store, "동시" + std::to_string(i), number)));
    }
    std::string token = code(store);
    // The threads only add to these counters; the expectations run on the main thread after the
    // joins.
    std::atomic<int> created { 0 }, server_errors { 0 };
    std::vector<std::thread> threads;
    // Each thread takes its own copy of the phone token. The rest is captured by reference, which
    // holds because the threads are joined before those variables go out of scope.
    for (const std::string& phone : phones)
        threads.emplace_back([&, phone] {
            auto answer = clock_with(token, phone, { { "action", "clock_in" } });
            created += answer.status == 201;
            // A status of 0 is counted with the 5xx answers, so a request that ended without an
            // HTTP status does not pass unnoticed.
            server_errors += answer.status >= 500 || answer.status == 0;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(server_errors.load(), 0);
    EXPECT_EQ(created.load(), 30);
    Json session = query(server->db_path(), "SELECT id, used_count FROM attendance_qr_sessions WHERE token = ?", { token })[0];
    // Thirty simultaneous increments must leave exactly 30; a read and write that overlapped with
    // another would lose some.
    EXPECT_EQ(session["used_count"], 30);
    EXPECT_EQ(query(server->db_path(), "SELECT COUNT(*) AS n FROM attendance_logs WHERE qr_session_id = ?", { session["id"] })[0]["n"], 30);
    // The outbox has no column for the code in this query, so the alerts are reached through their
    // records.
    EXPECT_EQ(query(server->db_path(),
                  "SELECT COUNT(*) AS n FROM attendance_notification_outbox o JOIN attendance_logs l ON l.id = o.attendance_log_id "
                  "WHERE l.qr_session_id = ?",
                  { session["id"] })[0]["n"],
        30);
    // Thirty rows could still hold one worker twice and miss another; the distinct count rules out
    // that requests were mixed up.
    EXPECT_EQ(query(server->db_path(), "SELECT COUNT(DISTINCT worker_id) AS n FROM attendance_logs WHERE qr_session_id = ?",
                  { session["id"] })[0]["n"],
        30);
}

// A code shows presence only when someone else put it on the counter: a worker logged in on their
// own phone cannot register, log in once or record with a code of their own account, while the
// owner's codes and a colleague's work.
TEST_F(Attendance, ACodeOfTheWorkersOwnAccountProvesNothing)
{
    std::string store = add_store(*server, owner, "본인 QR 매장");
    Worker a = add_worker(store, "본인큐알", "010-5555-4701");
    Worker b = add_worker(store, "동료큐알", "010-5555-4702");
    // Like the suite's code helper, but the code is issued under the worker's login and not the
    // owner's, which is the difference this test is about.
    auto counter_code = [&](const Worker& w) {
        auto answer = server->post("/api/counter-qr", { { "storeId", store } }, server->login(w.username, w.password));
        EXPECT_EQ(answer.status, 201) << answer.body;
        std::string url = answer.json.value("attendanceUrl", "");
        return url.substr(url.find("token=") + 6);
    };
    const std::string SELF = "본인 계정으로 띄운 출퇴근 QR로는 본인 출퇴근을 기록하거나 본인 확인을 할 수 없습니다. 매장 카운터의 QR을 스캔하세요.";

    std::string own = counter_code(a);
    EXPECT_EQ(register_phone(own, a).error(), SELF);
    EXPECT_EQ(phone_post("/api/attendance/" + own + "/temporary", { { "username", a.username }, { "password", a.password } })
                  .error(),
        SELF);
    // A phone registered with the owner's code cannot record with the worker's own code either.
    std::string phone = device_of(store, a);
    EXPECT_EQ(clock_with(own, phone, { { "action", "clock_in" } }).error(), SELF);
    // The phone is registered by now, so an empty result shows that the refused attempt wrote no
    // record.
    EXPECT_TRUE(query(server->db_path(), "SELECT 1 FROM attendance_logs WHERE worker_id = ?", { a.id }).empty());

    // A colleague's code, and the worker's own code for the colleague.
    std::string colleagues = counter_code(b);
    // The same phone succeeds as soon as the code comes from someone else, and the refused code
    // works for the colleague. So the rule looks at the pair of issuer and worker, not at the code
    // or the phone alone.
    EXPECT_EQ(clock_with(colleagues, phone, { { "action", "clock_in" } }).status, 201);
    EXPECT_EQ(register_phone(own, b).status, 201);
}

// The one-use login proves presence with a code valid when it starts; then it keeps its own
// 300 seconds (for typing a password and tapping 출근) past the code's 15.
TEST_F(Attendance, AOneUseLoginKeepsItsTimePastTheCode)
{
    std::string store = add_store(*server, owner, "1회 로그인 매장");
    Worker w = add_worker(store, "일회이백", "010-5555-4003");
    std::string token = code(store);
    // Made while the code is fresh, before its times are moved back below; in the other order this
    // login would be refused.
    auto login = phone_post("/api/attendance/" + token + "/temporary", { { "username", w.username }, { "password", w.password } });
    ASSERT_EQ(login.status, 201) << login.body;

    // The code was issued 200 seconds ago.
    auto then = std::chrono::system_clock::now() - std::chrono::seconds(200);
    run_sql(server->db_path(), "UPDATE attendance_qr_sessions SET created_at = ?, expires_at = ? WHERE token = ?",
        { clock::local_iso(then), clock::kst_iso(then + std::chrono::seconds(15)), token });
    EXPECT_EQ(phone_post("/api/attendance/" + token + "/temporary", { { "username", w.username }, { "password", w.password } })
                  .error(),
        EXPIRED) << "a new one-use login needs a valid code";
    // The registration uses a fresh code of its own, so the refusal after it comes from the old
    // code and not from the phone.
    std::string phone = device_of(store, w);
    EXPECT_EQ(clock_with(token, phone, { { "action", "clock_in" } }).error(), EXPIRED) << "a phone still needs a fresh code";
    auto recorded = clock_with(token, "", { { "action", "clock_in" }, { "temporaryToken", login.json["temporaryToken"] } });
    EXPECT_EQ(recorded.status, 201) << recorded.body;
    EXPECT_EQ(clock_with(token, "", { { "action", "clock_out" }, { "temporaryToken", login.json["temporaryToken"] } }).error(),
        EXPIRED)
        << "used once, the login is gone and the code's own time decides";
}

// A worker at the counter sees colleagues' names, actions and times; where a phone was, what it
// is and what was noted stay the owner's.
TEST_F(Attendance, TheBoardGivesAWorkerNamesActionsAndTimesOnly)
{
    // Another test has a store of the same name on the shared server; the two are told apart by
    // id.
    std::string store = add_store(*server, owner, "보드 매장");
    Worker w = add_worker(store, "보드알바", "010-5555-4004");
    std::string phone = device_of(store, w);
    // Location and memo are sent on purpose, so that there is something the worker's view has to
    // leave out.
    ASSERT_EQ(clock_with(code(store), phone,
                  { { "action", "clock_in" }, { "latitude", 37.5 }, { "longitude", 127.0 }, { "memo", "버스 지연" } })
                  .status,
        201);
    Json as_worker = server->get("/api/counter-status?storeId=" + store, server->login(w.username, w.password)).json;
    ASSERT_EQ(as_worker["recent"].size(), 1u);
    std::set<std::string> keys;
    for (auto& [key, value] : as_worker["recent"][0].items())
        keys.insert(key);
    // Compares the complete set of keys instead of looking for forbidden ones, so any column added
    // to the worker's view later makes this fail.
    EXPECT_EQ(keys, (std::set<std::string> { "worker_name", "action", "work_date", "recorded_at" }));
    EXPECT_EQ(as_worker["recent"][0]["worker_name"], "보드알바");
    // The owner's view of the same record still has the details, which shows that they were stored
    // and only withheld from the worker.
    Json as_owner = server->get("/api/counter-status?storeId=" + store, owner).json;
    EXPECT_EQ(as_owner["recent"][0]["memo"], "버스 지연");
    EXPECT_EQ(as_owner["recent"][0]["latitude"], "37.5");
}
