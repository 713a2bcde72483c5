// Pay that holds up under Korean labour law, against the real process: the numbers a request
// may bring (wages, breaks, multipliers, deductions, dates and times, none able to overflow),
// and a week that straddles two months, judged whole and paid in the month of its holiday on
// the payslip and the confirmed statement alike. The server's clock stands at 10 May 2026,
// 10:00 in Korea (confirmed pay is as of 9 May).
#include "support/shop_records.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::testing;

// Four tests share one server process, one store and one worker, while each makes its own
// contracts, so a payslip is looked up by contract as well as month. The helpers build request
// bodies and read saved results back through the API; planned shifts feed payslips and confirmed
// work feeds statements, so a test that checks both has to supply both. The third test adds its
// own shops, and the night shift at the end stands outside this fixture because it needs a
// different clock.
class LawfulPay : public SharedServerSuite<LawfulPay> {
public:
    static ServerOptions server_options() { return clock_at("2026-05-10T10:00:00+09:00"); }

protected:
    static void SetUpTestSuite()
    {
        // The base goes first: the two calls below use the server and the owner token it sets up.
        // The worker then needs the store's id.
        SharedServerSuite::SetUpTestSuite();
        store = add_store(*server, owner, "법정점");
        worker = add_worker(*server, owner, store, "한법정");
    }

    // 09:00–13:00 on weekdays at 10,320 won, weekly holiday on Sunday; `extra` replaces keys.
    static Json contract_body(const Json& extra = Json::object())
    {
        // The ids are read when the function is called, so it gives a usable body only after
        // SetUpTestSuite has filled them. The default pattern is 5 days × 4 h, 1,200 minutes a
        // week.
        Json body = { { "storeId", store }, { "workerId", worker }, { "title", "시간제 계약" }, { "startDate", "2026-03-01" },
            { "hourlyWage", 10320 }, { "weeklyHolidayPayDay", "sun" }, { "weeklyPattern", weekdays_pattern("09:00", "13:00") } };
        return with_keys(body, extra);
    }
    static std::string part_time_contract(const Json& extra = Json::object())
    {
        return add_contract(*server, owner, contract_body(extra));
    }
    // Searches the store's saved payslips instead of trusting the answer to the POST, so a test
    // sees what was kept. With no match it returns a JSON null, which the first test uses to show
    // that refused requests saved nothing.
    static Json payslip_of(const std::string& contract, const std::string& month)
    {
        for (const Json& slip : server->get("/api/payslips?storeId=" + store, owner).json)
            if (slip["contract_id"] == contract && slip["month"] == month)
                return slip;
        return nullptr;
    }
    // In a weekly-holiday row of the detail, "start" holds the label 주휴 where a shift has its
    // time. value() with a default lets a row without that key pass as no match. The dates keep
    // the order of the rows, so a caller can compare the whole list.
    static std::vector<std::string> holiday_dates(const Json& items)
    {
        std::vector<std::string> dates;
        for (const Json& item : items)
            if (item.value("start", "") == "주휴")
                dates.push_back(item["date"]);
        return dates;
    }

    static inline std::string store, worker;
};

TEST_F(LawfulPay, NumbersOutsideTheirRangeAreRefusedNamingTheField)
{
    // The contract exists before the table is built, because its id goes into the PUT path and
    // into the entry, payslip and statement bodies.
    std::string contract = part_time_contract();
    // Both extremes are valid int64 values that break ordinary arithmetic: the lowest has no
    // positive counterpart, and 2^62 times 2 is already past the maximum of 2^63 − 1. The range
    // check therefore has to come before any calculation.
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const int64_t huge = int64_t { 1 } << 62;
    // One refused request. `what` only labels a failure; a null `error` means that the status is
    // checked but not the wording.
    struct Case {
        const char* what;
        std::string method, path;
        Json body;
        const char* error;
    };
    auto contract_with = [](const Json& extra) { return contract_body(extra); };
    // A planned shift on Monday 4 May, 300 minutes without a break. Keys in `extra` overwrite
    // these, so each case spoils exactly one field and the refusal can only come from that one.
    auto entry_with = [&](const Json& extra) {
        Json body = { { "contractId", contract }, { "storeId", store }, { "workerId", worker }, { "workDate", "2026-05-04" },
            { "startTime", "09:00" }, { "endTime", "14:00" }, { "breakMinutes", 0 } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body[it.key()] = it.value();
        return body;
    };
    // Each range is probed from outside: wages 1 to 1,000,000, breaks 0 to 1,440, multipliers 1.0
    // to 3.0. The multiplier "3.5" is sent as text and must still get the range message. The
    // pattern's break must be refused with the weekday in the message. In the last case no shift
    // has been planned for this contract, so April's gross is 0 and a deduction of 1 won already
    // exceeds it.
    const std::vector<Case> cases = {
        { "a negative wage", "POST", "/api/contracts", contract_with({ { "hourlyWage", -10000 } }),
            "시급은 1원 이상 1,000,000원 이하로 입력하세요." },
        { "a wage of 0", "POST", "/api/contracts", contract_with({ { "hourlyWage", 0 } }),
            "시급은 1원 이상 1,000,000원 이하로 입력하세요." },
        { "a wage of 2^62", "POST", "/api/contracts", contract_with({ { "hourlyWage", huge } }),
            "시급은 1원 이상 1,000,000원 이하로 입력하세요." },
        { "a wage just above the limit", "PUT", "/api/contracts/" + contract, contract_with({ { "hourlyWage", 1000001 } }),
            "시급은 1원 이상 1,000,000원 이하로 입력하세요." },
        { "a negative contract break", "POST", "/api/contracts", contract_with({ { "breakMinutes", -600 } }),
            "휴게시간은 0분 이상 1,440분 이하로 입력하세요." },
        { "a pattern day's break of −600", "POST", "/api/contracts",
            contract_with({ { "weeklyPattern", weekdays_pattern("09:00", "14:00", -600) } }),
            "월요일 휴게시간은 0분 이상 1,440분 이하로 입력하세요." },
        { "an overtime multiplier below 1", "POST", "/api/contracts", contract_with({ { "overtimeMultiplier", 0.5 } }),
            "연장근로 가산배율은 1.0배 이상 3.0배 이하로 입력하세요." },
        { "a holiday multiplier above 3", "POST", "/api/contracts", contract_with({ { "holidayMultiplier", "3.5" } }),
            "휴일근로 가산배율은 1.0배 이상 3.0배 이하로 입력하세요." },
        { "a start date that does not exist", "POST", "/api/contracts", contract_with({ { "startDate", "2026-02-30" } }),
            "계약 시작일을 확인하세요." },
        { "a work entry's break of the lowest int64", "POST", "/api/work-entries", entry_with({ { "breakMinutes", lowest } }),
            "휴게시간은 0분 이상 1,440분 이하로 입력하세요." },
        { "a work entry's break of −600", "POST", "/api/work-entries", entry_with({ { "breakMinutes", -600 } }),
            "휴게시간은 0분 이상 1,440분 이하로 입력하세요." },
        { "a work date that does not exist", "POST", "/api/work-entries", entry_with({ { "workDate", "2026-02-30" } }),
            nullptr },
        { "a time past 23:59", "POST", "/api/work-entries", entry_with({ { "endTime", "24:00" } }), nullptr },
        { "a statement's deduction of the lowest int64", "POST", "/api/payroll-statements",
            { { "contractId", contract }, { "month", "2026-04" }, { "statementType", "confirmed" }, { "deductions", lowest } },
            "공제액은 0원 이상으로 입력하세요." },
        { "a payslip's deduction of 2^62", "POST", "/api/payslips",
            { { "contractId", contract }, { "month", "2026-04" }, { "deductions", huge } }, "공제액은 0원 이상으로 입력하세요." },
        { "a deduction above the gross pay", "POST", "/api/payslips",
            { { "contractId", contract }, { "month", "2026-04" }, { "deductions", 1 } }, "공제액은 총 지급액보다 클 수 없습니다." },
    };
    for (const Case& c : cases) {
        // send() takes the method as a string, so POST and PUT cases run through the same loop.
        // The checks are EXPECT, so one wrong answer does not hide the cases after it.
        Answer answer = server->send(c.method, c.path, c.body.dump(), owner);
        EXPECT_EQ(answer.status, 400) << c.what << ": " << answer.body;
        if (c.error) {
            EXPECT_EQ(answer.error(), c.error) << c.what;
        }
    }
    // Nothing of the refused requests was kept: the contract still pays 10,320 won.
    {
        // A 400 alone does not prove that nothing was written, so the database is read directly.
        // The wage is checked because the PUT of 1,000,001 aimed at this very contract; the block
        // ends the connection before the next requests.
        store::Database db(server->db_path(), store::Access::Read);
        EXPECT_EQ(db.scalar("SELECT hourly_wage FROM contracts WHERE id = ?", { contract }), 10320);
        EXPECT_TRUE(db.scalar("SELECT 1 FROM work_entries WHERE contract_id = ?", { contract }).is_null());
    }
    EXPECT_TRUE(payslip_of(contract, "2026-04").is_null());

    // The limits themselves are accepted, and a five-hour shift with no break is priced plainly.
    EXPECT_EQ(server->post("/api/contracts", contract_with({ { "hourlyWage", 1000000 }, { "overtimeMultiplier", 3.0 },
                  { "nightMultiplier", 1.0 }, { "breakMinutes", 1440 } }), owner).status, 201);
    // The same body the refused entries were built from, now unchanged: it shows that the altered
    // field was the reason for each refusal. Any 2xx status will do here.
    ASSERT_EQ(server->post("/api/work-entries", entry_with({}), owner).status / 100, 2);
    // The deduction equals the gross exactly, the largest one allowed, so the net is 0 and not
    // negative. The entry above is the contract's only shift in May, and its 5 hours bring no
    // weekly holiday pay.
    auto slip = server->post("/api/payslips", { { "contractId", contract }, { "month", "2026-05" }, { "deductions", 51600 } }, owner);
    ASSERT_EQ(slip.status, 201) << slip.body;
    EXPECT_EQ(slip.json["grossPay"], 51600); // 5 h × 10,320
    EXPECT_EQ(slip.json["netPay"], 0);
}

// Pattern 4 h Mon–Fri at 10,320 won, holiday Sunday, the week of 30 March – 5 April 2026 all
// worked: 480 minutes fall in March, 720 in April, and the week's 1,200 minutes earn
// min(1200 / 5, 480) = 240 minutes = 41,280 won on Sunday 5 April, in April.
TEST_F(LawfulPay, AStraddlingWeekIsPaidInTheMonthOfItsHolidayOnPayslipAndStatement)
{
    std::string contract = part_time_contract();
    // Two records of the same five days: the generated schedule is what the payslip prices, and
    // the confirmed work is what the statement prices. Without either one, half of the checks
    // below would have nothing to count.
    generate_schedule(*server, owner, contract, "2026-03-30", "2026-04-05");
    add_confirmed_work(server->db_path(), contract, { "2026-03-30", "2026-03-31", "2026-04-01", "2026-04-02", "2026-04-03" });

    // What one month must show: its gross and the dates of its weekly-holiday rows. March has 2
    // days × 4 h × 10,320 = 82,560 won and no such row; April has 3 days, 123,840 won, plus the
    // holiday.
    struct Month {
        const char* month;
        int64_t gross;
        std::vector<std::string> holidays;
    };
    for (const Month& m : { Month { "2026-03", 82560, {} }, Month { "2026-04", 123840 + 41280, { "2026-04-05" } } }) {
        auto saved = server->post("/api/payslips", { { "contractId", contract }, { "month", m.month } }, owner);
        ASSERT_EQ(saved.status, 201) << saved.body;
        EXPECT_EQ(saved.json["grossPay"], m.gross) << m.month;
        Json slip = payslip_of(contract, m.month);
        EXPECT_EQ(holiday_dates(slip["detail"]), m.holidays) << m.month;
        // The check agrees with what was paid: April owes the week, March owes nothing of it.
        Json weeks = slip["verification"]["weeklyHoliday"];
        // Both months list the week in their check, although only one pays it. ASSERT, because the
        // lines below index the first element.
        ASSERT_EQ(weeks.size(), 1u) << m.month << weeks.dump();
        EXPECT_EQ(weeks[0]["weekStart"], "2026-03-30");
        EXPECT_EQ(weeks[0]["eligible"], m.holidays.size() == 1) << m.month;
        EXPECT_EQ(weeks[0]["expectedPay"], m.holidays.empty() ? 0 : 41280) << m.month;
        // "ok" is expected in March too: 0 won owed and 0 won paid agree, so the month that leaves
        // the week to April must not be reported as short.
        EXPECT_EQ(weeks[0]["status"], "ok") << m.month << weeks.dump();

        auto statement = server->post("/api/payroll-statements",
            { { "contractId", contract }, { "month", m.month }, { "statementType", "confirmed" } }, owner);
        ASSERT_EQ(statement.status, 201) << statement.body;
        EXPECT_EQ(statement.json["grossPay"], m.gross) << m.month << " confirmed statement";
    }
    Json april = payslip_of(contract, "2026-04");
    for (const Json& item : april["detail"])
        if (item["start"] == "주휴") {
            // The basis is the whole week and not just April's part of it. From April's 720
            // minutes alone the holiday would be 720 / 5 = 144 minutes, or 24,768 won.
            EXPECT_EQ(item["basisMinutes"], 1200);
            EXPECT_EQ(item["weeklyHolidayPay"], 41280);
        }

    // April is over: its wage statement is the confirmed pay, with the week's 주휴 line; the
    // plan is given only when asked for, and then labelled 예상.
    const std::string wage_statement = "/api/payslips/" + april["id"].get<std::string>() + "/wage-statement";
    // Asked without a source, so this also pins down the default for a month that is over.
    Answer owed = server->get(wage_statement, owner);
    ASSERT_EQ(owed.status, 200) << owed.body;
    EXPECT_EQ(owed.json["statement"]["source"], "confirmed");
    EXPECT_EQ(owed.json["statement"]["estimate"], false);
    EXPECT_EQ(owed.json["statement"]["grossPay"], 123840 + 41280);
    // Stays a JSON null if no such line exists, and the comparison below then fails. That
    // comparison is of the whole object, so a missing, changed or additional key fails it as well.
    Json weekly_line;
    for (const Json& line : owed.json["statement"]["earnings"])
        if (line["name"] == "주휴수당")
            weekly_line = line;
    EXPECT_EQ(weekly_line, Json({ { "name", "주휴수당" }, { "amount", 41280 }, { "formula", "주휴 4시간 × 10,320원" } }));
    Answer planned = server->get(wage_statement + "?source=payslip", owner);
    ASSERT_EQ(planned.status, 200) << planned.body;
    EXPECT_EQ(planned.json["statement"]["estimate"], true);
    // rfind with position 0 can match only at the very start, so this tests that the label begins
    // with 예상.
    EXPECT_EQ(planned.json["statement"]["sourceLabel"].get<std::string>().rfind("예상", 0), 0u) << planned.body;
}

// A shop of five or more: 8 h on each weekday of 6–10 April 2026 and one hour on Saturday; the
// 41st hour earns its premium, 60 min × 10,320 / 60 × 0.5 = 5,160 won, as its own line on the
// payslip and the confirmed statement. The same week in a shop under five adds nothing, and a
// multiplier below 1.5 is saved with the warning.
TEST_F(LawfulPay, TheFortyFirstHourOfAShopOfFiveOrMore)
{
    // 09:00–18:00 less 60 minutes is 480 paid minutes; five such days make 2,400, exactly 40
    // hours. Keys "0" to "4" are Monday to Friday, so Saturday's hour is not in the pattern.
    Json day = { { "enabled", true }, { "start", "09:00" }, { "end", "18:00" }, { "breakMinutes", 60 } };
    Json pattern = { { "0", day }, { "1", day }, { "2", day }, { "3", day }, { "4", day } };
    // Premium rows, like holiday rows, carry their label in "start". Date and amount are returned
    // together, so one comparison checks both the day that is charged and the sum.
    auto premium_lines = [](const Json& items) {
        std::vector<std::pair<std::string, int64_t>> lines;
        for (const Json& item : items)
            if (item.value("start", "") == "주40시간 초과")
                lines.emplace_back(item["date"], item["totalPay"]);
        return lines;
    };
    // Each pass has its own shop and worker, so the two results cannot mix on the shared server.
    // Everything else is the same, which leaves the size of the shop as the only cause of a
    // difference.
    for (bool five : { true, false }) {
        std::string shop = server->post("/api/stores", { { "storeName", five ? "다섯명점" : "네명점" }, { "hasFiveOrMore", five } }, owner)
                               .json.value("id", "");
        std::string person = server->post("/api/workers", { { "storeId", shop }, { "name", five ? "오주간" : "사주간" } }, owner)
                                 .json.value("id", "");
        Json body = contract_body({ { "storeId", shop }, { "workerId", person }, { "employmentType", "regular" },
            { "weeklyPattern", pattern } });
        Answer made = server->post("/api/contracts", body, owner);
        ASSERT_EQ(made.status, 201) << made.body;
        std::string contract = made.json["id"];
        // With the multipliers left out of the body there must be no warning in either shop, which
        // makes the warning for 1.2 further down meaningful.
        EXPECT_EQ(made.json["warnings"], Json::array()) << made.body;
        generate_schedule(*server, owner, contract, "2026-04-06", "2026-04-12");
        // The pattern covers no Saturday, so generating the week leaves this hour out. It is
        // planned by hand and is the only thing that takes the week past 40 hours.
        ASSERT_EQ(server->post("/api/work-entries", { { "contractId", contract }, { "storeId", shop }, { "workerId", person },
                      { "workDate", "2026-04-11" }, { "startTime", "09:00" }, { "endTime", "10:00" } }, owner).status, 200);
        {
            store::Database db(server->db_path(), store::Access::Write);
            // The confirmed counterpart of the plan, written straight to the database: five days
            // of 8 paid hours and a Saturday of one hour without a break. The row id joins
            // contract and date, so the two passes do not collide. The commit has to come before
            // the statement is requested, because the server reads the file from its own process.
            for (const char* date : { "2026-04-06", "2026-04-07", "2026-04-08", "2026-04-09", "2026-04-10", "2026-04-11" }) {
                bool saturday = std::string(date) == "2026-04-11";
                db.exec("INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, "
                        "break_minutes, attendance_status, approval_status, source, confirmed_at, created_at, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, '09:00', ?, ?, 'normal', 'confirmed', 'attendance', ?, ?, ?)",
                    { "actual_" + contract + date, contract, shop, person, date, saturday ? "10:00" : "18:00", saturday ? 0 : 60,
                        std::string(date) + "T20:00:00", std::string(date) + "T20:00:00", std::string(date) + "T20:00:00" });
            }
            db.commit();
        }
        using Lines = std::vector<std::pair<std::string, int64_t>>;
        // The holiday is capped at 480 minutes: a fifth of 41 hours would be 492. That gives
        // 423,120 + 82,560 = 505,680 won in the small shop and 510,840 in the other. The 41st
        // hour's base pay is in both; only the extra half differs.
        const Lines expected = five ? Lines { { "2026-04-11", 5160 } } : Lines {};
        // 40 h × 10,320 + 1 h × 10,320 + the weekly holiday of 8 h (82,560), and the premium.
        const int64_t gross = 41 * 10320 + 82560 + (five ? 5160 : 0);
        auto slip = server->post("/api/payslips", { { "contractId", contract }, { "month", "2026-04" } }, owner);
        ASSERT_EQ(slip.status, 201) << slip.body;
        EXPECT_EQ(slip.json["grossPay"], gross) << five;
        // The shop is new in this pass and has a single payslip, so the last one the loop sees is
        // the one just saved.
        Json listed = Json();
        for (const Json& s : server->get("/api/payslips?storeId=" + shop, owner).json)
            listed = s;
        EXPECT_EQ(premium_lines(listed["detail"]), expected) << five;
        auto statement = server->post("/api/payroll-statements",
            { { "contractId", contract }, { "month", "2026-04" }, { "statementType", "confirmed" } }, owner);
        ASSERT_EQ(statement.status, 201) << statement.body;
        EXPECT_EQ(statement.json["grossPay"], gross) << five << " confirmed";
        EXPECT_EQ(premium_lines(statement.json["detail"]), expected) << five;

        // 1.2 lies inside the accepted range of 1.0 to 3.0, so the contract is saved with 201 in
        // both shops; falling short of the premium brings a warning, not a refusal.
        Answer low = server->post("/api/contracts", contract_body({ { "storeId", shop }, { "workerId", person },
            { "overtimeMultiplier", 1.2 }, { "startDate", "2026-06-01" } }), owner);
        ASSERT_EQ(low.status, 201) << low.body;
        // The list is searched for the one sentence and not compared whole, so other warnings
        // about this contract would not disturb the check.
        bool warned = false;
        for (const Json& w : low.json["warnings"])
            warned = warned || w == "5인 이상 사업장은 연장·야간·휴일근로에 50% 이상 가산해야 합니다.";
        EXPECT_EQ(warned, five) << low.body;
    }
}

// A revision lowers the wage below 2026's minimum from 15 April: the April payslip and the
// confirmed statement name the days from the 15th and the shortfall of 220 won.
TEST_F(LawfulPay, AWageBelowTheMinimumFromARevisionDateIsNamed)
{
    std::string contract = part_time_contract({ { "startDate", "2026-04-01" } });
    // The start date stays 1 April and the lower wage takes effect only on changeEffectiveDate. A
    // body without that date would not say from which day 10,100 won applies.
    Json lowered = contract_body({ { "startDate", "2026-04-01" }, { "hourlyWage", 10100 }, { "changeEffectiveDate", "2026-04-15" },
        { "changeReason", "시급 조정" } });
    Answer updated = server->put("/api/contracts/" + contract, lowered, owner);
    ASSERT_EQ(updated.status, 200) << updated.body;
    // The sentence is looked for inside the dumped list, which works because dump() leaves Korean
    // text unescaped by default.
    EXPECT_NE(updated.json["warnings"].dump().find("10,100원이 2026년 최저임금 10,320원보다 220원 적습니다."), std::string::npos)
        << updated.body;
    // The week is chosen to lie on both sides of the change: the 13th and 14th are still paid
    // 10,320 won, the 15th to 17th 10,100. A warning that named all five days, or the whole month,
    // would fail.
    generate_schedule(*server, owner, contract, "2026-04-13", "2026-04-17");
    add_confirmed_work(server->db_path(), contract, { "2026-04-13", "2026-04-14", "2026-04-15", "2026-04-16", "2026-04-17" });
    const std::string named = "최저임금 미달: 2026-04-15, 2026-04-16, 2026-04-17 시급 10,100원이 2026년 최저임금 10,320원보다 220원 적습니다.";

    ASSERT_EQ(server->post("/api/payslips", { { "contractId", contract }, { "month", "2026-04" } }, owner).status, 201);
    // Here the list must be exactly this one sentence; the statement and the wage statement below
    // only have to contain it.
    EXPECT_EQ(payslip_of(contract, "2026-04")["warnings"], Json::array({ named }));
    auto statement = server->post("/api/payroll-statements",
        { { "contractId", contract }, { "month", "2026-04" }, { "statementType", "confirmed" } }, owner);
    ASSERT_EQ(statement.status, 201) << statement.body;
    Json warnings = statement.json["summary"]["warnings"];
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), Json(named)), warnings.end()) << warnings.dump();
    // The wage statement, built from the confirmed pay, names the same days.
    Answer wage = server->get("/api/payslips/" + payslip_of(contract, "2026-04")["id"].get<std::string>() + "/wage-statement", owner);
    ASSERT_EQ(wage.status, 200) << wage.body;
    warnings = wage.json["statement"]["warnings"];
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), Json(named)), warnings.end()) << wage.body;
}

namespace {

// The counter's code of a store; gives its token.
std::string counter_code(TolvaServer& server, const std::string& owner_token, const std::string& shop)
{
    // Checked with EXPECT because ASSERT returns without a value, which a function returning a
    // string does not allow.
    Answer made = server.post("/api/attendance-qr", { { "storeId", shop } }, owner_token);
    EXPECT_EQ(made.status, 201) << made.body;
    std::string url = made.json.value("attendanceUrl", "");
    // 6 is the length of "token=". Everything after it is taken, so the token has to be the last
    // thing in the URL.
    return url.substr(url.find("token=") + 6);
}

// A punch as the worker's phone sends it: no session token, only the counter's code in the path
// and the device token in a header. The code is requested anew on each call, so the clock-out uses
// one issued by the server running at that time.
Answer phone_clock(TolvaServer& server, const std::string& owner_token, const std::string& shop, const std::string& device,
    const char* action)
{
    return server.send("POST", "/api/attendance/" + counter_code(server, owner_token, shop), Json { { "action", action } }.dump(),
        "", { { "User-Agent", "PhoneTest/1.0" }, { "X-Tolva-Device", device } });
}

}

// A shift of 22:00–06:00 on Monday 6 April 2026, clocked in at 21:56 and out at 06:04: one shift
// of the Monday from the phone to the confirmed pay. 420 paid minutes at 10,320 won, all of them
// night work: 72,240 + 36,120 = 108,360 won.
TEST(NightShift, OneShiftOfItsStartDayFromClockInToConfirmedPay)
{
    // Declared before both servers so that the directory outlives them; it is what carries the
    // shift from the evening to the morning.
    TempDir data;
    ServerOptions evening;
    evening.data_dir = data.path;
    evening.env["TOLVA_CLOCK_START"] = "2026-04-06T21:56:00+09:00";
    // These outlive the first server's block, because the morning part still needs the ids and the
    // device token.
    std::string shop, worker, contract, device;
    {
        // The block ends this server before the second one opens the same data directory with a
        // later clock.
        TolvaServer server(evening);
        std::string owner = server.login_owner();
        shop = server.post("/api/stores", { { "storeName", "야간점" } }, owner).json.value("id", "");
        worker = server.post("/api/workers", { { "storeId", shop }, { "name", "문야간" }, { "phone", "010-5555-6666" } }, owner)
                     .json.value("id", "");
        // An end earlier than the start means the next day: 22:00 to 06:00 is 480 minutes, less
        // the break 420. Only key "0", Monday, is set, so Tuesday has no shift of its own.
        Json night = { { "enabled", true }, { "start", "22:00" }, { "end", "06:00" }, { "breakMinutes", 60 } };
        Answer made = server.post("/api/contracts", { { "storeId", shop }, { "workerId", worker }, { "title", "야간 계약" },
            { "startDate", "2026-04-01" }, { "hourlyWage", 10320 }, { "weeklyHolidayPayDay", "sun" }, { "employmentType", "regular" },
            { "weeklyPattern", { { "0", night } } } }, owner);
        ASSERT_EQ(made.status, 201) << made.body;
        contract = made.json["id"];
        ASSERT_EQ(server.post("/api/generate-schedule", { { "contractId", contract }, { "fromDate", "2026-04-06" },
                      { "toDate", "2026-04-06" } }, owner).status, 201);
        // The username is the phone number without its hyphens. The login comes before the device
        // is registered, and the registration gives own_password() of the first password, not the
        // first password itself.
        server.login_worker("01055556666", "6666t!");
        Answer registered = server.send("POST", "/api/attendance/" + counter_code(server, owner, shop) + "/device",
            Json { { "username", "01055556666" }, { "password", TolvaServer::own_password("6666t!") } }.dump(), "", { { "User-Agent", "PhoneTest/1.0" } });
        ASSERT_EQ(registered.status, 201) << registered.body;
        device = registered.json.value("deviceToken", "");
        Answer in = phone_clock(server, owner, shop, device, "clock_in");
        ASSERT_EQ(in.status / 100, 2) << in.body;
    }
    // A copy, so the data directory stays the same and only the clock moves, to Tuesday 06:04.
    ServerOptions morning = evening;
    morning.env["TOLVA_CLOCK_START"] = "2026-04-07T06:04:00+09:00";
    TolvaServer server(morning);
    std::string owner = server.login_owner();
    // The clock-out arrives on a different date from the clock-in and must still close Monday's
    // shift. If it were filed under Tuesday, the board, the results and the entries below would
    // each show it.
    Answer out = phone_clock(server, owner, shop, device, "clock_out");
    ASSERT_EQ(out.status / 100, 2) << out.body;

    // The counter board of Tuesday morning: last night's worker has left, no unscheduled arrival.
    Answer board = server.get("/api/counter-status?storeId=" + shop, owner);
    ASSERT_EQ(board.status, 200) << board.body;
    ASSERT_EQ(board.json["scheduled"].size(), 1u) << board.body;
    EXPECT_EQ(board.json["scheduled"][0]["status"], "퇴근완료");
    EXPECT_TRUE(board.json["extras"].empty()) << board.body;

    // The results: Monday normal, nothing on Tuesday.
    Answer results = server.get("/api/attendance-results?storeId=" + shop + "&month=2026-04", owner);
    ASSERT_EQ(results.status, 200) << results.body;
    // The query covers all of April, so a size of 1 also proves that Tuesday got no result.
    // Arriving four minutes early and leaving four minutes late still counts as normal.
    ASSERT_EQ(results.json.size(), 1u) << results.body;
    EXPECT_EQ(results.json[0]["workDate"], "2026-04-06");
    EXPECT_EQ(results.json[0]["status"], "normal") << results.body;

    // One actual entry with the clocked times, confirmed as the scheduled shift and paid.
    Answer synced = server.post("/api/actual-work-entries/sync",
        { { "storeId", shop }, { "contractId", contract }, { "month", "2026-04" } }, owner);
    ASSERT_EQ(synced.status, 200) << synced.body;
    // The sync above turns the clock records into actual entries, so it has to run before they are
    // listed and before anything can be confirmed.
    Answer entries = server.get("/api/actual-work-entries?contractId=" + contract + "&month=2026-04", owner);
    ASSERT_EQ(entries.json.size(), 1u) << entries.body;
    EXPECT_EQ(entries.json[0]["work_date"], "2026-04-06");
    EXPECT_EQ(entries.json[0]["start_time"], "21:56");
    EXPECT_EQ(entries.json[0]["end_time"], "06:04");
    // Confirming replaces the clocked times with the scheduled ones. Left at 21:56–06:04, the
    // entry would be 488 minutes, 428 after the break, and the pay would come out above the
    // expected sum.
    Answer confirmed = server.post("/api/actual-work-entries", { { "id", entries.json[0]["id"] }, { "approvalStatus", "confirmed" },
        { "startTime", "22:00" }, { "endTime", "06:00" }, { "breakMinutes", 60 } }, owner);
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    Answer statement = server.post("/api/payroll-statements",
        { { "contractId", contract }, { "month", "2026-04" }, { "statementType", "confirmed" } }, owner);
    ASSERT_EQ(statement.status, 201) << statement.body;
    // 420 minutes at 172 won each are 72,240, and half of that again is the night premium. The
    // total leaves no room for anything else: 7 hours are no overtime, and a 7-hour week earns no
    // weekly holiday pay.
    EXPECT_EQ(statement.json["grossPay"], 108360) << statement.body;
}
