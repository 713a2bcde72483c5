// Attendance to pay against the real process: attendance results and their weekly diagnosis,
// the synchronisation and review of actual work, weekly holiday decisions across a month's
// end, stored statements whose deductions survive automatic recalculation, a recalculation
// that fails and takes the whole request back with it, and the worker's own hours.
// The server's clock stands at 20 June 2025, 10:00 in Korea (statements are as of 19 June).
// Clock records are written straight into the database in the form the clock-in endpoint
// stores them.
#include "support/shop_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>
#include <vector>

using namespace tolva;
using namespace tolva::testing;


// Drives the attendance and pay endpoints of a running server and reads the outcome back through
// its list endpoints. A test first makes its own store, worker and contract, so what it reads by
// store or contract is not mixed with another test's rows. Schedules come from the API, clock
// records from direct database writes, and a sync turns those records into actual work entries.
// Statements are recalculated as a side effect of such changes, which is why the tests keep
// fetching the stored list and comparing it with an earlier one or with worked amounts.
class Pay : public SharedServerSuite<Pay> {
public:
    static ServerOptions server_options() { return clock_at("2025-06-20T10:00:00+09:00"); }

protected:

    // 09:00–13:00 on weekdays at 10,000 won, weekly holiday on Sunday, scheduled 26 May – 6 July.
    std::string scheduled_contract(const std::string& store, const std::string& worker)
    {
        // Four hours a day make 40,000 won a day and 20 hours a week; the expected amounts in the
        // tests build on these figures.
        std::string id = add_contract(*server, owner,
            { { "storeId", store }, { "workerId", worker }, { "title", "근로계약" }, { "startDate", "2025-05-01" },
                { "hourlyWage", 10000 }, { "weeklyHolidayPayDay", "sun" },
                { "weeklyPattern", weekdays_pattern("09:00", "13:00") } });
        // Six whole weeks, Monday to Sunday, with 5 weekdays in May, 21 in June and 4 in July. The
        // range touches three months, so generating it stores statements for three months.
        generate_schedule(*server, owner, id, "2025-05-26", "2025-07-06");
        return id;
    }
    // Clock records as the clock-in endpoint stores them, each with its counter session.
    void record(const std::string& store, const std::string& worker, const std::string& contract,
        const std::vector<std::pair<std::string, std::string>>& actions)
    {
        // This opens the server's own database file next to the running process; the rows count
        // for the server once commit() has run.
        store::Database db(server->db_path(), store::Access::Write);
        for (const auto& [action, at] : actions) {
            // One number names both the session and the log row below, so it must advance once per
            // action and before either insert.
            std::string session = "attqr_" + std::to_string(++sequence);
            // The session goes in first because the log row refers to it by id. The created_at
            // value is cut to 19 characters, which drops the offset: "2025-06-02T09:05:59+09:00"
            // becomes "2025-06-02T09:05:59".
            db.exec("INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, used_count, created_at) "
                    "VALUES (?, ?, ?, ?, 1, ?)",
                { session, store, "token" + session, at, at.substr(0, 19) });
            // The work date is the first ten characters of the time as written, so it is the
            // Korean calendar day and no conversion to UTC may come in between.
            db.exec("INSERT INTO attendance_logs (id, store_id, worker_id, contract_id, work_date, action, recorded_at, "
                    "qr_session_id, source, user_agent, remote_addr) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'mobile', 'test', "
                    "'127.0.0.1')",
                { "att_" + std::to_string(sequence), store, worker, contract, at.substr(0, 10), action, at, session });
        }
        db.commit();
    }
    Json statements(const std::string& store)
    {
        auto answer = server->get("/api/payroll-statements?storeId=" + store, owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json;
    }
    // Gives back the first item of that month and type, or a JSON null when there is none, so
    // callers check for null or an object before they rely on the fields.
    static Json statement(const Json& list, const std::string& month, const std::string& type)
    {
        for (const Json& item : list)
            if (item["month"] == month && item["statement_type"] == type)
                return item;
        return nullptr;
    }
    Json actual_entries(const std::string& contract, const std::string& month)
    {
        auto answer = server->get("/api/actual-work-entries?contractId=" + contract + "&month=" + month, owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json;
    }

    // Static, since googletest builds a new fixture object for each test while the ids land in one
    // shared database. Resetting it between tests would produce duplicate ids.
    static inline int sequence = 0;
};

// Follows one June from clock records to pay. The order matters: the review needs the entries made
// by the first sync, and the second sync and the statements depend on what the review left
// confirmed.
TEST_F(Pay, ResultsSyncReviewAndStatements)
{
    std::string store = add_store(*server, owner, "정산점");
    std::string worker = add_worker(*server, owner, store, "김정산");
    std::string contract = scheduled_contract(store, worker);
    // The week of 9 June: Monday late, Tuesday normal, Wednesday without clock-out, Thursday and
    // Friday normal. 2 June: only a clock-in at 09:05:59.
    record(store, worker, contract,
        { { "clock_in", "2025-06-02T09:05:59+09:00" }, { "clock_in", "2025-06-09T09:20:00+09:00" },
            { "clock_out", "2025-06-09T13:00:00+09:00" }, { "clock_in", "2025-06-10T08:58:00+09:00" },
            { "clock_out", "2025-06-10T13:02:00+09:00" }, { "clock_in", "2025-06-11T09:00:00+09:00" },
            { "clock_in", "2025-06-12T09:00:00+09:00" }, { "clock_out", "2025-06-12T13:00:00+09:00" },
            { "clock_in", "2025-06-13T09:00:00+09:00" }, { "clock_out", "2025-06-13T13:00:00+09:00" } });

    auto results = server->get("/api/attendance-results?storeId=" + store + "&month=2025-06", owner);
    ASSERT_EQ(results.status, 200) << results.body;
    Json by_date = Json::object();
    for (const Json& r : results.json)
        by_date[r["workDate"].get<std::string>()] = r;
    EXPECT_EQ(by_date["2025-06-09"]["status"], "late");
    // The clock-in is 20 minutes after 09:00 but 15 are expected: five minutes go uncounted.
    EXPECT_EQ(by_date["2025-06-09"]["lateMinutes"], 15);
    EXPECT_EQ(by_date["2025-06-11"]["status"], "missing_clock_out");
    EXPECT_EQ(by_date["2025-06-11"]["weeklyHoliday"]["weekStatus"], "review");
    EXPECT_EQ(by_date["2025-06-04"]["status"], "absent");
    // 2 June lacks a clock-out as well, yet the week is not left in review as the following one
    // is: the absence decides it.
    EXPECT_EQ(by_date["2025-06-04"]["weeklyHoliday"]["weekStatus"], "ineligible");
    // 23 June lies after the server's date, so a day without clock records is still to come and
    // not an absence.
    EXPECT_EQ(by_date["2025-06-23"]["status"], "scheduled");
    EXPECT_FALSE(by_date.contains("2025-05-30")); // the widened week is judged but not returned
    EXPECT_EQ(server->get("/api/attendance-results?storeId=" + store + "&month=2025-6", owner).error(),
        "조회할 월을 선택하세요.");
    EXPECT_EQ(server->get("/api/attendance-results?storeId=" + store + "&month=2025-13", owner).status, 400);
    auto logs = server->get("/api/attendance-logs?storeId=" + store, owner);
    ASSERT_EQ(logs.status, 200);
    // Two days have a clock-in alone and four have both actions: 2 + 4 × 2 = 10. The newest record
    // comes first, hence the 13 June clock-out at index 0.
    EXPECT_EQ(logs.json.size(), 10u);
    EXPECT_EQ(logs.json[0]["recorded_at"], "2025-06-13T13:00:00+09:00");
    EXPECT_EQ(logs.json[0]["worker_name"], "김정산");
    EXPECT_EQ(logs.json[0]["contract_title"], "근로계약");

    Json sync_body = { { "storeId", store }, { "contractId", contract }, { "month", "2025-06" } };
    auto first = server->post("/api/actual-work-entries/sync", sync_body, owner);
    ASSERT_EQ(first.status, 200) << first.body;
    // Clock records exist on 2, 9, 10, 11, 12 and 13 June, which gives 6 entries. The remaining 15
    // of June's 21 scheduled weekdays have nothing to copy and are skipped.
    EXPECT_EQ(first.json, (Json { { "created", 6 }, { "updated", 0 }, { "protected", 0 }, { "skipped", 15 } }));
    Json entries = actual_entries(contract, "2025-06");
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0]["work_date"], "2025-06-02");
    // The seconds of 09:05:59 are cut off, not rounded up to 09:06.
    EXPECT_EQ(entries[0]["start_time"], "09:05");
    EXPECT_EQ(entries[0]["end_time"], "");
    EXPECT_EQ(entries[0]["memo"], "퇴근 미기록");
    // Entries are listed by work date, so index 0 is 2 June, index 1 is Monday the 9th and index 3
    // is Wednesday the 11th. The ids are kept because the review addresses entries by id.
    std::string wednesday = entries[3]["id"];
    std::string monday = entries[1]["id"];

    // Confirming a day without its end is refused; the owner completes Wednesday and confirms.
    auto refused = server->post("/api/actual-work-entries", { { "id", wednesday }, { "approvalStatus", "confirmed" } }, owner);
    EXPECT_EQ(refused.error(), "실제 근무를 확정하려면 시작·종료 시간을 모두 입력하세요.");
    auto reviewed = server->post("/api/actual-work-entries",
        { { "id", wednesday }, { "approvalStatus", "confirmed" }, { "startTime", "09:00" }, { "endTime", "13:00" },
            { "memo", "퇴근 누락 보완" } },
        owner);
    ASSERT_EQ(reviewed.status, 200) << reviewed.body;
    EXPECT_EQ(reviewed.json["approvalStatus"], "confirmed");
    // Only the status changes: the source stays.
    auto memo_only = server->post("/api/actual-work-entries", { { "id", monday }, { "approvalStatus", "confirmed" },
        { "startTime", "09:20" }, { "endTime", "13:00" } }, owner);
    ASSERT_EQ(memo_only.status, 200) << memo_only.body;
    entries = actual_entries(contract, "2025-06");
    // Wednesday received an end time that no clock record had, so it counts as the owner's. Monday
    // was sent with the times it already held, so it still counts as attendance.
    EXPECT_EQ(entries[3]["source"], "owner_adjusted");
    EXPECT_EQ(entries[3]["attendance_status"], "owner_adjusted");
    EXPECT_EQ(entries[1]["source"], "attendance");
    EXPECT_FALSE(entries[1]["confirmed_at"].get<std::string>().empty());
    // Taking Monday back to draft must clear its confirmation time. It also leaves Wednesday as
    // the one confirmed entry, which the second sync's counts and the confirmed pay below rely on.
    auto back_to_draft = server->post("/api/actual-work-entries",
        { { "id", monday }, { "approvalStatus", "draft" }, { "startTime", "09:20" }, { "endTime", "13:00" } }, owner);
    ASSERT_EQ(back_to_draft.status, 200);
    EXPECT_EQ(actual_entries(contract, "2025-06")[1]["confirmed_at"], "");

    // The corrected Wednesday now reads as a normal day, and a second sync protects it.
    auto again = server->post("/api/actual-work-entries/sync", sync_body, owner);
    // Of the six entries, the confirmed Wednesday is protected and the five drafts are written
    // again. The 15 days without records are skipped as before.
    EXPECT_EQ(again.json, (Json { { "created", 0 }, { "updated", 5 }, { "protected", 1 }, { "skipped", 15 } }));
    results = server->get("/api/attendance-results?storeId=" + store + "&month=2025-06&contractId=" + contract, owner);
    for (const Json& r : results.json)
        if (r["workDate"] == "2025-06-11") {
            EXPECT_EQ(r["status"], "normal");
            EXPECT_EQ(r["manualAdjusted"], true);
        }

    // Each change recalculated June automatically.
    Json june = statement(statements(store), "2025-06", "confirmed");
    ASSERT_FALSE(june.is_null());
    EXPECT_EQ(june["calculation_mode"], "automatic");
    EXPECT_EQ(june["as_of_date"], "2025-06-19");
    // Four hours at 10,000 won. The drafts add nothing to the confirmed statement, even though
    // their hours are recorded.
    EXPECT_EQ(june["gross_pay"], 40000); // only confirmed Wednesday
    EXPECT_EQ(june["verification"]["deduction"]["status"], "manual");
    Json forecast = statement(statements(store), "2025-06", "forecast");
    // The statement is as of 19 June, so today still counts as planned: the 20th, the 23rd to the
    // 27th and the 30th make 7 days.
    EXPECT_EQ(forecast["summary"]["planned"], 7); // 20 June onwards
}

// Deductions are entered once by hand and then followed through a day's save, a store-month
// recalculation and a second manual save. The first two must carry them over, while the last
// replaces them.
TEST_F(Pay, DeductionsSurviveAutomaticRecalculation)
{
    std::string store = add_store(*server, owner, "공제점");
    std::string worker = add_worker(*server, owner, store, "이공제");
    std::string contract = scheduled_contract(store, worker);
    auto saved = server->post("/api/payroll-statements",
        { { "contractId", contract }, { "month", "2025-06" }, { "statementType", "forecast" }, { "deductions", 12345 } },
        owner);
    ASSERT_EQ(saved.status, 201) << saved.body;
    EXPECT_EQ(saved.json["calculationMode"], "manual");
    // Net pay is checked against the answer's own gross pay. That gross pay is also the base for
    // the increase measured further down.
    EXPECT_EQ(saved.json["netPay"], saved.json["grossPay"].get<int64_t>() - 12345);

    // 28 June is a Saturday outside the weekday pattern, so this adds a day instead of changing a
    // scheduled one. It is also after the as-of date, so it shows up in the forecast.
    auto entry = server->post("/api/work-entries",
        { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", "2025-06-28" },
            { "startTime", "10:00" }, { "endTime", "15:00" } },
        owner);
    ASSERT_EQ(entry.status, 200) << entry.body;
    Json forecast = statement(statements(store), "2025-06", "forecast");
    EXPECT_EQ(forecast["deductions"], 12345);
    EXPECT_EQ(forecast["calculation_mode"], "automatic");
    // 50,000 won for the Saturday, 10,000 more weekly holiday pay for its week (1500 / 5 minutes).
    EXPECT_EQ(forecast["gross_pay"].get<int64_t>(), saved.json["grossPay"].get<int64_t>() + 60000);

    // The store-month recalculation keeps them too; a manual save without them sets 0.
    auto month = server->post("/api/payroll-statements/auto", { { "storeId", store }, { "month", "2025-06" } }, owner);
    ASSERT_EQ(month.status, 201) << month.body;
    EXPECT_EQ(month.json["contractCount"], 1);
    // One contract gives two statements, a forecast and a confirmed one.
    EXPECT_EQ(month.json["statementCount"], 2);
    EXPECT_EQ(statement(statements(store), "2025-06", "forecast")["deductions"], 12345);
    // No statementType is sent and the forecast is the one that changes, so leaving the type out
    // means forecast.
    auto manual = server->post("/api/payroll-statements", { { "contractId", contract }, { "month", "2025-06" } }, owner);
    ASSERT_EQ(manual.status, 201);
    Json reset = statement(statements(store), "2025-06", "forecast");
    EXPECT_EQ(reset["deductions"], 0);
    EXPECT_EQ(reset["calculation_mode"], "manual");

    // The bulk save treats an unknown store as one with no contracts and answers 201 with a count
    // of 0. The store-month recalculation at the end of this test refuses the same store.
    auto bulk = server->post("/api/payroll-statements/bulk",
        { { "storeId", "store_none" }, { "month", "2025-06" }, { "statementType", "confirmed" } }, owner);
    EXPECT_EQ(bulk.status, 201);
    EXPECT_EQ(bulk.json["count"], 0);
    EXPECT_EQ(server->post("/api/payroll-statements", { { "contractId", contract }, { "month", "2025-6" } }, owner).error(),
        "급여 산정 월을 확인하세요.");
    EXPECT_EQ(server->post("/api/payroll-statements", { { "contractId", contract }, { "month", "2025-06" },
        { "statementType", "final" } }, owner).error(), "급여명세서 종류를 선택하세요.");
    EXPECT_EQ(server->post("/api/payroll-statements/auto", { { "storeId", "store_none" }, { "month", "2025-06" } }, owner)
                  .error(),
        "매장을 찾을 수 없습니다.");
}

// Saves of one contract's days that come at once each price the month from what they read before
// their turn, while the others change it: whatever the order, the stored statements end as the
// whole schedule prices them, equal to a recalculation of the month afterwards, deductions kept.
TEST_F(Pay, SavesThatComeAtOnceEndWithTheWholeSchedulesStatements)
{
    std::string store = add_store(*server, owner, "동시점");
    std::string worker = add_worker(*server, owner, store, "박동시");
    std::string contract = scheduled_contract(store, worker);
    // Stored before the clients start, so the 7,000 won has to be carried through whatever order
    // the automatic recalculations take.
    auto kept = server->post("/api/payroll-statements",
        { { "contractId", contract }, { "month", "2025-07" }, { "statementType", "forecast" }, { "deductions", 7000 } },
        owner);
    ASSERT_EQ(kept.status, 201) << kept.body;
    // July's weekdays after the generated schedule, every one its own client, three rounds of
    // different end times (the last round's stays).
    std::vector<std::string> days;
    // The generated schedule ends on 6 July, so counting from the 7th keeps these days apart from
    // it. The loop finds 19 weekdays, which means 19 clients at once in each round.
    for (int d = 7; d <= 31; ++d) {
        char date[16];
        std::snprintf(date, sizeof date, "2025-07-%02d", d);
        int weekday = (d - 7) % 7; // 7 July 2025 is a Monday
        if (weekday < 5)
            days.push_back(date);
    }
    // The day gets shorter and then longer than in the first round, so a statement priced from an
    // earlier round would not match the final schedule.
    const char* const ends[] = { "14:00", "12:00", "15:30" };
    for (const char* end : ends) {
        std::vector<std::thread> clients;
        // Sized before the threads start, so the vector never reallocates under them. Each thread
        // writes only its own element and needs no lock; the index is captured by value because
        // the loop goes on changing it.
        std::vector<int> statuses(days.size());
        for (size_t i = 0; i < days.size(); ++i)
            clients.emplace_back([&, i] {
                statuses[i] = server->post("/api/work-entries",
                    { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", days[i] },
                        { "startTime", "09:00" }, { "endTime", end } },
                    owner).status;
            });
        // Joining here keeps the rounds apart. Without it a 12:00 save could land after a 15:30
        // one, and the expected end time would not be fixed.
        for (auto& c : clients)
            c.join();
        for (size_t i = 0; i < days.size(); ++i)
            EXPECT_EQ(statuses[i], 200) << days[i] << " " << end;
    }

    Json list = statements(store);
    Json forecast = statement(list, "2025-07", "forecast");
    ASSERT_TRUE(forecast.is_object());
    EXPECT_EQ(forecast["deductions"], 7000);
    std::set<std::string> planned;
    for (const Json& line : forecast["detail"]) {
        if (line["sourceType"] != "planned")
            continue;
        planned.insert(line["date"].get<std::string>());
        std::string date = line["date"];
        // ISO dates compare correctly as text. Earlier days in July come from the generated
        // schedule and end at 13:00, so they are left out of this check.
        if (date >= "2025-07-07") {
            EXPECT_EQ(line["end"], "15:30") << date;
        }
    }
    // The loop above judges only the lines it finds; this one makes sure that no saved day is
    // absent from the forecast.
    for (const std::string& day : days)
        EXPECT_TRUE(planned.count(day)) << day;

    // With the clients finished, this recalculation has no competitor and serves as the reference
    // for what the simultaneous saves stored.
    auto month = server->post("/api/payroll-statements/auto", { { "storeId", store }, { "month", "2025-07" } }, owner);
    ASSERT_EQ(month.status, 201) << month.body;
    Json again = statements(store);
    for (const char* type : { "forecast", "confirmed" }) {
        Json before = statement(list, "2025-07", type), after = statement(again, "2025-07", type);
        ASSERT_TRUE(before.is_object() && after.is_object()) << type;
        // Comparing the detail lines as well as the totals catches two errors that happen to
        // cancel out in the sums.
        for (const char* key : { "gross_pay", "deductions", "net_pay", "as_of_date", "calculation_mode", "detail", "summary" })
            EXPECT_EQ(before[key], after[key]) << type << " " << key;
    }
}

// A month and a contract narrow both stored-pay lists to exactly the items, in the order, that the
// whole list holds for them; without them the list is the whole store's.
TEST_F(Pay, StoredPayListsNarrowedToAMonthAndAContract)
{
    std::string store = add_store(*server, owner, "월별점");
    std::string first = scheduled_contract(store, add_worker(*server, owner, store, "가월별"));
    std::string second = scheduled_contract(store, add_worker(*server, owner, store, "나월별"));
    // Three months for two contracts give 6 payslips. The statement list holds 12 items, since
    // each contract's month has a forecast and a confirmed one.
    for (const char* month : { "2025-05", "2025-06", "2025-07" }) {
        ASSERT_EQ(server->post("/api/payroll-statements/auto", { { "storeId", store }, { "month", month } }, owner).status,
            201);
        for (const std::string& contract : { first, second })
            ASSERT_EQ(server->post("/api/payslips", { { "contractId", contract }, { "month", month } }, owner).status, 201);
    }
    for (const char* list : { "/api/payroll-statements", "/api/payslips" }) {
        auto whole = server->get(std::string(list) + "?storeId=" + store, owner);
        ASSERT_EQ(whole.status, 200) << whole.body;
        EXPECT_EQ(whole.json.size(), std::string(list) == "/api/payslips" ? 6u : 12u) << list;
        struct Case {
            std::string month, contract;
        };
        // An empty string means no narrowing, both in the filter below and in the query, where the
        // parameter is sent without a value. The last two cases match nothing and must give an
        // empty list, not an error.
        for (const Case& c : std::vector<Case> { { "2025-06", "" }, { "2025-07", first }, { "", second },
                 { "2025-04", "" }, { "2025-06", "contract_none" } }) {
            // Starts as an array and not as null, so a case without matches compares equal to an
            // answer of [].
            Json expected = Json::array();
            for (const Json& item : whole.json)
                if ((c.month.empty() || item["month"] == c.month) && (c.contract.empty() || item["contract_id"] == c.contract))
                    expected.push_back(item);
            std::string query = std::string(list) + "?storeId=" + store + "&month=" + c.month + "&contractId=" + c.contract;
            auto narrowed = server->get(query, owner);
            ASSERT_EQ(narrowed.status, 200) << query << " " << narrowed.body;
            // JSON arrays compare element by element, so a different order fails as well as a
            // missing or surplus item.
            EXPECT_EQ(narrowed.json, expected) << query;
        }
        EXPECT_EQ(server->get(std::string(list) + "?storeId=" + store + "&month=2025-13", owner).error(),
            "급여 산정 월을 확인하세요.")
            << list;
    }
}

// The week from Monday 30 June to Sunday 6 July has one scheduled day in June and four in July, so
// a single decision touches the pay of two months.
TEST_F(Pay, DecisionOverMonthEndRecalculatesBothMonths)
{
    std::string store = add_store(*server, owner, "주휴점");
    std::string contract = scheduled_contract(store, add_worker(*server, owner, store, "박주휴"));
    // The extra fields overwrite the defaults, so a case can replace the contract or the week.
    // Fields that are not given stay out of the request.
    auto decide = [&](const Json& extra) {
        Json body = { { "contractId", contract }, { "weekStart", "2025-06-30" } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body[it.key()] = it.value();
        return server->post("/api/weekly-holiday-decisions", body, owner);
    };
    Json generated = statements(store); // generation recalculated May, June and July
    // Three months with a forecast and a confirmed statement each.
    EXPECT_EQ(generated.size(), 6u);
    EXPECT_EQ(decide({ { "decision", "maybe" } }).error(), "주휴 판정 값을 확인하세요.");
    EXPECT_EQ(decide({ { "weekStart", "2025-07-01" }, { "decision", "approved" }, { "reason", "x" } }).error(),
        "주휴 판정 시작일은 월요일이어야 합니다.");
    EXPECT_EQ(decide({ { "weekStart", "2025-06-31" } }).error(), "주휴 판정 주차를 확인하세요.");
    EXPECT_EQ(decide({ { "contractId", "contract_none" }, { "decision", "approved" }, { "reason", "x" } }).error(),
        "주휴 판정을 저장할 근로계약서를 찾을 수 없습니다.");
    // 14 July is a Monday and passes the weekday rule, but the schedule ended on 6 July, so the
    // refusal comes from the empty week.
    EXPECT_EQ(decide({ { "weekStart", "2025-07-14" }, { "decision", "denied" }, { "reason", "x" } }).error(),
        "해당 주에 근무예정이 없어 주휴 판정을 저장할 수 없습니다.");
    EXPECT_EQ(decide({ { "decision", "approved" } }).error(), "주휴 인정 또는 미인정 사유를 입력하세요.");
    std::string long_reason;
    // One character over the limit. Each syllable takes three bytes in UTF-8, so the reason is
    // 1,503 bytes long while the limit is stated in characters.
    for (int i = 0; i < 501; ++i)
        long_reason += "가";
    EXPECT_EQ(decide({ { "reason", long_reason } }).error(), "주휴 판정 사유는 500자 이내로 입력하세요.");
    EXPECT_EQ(statements(store), generated); // refusals recalculated nothing

    auto approved = decide({ { "decision", "approved" }, { "reason", "  월말 주 인정 " } });
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(approved.json["weekEnd"], "2025-07-06");
    // The reason was sent with spaces around it and comes back trimmed.
    EXPECT_EQ(approved.json["reason"], "월말 주 인정");
    EXPECT_EQ(approved.json["recalculatedMonths"], Json::array({ "2025-06", "2025-07" }));
    Json list = statements(store);
    // Still six: recalculating replaces the stored statements of June and July and adds none.
    EXPECT_EQ(list.size(), 6u);
    Json july = statement(list, "2025-07", "forecast");
    ASSERT_FALSE(july.is_null());
    // Without this flag the loop would pass silently if the week were absent from the statement.
    bool found = false;
    for (const Json& week : july["verification"]["weeklyHoliday"])
        if (week["weekStart"] == "2025-06-30") {
            found = true;
            EXPECT_EQ(week["decision"], "approved");
            EXPECT_EQ(week["included"], true);
            EXPECT_EQ(week["reason"], "대표자 주휴 인정: 월말 주 인정");
        }
    EXPECT_TRUE(found);
    // The attendance view reads the decision live.
    auto results = server->get("/api/attendance-results?storeId=" + store + "&month=2025-06", owner);
    ASSERT_EQ(results.status, 200);
    // Results come in date order, so the last one is 30 June, the single June day of the decided
    // week.
    const Json& last_day = results.json.back();
    EXPECT_EQ(last_day["workDate"], "2025-06-30");
    EXPECT_EQ(last_day["weeklyHoliday"]["weekStatus"], "eligible");
    EXPECT_EQ(last_day["weeklyHoliday"]["weekLabel"], "대표자 주휴 인정");
    EXPECT_EQ(last_day["weeklyHoliday"]["decision"], "approved");

    // "auto" deletes the decision, also for a week without schedule.
    auto automatic = decide({ { "decision", "auto" }, { "reason", "" } });
    EXPECT_EQ(automatic.json["decision"], "auto");
    // With no decision in the request it is handled as "auto". The same week was refused above for
    // "denied", so the need for scheduled work does not apply when a decision is withdrawn.
    EXPECT_EQ(decide({ { "weekStart", "2025-07-14" } }).status, 200);
}

// A review, a sync, a saved day and a schedule generation each run into the same unreadable June
// day. Each must answer 400 and leave neither its own change nor a recalculated statement behind.
TEST_F(Pay, FailingRecalculationLeavesNothingChanged)
{
    std::string store = add_store(*server, owner, "실패점");
    std::string worker = add_worker(*server, owner, store, "최실패");
    std::string contract = scheduled_contract(store, worker);
    record(store, worker, contract,
        { { "clock_in", "2025-06-02T09:00:00+09:00" }, { "clock_out", "2025-06-02T13:00:00+09:00" } });
    auto synced = server->post("/api/actual-work-entries/sync",
        { { "storeId", store }, { "contractId", contract }, { "month", "2025-06" } }, owner);
    ASSERT_EQ(synced.status, 200) << synced.body;
    std::string id = actual_entries(contract, "2025-06")[0]["id"];
    // Taken before the broken day is inserted, so it holds the last statements that could be
    // calculated.
    Json before = statements(store);

    // A scheduled day whose time cannot be read makes every recalculation of June fail.
    {
        store::Database db(server->db_path(), store::Access::Write);
        // Written directly, so no recalculation runs at this point. 7 June is a Saturday and does
        // not collide with a generated weekday.
        db.exec("INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, "
                "break_minutes, is_holiday, memo) VALUES ('work_broken', ?, ?, ?, '2025-06-07', '9시', '13:00', 0, 0, '')",
            { contract, store, worker });
        db.commit();
    }
    // The request itself is complete, with both times given, so the failure comes from the
    // recalculation. Its 08:00 differs from the stored 09:00, which lets the check below see
    // whether the change was undone.
    auto review = server->post("/api/actual-work-entries",
        { { "id", id }, { "approvalStatus", "confirmed" }, { "startTime", "08:00" }, { "endTime", "13:00" } }, owner);
    EXPECT_EQ(review.status, 400) << review.body;
    Json entry = actual_entries(contract, "2025-06")[0];
    EXPECT_EQ(entry["approval_status"], "draft");
    EXPECT_EQ(entry["start_time"], "09:00");

    // These records are committed outside any request and stay. They give the next sync a second
    // day to create, so a count of 1 afterwards shows that the new entry was rolled back.
    record(store, worker, contract,
        { { "clock_in", "2025-06-03T09:00:00+09:00" }, { "clock_out", "2025-06-03T13:00:00+09:00" } });
    auto sync = server->post("/api/actual-work-entries/sync",
        { { "storeId", store }, { "contractId", contract }, { "month", "2025-06" } }, owner);
    EXPECT_EQ(sync.status, 400);
    EXPECT_EQ(actual_entries(contract, "2025-06").size(), 1u);

    auto day = server->post("/api/work-entries",
        { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", "2025-06-21" },
            { "startTime", "10:00" }, { "endTime", "15:00" } },
        owner);
    EXPECT_EQ(day.status, 400);
    // The range stops on 6 June, so the broken day on the 7th is outside what is generated but
    // still inside the month that gets recalculated.
    auto generated = server->post("/api/generate-schedule",
        { { "contractId", contract }, { "fromDate", "2025-06-01" }, { "toDate", "2025-06-06" } }, owner);
    EXPECT_EQ(generated.status, 400);
    auto month = server->get("/api/work-entries?contractId=" + contract + "&month=2025-06", owner);
    for (const Json& e : month.json)
        EXPECT_NE(e["work_date"], "2025-06-21");
    EXPECT_EQ(statements(store), before);
}

// One worker holds contracts in two stores with the same weekday schedule, so the hours have to be
// gathered by worker and not by store.
TEST_F(Pay, WorkerHoursAcrossStoresForTheWorkerOnly)
{
    std::string north = add_store(*server, owner, "북점");
    std::string south = add_store(*server, owner, "남점");
    std::string worker = add_worker(*server, owner, north, "정두곳", "010-5555-6789");
    std::string north_contract = scheduled_contract(north, worker);
    std::string south_contract = scheduled_contract(south, worker);
    record(north, worker, north_contract,
        { { "clock_in", "2025-06-02T09:00:00+09:00" }, { "clock_out", "2025-06-02T13:00:00+09:00" } });
    // 7 June is a Saturday without scheduled work: 10:00 to 12:30 gives 150 actual minutes against
    // 0 planned.
    record(south, worker, south_contract, { { "clock_in", "2025-06-07T10:00:00+09:00" },
        { "clock_out", "2025-06-07T12:30:00+09:00" } });

    // Without a login the answer is 401; an owner is logged in but has the wrong kind of account,
    // which gives 403.
    EXPECT_EQ(server->get("/api/worker-hours").status, 401);
    auto owner_refused = server->get("/api/worker-hours", owner);
    EXPECT_EQ(owner_refused.status, 403);
    EXPECT_EQ(owner_refused.error(), "근무자 계정으로 로그인하세요.");

    std::string token = server->login_worker("01055556789", "6789t!");
    auto hours = server->get("/api/worker-hours?month=2025-06", token);
    ASSERT_EQ(hours.status, 200) << hours.body;
    EXPECT_EQ(hours.json["user"]["workerId"], worker);
    Json records = hours.json["records"];
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0]["workDate"], "2025-06-30"); // newest first
    std::set<std::string> stores;
    for (const Json& r : records) {
        stores.insert(r["storeName"].get<std::string>());
        if (r["workDate"] == "2025-06-07") {
            EXPECT_EQ(r["storeName"], "남점");
            EXPECT_EQ(r["actualMinutes"], 150);
            EXPECT_EQ(r["plannedMinutes"], 0);
        }
    }
    EXPECT_EQ(stores, (std::set<std::string> { "북점", "남점" }));
    // The Saturday worked in the south store is missing from this count because nothing was
    // planned for it.
    EXPECT_EQ(hours.json["summary"]["scheduledDays"], 42); // 21 weekdays in each store
    EXPECT_EQ(hours.json["summary"]["completedDays"], 2);
    // 240 minutes on 2 June in the north store plus 150 on 7 June in the south store.
    EXPECT_EQ(hours.json["summary"]["actualMinutes"], 390);
    // Two different refusals: "2025-6" does not have the form of a month, while "2025-13" has the
    // form but names no month.
    EXPECT_EQ(server->get("/api/worker-hours?month=2025-6", token).error(), "조회할 월을 선택하세요.");
    EXPECT_EQ(server->get("/api/worker-hours?month=2025-13", token).error(), "조회 월이 올바르지 않습니다.");
}

// A month of a big store's results goes out in pieces as it is written: the pieces together are
// the one answer a whole write would give (valid, every row, the same bytes), and an empty
// month is an empty array.
TEST_F(Pay, ABigMonthOfResultsArrivesWholeInPieces)
{
    std::string store = add_store(*server, owner, "대형점");
    constexpr int CONTRACTS = 100;
    {
        // Inserting directly bypasses the endpoints and the recalculations they trigger. The rows
        // are committed together, before the first request reads them.
        store::Database db(server->db_path(), store::Access::Write);
        for (int c = 0; c < CONTRACTS; ++c) {
            std::string n = std::to_string(c);
            db.exec("INSERT INTO workers (id, name, created_at) VALUES (?, ?, 't')", { "big_worker_" + n, "근무자" + n });
            db.exec("INSERT INTO contracts (id, store_id, worker_id, title, start_date, hourly_wage, weekly_pattern, "
                    "created_at) VALUES (?, ?, ?, '근로계약', '2025-01-01', 10030, '{}', 't')",
                { "big_contract_" + n, store, "big_worker_" + n });
            // The 3rd to the 28th are 26 days per contract, weekends included, so 100 contracts
            // give 2,600 rows. Single-digit days are padded, as in "2025-03-03".
            for (int day = 3; day <= 28; ++day)
                db.exec("INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, "
                        "break_minutes) VALUES (?, ?, ?, ?, ?, '09:00', '13:00', 0)",
                    { "big_entry_" + n + "_" + std::to_string(day), "big_contract_" + n, store, "big_worker_" + n,
                        "2025-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day) });
        }
        db.commit();
    }
    auto march = server->get("/api/attendance-results?storeId=" + store + "&month=2025-03", owner);
    ASSERT_EQ(march.status, 200) << march.body.substr(0, 300);
    // Chunked transfer lets HTTP/1.1 send a body whose length is not known when the headers go
    // out.
    EXPECT_EQ(march.headers["transfer-encoding"], "chunked");
    EXPECT_EQ(march.content_type, "application/json; charset=utf-8");
    // Guards the test itself: 2,600 rows must average more than about 800 bytes to pass 2 MiB.
    EXPECT_GT(march.body.size(), 2u * 1024 * 1024) << "an answer of one piece would not show the joins";
    ASSERT_TRUE(march.json.is_array()) << march.body.substr(0, 300);
    EXPECT_EQ(march.json.size(), static_cast<size_t>(CONTRACTS * 26));
    // Parsing would accept a stray space or line break where two pieces meet. Writing the parsed
    // value out again and comparing the bytes does not.
    EXPECT_EQ(march.body, march.json.dump());
    EXPECT_EQ(march.json.front()["workDate"], "2025-03-03");
    EXPECT_EQ(march.json.back()["workDate"], "2025-03-28");

    // The contracts already run in January but have no scheduled days there, so the body must be
    // exactly the two brackets.
    auto empty = server->get("/api/attendance-results?storeId=" + store + "&month=2025-01", owner);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "[]");
}
