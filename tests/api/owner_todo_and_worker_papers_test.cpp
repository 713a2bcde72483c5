// The owner's "오늘 할 일" list and the worker's own papers, against the real process: each
// kind of item appears for its case and goes once the owner has done it, filtered by store; the
// worker sees only their own signed contracts and confirmed revisions, downloads the signed PDF
// of their own contract and never another worker's.
#include "signing_setup.h"

#include <gtest/gtest.h>

using namespace tolva::testing;
using namespace signing_setup;

namespace {

// Five days of 09:00 to 13:00 without a break make 20 hours a week, above the 15 hours from which
// weekly holiday pay is owed, so a contract with this pattern needs a holiday day. Key "0" is
// Monday: the weekend contract below uses "5" and "6".
Json weekdays()
{
    Json pattern = Json::object();
    for (const char* day : { "0", "1", "2", "3", "4" })
        pattern[day] = { { "enabled", true }, { "start", "09:00" }, { "end", "13:00" }, { "breakMinutes", 0 } };
    return pattern;
}

// Returns the titles of the items of one kind, in the order of the answer, and an empty vector if
// there are none. Comparing the whole vector checks the wording and the number of items at once,
// so a surplus item of that kind fails too.
std::vector<std::string> kinds_for(const Json& items, const std::string& kind)
{
    std::vector<std::string> titles;
    for (const auto& item : items) {
        if (item["kind"] == kind)
            titles.push_back(item["title"]);
    }
    return titles;
}

}

class OwnerTodo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServerOptions options;
        // The cases hang on this date: with 5 March as today, February is the month just ended, a
        // contract that ended on 2026-02-28 is over, and a change effective 2026-03-05 applies
        // from today.
        options.env["TOLVA_CLOCK_START"] = "2026-03-05T09:00:00+09:00";
        options.env["TOLVA_PDF_BROWSER"] = printing_standin(folder.path).string();
        options.env["STANDIN_ARGS"] = (folder.path / "args.txt").string();
        server = std::make_unique<TolvaServer>(options);
        owner = server->login_owner();
    }
    // Creates a record as the owner and returns its id. A refusal is recorded as a failure but
    // does not stop the test, because a fatal assertion cannot be used in a function that returns
    // a value; the id may then be empty.
    std::string add(const std::string& path, const Json& body)
    {
        Answer made = server->post(path, body, owner);
        EXPECT_EQ(made.status, 201) << path << " " << made.body;
        return made.json.value("id", "");
    }
    // Fetches the list afresh on every call, so each check sees the state after the step before
    // it. An empty store id leaves the filter out and asks for all stores.
    Json todo(const std::string& store = "")
    {
        Answer answer = server->get("/api/owner-todo" + (store.empty() ? "" : "?storeId=" + store), owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json["items"];
    }

    TempDir folder;
    std::unique_ptr<TolvaServer> server;
    std::string owner;
};

TEST_F(OwnerTodo, EachKindAppearsForItsCaseAndGoesWhenDone)
{
    EXPECT_EQ(server->get("/api/owner-todo").status, 401);
    std::string north = add("/api/stores", { { "storeName", "북점" }, { "ownerName", "박사장" } });
    std::string south = add("/api/stores", { { "storeName", "남점" }, { "ownerName", "박사장" } });
    std::string kim = add("/api/workers", { { "storeId", north }, { "name", "김근로" }, { "phone", "010-1234-5678" } });
    std::string lee = add("/api/workers", { { "storeId", south }, { "name", "이근로" }, { "phone", "010-2222-3333" } });
    Json contract = { { "storeId", north }, { "workerId", kim }, { "title", "평일" }, { "startDate", "2026-01-01" },
        { "hourlyWage", 10320 }, { "weeklyPattern", weekdays() } };
    // This contract names no weekly holiday day although its 20 hours call for one, which makes it
    // the single source of the weekly_holiday_day item.
    std::string without_day = add("/api/contracts", contract);
    contract["title"] = "지난 계약";
    contract["endDate"] = "2026-02-28";
    add("/api/contracts", contract); // ended: its missing holiday day no longer matters
    // 8 hours a week: no weekly holiday pay is owed under 15 hours, so nothing is missing.
    Json short_week = Json::object();
    // Two days of four hours, Saturday and Sunday.
    for (const char* day : { "5", "6" })
        short_week[day] = { { "enabled", true }, { "start", "09:00" }, { "end", "13:00" }, { "breakMinutes", 0 } };
    add("/api/contracts", { { "storeId", north }, { "workerId", kim }, { "title", "주말" }, { "startDate", "2026-01-01" },
        { "hourlyWage", 10320 }, { "weeklyPattern", short_week } });
    // The holiday day is set here, so this contract can only bring up the missing wage statement.
    // It belongs to the other store, which lets the store filter be checked in both directions.
    std::string with_day = add("/api/contracts", { { "storeId", south }, { "workerId", lee }, { "title", "남점 평일" },
        { "startDate", "2026-01-01" }, { "hourlyWage", 10320 }, { "weeklyHolidayPayDay", "sun" },
        { "weeklyPattern", weekdays() } });
    // 2 February 2026 is a Monday and the 13th a Friday, so the pattern gives ten shifts of four
    // hours, all in February. That work is what makes a February statement due; the other
    // contracts get no schedule.
    ASSERT_EQ(server->post("/api/generate-schedule", { { "contractId", with_day }, { "fromDate", "2026-02-02" },
                  { "toDate", "2026-02-13" } }, owner).status, 201);

    // The start made the day's backup; without it (a folder cleared by hand) the list says so.
    EXPECT_TRUE(kinds_for(todo(), "backup").empty());
    std::filesystem::remove_all(server->data_dir() / "backups");
    Json items = todo();
    EXPECT_EQ(kinds_for(items, "weekly_holiday_day"), std::vector<std::string> { "김근로 · 평일 주휴일 미지정" });
    for (const auto& item : items) {
        if (item["kind"] == "weekly_holiday_day") {
            EXPECT_EQ(item["detail"], "주휴일이 정해지지 않아 주휴수당이 0원으로 계산됩니다.");
        }
    }
    EXPECT_EQ(kinds_for(items, "wage_statement"), std::vector<std::string> { "이근로 · 남점 평일 2월 임금명세서 미교부" });
    EXPECT_EQ(kinds_for(items, "backup"), std::vector<std::string> { "최근 7일 안에 만든 백업이 없습니다" });
    EXPECT_TRUE(kinds_for(items, "resignation").empty());
    // Whatever its kind, an item must explain itself and link to a screen within the page.
    for (const auto& item : items) {
        EXPECT_FALSE(item["detail"].get<std::string>().empty()) << item.dump();
        EXPECT_EQ(item["href"].get<std::string>().substr(0, 2), "#/") << item.dump();
    }
    // The chosen store narrows the list; the backup is the whole program's.
    Json north_items = todo(north);
    EXPECT_TRUE(kinds_for(north_items, "wage_statement").empty());
    EXPECT_EQ(kinds_for(north_items, "weekly_holiday_day").size(), 1u);
    EXPECT_EQ(kinds_for(north_items, "backup").size(), 1u);

    // A letter of resignation waits for the owner until returned.
    std::string worker = server->login_worker("01012345678", "5678t!");
    Answer letter = server->post("/api/worker-resignations", { { "storeId", north }, { "retirementDate", "2026-03-31" },
        { "reason", "학업" }, { "signerName", "김근로" }, { "signatureDataUrl", PNG } }, worker);
    ASSERT_EQ(letter.status, 201) << letter.body;
    items = todo();
    ASSERT_EQ(kinds_for(items, "resignation"), std::vector<std::string> { "김근로 사직서 수리 대기" });
    EXPECT_TRUE(kinds_for(todo(south), "resignation").empty());

    // Done: the holiday day set, the statement issued, a backup made, the letter returned.
    contract["title"] = "평일";
    // The body still carries the changes made for the ended contract. Left in, the end date would
    // close this contract in February, and its item would vanish for that reason instead of for
    // the holiday day.
    contract.erase("endDate");
    contract["weeklyHolidayPayDay"] = "sun";
    contract["changeReason"] = "주휴일 지정";
    contract["changeEffectiveDate"] = "2026-03-05";
    Answer changed = server->put("/api/contracts/" + without_day, contract, owner);
    ASSERT_EQ(changed.status, 200) << changed.body;
    Answer slip = server->post("/api/payslips", { { "contractId", with_day }, { "month", "2026-02" } }, owner);
    ASSERT_EQ(slip.status, 201) << slip.body;
    EXPECT_EQ(kinds_for(todo(), "wage_statement").size(), 1u) << "a payslip not yet issued is still to do";
    ASSERT_EQ(server->post("/api/payslips/" + slip.json.value("id", "") + "/issue", Json::object(), owner).status, 200);
    ASSERT_EQ(server->post("/api/backup-now", Json::object(), owner).status, 200);
    // The id given when the worker handed in the letter is the one the owner's endpoint takes.
    Answer returned = server->post("/api/retirement-requests/" + letter.json.value("id", "") + "/return",
        { { "note", "면담 후 다시" } }, owner);
    ASSERT_EQ(returned.status, 200) << returned.body;
    // The whole list is compared, not one kind, so an item of a kind not named in this test would
    // fail here as well.
    EXPECT_EQ(todo(), Json::array());
}

// Two workers of one store each have a contract, but only the first is signed and then revised.
// The second stays unsigned to the end, so it can show both refusals: for another worker's
// contract and for one's own before signing.
TEST_F(OwnerTodo, AWorkerSeesOnlyTheirOwnSignedContractsAndTheirPdf)
{
    Parties mine;
    mine.store = add("/api/stores", { { "storeName", "본점" }, { "ownerName", "박사장" } });
    Answer store_request = server->post("/api/stores/" + mine.store + "/owner-signature-request", Json::object(), owner);
    // No session is passed: the token from the request is enough to sign. The worker's two
    // signatures below work the same way.
    ASSERT_EQ(server->post("/api/store-owner-signing/" + token_of(store_request),
                  { { "signerName", "박사장" }, { "signatureDataUrl", PNG } }).status, 201);
    mine.worker = add("/api/workers", { { "storeId", mine.store }, { "name", "김근로" }, { "phone", "010-1234-5678" } });
    // Kept in a variable because the later revision sends the full terms again with a new wage.
    Json terms = { { "storeId", mine.store }, { "workerId", mine.worker }, { "title", "근로계약" }, { "startDate", "2026-03-01" },
        { "hourlyWage", 10320 }, { "weeklyPattern", day_pattern() } };
    mine.contract = add("/api/contracts", terms);
    std::string other_worker = add("/api/workers", { { "storeId", mine.store }, { "name", "이근로" }, { "phone", "010-2222-3333" } });
    std::string others = add("/api/contracts", { { "storeId", mine.store }, { "workerId", other_worker }, { "title", "다른 계약" },
        { "startDate", "2026-03-01" }, { "hourlyWage", 10320 }, { "weeklyPattern", day_pattern() } });
    std::string worker = server->login_worker("01012345678", "5678t!");
    std::string other = server->login_worker("01022223333", "3333t!");

    // The contract already exists at this point, so an empty list shows that signing, not
    // creation, makes it visible.
    Answer none = server->get("/api/my-contracts", worker);
    ASSERT_EQ(none.status, 200) << none.body;
    EXPECT_EQ(none.json["contracts"], Json::array()) << "nothing before the worker signs";

    Answer made = server->post("/api/contracts/" + mine.contract + "/signature-request", Json::object(), owner);
    ASSERT_EQ(made.status, 201) << made.body;
    std::string token = made.json.value("token", "");
    ASSERT_EQ(server->post("/api/signing/" + token, submission(DEFAULT_SPOTS)).status, 201);
    // A revision the worker confirms.
    terms["hourlyWage"] = 11000;
    terms["changeReason"] = "시급 인상";
    terms["changeEffectiveDate"] = "2026-04-01";
    Answer changed = server->put("/api/contracts/" + mine.contract, terms, owner);
    ASSERT_EQ(changed.status, 200) << changed.body;
    // The revision's id is read straight from the database. Descending order puts the newest
    // revision first, so the one just made is taken even if the contract has earlier ones.
    Json revision = query_one(server->db_path(), "SELECT id FROM contract_revisions WHERE contract_id = ? ORDER BY revision_no DESC",
        { mine.contract });
    Answer asked = server->post("/api/contract-revisions/" + revision.value("id", "") + "/signature-request", Json::object(), owner);
    ASSERT_EQ(asked.status, 201) << asked.body;
    ASSERT_EQ(server->post("/api/revision-signing/" + token_of(asked), { { "signerName", "김근로" }, { "signatureDataUrl", PNG } })
                  .status, 201);

    Answer list = server->get("/api/my-contracts", worker);
    ASSERT_EQ(list.status, 200) << list.body;
    ASSERT_EQ(list.json["contracts"].size(), 1u) << list.body;
    Json item = list.json["contracts"][0];
    EXPECT_EQ(item["id"], mine.contract);
    EXPECT_EQ(item["storeName"], "본점");
    // Signed, but no PDF has been requested yet. The download below succeeds from this state, so a
    // worker need not wait for another status.
    EXPECT_EQ(item["status"], "awaiting_pdf");
    EXPECT_FALSE(item["signedAt"].get<std::string>().empty());
    ASSERT_EQ(item["revisions"].size(), 1u) << list.body;
    EXPECT_EQ(item["revisions"][0]["effectiveDate"], "2026-04-01");
    EXPECT_FALSE(item["revisions"][0]["changes"].empty());
    // Searching the raw body catches the token in whatever field it might turn up.
    EXPECT_EQ(list.body.find(token), std::string::npos) << "the signing link stays on the server";

    Answer pdf = server->get("/api/my-contracts/" + mine.contract + "/pdf", worker);
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    // A PDF file begins with these four characters, so an error text sent with status 200 would
    // not pass.
    EXPECT_EQ(pdf.body.substr(0, 4), "%PDF");
    // Another worker, the owner and nobody: refused the same way whatever the contract.
    EXPECT_EQ(server->get("/api/my-contracts/" + mine.contract + "/pdf", other).error(), "서명한 계약서를 찾을 수 없습니다.");
    // This is the worker's own contract, but unsigned. It gets the same message as someone else's
    // signed one, so the answer does not tell the two cases apart.
    EXPECT_EQ(server->get("/api/my-contracts/" + others + "/pdf", other).error(), "서명한 계약서를 찾을 수 없습니다.");
    EXPECT_EQ(server->get("/api/my-contracts", other).json["contracts"], Json::array());
    // A valid session of the wrong role gives 403, while no session at all gives 401 on the next
    // line.
    EXPECT_EQ(server->get("/api/my-contracts", owner).status, 403);
    EXPECT_EQ(server->get("/api/my-contracts/" + mine.contract + "/pdf").status, 401);
}
