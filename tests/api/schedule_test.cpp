// The work schedule against the real process: shift templates, hand-made entries, generation
// from the terms per date (revisions, contract end, night shifts) and the schedule refresh of
// a contract update. One server for the suite; each test makes its own store and contract.
#include "support/shop_records.h"

#include <gtest/gtest.h>

using namespace tolva::testing;

namespace {

// Weekdays from `start` to `end`, and a Saturday that keeps its hours but is switched off.
Json weekdays_and_a_day_off(const std::string& start, const std::string& end, int break_minutes)
{
    // Keys count from Monday as "0", so "5" is Saturday. Its hours are filled in although it is
    // off, so generation that looked at the hours and not at the enabled flag would give 25
    // entries for June 2025 instead of 21.
    Json pattern = weekdays_pattern(start, end, break_minutes);
    pattern["5"] = { { "enabled", false }, { "start", "10:00" }, { "end", "15:00" } };
    return pattern;
}

}

// Fixture with the request helpers the tests share. The server and the owner session come from the
// base suite and outlive a single test, so a test must count only within a store or contract it
// made itself.
class Schedule : public SharedServerSuite<Schedule> {
protected:
    // The contract's break is 30 minutes while the patterns mostly carry 60 per day, so a test can
    // tell which of the two an entry took its break from. Only the night shift test passes an end
    // date.
    Json contract_body(const std::string& store, const std::string& worker, const Json& pattern,
        const std::string& end_date = "")
    {
        return { { "storeId", store }, { "workerId", worker }, { "title", "근로계약" }, { "startDate", "2025-06-01" },
            { "endDate", end_date }, { "hourlyWage", 10320 }, { "breakMinutes", 30 }, { "weeklyPattern", pattern } };
    }
    // Returns the raw answer without checking it, because the tests use this for refused ranges as
    // well as for successful ones.
    Answer generate(const std::string& contract, const std::string& from, const std::string& to)
    {
        return server->post("/api/generate-schedule", { { "contractId", contract }, { "fromDate", from }, { "toDate", to } },
            owner);
    }
    Json entries(const std::string& contract, const std::string& month)
    {
        // The month is written as YYYY-MM. The result is a snapshot, so a test has to call this
        // again after a change to see it.
        auto answer = server->get("/api/work-entries?contractId=" + contract + "&month=" + month, owner);
        // EXPECT and not ASSERT, since a fatal gtest assertion can only be used in a function
        // returning void. After a failure the body is still returned and the caller's own checks
        // run on it.
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json;
    }
    static Json counts(int created, int updated, int removed)
    {
        // Compared as a whole object, so an additional or missing key in the server's answer fails
        // the test just as a wrong number does.
        return { { "created", created }, { "updated", updated }, { "removed", removed } };
    }
    static Json by_date(const Json& list, const std::string& date)
    {
        // Gives the first entry with that date, or a JSON null when there is none. Tests use the
        // null to show that a day was removed.
        for (auto& entry : list)
            if (entry["work_date"] == date)
                return entry;
        return nullptr;
    }

};

// Follows templates through create, list, update and delete. Two belong to one store and a third
// to another, which makes the store filter visible in the sizes.
TEST_F(Schedule, ShiftTemplatesPerStore)
{
    std::string store = add_store(*server, owner, "템플릿점");
    std::string other = add_store(*server, owner, "다른점");
    Json pattern = weekdays_and_a_day_off("09:00", "18:00", 60);

    // A name made only of spaces counts as missing, and one message covers both the store and the
    // name.
    auto refused = server->post("/api/shift-templates", { { "storeId", store }, { "name", "  " } }, owner);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.error(), "매장과 시간표명을 입력하세요.");
    EXPECT_EQ(server->post("/api/shift-templates", { { "name", "x" } }, owner).status, 400);
    // Break minutes that are not a number are refused instead of being read as zero.
    EXPECT_EQ(server->post("/api/shift-templates", { { "storeId", store }, { "name", "x" }, { "breakMinutes", "육십" } }, owner).status,
        400);
    EXPECT_EQ(server->get("/api/shift-templates").status, 401);

    // Sent in an untidy form on purpose: spaces around the name, leading zeros in the break type
    // and the minutes as a string. The list below must show the tidy values "마감조",
    // "custom_fixed_90" and the number 90.
    auto late = server->post("/api/shift-templates",
        { { "storeId", store }, { "name", " 마감조 " }, { "breakType", "custom_fixed_0090" }, { "breakMinutes", "90" },
            { "weeklyPattern", pattern }, { "sortOrder", 2 } },
        owner);
    ASSERT_EQ(late.status, 201) << late.body;
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(late.json["id"].get<std::string>().rfind("shift_", 0), 0u);
    auto early = server->post("/api/shift-templates", { { "storeId", store }, { "name", "오픈조" }, { "sortOrder", "" } }, owner);
    ASSERT_EQ(early.status, 201);
    server->post("/api/shift-templates", { { "storeId", other }, { "name", "다른 매장" } }, owner);

    auto listed = server->get("/api/shift-templates?storeId=" + store, owner);
    ASSERT_EQ(listed.status, 200);
    // Two and not three: the other store's template is filtered out. ASSERT stops the test here,
    // before the indexing below could run past the end.
    ASSERT_EQ(listed.json.size(), 2u);
    EXPECT_EQ(listed.json[0]["name"], "오픈조"); // sort order 0 before 2
    // The request named no break type, so this is the default; the weekly pattern likewise
    // defaults to an empty object.
    EXPECT_EQ(listed.json[0]["break_type"], "hourly_10");
    EXPECT_EQ(listed.json[0]["weekly_pattern"], Json::object());
    const Json& item = listed.json[1];
    EXPECT_EQ(item["name"], "마감조");
    EXPECT_EQ(item["break_type"], "custom_fixed_90");
    EXPECT_EQ(item["break_minutes"], 90);
    EXPECT_EQ(item["weekly_pattern"], pattern);
    EXPECT_EQ(item["is_active"], 1);
    for (const char* key : { "id", "store_id", "name", "break_type", "break_minutes", "weekly_pattern", "sort_order",
             "is_active", "created_at", "updated_at" })
        EXPECT_TRUE(item.contains(key)) << key;
    // Without a store filter the list spans the whole shared server, so only a lower bound holds:
    // this store's two and the other store's one.
    EXPECT_GE(server->get("/api/shift-templates", owner).json.size(), 3u);

    std::string id = late.json["id"];
    auto nameless = server->put("/api/shift-templates/" + id, { { "name", "" } }, owner);
    EXPECT_EQ(nameless.status, 400);
    EXPECT_EQ(nameless.error(), "시간표명을 입력하세요.");
    // Leaves breakMinutes out and names another store. The missing minutes become 0 instead of
    // keeping 90, so an update replaces the template's values and a caller must send them all,
    // while the store in the body is ignored.
    auto updated = server->put("/api/shift-templates/" + id,
        { { "name", "마감조2" }, { "breakType", "fixed_60" }, { "weeklyPattern", Json::object() }, { "isActive", false },
            { "sortOrder", -1 }, { "storeId", other } },
        owner);
    EXPECT_EQ(updated.status, 200);
    EXPECT_EQ(updated.json["id"], id);
    auto after = server->get("/api/shift-templates?storeId=" + store, owner).json;
    // Still two, so switching a template off does not take it out of the list. Sort order -1 now
    // puts it ahead of the one at 0.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["name"], "마감조2"); // the store never changes
    EXPECT_EQ(after[0]["is_active"], 0);
    EXPECT_EQ(after[0]["break_type"], "fixed_60");
    EXPECT_EQ(after[0]["break_minutes"], 0);
    // Updating an id that was never created still echoes the id; the status is not checked here.
    EXPECT_EQ(server->put("/api/shift-templates/shift_missing", { { "name", "없음" } }, owner).json["id"], "shift_missing");

    EXPECT_EQ(server->del("/api/shift-templates/" + id, owner).json["ok"], true);
    EXPECT_EQ(server->get("/api/shift-templates?storeId=" + store, owner).json.size(), 1u);
}

// Generates the same month three times: on an empty schedule, unchanged, and after edits by hand.
// The times follow the pattern again on a repeat, while the holiday mark and the memo belong to
// the owner and survive.
TEST_F(Schedule, GenerationIsIdempotentAndKeepsTheOwnersMarks)
{
    std::string store = add_store(*server, owner, "생성점");
    std::string worker = add_worker(*server, owner, store, "김생성");
    std::string contract = add_contract(*server, owner, contract_body(store, worker, weekdays_and_a_day_off("09:00", "18:00", 60)));

    auto first = generate(contract, "2025-06-01", "2025-06-30");
    ASSERT_EQ(first.status, 201) << first.body;
    // 1 June 2025 is a Sunday, so the month has four full working weeks, 2 to 27 June, plus Monday
    // the 30th: 4 * 5 + 1 = 21.
    EXPECT_EQ(first.json, counts(21, 0, 0));
    auto again = generate(contract, "2025-06-01", "2025-06-30");
    // Rows that already match the pattern are still counted as updated, so this number says how
    // many days were covered, not how many differed.
    EXPECT_EQ(again.json, counts(0, 21, 0));

    Json june = entries(contract, "2025-06");
    ASSERT_EQ(june.size(), 21u);
    Json monday = by_date(june, "2025-06-02");
    EXPECT_EQ(monday["start_time"], "09:00");
    EXPECT_EQ(monday["break_minutes"], 60);
    EXPECT_EQ(monday["store_name"], "생성점");
    EXPECT_EQ(monday["worker_name"], "김생성");
    EXPECT_EQ(monday["is_holiday"], 0);
    EXPECT_EQ(monday["memo"], "");

    // The owner marks Monday a holiday shift and adds a Saturday by hand.
    auto marked = server->post("/api/work-entries",
        { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", "2025-06-02" },
            { "startTime", "10:00" }, { "endTime", "15:00" }, { "isHoliday", true }, { "memo", "현충일 대체" } },
        owner);
    ASSERT_EQ(marked.status, 200) << marked.body;
    // Posting a contract and date that already have an entry changes that entry, so there is one
    // row per day and its id stays usable.
    EXPECT_EQ(marked.json["id"], monday["id"]); // the day keeps its row
    auto saturday = server->post("/api/work-entries",
        { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", "2025-06-07" },
            { "startTime", "10:00" }, { "endTime", "15:00" } },
        owner);
    ASSERT_EQ(saturday.status, 200);
    // A hand-made day outside the range stays whatever generation does.
    server->post("/api/work-entries",
        { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", "2025-07-05" },
            { "startTime", "10:00" }, { "endTime", "15:00" } },
        owner);

    // The 21 include the marked Monday. The one removed is Saturday 7 June, inside the range but
    // off in the pattern; 5 July lies outside and is not counted.
    EXPECT_EQ(generate(contract, "2025-06-01", "2025-06-30").json, counts(0, 21, 1));
    june = entries(contract, "2025-06");
    EXPECT_EQ(june.size(), 21u);
    EXPECT_TRUE(by_date(june, "2025-06-07").is_null());
    monday = by_date(june, "2025-06-02");
    EXPECT_EQ(monday["start_time"], "09:00"); // the pattern's times come back
    EXPECT_EQ(monday["end_time"], "18:00");
    EXPECT_EQ(monday["is_holiday"], 1);       // the owner's marks stay
    EXPECT_EQ(monday["memo"], "현충일 대체");
    EXPECT_EQ(entries(contract, "2025-07").size(), 1u);
}

// The dry run names what generation would create, replace and remove, and which stored days it
// would overwrite because the owner changed them; it changes nothing itself.
TEST_F(Schedule, PreviewShowsWhatGenerationWouldChange)
{
    std::string store = add_store(*server, owner, "미리보기점");
    std::string worker = add_worker(*server, owner, store, "박미리");
    std::string contract = add_contract(*server, owner, contract_body(store, worker, weekdays_and_a_day_off("09:00", "18:00", 60)));
    auto preview = [&](const std::string& from, const std::string& to) {
        return server->get("/api/schedule-preview?contractId=" + contract + "&fromDate=" + from + "&toDate=" + to, owner);
    };

    // Monday to Sunday, so five working days and a weekend that yields nothing.
    auto empty = preview("2025-06-02", "2025-06-08");
    ASSERT_EQ(empty.status, 200) << empty.body;
    EXPECT_EQ(empty.json["counts"], counts(5, 0, 0));
    // Compares the whole object: a day to be created carries just these four fields, and the list
    // starts with the earliest date.
    EXPECT_EQ(empty.json["created"][0], (Json { { "work_date", "2025-06-02" }, { "start_time", "09:00" },
                                            { "end_time", "18:00" }, { "break_minutes", 60 } }));
    EXPECT_TRUE(entries(contract, "2025-06").empty()); // nothing stored by looking

    // Stores the plain pattern first, so that the edits below are the only differences the next
    // preview can find.
    ASSERT_EQ(generate(contract, "2025-06-02", "2025-06-08").status, 201);
    auto day = [&](const std::string& date, const std::string& start, const std::string& end, const std::string& memo) {
        auto saved = server->post("/api/work-entries",
            { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", date },
                { "startTime", start }, { "endTime", end }, { "breakMinutes", 60 }, { "memo", memo } },
            owner);
        // ASSERT inside a lambda leaves only the lambda. The test itself goes on, and the later
        // checks would fail as well.
        ASSERT_EQ(saved.status, 200) << saved.body;
    };
    day("2025-06-03", "10:00", "18:00", "늦은 출근"); // times changed by hand
    day("2025-06-04", "09:00", "18:00", "메모만");    // only a memo: not overwritten
    day("2025-06-07", "12:00", "16:00", "");          // a Saturday added by hand

    auto answer = preview("2025-06-02", "2025-06-08");
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The five are all working days of the week, edited or not; the one is the Saturday added by
    // hand.
    EXPECT_EQ(answer.json["counts"], counts(0, 5, 1));
    // Lists only days whose stored values would be lost by replacing. The Saturday is made by hand
    // too, but it is reported under removed instead.
    EXPECT_EQ(answer.json["handEdited"], Json::array({ "2025-06-03" }));
    // The replaced days are in date order, so index 1 is Tuesday the 3rd and index 2 below is
    // Wednesday the 4th, which has just a memo.
    Json tuesday = answer.json["replaced"][1];
    EXPECT_EQ(tuesday["work_date"], "2025-06-03");
    EXPECT_EQ(tuesday["before"]["start_time"], "10:00");
    EXPECT_EQ(tuesday["before"]["memo"], "늦은 출근");
    EXPECT_EQ(tuesday["after"]["start_time"], "09:00");
    EXPECT_EQ(tuesday["handEdited"], true);
    EXPECT_EQ(answer.json["replaced"][2]["handEdited"], false);
    EXPECT_EQ(answer.json["removed"][0]["work_date"], "2025-06-07");
    // Generation then does what the preview said.
    EXPECT_EQ(generate(contract, "2025-06-02", "2025-06-08").json, answer.json["counts"]);

    EXPECT_EQ(preview("2025-06-08", "2025-06-02").json["error"], "근무예정표 종료일은 시작일보다 빠를 수 없습니다.");
    // Both dates are required; without them the preview is refused instead of falling back to a
    // default range.
    EXPECT_EQ(server->get("/api/schedule-preview?contractId=" + contract, owner).status, 400);
    EXPECT_EQ(server->get("/api/schedule-preview?contractId=contract_none&fromDate=2025-06-02&toDate=2025-06-08", owner)
                  .json["error"],
        "계약서를 찾을 수 없습니다.");
    EXPECT_EQ(server->get("/api/schedule-preview?contractId=" + contract + "&fromDate=2025-06-02&toDate=2025-06-08").status,
        401);
}

// Changes a contract in the middle of a month that is already generated. The update itself
// rewrites the stored days from the effective date on, and later generation must choose the terms
// by date, not take the newest for the whole range.
TEST_F(Schedule, TermsChangingMidRangeAndTheContractUpdateRefresh)
{
    std::string store = add_store(*server, owner, "이전점");
    std::string moved_to = add_store(*server, owner, "새매장");
    std::string worker = add_worker(*server, owner, store, "박이동");
    Json body = contract_body(store, worker, weekdays_and_a_day_off("09:00", "18:00", 60));
    std::string contract = add_contract(*server, owner, body);
    ASSERT_EQ(generate(contract, "2025-06-01", "2025-06-30").json, counts(21, 0, 0));
    // Same times as the pattern, with only a memo added, on a day after the coming change. It
    // shows that the refresh keeps memos as generation does.
    server->post("/api/work-entries",
        { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", "2025-06-16" },
            { "startTime", "09:00" }, { "endTime", "18:00" }, { "breakMinutes", 60 }, { "memo", "교육" } },
        owner);

    // From the 15th the contract moves to the other store and starts an hour later.
    Json changed = body;
    // The edits go to a copy of the first body, and the same copy is sent again for the second
    // update. That one therefore repeats the new store and hours and differs in wage, reason and
    // effective date.
    changed["storeId"] = moved_to;
    changed["weeklyPattern"] = weekdays_and_a_day_off("10:00", "19:00", 60);
    changed["changeReason"] = "매장 이동";
    changed["changeEffectiveDate"] = "2025-06-15";
    auto update = server->put("/api/contracts/" + contract, changed, owner);
    ASSERT_EQ(update.status, 200) << update.body;
    // The 15th is a Sunday, so the days affected are 16 to 20, 23 to 27 and 30 June: 5 + 5 + 1 =
    // 11. They are updated in place and none is created or removed.
    EXPECT_EQ(update.json["scheduleAdjustment"], counts(0, 11, 0));

    Json june = entries(contract, "2025-06");
    ASSERT_EQ(june.size(), 21u);
    // Friday the 13th is the last working day before the change and must keep the old store and
    // hours; Monday the 16th is the first one after it.
    Json before = by_date(june, "2025-06-13");
    EXPECT_EQ(before["store_id"], store);
    EXPECT_EQ(before["start_time"], "09:00");
    Json after = by_date(june, "2025-06-16");
    EXPECT_EQ(after["store_id"], moved_to);
    EXPECT_EQ(after["store_name"], "새매장");
    EXPECT_EQ(after["start_time"], "10:00");
    EXPECT_EQ(after["memo"], "교육");

    // Generating over the change again uses each date's own terms.
    EXPECT_EQ(generate(contract, "2025-06-09", "2025-06-20").json, counts(0, 10, 0));
    // Read again because the earlier list is a snapshot. The range held five days under the old
    // terms, 9 to 13 June, and five under the new, 16 to 20 June, so one call had to apply both.
    june = entries(contract, "2025-06");
    EXPECT_EQ(by_date(june, "2025-06-13")["store_id"], store);
    EXPECT_EQ(by_date(june, "2025-06-20")["store_id"], moved_to);

    // A change effective after the last scheduled day leaves the schedule alone.
    changed["hourlyWage"] = 11000;
    changed["changeReason"] = "시급 인상";
    changed["changeEffectiveDate"] = "2025-07-01";
    auto later = server->put("/api/contracts/" + contract, changed, owner);
    ASSERT_EQ(later.status, 200) << later.body;
    // The last stored day is 30 June, one day before this change takes effect, so there is nothing
    // to rewrite, and the update does not extend the schedule either.
    EXPECT_EQ(later.json["scheduleAdjustment"], counts(0, 0, 0));
}

// Checks two limits at once: generation stops at the contract's end date even when the range goes
// on, and a shift whose end is earlier than its start stays a single entry.
TEST_F(Schedule, ContractEndAndNightShifts)
{
    std::string store = add_store(*server, owner, "야간점");
    std::string worker = add_worker(*server, owner, store, "최야간");
    Json night = Json::object();
    // All seven days are on, so counts here equal calendar days. The break is left out of the
    // pattern to make generation fall back on the contract's 30 minutes.
    for (const char* key : { "0", "1", "2", "3", "4", "5", "6" })
        night[key] = { { "enabled", true }, { "start", "22:00" }, { "end", "06:00" } }; // no breakMinutes
    std::string contract = add_contract(*server, owner, contract_body(store, worker, night, "2025-06-20"));
    // Hand-made days after the contract's end are removed when the range covers them.
    for (const char* date : { "2025-06-25", "2025-07-02" })
        ASSERT_EQ(server->post("/api/work-entries",
                      { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", date },
                          { "startTime", "22:00" }, { "endTime", "06:00" } },
                      owner)
                      .status,
            200);

    // 10 to 20 June, both ends included, gives 11 days. The range runs on to the 30th, but the
    // contract ends on the 20th, so 25 June is removed and nothing is made after the end.
    EXPECT_EQ(generate(contract, "2025-06-10", "2025-06-30").json, counts(11, 0, 1));
    Json june = entries(contract, "2025-06");
    ASSERT_EQ(june.size(), 11u);
    EXPECT_EQ(june.front()["work_date"], "2025-06-10");
    EXPECT_EQ(june.back()["work_date"], "2025-06-20");
    // Stored under the day it starts on, times unchanged, the contract's break.
    EXPECT_EQ(june.back()["start_time"], "22:00");
    EXPECT_EQ(june.back()["end_time"], "06:00");
    EXPECT_EQ(june.back()["break_minutes"], 30);
    // 2 July is also past the contract's end but outside the requested range, so it stays: the
    // range decides what generation may remove.
    EXPECT_EQ(entries(contract, "2025-07").size(), 1u);
}

// Covers input checks for entries, month queries and generation. The first contract has an empty
// pattern, so its entries come from the posts below and its counts are easy to follow.
TEST_F(Schedule, WorkEntryRequestsAndRefusals)
{
    std::string store = add_store(*server, owner, "입력점");
    std::string worker = add_worker(*server, owner, store, "정입력");
    std::string contract = add_contract(*server, owner, contract_body(store, worker, Json::object()));
    // A valid request that the refusal cases copy. The date lies before the contract's start in
    // 2025 and is accepted all the same, and the break is sent as a string that must be stored as
    // the number 15.
    Json day = { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", "2024-02-29" },
        { "startTime", "09:00" }, { "endTime", "13:00" }, { "breakMinutes", "15" } };

    auto created = server->post("/api/work-entries", day, owner);
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.json["id"].get<std::string>().rfind("work_", 0), 0u);
    // An id supplied by the caller is kept instead of a new one being made up.
    Json own_id = day;
    own_id["workDate"] = "2024-02-01";
    own_id["id"] = "work_given00001";
    EXPECT_EQ(server->post("/api/work-entries", own_id, owner).json["id"], "work_given00001");
    Json feb = entries(contract, "2024-02");
    ASSERT_EQ(feb.size(), 2u); // leap day included
    // Saved second but listed first, since the month is ordered by work date and not by time of
    // entry.
    EXPECT_EQ(feb[0]["id"], "work_given00001");
    EXPECT_EQ(feb[1]["break_minutes"], 15);
    EXPECT_EQ(feb[1]["memo"], "");

    // One field to spoil in the valid request. A null value means the key is left out altogether,
    // not sent as null.
    struct Refusal {
        const char* key;
        Json value;
        int status;
    };
    for (const auto& r : std::initializer_list<Refusal> { { "workDate", "2024-02-30", 400 }, { "startTime", "9시", 400 },
             { "endTime", "25:00", 400 }, { "breakMinutes", "많이", 400 }, { "contractId", nullptr, 400 },
             { "storeId", "store_missing", 400 } }) {
        // A fresh copy per case, so each request has exactly one fault and a 400 can be put down
        // to that field.
        Json bad = day;
        if (r.value.is_null())
            bad.erase(r.key);
        else
            bad[r.key] = r.value;
        EXPECT_EQ(server->post("/api/work-entries", bad, owner).status, r.status) << r.key;
    }
    // Still the two valid entries, so none of the refused requests left a row in this month.
    EXPECT_EQ(entries(contract, "2024-02").size(), 2u);

    auto missing = server->get("/api/work-entries?contractId=" + contract, owner);
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.error(), "계약서와 조회 월이 필요합니다.");
    // The month needs two digits; "2024-2" is refused, not read as February.
    EXPECT_EQ(server->get("/api/work-entries?contractId=" + contract + "&month=2024-2", owner).status, 400);

    // A range longer than three years is refused before anything is written; three years pass.
    std::string daily = add_contract(*server, owner, contract_body(store, worker, weekdays_and_a_day_off("09:00", "13:00", 0)));
    auto millennium = generate(daily, "2025-06-01", "3025-05-31");
    EXPECT_EQ(millennium.status, 400);
    EXPECT_EQ(millennium.error(), "근무예정표는 한 번에 최대 1,096일(3년)까지 만들 수 있습니다. 기간을 나누어 만들어 주세요.");
    EXPECT_EQ(generate(daily, "2025-06-01", "2028-06-01").status, 400); // 1,097 days
    // Checked after both refusals and before the accepted range, as that one fills this same
    // month.
    EXPECT_EQ(entries(daily, "2025-06").size(), 0u);
    auto three_years = generate(daily, "2025-06-01", "2028-05-31"); // 1,096 days, 2028-02-29 included
    ASSERT_EQ(three_years.status, 201) << three_years.body;
    // 1,096 days are 156 weeks and 4 days. The weeks give 156 * 5 = 780, and the four days left,
    // Sunday 28 to Wednesday 31 May 2028, add 3, making 783.
    EXPECT_EQ(three_years.json, counts(783, 0, 0));
    EXPECT_EQ(entries(daily, "2028-05").size(), 23u);

    auto reversed = generate(contract, "2025-06-30", "2025-06-01");
    EXPECT_EQ(reversed.status, 400);
    EXPECT_EQ(reversed.error(), "근무예정표 종료일은 시작일보다 빠를 수 없습니다.");
    auto unknown = generate("contract_missing", "2025-06-01", "2025-06-30");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.error(), "계약서를 찾을 수 없습니다.");
    // Dates need two-digit months and days as well.
    EXPECT_EQ(generate(contract, "2025-6-1", "2025-06-30").status, 400);
    // Both dates are missing, but the message names just the first of them.
    EXPECT_EQ(server->post("/api/generate-schedule", { { "contractId", contract } }, owner).error(), "필수 항목이 없습니다: fromDate");

    // Uses the list read before the refusals: index 0 is the 1 February entry, so the leap day is
    // the one that remains.
    EXPECT_EQ(server->del("/api/work-entries/" + feb[0]["id"].get<std::string>(), owner).json["ok"], true);
    EXPECT_EQ(entries(contract, "2024-02").size(), 1u);
}
