// Resignation letters and retirement against the real process: a letter's life with every
// refusal, the owner's acceptance closing contracts at the retirement date, and retirement on its
// date through start-up, the pass at the start of a request and the scheduler thread, also when
// a request and the scheduler reach the same letter at once.
#include "signing_setup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tolva::testing;
using signing_setup::hash_of;
using signing_setup::PNG;

namespace {

namespace fs = std::filesystem;

const char* const TODAY = "2026-05-11"; // a Monday
// The server's clock starts here and then runs on in real time. Its date equals TODAY, which makes
// TODAY the earliest retirement date a letter may name.
const char* const MORNING = "2026-05-11T10:00:00+09:00";

// Reads the database file directly and gives null when no row matches. Going round the server
// matters in the retirement tests: a request would itself set off the pass that processes due
// retirements.
Json query_one(TolvaServer& server, const std::string& sql, const tolva::store::Params& params = {})
{
    return tolva::testing::query_one(server.db_path(), sql, params);
}

// Writes beside the running server, for states and records the tests do not set up through
// requests.
void run_sql(TolvaServer& server, const std::string& sql, const tolva::store::Params& params = {})
{
    tolva::testing::run_sql(server.db_path(), sql, params);
}

// A store whose registered owner is 박사장 and its worker 김근로 (login 01012345678, first password 5678t!)
// with one open contract.
struct Shop {
    // `owner` is the owner's session token, the other three are ids. Ids stay valid when a test
    // starts a second server on the same data folder; for owner requests there the tests log in
    // again.
    std::string owner, store, worker, contract;
};

// A contract of the shop's worker at `store`.
std::string add_shop_contract(TolvaServer& server, const Shop& shop, const std::string& store, const std::string& title,
    const std::string& start, const std::string& end = "")
{
    Json body = { { "storeId", store }, { "workerId", shop.worker }, { "title", title }, { "startDate", start },
        { "hourlyWage", 10320 }, { "weeklyPattern", signing_setup::day_pattern() } };
    // Without an end date the key is left out of the body, and the contract is then stored with an
    // empty `end_date`, meaning open-ended.
    if (!end.empty())
        body["endDate"] = end;
    return add_contract(server, shop.owner, body);
}

// The steps depend on one another: the token is needed for the store, the store for the worker,
// and both the token and the worker for the contract, which reads them from the partly filled
// `shop`.
Shop open_shop(TolvaServer& server)
{
    Shop shop;
    shop.owner = server.login_owner();
    shop.store = add_store(server, shop.owner, "본점", { { "ownerName", "박사장" } });
    shop.worker = add_worker(server, shop.owner, shop.store, "김근로", "010-1234-5678");
    shop.contract = add_shop_contract(server, shop, shop.store, "근로계약", "2026-03-01");
    return shop;
}

// Gives a new session on each call, so one test can hold two phones of the same worker. Tests that
// post to the login endpoint themselves do so after this has run, and then use `own_password` of
// the first password.
std::string worker_login(TolvaServer& server) { return server.login_worker("01012345678", "5678t!"); }

// A letter that passes every check when the store and date are valid. The refusal cases spoil one
// field of it at a time, so an error message can be traced to that field.
Json letter(const std::string& store, const std::string& date, const std::string& signer = "김근로")
{
    return { { "storeId", store }, { "retirementDate", date }, { "reason", "학업" }, { "handoverNotes", "마감 체크리스트 전달" },
        { "signerName", signer }, { "signatureDataUrl", PNG } };
}

// Goes through `send` to set the User-Agent header, since the server stores it with the worker's
// signature and a test compares it.
Answer submit(TolvaServer& server, const std::string& worker_token, const Json& body)
{
    return server.send("POST", "/api/worker-resignations", body.dump(), worker_token, { { "User-Agent", "TestPhone/1.0" } });
}

// Takes the token of the signing link from the row itself. The owner's view offers it only inside
// `signingUrl`.
std::string token_of_letter(TolvaServer& server, const std::string& id)
{
    return query_one(server, "SELECT token FROM retirement_requests WHERE id = ?", { id }).value("token", "");
}

// Sends no session: the token in the path is what admits the owner to the signing page.
Answer accept(TolvaServer& server, const std::string& token, const std::string& name = "박사장")
{
    return server.post("/api/retirement-signing/" + token, { { "signerName", name }, { "signatureDataUrl", PNG } });
}

// The id joins date and contract, so entries of two contracts on the same day stay apart. 09:00 to
// 18:00 less a 60-minute break is 8 hours, the figure the pay of the last test rests on.
void add_work_entry(TolvaServer& server, const Shop& shop, const std::string& contract, const std::string& date)
{
    run_sql(server,
        "INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, break_minutes, "
        "is_holiday, memo) VALUES (?, ?, ?, ?, ?, '09:00', '18:00', 60, 0, '')",
        { "we_" + date + contract, contract, shop.store, shop.worker, date });
}

// Covers the entries of all the worker's contracts. ISO dates sort correctly as text, so the
// result can be compared with a plain list.
std::vector<std::string> work_dates(TolvaServer& server, const std::string& worker)
{
    std::vector<std::string> dates;
    for (auto& row : query(server.db_path(), "SELECT work_date FROM work_entries WHERE worker_id = ? ORDER BY work_date",
             { worker }))
        dates.push_back(row["work_date"]);
    return dates;
}

// The empty `revoked_at` marks a phone still in use. Retirement has to fill it, and that is the
// column the tests read back.
void add_phone(TolvaServer& server, const Shop& shop, const std::string& id)
{
    run_sql(server,
        "INSERT INTO attendance_devices (id, worker_id, token_hash, device_name, user_agent, created_at, last_used_at, "
        "revoked_at) VALUES (?, ?, ?, '휴대폰 브라우저', '', '2026-05-01T09:00:00', '', '')",
        { id, shop.worker, "hash-" + id });
}

// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa". The log lines searched for cannot overlap, so there the result is the number of lines.
size_t count_of(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

}

TEST(Resignation, LetterLifeAndRefusals)
{
    TolvaServer server(clock_at(MORNING));
    Shop shop = open_shop(server);
    std::string worker = worker_login(server);
    // The worker is never assigned to this store. It must be missing from the worker's list of
    // stores and be refused as the target of a letter.
    std::string other_store = server.post("/api/stores", { { "storeName", "2호점" }, { "ownerName", "박사장" } }, shop.owner)
                                  .json.value("id", "");

    // Only a worker account reaches the worker's letters.
    EXPECT_EQ(server.get("/api/worker-resignations").status, 401);
    Answer as_owner = server.get("/api/worker-resignations", shop.owner);
    EXPECT_EQ(as_owner.status, 403);
    EXPECT_EQ(as_owner.error(), "근무자 계정으로 로그인하세요.");
    Answer empty = server.get("/api/worker-resignations", worker);
    ASSERT_EQ(empty.status, 200) << empty.body;
    EXPECT_EQ(empty.json["worker"], (Json { { "id", shop.worker }, { "name", "김근로" } }));
    EXPECT_EQ(empty.json["stores"], (Json::array({ { { "id", shop.store }, { "storeName", "본점" } } })));
    EXPECT_EQ(empty.json["requests"], Json::array());

    struct Refusal {
        Json body;
        const char* error;
    };
    Json bad_image = letter(shop.store, TODAY);
    bad_image["signatureDataUrl"] = "data:image/jpeg;base64,AAAA";
    Json no_reason = letter(shop.store, TODAY);
    no_reason["reason"] = "  ";
    // The dates fail for three different reasons: "2026-5-20" in its form, "2026-02-30" on the
    // calendar, and 10 May because it is yesterday. A blank inside the signer's name is a
    // mismatch, whereas the one after the name further down is trimmed.
    const Refusal refusals[] = {
        { letter(other_store, TODAY), "사직서를 제출할 매장을 선택해 주세요." },
        { letter("", TODAY), "사직서를 제출할 매장을 선택해 주세요." },
        { letter(shop.store, "2026-5-20"), "올바른 퇴직 희망일을 입력해 주세요." },
        { letter(shop.store, "2026-02-30"), "올바른 퇴직 희망일을 입력해 주세요." },
        { letter(shop.store, "2026-05-10"), "퇴직 희망일은 오늘 이후 날짜로 입력해 주세요." },
        { no_reason, "사직 사유를 입력해 주세요." },
        { letter(shop.store, TODAY, "김 근로"), "근로자 정보에 등록된 성명과 동일하게 입력해 주세요." },
        { bad_image, "서명 이미지가 올바르지 않습니다." },
    };
    for (const Refusal& r : refusals) {
        Answer refused = submit(server, worker, r.body);
        EXPECT_EQ(refused.status, 400) << r.body.dump();
        EXPECT_EQ(refused.error(), r.error) << r.body.dump();
    }
    EXPECT_TRUE(query_one(server, "SELECT id FROM retirement_requests").is_null()) << "a refusal stored a letter";

    // Today is a valid date, and a trailing blank after the name still matches.
    Answer first = submit(server, worker, letter(shop.store, TODAY, "김근로 "));
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(first.json["status"], "owner_pending");
    EXPECT_EQ(first.json["retirementDate"], TODAY);
    std::string first_id = first.json["id"];
    EXPECT_TRUE(first_id.starts_with("resign_"));
    Json row = query_one(server, "SELECT * FROM retirement_requests WHERE id = ?", { first_id });
    // Submission takes the time once: the creation time, the worker's signing time and the
    // answered `submittedAt` are the same string. The hash below includes it, so a second reading
    // of the clock would break the match.
    EXPECT_EQ(row["created_at"], first.json["submittedAt"]);
    EXPECT_EQ(row["worker_signed_at"], first.json["submittedAt"]);
    EXPECT_TRUE(row["created_at"].get<std::string>().starts_with("2026-05-11T10:00"));
    // Thirty days from 11 May: 20 days to 31 May and 10 more give 10 June. The part from position
    // 10 on, the time of day, is carried over unchanged.
    EXPECT_EQ(row["expires_at"].get<std::string>(), "2026-06-10" + row["created_at"].get<std::string>().substr(10));
    EXPECT_EQ(row["token"].get<std::string>().size(), 32u);
    // The name is stored without the trailing blank it was sent with.
    EXPECT_EQ(row["worker_signer_name"], "김근로");
    EXPECT_EQ(row["worker_signature_data_url"], PNG);
    EXPECT_EQ(row["worker_signature_user_agent"], "TestPhone/1.0");
    EXPECT_EQ(row["worker_signature_remote_addr"], "127.0.0.1");
    EXPECT_EQ(row["worker_statement"],
        "본인은 2026-05-11자로 퇴직하고자 하며, 본인의 자유로운 의사에 따라 이 사직서를 제출합니다.");
    // The letter keeps its own copy of the contracts it affects, as they stood at submission. The
    // owner's acceptance later hashes this same list.
    Json contracts = Json::array({ { { "id", shop.contract }, { "title", "근로계약" }, { "store_id", shop.store },
        { "store_name", "본점" }, { "start_date", "2026-03-01" }, { "end_date", "" } } });
    EXPECT_EQ(Json::parse(row["affected_contracts_json"].get<std::string>()), contracts);
    // Recomputes the worker's hash from the inputs and the stored row. A key added, dropped or
    // renamed on the server changes the hash, so this list has to change together with the
    // server's.
    EXPECT_EQ(row["worker_content_hash"],
        hash_of({ { "requestId", first_id }, { "workerId", shop.worker }, { "workerName", "김근로" },
            { "storeId", shop.store }, { "storeName", "본점" }, { "retirementDate", TODAY }, { "reason", "학업" },
            { "handoverNotes", "마감 체크리스트 전달" }, { "statement", row["worker_statement"] }, { "contracts", contracts },
            { "submittedAt", row["created_at"] } }));

    // One open letter at a time; a withdrawal frees the way.
    EXPECT_EQ(submit(server, worker, letter(shop.store, "2026-05-20")).error(), "이미 대표자 수리 대기 중인 사직서가 있습니다.");
    // An unknown id gets the same message as a letter that can no longer be withdrawn, so the
    // answer does not tell whether the id exists.
    EXPECT_EQ(server.post("/api/worker-resignations/resign_nothere/withdraw", Json::object(), worker).error(),
        "대표자 수리 전인 사직서만 제출 취소할 수 있습니다.");
    Answer withdrawn = server.post("/api/worker-resignations/" + first_id + "/withdraw", Json::object(), worker);
    ASSERT_EQ(withdrawn.status, 200) << withdrawn.body;
    EXPECT_EQ(withdrawn.json, (Json { { "ok", true } }));
    EXPECT_EQ(server.post("/api/worker-resignations/" + first_id + "/withdraw", Json::object(), worker).error(),
        "대표자 수리 전인 사직서만 제출 취소할 수 있습니다.");
    // Withdrawal keeps the row and its token, but the link no longer accepts a signature.
    EXPECT_EQ(accept(server, token_of_letter(server, first_id)).error(), "취소·반려되었거나 사용할 수 없는 사직서입니다.");

    // The owner returns the second letter with a note; its link is then refused.
    Answer second = submit(server, worker, letter(shop.store, "2026-05-20"));
    ASSERT_EQ(second.status, 201) << second.body;
    std::string second_id = second.json["id"];
    Answer view = server.get("/api/workers/" + shop.worker + "/resignation", shop.owner);
    ASSERT_EQ(view.status, 200) << view.body;
    EXPECT_EQ(view.json["requestId"], second_id);
    EXPECT_EQ(view.json["status"], "owner_pending");
    EXPECT_EQ(view.json["expired"], false);
    EXPECT_EQ(view.json["worker"], (Json { { "id", shop.worker }, { "name", "김근로" }, { "phone", "010-1234-5678" } }));
    EXPECT_EQ(view.json["store"]["ownerName"], "박사장");
    EXPECT_EQ(view.json["contracts"], contracts);
    // The link must carry the token of the second letter, not that of the withdrawn one.
    std::string url = view.json.value("signingUrl", "");
    EXPECT_NE(url.find("/retirement-sign.html?token=" + token_of_letter(server, second_id)), std::string::npos) << url;
    EXPECT_TRUE(view.json.value("qrDataUrl", "").starts_with("data:image/png;base64,"));
    EXPECT_EQ(server.get("/api/workers/" + shop.worker + "/resignation", worker).status, 403);

    // A note made of blanks counts as empty. The letter stays pending, as the proper return right
    // after shows.
    EXPECT_EQ(server.post("/api/retirement-requests/" + second_id + "/return", { { "note", " " } }, shop.owner).error(),
        "반려 사유를 입력해 주세요.");
    Answer returned = server.post("/api/retirement-requests/" + second_id + "/return", { { "note", "인수인계 후 다시 제출" } }, shop.owner);
    ASSERT_EQ(returned.status, 200) << returned.body;
    EXPECT_EQ(returned.json, (Json { { "ok", true }, { "status", "returned" } }));
    EXPECT_EQ(server.post("/api/retirement-requests/" + second_id + "/return", { { "note", "다시" } }, shop.owner).error(),
        "대표자 수리 대기 중인 사직서만 반려할 수 있습니다.");
    EXPECT_EQ(server.post("/api/worker-resignations/" + second_id + "/withdraw", Json::object(), worker).error(),
        "대표자 수리 전인 사직서만 제출 취소할 수 있습니다.");
    // A returned letter can still be opened through its link and shows its state; signing it is
    // what gets refused.
    std::string second_token = token_of_letter(server, second_id);
    EXPECT_EQ(server.get("/api/retirement-signing/" + second_token).json["status"], "returned");
    EXPECT_EQ(accept(server, second_token).error(), "취소·반려되었거나 사용할 수 없는 사직서입니다.");
    Answer returned_view = server.get("/api/workers/" + shop.worker + "/resignation", shop.owner);
    EXPECT_EQ(returned_view.json["ownerDecisionNote"], "인수인계 후 다시 제출");
    // The signing link disappears from the owner's view as soon as the letter is no longer
    // waiting, while the note remains.
    EXPECT_FALSE(returned_view.json.contains("signingUrl"));

    // The owner cannot start a retirement without a letter.
    Answer owner_made = server.post("/api/workers/" + shop.worker + "/retirement-request", Json::object(), shop.owner);
    EXPECT_EQ(owner_made.status, 400);
    EXPECT_EQ(owner_made.error(), "자진퇴사는 근로자가 온라인 사직서를 먼저 제출해야 합니다.");

    // A third letter, accepted by the owner after the refusals of the acceptance.
    Answer third = submit(server, worker, letter(shop.store, "2026-05-20"));
    ASSERT_EQ(third.status, 201) << third.body;
    std::string third_id = third.json["id"];
    std::string token = token_of_letter(server, third_id);
    // The made-up token has the 32 characters of a real one, so the refusal comes from the lookup
    // and not from the length.
    EXPECT_EQ(accept(server, "NoSuchTokenNoSuchTokenNoSuchTok0").error(), "퇴직 승인 요청을 찾을 수 없습니다.");
    EXPECT_EQ(server.get("/api/retirement-signing/NoSuchTokenNoSuchTokenNoSuchTok0").error(), "퇴직 승인 요청을 찾을 수 없습니다.");
    EXPECT_EQ(accept(server, token, " ").error(), "대표자 성명을 입력해 주세요.");
    EXPECT_EQ(accept(server, token, "박 사장").error(), "매장정보에 등록된 대표자 성명과 동일하게 입력해 주세요.");
    // The prefix is right here but the base64 holds a blank. That gives the message for a damaged
    // image, distinct from the one for a wrong kind of image.
    EXPECT_EQ(server.post("/api/retirement-signing/" + token, { { "signerName", "박사장" }, { "signatureDataUrl", "data:image/png;base64,A A=" } })
                  .error(),
        "서명 이미지가 손상되었습니다.");
    // Submission refuses a letter without a signature, so the state is made by hand. It is put
    // back two lines later, because the acceptance below needs the signature in place.
    run_sql(server, "UPDATE retirement_requests SET worker_signature_data_url = '' WHERE id = ?", { third_id });
    EXPECT_EQ(accept(server, token).error(), "근로자 전자서명이 완료되지 않은 사직서입니다.");
    run_sql(server, "UPDATE retirement_requests SET worker_signature_data_url = ? WHERE id = ?", { PNG, third_id });
    // After all these refusals the letter still waits, so a failed acceptance leaves it open to a
    // proper one.
    EXPECT_EQ(query_one(server, "SELECT status FROM retirement_requests WHERE id = ?", { third_id })["status"], "owner_pending");

    Answer page = server.get("/api/retirement-signing/" + token);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.json["workerSignatureDataUrl"], PNG);
    EXPECT_EQ(page.json["documentType"], "resignation");
    Answer accepted = accept(server, token, "박사장 ");
    ASSERT_EQ(accepted.status, 201) << accepted.body;
    EXPECT_EQ(accepted.json["status"], "approved");
    // The date is nine days ahead. Acceptance records the approval and the processing time stays
    // empty until the retirement takes effect.
    EXPECT_EQ(accepted.json["processedAt"], "");
    EXPECT_EQ(accepted.json["workerName"], "김근로");
    Json signed_row = query_one(server, "SELECT * FROM retirement_requests WHERE id = ?", { third_id });
    EXPECT_EQ(signed_row["signer_name"], "박사장");
    EXPECT_EQ(signed_row["signed_at"], accepted.json["signedAt"]);
    // The owner's hash takes in the worker's hash, both signing times and both names, so it covers
    // the signed letter as well as the acceptance. The contracts are those of the letter, listed
    // before their end dates were changed.
    EXPECT_EQ(signed_row["content_hash"],
        hash_of({ { "requestId", third_id }, { "workerId", shop.worker }, { "workerName", "김근로" },
            { "storeId", shop.store }, { "storeName", "본점" }, { "ownerName", "박사장" }, { "retirementDate", "2026-05-20" },
            { "reason", "학업" }, { "handoverNotes", "마감 체크리스트 전달" }, { "workerStatement", signed_row["worker_statement"] },
            { "workerSignedAt", signed_row["worker_signed_at"] }, { "workerSignerName", "김근로" },
            { "workerContentHash", signed_row["worker_content_hash"] }, { "contracts", contracts },
            { "createdAt", signed_row["created_at"] }, { "signedAt", signed_row["signed_at"] } }));

    // Signing twice answers the stored state and changes nothing.
    Answer again = server.post("/api/retirement-signing/" + token, { { "signerName", "" }, { "signatureDataUrl", "" } });
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json["signedAt"], accepted.json["signedAt"]);
    EXPECT_EQ(query_one(server, "SELECT content_hash FROM retirement_requests WHERE id = ?", { third_id })["content_hash"],
        signed_row["content_hash"]);

    // An accepted letter blocks a new one and can no longer be withdrawn.
    EXPECT_EQ(submit(server, worker, letter(shop.store, "2026-05-25")).error(),
        "이미 2026-05-20 퇴직 예정으로 수리된 사직서가 있습니다.");
    EXPECT_EQ(server.post("/api/worker-resignations/" + third_id + "/withdraw", Json::object(), worker).error(),
        "대표자 수리 전인 사직서만 제출 취소할 수 있습니다.");
    // Letters come newest first, with withdrawn and returned ones kept as history.
    Answer listed = server.get("/api/worker-resignations", worker);
    ASSERT_EQ(listed.json["requests"].size(), 3u);
    EXPECT_EQ(listed.json["requests"][0]["id"], third_id);
    EXPECT_EQ(listed.json["requests"][0]["status"], "approved");
    EXPECT_EQ(listed.json["requests"][0]["ownerSignedAt"], accepted.json["signedAt"]);
    EXPECT_EQ(listed.json["requests"][1]["status"], "returned");
    EXPECT_EQ(listed.json["requests"][1]["ownerDecisionNote"], "인수인계 후 다시 제출");
    EXPECT_EQ(listed.json["requests"][2]["status"], "cancelled");
    // The worker gave no reason for the withdrawal; the server writes this note itself.
    EXPECT_EQ(listed.json["requests"][2]["ownerDecisionNote"], "근로자가 사직서 제출을 취소함");
    Json listing = server.get("/api/workers?storeId=" + shop.store, shop.owner).json;
    EXPECT_EQ(listing[0]["retirement_request_status"], "approved");
    EXPECT_EQ(listing[0]["retirement_request_signed_at"], accepted.json["signedAt"]);
}

TEST(Resignation, LinkExpiresAfterThirtyDays)
{
    // The folder outlives the first server, so the second one opens the same database. The inner
    // scope ends the first before the second starts.
    TempDir data;
    std::string id, token;
    {
        TolvaServer server(clock_at(MORNING, data.path));
        Shop shop = open_shop(server);
        // The retirement date lies well after the second server's clock. The expired link is then
        // the one thing that can stop the acceptance.
        Answer made = submit(server, worker_login(server), letter(shop.store, "2026-07-31"));
        ASSERT_EQ(made.status, 201) << made.body;
        id = made.json["id"];
        token = token_of_letter(server, id);
    }
    // The link runs out on 10 June, 30 days after 11 May, shortly after 10:00. This clock is about
    // a day past that.
    TolvaServer later(clock_at("2026-06-11T10:00:00+09:00", data.path));
    std::string owner = later.login_owner();
    std::string worker_id = query_one(later, "SELECT worker_id FROM retirement_requests")["worker_id"];
    Answer view = later.get("/api/workers/" + worker_id + "/resignation", owner);
    // Expiry is reported beside the status and does not change it: the letter is still
    // `owner_pending` and its link is still shown.
    EXPECT_EQ(view.json["expired"], true);
    EXPECT_EQ(view.json["status"], "owner_pending");
    EXPECT_TRUE(view.json.contains("signingUrl"));
    EXPECT_EQ(accept(later, token).error(), "퇴직 승인 링크의 유효기간이 지났습니다. Tolva에서 다시 만들어 주세요.");
    // Still open: it blocks a new letter until the worker withdraws it.
    std::string worker = worker_login(later);
    std::string store = query_one(later, "SELECT store_id FROM retirement_requests")["store_id"];
    EXPECT_EQ(submit(later, worker, letter(store, "2026-07-31")).error(), "이미 대표자 수리 대기 중인 사직서가 있습니다.");
    // Withdrawal does not depend on the link being valid, and it frees the way for the next
    // letter.
    EXPECT_EQ(later.post("/api/worker-resignations/" + id + "/withdraw", Json::object(), worker).status, 200);
    EXPECT_EQ(submit(later, worker, letter(store, "2026-07-31")).status, 201);
}

TEST(Retirement, AcceptanceAheadOfTheDateClosesContractsAndKeepsTheWorker)
{
    TolvaServer server(clock_at(MORNING));
    Shop shop = open_shop(server);
    std::string second_store = server.post("/api/stores", { { "storeName", "2호점" }, { "ownerName", "최사장" } }, shop.owner)
                                   .json.value("id", "");
    ASSERT_EQ(server.post("/api/worker-store-assignments", { { "workerId", shop.worker }, { "storeId", second_store } }, shop.owner)
                  .status / 100,
        2);
    // The contracts cover the ways one can lie around 20 May: open across it, ending after it,
    // starting after it and already over. Only the first two may be cut to the date.
    std::string at_second = add_shop_contract(server, shop, second_store, "2호점 계약", "2026-04-01", "2026-12-31");
    std::string later = add_shop_contract(server, shop, shop.store, "여름 계약", "2026-06-01");
    std::string earlier = add_shop_contract(server, shop, shop.store, "겨울 계약", "2026-01-01", "2026-04-30");
    // Two entries up to the retirement date and two after it; the 20th itself is on the side that
    // stays.
    for (const char* date : { "2026-05-12", "2026-05-20", "2026-05-21", "2026-05-25" })
        add_work_entry(server, shop, shop.contract, date);
    // This entry belongs to the contract that keeps its dates. It still has to go, since the
    // entries are judged by the worker and the date and not by whether their contract was
    // shortened.
    add_work_entry(server, shop, later, "2026-06-02");
    std::string worker = worker_login(server);

    Answer made = submit(server, worker, letter(shop.store, "2026-05-20"));
    ASSERT_EQ(made.status, 201) << made.body;
    Answer accepted = accept(server, token_of_letter(server, made.json["id"]));
    ASSERT_EQ(accepted.status, 201) << accepted.body;
    EXPECT_EQ(accepted.json["status"], "approved");

    auto end_of = [&](const std::string& id) {
        return query_one(server, "SELECT end_date FROM contracts WHERE id = ?", { id })["end_date"].get<std::string>();
    };
    EXPECT_EQ(end_of(shop.contract), "2026-05-20");
    EXPECT_EQ(end_of(at_second), "2026-05-20") << "the letter named one store; the other store's contract ends too";
    EXPECT_EQ(end_of(later), "") << "a contract starting after the date keeps its dates";
    EXPECT_EQ(query_one(server, "SELECT start_date FROM contracts WHERE id = ?", { later })["start_date"], "2026-06-01");
    EXPECT_EQ(end_of(earlier), "2026-04-30");
    // Closing the contracts at acceptance writes no contract revisions.
    EXPECT_EQ(query_one(server, "SELECT COUNT(*) AS n FROM contract_revisions")["n"], 0);
    EXPECT_EQ(work_dates(server, shop.worker), (std::vector<std::string> { "2026-05-12", "2026-05-20" }));

    // Until the date the worker stays active.
    EXPECT_EQ(query_one(server, "SELECT is_retired FROM workers WHERE id = ?", { shop.worker })["is_retired"], 0);
    EXPECT_EQ(server.get("/api/worker-hours", worker).status, 200);
    // A new login has to work as well as the old session, since acceptance ahead of time must not
    // lock the worker out.
    EXPECT_EQ(server.post("/api/auth/login", { { "username", "01012345678" }, { "password", TolvaServer::own_password("5678t!") } }).status, 200);
}

TEST(Retirement, LateAcceptanceRetiresAtOnceAndKeepsPastEntries)
{
    TempDir data;
    Shop shop;
    std::string id;
    {
        TolvaServer server(clock_at(MORNING, data.path));
        shop = open_shop(server);
        Answer made = submit(server, worker_login(server), letter(shop.store, TODAY));
        ASSERT_EQ(made.status, 201) << made.body;
        id = made.json["id"];
        // The entries lie on both sides of two dates: the retirement on the 11th and the later
        // acceptance on the 14th. The outcome shows which of the two limits the deletion.
        for (const char* date : { "2026-05-11", "2026-05-12", "2026-05-13", "2026-05-14", "2026-05-15" })
            add_work_entry(server, shop, shop.contract, date);
        add_phone(server, shop, "device_a");
    }
    // The owner signs three days after the retirement date.
    TolvaServer server(clock_at("2026-05-14T10:00:00+09:00", data.path));
    // The worker logs in before the acceptance so that there is a live session for the retirement
    // to end. The letter is not accepted yet, so starting on the 14th retired nobody.
    std::string worker = worker_login(server);
    Answer accepted = accept(server, token_of_letter(server, id));
    ASSERT_EQ(accepted.status, 201) << accepted.body;
    // With the date already past there is no waiting state: acceptance and processing happen
    // together and share one timestamp.
    EXPECT_EQ(accepted.json["status"], "processed");
    EXPECT_EQ(accepted.json["processedAt"], accepted.json["signedAt"]);
    EXPECT_EQ(accepted.json["retirementDate"], TODAY);

    EXPECT_EQ(work_dates(server, shop.worker), (std::vector<std::string> { "2026-05-11", "2026-05-12", "2026-05-13" }))
        << "entries after the date but already past stay; from today on they go";
    // The contract ends on the retirement date, although entries of the 12th and 13th stay on
    // record after it.
    EXPECT_EQ(query_one(server, "SELECT end_date FROM contracts WHERE id = ?", { shop.contract })["end_date"], TODAY);
    Json retired = query_one(server, "SELECT is_retired, retired_date FROM workers WHERE id = ?", { shop.worker });
    EXPECT_EQ(retired["is_retired"], 1);
    EXPECT_EQ(retired["retired_date"], TODAY);
    // The phone is revoked with the timestamp of the signature, so letter, signature and phone
    // agree to the second.
    EXPECT_EQ(query_one(server, "SELECT revoked_at FROM attendance_devices WHERE id = 'device_a'")["revoked_at"],
        accepted.json["signedAt"]);
    EXPECT_EQ(server.get("/api/worker-hours", worker).status, 401) << "the worker's session outlived the retirement";
    // The right password is told why it no longer opens anything, by number and by name alike;
    // a wrong one learns nothing about the account.
    for (const char* name : { "01012345678", "010-1234-5678", "김근로" }) {
        Answer login = server.post("/api/auth/login", { { "username", name }, { "password", TolvaServer::own_password("5678t!") } });
        EXPECT_EQ(login.status, 400) << name;
        EXPECT_EQ(login.error(), "퇴직 처리된 계정입니다.") << name;
    }
    // One digit off gives the general message, the same whether or not the account is retired.
    Answer wrong = server.post("/api/auth/login", { { "username", "01012345678" }, { "password", "5679t!" } });
    EXPECT_EQ(wrong.error(), "계정명 또는 비밀번호가 맞지 않습니다.");
}

namespace {

// A letter for 2026-05-12 accepted on the morning before, with a registered phone: the data
// folder for each way a retirement comes due (at 00:00 on 13 May, once the last day is over).
std::string approved_for_tomorrow(const fs::path& data_dir, Shop& shop)
{
    TolvaServer server(clock_at(MORNING, data_dir));
    shop = open_shop(server);
    Answer made = submit(server, worker_login(server), letter(shop.store, "2026-05-12"));
    // EXPECT is used because the function returns a value, which gtest's ASSERT macros do not
    // allow.
    EXPECT_EQ(made.status, 201) << made.body;
    add_work_entry(server, shop, shop.contract, "2026-05-12");
    // The entry of the 13th lies after the retirement date and has to be gone in the end;
    // `expect_retired` accepts the 12th alone.
    add_work_entry(server, shop, shop.contract, "2026-05-13");
    add_phone(server, shop, "device_a");
    Answer accepted = accept(server, token_of_letter(server, made.json["id"]));
    EXPECT_EQ(accepted.json["status"], "approved") << accepted.body;
    // Leaving the function stops this server, so the caller can start another on the same folder
    // with a later clock.
    return made.json["id"];
}

// What a processed retirement leaves in the database.
void expect_retired(TolvaServer& server, const Shop& shop, const std::string& id, const std::string& day)
{
    // `day` is a prefix of the processing time, usually down to the minute: "2026-05-13T00:00"
    // passes for a retirement processed in the first minute after midnight and fails for a later
    // one.
    Json row = query_one(server, "SELECT status, processed_at FROM retirement_requests WHERE id = ?", { id });
    EXPECT_EQ(row["status"], "processed");
    EXPECT_TRUE(row["processed_at"].get<std::string>().starts_with(day)) << row.dump();
    Json worker = query_one(server, "SELECT is_retired, retired_date FROM workers WHERE id = ?", { shop.worker });
    EXPECT_EQ(worker["is_retired"], 1);
    // The retired date is the letter's date, not the day on which the processing ran.
    EXPECT_EQ(worker["retired_date"], "2026-05-12");
    EXPECT_EQ(query_one(server, "SELECT revoked_at FROM attendance_devices WHERE id = 'device_a'")["revoked_at"],
        row["processed_at"]);
    // The contract runs through the date and that day's entry stays.
    EXPECT_EQ(query_one(server, "SELECT end_date FROM contracts WHERE id = ?", { shop.contract })["end_date"], "2026-05-12");
    EXPECT_EQ(work_dates(server, shop.worker), (std::vector<std::string> { "2026-05-12" }));
}

// Waits (up to 15 s) until the letter is processed, reading the file without a request.
bool processed_without_requests(TolvaServer& server, const std::string& id)
{
    // The steady clock of the test is independent of the server's simulated time. The result is
    // returned, not asserted, so that a caller with running threads can join them before it fails.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (query_one(server, "SELECT status FROM retirement_requests WHERE id = ?", { id })["status"] == "processed")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Reads the file for the same reason: asking the server would process a due retirement and destroy
// the state being checked.
bool still_approved(TolvaServer& server, const std::string& id)
{
    return query_one(server, "SELECT status FROM retirement_requests WHERE id = ?", { id })["status"] == "approved";
}

}

TEST(Retirement, TakesEffectAtStartUp)
{
    TempDir data;
    Shop shop;
    std::string id = approved_for_tomorrow(data.path, shop);
    {
        // The last day is worked: the worker still logs in and the letter waits for its end.
        TolvaServer last_day(clock_at("2026-05-12T08:00:00+09:00", data.path));
        // The server has started on the retirement date and run its start-up pass, and the letter
        // is still waiting: the date must be over, not merely reached.
        EXPECT_TRUE(still_approved(last_day, id));
        EXPECT_EQ(last_day.post("/api/auth/login", { { "username", "01012345678" }, { "password", TolvaServer::own_password("5678t!") } })
                      .status,
            200);
    }
    TolvaServer server(clock_at("2026-05-13T08:00:00+09:00", data.path));
    std::string log = server.log_text();
    // `rfind` takes the last occurrence, which belongs to the latest start should the log hold
    // earlier ones too.
    size_t processed = log.rfind("Scheduled retirement processed (request=" + id + ", worker=" + shop.worker + ", date=2026-05-12)");
    size_t initialized = log.rfind("Database initialized successfully");
    ASSERT_NE(processed, std::string::npos) << log;
    // The retirement is logged before the line that ends the database step. It is done before the
    // server's own start is complete, without waiting for a request.
    EXPECT_LT(processed, initialized) << "processed after start-up's database step";
    expect_retired(server, shop, id, "2026-05-13T08:00");
    Answer login = server.post("/api/auth/login", { { "username", "01012345678" }, { "password", TolvaServer::own_password("5678t!") } });
    EXPECT_EQ(login.error(), "퇴직 처리된 계정입니다.");
}

TEST(Retirement, TakesEffectAtTheFirstRequestAfterMidnight)
{
    TempDir data;
    Shop shop;
    std::string id = approved_for_tomorrow(data.path, shop);
    // Six seconds before midnight; the scheduler's first tick is a minute away.
    auto started = std::chrono::steady_clock::now();
    // `started` is taken just before the server starts, so 7.5 seconds later its clock shows about
    // 00:00:01.5, less the time the start took.
    TolvaServer server(clock_at("2026-05-12T23:59:54+09:00", data.path));
    // Logged in on two phones before midnight.
    std::string phone_a = worker_login(server);
    std::string phone_b = worker_login(server);
    ASSERT_EQ(server.get("/api/worker-hours", phone_a).status, 200);
    ASSERT_TRUE(still_approved(server, id)) << "the set-up ran past midnight";
    std::this_thread::sleep_until(started + std::chrono::milliseconds(7500));
    // Midnight has passed and the letter is still approved, which rules out the scheduler and
    // shows that the next request does the work.
    EXPECT_TRUE(still_approved(server, id)) << "nothing but a request should have processed it";

    // A refused request still lets the retirement take effect first.
    EXPECT_EQ(server.post("/api/stores", Json::object()).status, 401);
    expect_retired(server, shop, id, "2026-05-13T00:00");
    // Both sessions end, not just one: retirement closes the worker's logins as a whole.
    EXPECT_EQ(server.get("/api/worker-hours", phone_a).status, 401);
    EXPECT_EQ(server.get("/api/worker-hours", phone_b).status, 401);
    EXPECT_EQ(server.post("/api/auth/login", { { "username", "01012345678" }, { "password", TolvaServer::own_password("5678t!") } })
                  .error(),
        "퇴직 처리된 계정입니다.");
}

TEST(Retirement, TakesEffectOnTheSchedulerThread)
{
    TempDir data;
    Shop shop;
    std::string id = approved_for_tomorrow(data.path, shop);
    auto started = std::chrono::steady_clock::now();
    // The variable shortens the scheduler's interval to 200 ms. Four seconds after the start the
    // clock reaches midnight, and the retirement should follow within a few ticks.
    TolvaServer server(clock_at("2026-05-12T23:59:56+09:00", data.path, { { "TOLVA_TEST_RETIREMENT_SCHEDULER_MS", "200" } }));
    std::string phone = worker_login(server);
    ASSERT_EQ(server.get("/api/worker-hours", phone).status, 200);
    ASSERT_TRUE(still_approved(server, id)) << "the set-up ran past midnight";
    std::this_thread::sleep_until(started + std::chrono::seconds(4));
    // No request from here on until the database shows the retirement.
    ASSERT_TRUE(processed_without_requests(server, id)) << server.log_text();
    expect_retired(server, shop, id, "2026-05-13T00:00");
    EXPECT_EQ(server.get("/api/worker-hours", phone).status, 401);

    // The scheduler does not keep the server from stopping.
    server.stop();
    std::string log = server.log_text();
    EXPECT_NE(log.find("Tolva stopped by user"), std::string::npos) << log;
    EXPECT_NE(log.find("Tolva process exiting"), std::string::npos) << log;
}

TEST(Retirement, RequestsAndTheSchedulerProcessTheSameLetterOnce)
{
    TempDir data;
    Shop shop;
    std::string id = approved_for_tomorrow(data.path, shop);
    // A 20 ms interval and six clients in a tight loop make it likely that several of them reach
    // the letter in the moment after midnight.
    TolvaServer server(clock_at("2026-05-12T23:59:58+09:00", data.path, { { "TOLVA_TEST_RETIREMENT_SCHEDULER_MS", "20" } }));
    ASSERT_TRUE(still_approved(server, id)) << "the set-up ran past midnight";
    // Declared before the threads, which hold it by reference, and atomic because they read it
    // while the test writes it.
    std::atomic<bool> done { false };
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i) {
        // `i` is captured by value, since the loop changes it while the threads run. Odd clients
        // ask a known address and even ones an unknown one, so requests without a matching
        // endpoint take part in the race too.
        clients.emplace_back([&, i] {
            while (!done) {
                if (i % 2)
                    server.get("/api/auth/status");
                else
                    server.post("/api/auth/status-unknown", Json::object());
            }
        });
    }
    bool processed = processed_without_requests(server, id);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the others keep passing by
    done = true;
    // Joining comes before the ASSERT on purpose. A failed ASSERT leaves the test at once, and
    // destroying a thread that is still joinable would end the whole test program.
    for (auto& client : clients)
        client.join();
    ASSERT_TRUE(processed) << server.log_text();
    expect_retired(server, shop, id, "2026-05-13T00:00");
    // The final state looks the same after one pass or two, so the number of log lines is what
    // proves a single processing.
    EXPECT_EQ(count_of(server.log_text(), "Scheduled retirement processed (request=" + id), 1u) << server.log_text();
}

namespace {

// A fresh counter code of the store; gives its token.
std::string counter_code(TolvaServer& server, const Shop& shop)
{
    Answer made = server.post("/api/attendance-qr", { { "storeId", shop.store } }, shop.owner);
    EXPECT_EQ(made.status, 201) << made.body;
    std::string url = made.json.value("attendanceUrl", "");
    // Skips the six characters of "token=" and takes the rest, so the token has to be the last
    // parameter of the address.
    return url.substr(url.find("token=") + 6);
}

// Fetches a new counter code for each action, which needs a valid owner token in `shop`. The phone
// identifies itself by the device header, and no worker session is sent.
Answer phone_clock(TolvaServer& server, const Shop& shop, const std::string& device, const char* action)
{
    return server.send("POST", "/api/attendance/" + counter_code(server, shop), Json { { "action", action } }.dump(), "",
        { { "User-Agent", "PhoneTest/1.0" }, { "X-Tolva-Device", device } });
}

}

// The retirement date is the last working day: the worker clocks in and out on it with the
// phone, the day is paid, and the retirement takes effect once at 00:00 of the next day, even
// when the first request after midnight fails.
TEST(Retirement, TheLastDayIsClockedInAndPaidAndRetirementFollowsOnce)
{
    TempDir data;
    Shop shop;
    std::string id, device;
    {
        TolvaServer server(clock_at("2026-05-12T08:58:00+09:00", data.path));
        shop = open_shop(server);
        // The entry gives the last day a schedule from 09:00 to 18:00; the clock stands two
        // minutes before its start.
        add_work_entry(server, shop, shop.contract, "2026-05-12");
        Answer made = submit(server, worker_login(server), letter(shop.store, "2026-05-12"));
        ASSERT_EQ(made.status, 201) << made.body;
        id = made.json["id"];
        Answer accepted = accept(server, token_of_letter(server, id));
        ASSERT_EQ(accepted.status, 201) << accepted.body;
        EXPECT_EQ(accepted.json["status"], "approved") << "accepted on the last day itself, which is still worked";

        // Registering uses the worker's name and password once and gives a device token. The token
        // is kept outside the scope because the phone goes on using it with the second server.
        Answer registered = server.send("POST", "/api/attendance/" + counter_code(server, shop) + "/device",
            Json { { "username", "01012345678" }, { "password", TolvaServer::own_password("5678t!") } }.dump(), "",
            { { "User-Agent", "PhoneTest/1.0" } });
        ASSERT_EQ(registered.status, 201) << registered.body;
        device = registered.json.value("deviceToken", "");
        Answer in = phone_clock(server, shop, device, "clock_in");
        EXPECT_EQ(in.status / 100, 2) << in.body;
    }
    TolvaServer server(clock_at("2026-05-12T23:59:57+09:00", data.path));
    // Taken after the server is up, so its clock has already passed 23:59:57. Four seconds later
    // it is at least 00:00:01, safely in the next day.
    auto started = std::chrono::steady_clock::now();
    // The owner logs in again on the new server, as the counter code for the clock-out is asked
    // for with this token.
    shop.owner = server.login_owner();
    Answer out = phone_clock(server, shop, device, "clock_out");
    EXPECT_EQ(out.status / 100, 2) << out.body;
    ASSERT_TRUE(still_approved(server, id));

    // After midnight the first request fails (400); the retirement it let take effect stays.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(4000));
    // Month 13 makes the payslip request fail after the pass at its start has retired the worker.
    // The failure must not take the retirement back with it.
    Answer failing = server.post("/api/payslips", { { "contractId", shop.contract }, { "month", "2026-13" } }, shop.owner);
    EXPECT_EQ(failing.status, 400) << failing.body;
    EXPECT_FALSE(still_approved(server, id));
    // A second request after midnight gives the pass another chance to run; the count below still
    // has to be one.
    server.get("/api/auth/status");
    EXPECT_EQ(count_of(server.log_text(), "Scheduled retirement processed (request=" + id), 1u) << server.log_text();
    EXPECT_EQ(query_one(server, "SELECT is_retired FROM workers WHERE id = ?", { shop.worker })["is_retired"], 1);
    // The owner can still create a counter code, so what fails is the phone itself.
    EXPECT_NE(phone_clock(server, shop, device, "clock_in").status / 100, 2) << "the phone outlived the retirement";

    // The owner confirms the last day as worked: 8 paid hours at 10,320 won.
    Answer synced = server.post("/api/actual-work-entries/sync",
        { { "storeId", shop.store }, { "contractId", shop.contract }, { "month", "2026-05" } }, shop.owner);
    ASSERT_EQ(synced.status, 200) << synced.body;
    // The synced row carries a start time, so the clock-in made before the retirement reached the
    // actual work.
    Json entry = query_one(server, "SELECT id, start_time FROM actual_work_entries WHERE contract_id = ? AND work_date = ?",
        { shop.contract, "2026-05-12" });
    ASSERT_FALSE(entry.is_null());
    EXPECT_FALSE(entry["start_time"].get<std::string>().empty());
    // The scheduled times replace the clocked ones on confirmation: 9 hours less a 60-minute break
    // leave 8.
    Answer confirmed = server.post("/api/actual-work-entries",
        { { "id", entry["id"] }, { "approvalStatus", "confirmed" }, { "startTime", "09:00" }, { "endTime", "18:00" },
            { "breakMinutes", 60 } },
        shop.owner);
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    // No payroll calculation was requested here: confirming the entry is enough to produce the
    // confirmed statement. 8 × 10,320 = 82,560 won, so the retired worker's last day is paid in
    // full.
    Json pay = query_one(server, "SELECT gross_pay FROM payroll_statements WHERE contract_id = ? AND month = '2026-05' "
                                 "AND statement_type = 'confirmed'",
        { shop.contract });
    EXPECT_EQ(pay["gross_pay"], 82560);
}
