// Payslips, wage statements and the welfare report against the real process: a payslip priced
// from the month's schedule and stored once per contract month, its checks, validation and
// delete; the wage statement issued to the worker and the worker gate on the statements (own
// only, the owner's token refused, nothing before issue, new figures only after issuing again);
// the welfare report of a year with a worker leaving mid-year and a daily worker, and the
// snapshot the store-month recalculation keeps. The server's clock stands at 20 June 2025,
// 10:00 in Korea (confirmed pay is as of 19 June). Confirmed actual work is written straight
// into the database in the form the review endpoint leaves it.
#include "support/shop_records.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::testing;

namespace {

// Collects the formula text of each earnings line in the order of the statement. The tests compare
// the whole vector, so a missing, extra or reordered line fails them as well as a wrong text.
std::vector<std::string> formulas(const Json& statement)
{
    std::vector<std::string> texts;
    for (const Json& line : statement["earnings"])
        texts.push_back(line["formula"]);
    return texts;
}

}

// The server and the owner's token come from the suite base, so a test makes its own stores and
// workers and reads payslips back by store id. That keeps the rows of one test out of the lists
// and counts of another.
class Payslips : public SharedServerSuite<Payslips> {
public:
    // With the clock on 20 June in Korea, the day before it is the as-of date of the welfare
    // report and June 2025 is its default month. Moving this time moves both expectations.
    static ServerOptions server_options() { return clock_at("2025-06-20T10:00:00+09:00"); }

protected:

    // 09:00–13:00 on weekdays at 10,000 won; `extra` adds or replaces body keys.
    std::string weekday_contract(const std::string& store, const std::string& worker, const Json& extra = Json::object())
    {
        // The contract has no end date unless `extra` adds one. One weekday comes to 4 hours ×
        // 10,000 won = 40,000 won, the unit behind the expected amounts in these tests.
        Json body = { { "storeId", store }, { "workerId", worker }, { "title", "근로계약" }, { "startDate", "2025-01-01" },
            { "hourlyWage", 10000 }, { "weeklyHolidayPayDay", "sun" }, { "weeklyPattern", weekdays_pattern("09:00", "13:00") } };
        return add_contract(*server, owner, with_keys(body, extra));
    }
    // Calculates one contract month as the owner. A null `deductions` leaves the key out of the
    // body, so a test can send nothing, a number, a numeric string or a word and see each handled
    // as it arrives.
    Answer save(const std::string& contract, const std::string& month, const Json& deductions = nullptr)
    {
        Json body = { { "contractId", contract }, { "month", month } };
        if (!deductions.is_null())
            body["deductions"] = deductions;
        return server->post("/api/payslips", body, owner);
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. After a failed status the caller still gets whatever JSON came
    // back.
    Json payslips(const std::string& store)
    {
        auto answer = server->get("/api/payslips?storeId=" + store, owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json;
    }

};

TEST_F(Payslips, PricedFromTheScheduleStoredOnceCheckedAndDeleted)
{
    std::string store = add_store(*server, owner, "명세점");
    std::string worker = add_worker(*server, owner, store, "김명세");
    std::string contract = weekday_contract(store, worker, { { "taxMethod", "business_3_3" } });
    // The range reaches past June on both sides: the week of 26 May has its entries when 1 June
    // pays for it, and the week of 30 June is scheduled too without being paid in June.
    generate_schedule(*server, owner, contract, "2025-05-26", "2025-07-06");

    // 21 weekdays of 4 hours, and the weeks of 26 May, 2, 9, 16 and 23 June (20 hours each) paid
    // on their Sundays: the week of 26 May is judged on all its days and paid on 1 June; that of
    // 30 June belongs to July, which holds its Sunday.
    auto first = save(contract, "2025-06", 33820);
    ASSERT_EQ(first.status, 201) << first.body;
    // Work gives 21 × 40,000 = 840,000 won and the five Sundays 5 × 40,000 = 200,000, together
    // 1,040,000. Less the 33,820 sent as deductions, 1,006,180 remain.
    EXPECT_EQ(first.json["grossPay"], 1040000);
    EXPECT_EQ(first.json["netPay"], 1006180);

    Json list = payslips(store);
    ASSERT_EQ(list.size(), 1u);
    Json slip = list[0];
    EXPECT_EQ(slip["id"], first.json["id"]);
    // The stored JSON columns stay out of the answer; the list carries the detail already parsed.
    EXPECT_FALSE(slip.contains("detail_json"));
    EXPECT_FALSE(slip.contains("issued_statement_json"));
    // 21 work rows and 5 holiday rows in date order. Index 0 is Sunday 1 June, 1 to 5 are 2 to 6
    // June, and 6 is Sunday 8 June.
    EXPECT_EQ(slip["detail"].size(), 26u);
    EXPECT_EQ(slip["detail"][0]["date"], "2025-06-01");
    // 1,200 minutes are the 20 hours worked from 26 to 30 May, so the basis of a holiday row can
    // lie wholly in the month before.
    EXPECT_EQ(slip["detail"][0]["basisMinutes"], 1200);
    EXPECT_EQ(slip["detail"][6]["date"], "2025-06-08");
    EXPECT_EQ(slip["detail"][6]["start"], "주휴");
    EXPECT_EQ(slip["worker_name"], "김명세");
    EXPECT_EQ(slip["store_name"], "명세점");
    EXPECT_EQ(slip["tax_method"], "business_3_3");
    EXPECT_EQ(slip["issued_at"], "");
    Json deduction = slip["verification"]["deduction"];
    // 3.3 % of 1,040,000 is 34,320. The payslip was saved with 33,820, so the difference is 33,820
    // − 34,320 = −500: negative means too little was deducted. The entered amount is kept and only
    // reported as differing.
    EXPECT_EQ(deduction["expectedDeduction"], 34320);
    EXPECT_EQ(deduction["status"], "diff");
    EXPECT_EQ(deduction["difference"], -500);
    Json weeks = slip["verification"]["weeklyHoliday"];
    ASSERT_EQ(weeks.size(), 5u);
    EXPECT_EQ(weeks[0]["expectedPay"], 40000);
    // The Sunday of this week is 6 July, so June owes nothing for it. The loop below expects "ok"
    // here too: an ineligible week without holiday pay is no discrepancy.
    EXPECT_EQ(weeks[4]["weekStart"], "2025-06-30");
    EXPECT_FALSE(weeks[4]["eligible"]);
    for (const Json& week : weeks)
        EXPECT_EQ(week["status"], "ok");

    // The second calculation replaces the first and answers the same row.
    auto second = save(contract, "2025-06", "34320");
    // The amount is sent as a numeric string this time and is taken like a number. Replacing an
    // existing row still answers 201, so the status does not tell a new payslip from a
    // recalculated one; the id does.
    ASSERT_EQ(second.status, 201) << second.body;
    EXPECT_EQ(second.json["id"], first.json["id"]);
    list = payslips(store);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["deductions"], 34320);
    EXPECT_EQ(list[0]["verification"]["deduction"]["status"], "ok");

    // A month without scheduled entries.
    auto empty = save(contract, "2025-09");
    // The contract is still open in September but its schedule ends on 6 July. Such a month is
    // stored with zero pay and an empty detail, not refused.
    EXPECT_EQ(empty.json["grossPay"], 0);
    EXPECT_EQ(payslips(store)[0]["month"], "2025-09"); // newest month first
    EXPECT_TRUE(payslips(store)[0]["detail"].empty());

    // A null `error` means that just the status is compared for that case.
    struct Refusal { Json body; int status; const char* error; };
    const std::vector<Refusal> refusals = {
        { { { "contractId", "contract_none" }, { "month", "2025-06" } }, 400, "계약서를 찾을 수 없습니다." },
        { { { "contractId", contract }, { "month", "2025-13" } }, 400, "급여 산정 월을 확인하세요." },
        { { { "contractId", contract }, { "month", "25-06" } }, 400, "급여 산정 월을 확인하세요." },
        { { { "contractId", contract }, { "month", "2025-06" }, { "deductions", "많이" } }, 400, "공제액은 숫자로 입력하세요." },
        { { { "contractId", contract } }, 500, nullptr },
        { { { "month", "2025-06" } }, 500, nullptr },
    };
    for (const Refusal& r : refusals) {
        auto answer = server->post("/api/payslips", r.body, owner);
        EXPECT_EQ(answer.status, r.status) << r.body.dump() << answer.body;
        if (r.error) {
            EXPECT_EQ(answer.error(), r.error) << r.body.dump();
        }
    }
    // June and September are still the two rows, so none of the refused bodies stored anything.
    EXPECT_EQ(payslips(store).size(), 2u);
    EXPECT_EQ(server->post("/api/payslips", { { "contractId", contract }, { "month", "2025-06" } }).status, 401);

    auto removed = server->del("/api/payslips/" + first.json["id"].get<std::string>(), owner);
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.json["ok"], true);
    // Deleting an unknown id answers ok as well. The count on the next line is therefore what
    // shows that the first delete removed June and this one removed nothing.
    EXPECT_EQ(server->del("/api/payslips/pay_none", owner).json["ok"], true);
    EXPECT_EQ(payslips(store).size(), 1u);
}

TEST_F(Payslips, WorkerSeesOnlyOwnIssuedStatements)
{
    std::string north = add_store(*server, owner, "북명세점");
    std::string south = add_store(*server, owner, "남명세점");
    std::string mine = add_worker(*server, owner, north, "정받음", "010-7777-1234");
    std::string other = add_worker(*server, owner, north, "오타인", "010-8888-4321");
    std::string north_contract = weekday_contract(north, mine, { { "job", "주방 보조" } });
    // The same worker gets a contract in a second store, so the statements have to be gathered by
    // worker and not by the store the worker was added to.
    std::string south_contract = weekday_contract(south, mine);
    std::string other_contract = weekday_contract(north, other);
    // The schedule starts on 1 June, so the week of 26 May has no entries and the first Sunday
    // pays nothing. That makes 84 + 16 = 100 hours here, against 104 in the test above.
    generate_schedule(*server, owner, north_contract, "2025-06-01", "2025-06-30");
    generate_schedule(*server, owner, south_contract, "2025-05-01", "2025-05-31");
    generate_schedule(*server, owner, other_contract, "2025-06-01", "2025-06-30");
    // The ids stay usable for the whole test, because saving the same contract month again keeps
    // its row.
    std::string june = save(north_contract, "2025-06", 10000).json["id"];
    std::string may = save(south_contract, "2025-05").json["id"];
    std::string others = save(other_contract, "2025-06").json["id"];

    // The login name is the phone number without dashes, and the first password is built on its
    // last four digits.
    std::string token = server->login_worker("01077771234", "1234t!");
    std::string other_token = server->login_worker("01088884321", "4321t!");
    ASSERT_FALSE(token.empty());

    // The gate: no token, the owner's token; and nothing before an issue.
    EXPECT_EQ(server->get("/api/my-wage-statements").status, 401);
    // The owner's token is a valid login of the wrong kind, hence 403 and not the 401 of a request
    // without a login.
    auto refused = server->get("/api/my-wage-statements", owner);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.error(), "근무자 계정으로 로그인하세요.");
    // The payslips are already stored at this point, so the empty list shows that saving alone
    // publishes nothing.
    auto none = server->get("/api/my-wage-statements", token);
    ASSERT_EQ(none.status, 200) << none.body;
    EXPECT_TRUE(none.json.empty());
    // A worker may not issue or preview.
    EXPECT_EQ(server->post("/api/payslips/" + june + "/issue", Json::object(), token).status, 403);
    EXPECT_EQ(server->get("/api/payslips/" + june + "/wage-statement", token).status, 403);

    auto issued = server->post("/api/payslips/" + june + "/issue", Json::object(), owner);
    ASSERT_EQ(issued.status, 200) << issued.body;
    EXPECT_FALSE(issued.json["issuedAt"].get<std::string>().empty());
    ASSERT_EQ(server->post("/api/payslips/" + may + "/issue", { { "payDate", "2025-06-05" } }, owner).status, 200);
    ASSERT_EQ(server->post("/api/payslips/" + others + "/issue", Json::object(), owner).status, 200);

    auto statements = server->get("/api/my-wage-statements", token);
    ASSERT_EQ(statements.status, 200);
    ASSERT_EQ(statements.json.size(), 2u) << statements.body;
    Json first = statements.json[0];
    EXPECT_EQ(first["month"], "2025-06"); // newest month first, across both stores
    EXPECT_EQ(first["storeName"], "북명세점");
    EXPECT_EQ(first["workerName"], "정받음");
    EXPECT_EQ(first["job"], "주방 보조");
    // June was issued without a `payDate` and gets the tenth of the following month. May keeps the
    // date sent with its issue.
    EXPECT_EQ(first["payDate"], "2025-07-10");
    // June 2025: 21 weekdays of 4 hours; the weeks of 2–23 June earn 4 hours each.
    EXPECT_EQ(first["grossPay"], 1000000);
    EXPECT_EQ(first["deductions"], 10000);
    EXPECT_EQ(first["netPay"], 990000);
    EXPECT_EQ(formulas(first), (std::vector<std::string> { "기본 84시간 × 10,000원", "주휴 16시간 × 10,000원" }));
    EXPECT_EQ(first["earnings"][0]["amount"], 840000);
    // This contract names no tax method, and the whole 10,000 won appears as one line.
    ASSERT_EQ(first["deductionLines"].size(), 1u);
    EXPECT_EQ(first["deductionLines"][0]["name"], "근로소득 간이세액표 적용");
    EXPECT_EQ(first["deductionLines"][0]["amount"], 10000);
    EXPECT_EQ(first["hours"]["workDays"], 21);
    EXPECT_EQ(statements.json[1]["month"], "2025-05");
    EXPECT_EQ(statements.json[1]["storeName"], "남명세점");
    EXPECT_EQ(statements.json[1]["payDate"], "2025-06-05");
    auto theirs = server->get("/api/my-wage-statements", other_token);
    ASSERT_EQ(theirs.json.size(), 1u);
    EXPECT_EQ(theirs.json[0]["workerName"], "오타인");

    // A recalculation changes nothing for the worker until it is issued again.
    save(north_contract, "2025-06", 25000);
    // The list of this store also holds the other worker's payslip, so the June row is picked out
    // by id. `issuedOutdated` tells the owner that the stored figures have moved on from the
    // issued ones.
    Json owner_view = payslips(north);
    for (const Json& slip : owner_view) {
        if (slip["id"] == june) {
            EXPECT_TRUE(slip["issuedOutdated"]);
        }
    }
    EXPECT_EQ(server->get("/api/my-wage-statements", token).json[0]["deductions"], 10000);
    // The preview sets the two versions side by side: `statement` has the current figures,
    // `issued` what the worker still sees.
    auto preview = server->get("/api/payslips/" + june + "/wage-statement", owner);
    ASSERT_EQ(preview.status, 200) << preview.body;
    EXPECT_EQ(preview.json["statement"]["deductions"], 25000);
    EXPECT_EQ(preview.json["issued"]["deductions"], 10000);
    ASSERT_EQ(server->post("/api/payslips/" + june + "/issue", Json::object(), owner).status, 200);
    EXPECT_EQ(server->get("/api/my-wage-statements", token).json[0]["deductions"], 25000);
    EXPECT_EQ(server->get("/api/my-wage-statements", token).json[0]["netPay"], 975000);

    // The confirmed statement as the source: refused until it was calculated (a contract without
    // a schedule never had its statements recalculated), then its figures.
    std::string unscheduled = weekday_contract(north, mine, { { "startDate", "2025-08-01" } });
    // The August payslip itself can be saved without a schedule, so the refusal below comes from
    // the absent confirmed statement and not from an absent payslip.
    std::string august = save(unscheduled, "2025-08").json["id"];
    auto missing = server->post("/api/payslips/" + august + "/issue", { { "source", "confirmed" } }, owner);
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.error(), "이 달의 확정 급여명세서가 없습니다. 급여 화면에서 먼저 계산하세요.");
    // The order matters: confirmed work first, then the confirmed statement calculated from it,
    // then the issue that takes it as its source. Two days of 4 hours at 10,000 won make the
    // 80,000 expected below.
    add_confirmed_work(server->db_path(), north_contract, { "2025-06-02", "2025-06-03" });
    ASSERT_EQ(server->post("/api/payroll-statements",
                  { { "contractId", north_contract }, { "month", "2025-06" }, { "statementType", "confirmed" } }, owner)
                  .status,
        201);
    auto confirmed = server->post("/api/payslips/" + june + "/issue", { { "source", "confirmed" } }, owner);
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    EXPECT_EQ(confirmed.json["source"], "confirmed");
    EXPECT_EQ(confirmed.json["grossPay"], 80000);
    EXPECT_EQ(formulas(confirmed.json), (std::vector<std::string> { "기본 8시간 × 10,000원" }));
    // Index 0 is still June. August is the newer month, but its issue was refused and so it never
    // entered the worker's list.
    EXPECT_EQ(server->get("/api/my-wage-statements", token).json[0]["grossPay"], 80000);

    struct Refusal { std::string id; Json body; const char* error; };
    const std::vector<Refusal> refusals = {
        { "pay_none", Json::object(), "급여명세서를 찾을 수 없습니다." },
        { june, { { "source", "guess" } }, "임금명세서 기준을 확인하세요." },
        { june, { { "payDate", "2025-07-32" } }, "지급일을 확인하세요." },
    };
    for (const Refusal& r : refusals) {
        auto answer = server->post("/api/payslips/" + r.id + "/issue", r.body, owner);
        EXPECT_EQ(answer.status, 400) << r.body.dump();
        EXPECT_EQ(answer.error(), r.error) << r.body.dump();
    }
}

TEST_F(Payslips, WelfareReportOfAYearWithAWorkerLeavingMidYear)
{
    std::string store = add_store(*server, owner, "신고점");
    // The three names begin in Korean alphabetical order, which fixes the order the report must
    // give them in.
    std::string leaving = add_worker(*server, owner, store, "가떠남", "010-1111-2222");
    std::string staying = add_worker(*server, owner, store, "나새로", "010-3333-4444");
    std::string daily = add_worker(*server, owner, store, "다하루", "010-5555-6666");
    {
        // The resident number is written straight to the table. The inner scope closes the
        // connection after the commit, before the server is asked for anything more.
        store::Database db(server->db_path(), store::Access::Write);
        db.exec("UPDATE workers SET resident_no = '900101-1234567' WHERE id = ?", { leaving });
        db.commit();
    }
    // The contract spans overlap in part: January to April, March onwards, and May to June for the
    // daily worker. The monthly counts further down follow from these dates.
    std::string left = weekday_contract(store, leaving, { { "weeklyHolidayPayDay", "" }, { "endDate", "2025-04-30" } });
    std::string joined = weekday_contract(store, staying, { { "weeklyHolidayPayDay", "" }, { "startDate", "2025-03-01" } });
    std::string day_contract = weekday_contract(store, daily,
        { { "weeklyHolidayPayDay", "" }, { "employmentType", "daily" }, { "job", "홀 서빙" }, { "startDate", "2025-05-01" },
            { "endDate", "2025-06-30" } });
    // Pay in March and April, and a day of the previous year that the report leaves out.
    add_confirmed_work(server->db_path(), left, { "2024-12-30", "2025-03-03", "2025-04-07" });
    // The May dates are given out of order to show that the report sorts them. 3 and 10 May 2025
    // are Saturdays outside the weekday pattern, and confirmed work counts all the same.
    add_confirmed_work(server->db_path(), day_contract, { "2025-05-10", "2025-05-03", "2025-06-02" });

    auto may = server->get("/api/welfare-report?storeId=" + store + "&month=2025-05", owner);
    ASSERT_EQ(may.status, 200) << may.body;
    Json report = may.json;
    EXPECT_EQ(report["year"], "2025");
    EXPECT_EQ(report["month"], "2025-05");
    EXPECT_EQ(report["asOfDate"], "2025-06-19");
    EXPECT_EQ(report["store"]["storeName"], "신고점");
    Json workers = report["remuneration"]["workers"];
    // The daily worker has no row here. That pay enters the daily total and the separate daily
    // section.
    ASSERT_EQ(workers.size(), 2u) << workers.dump();
    EXPECT_EQ(workers[0]["name"], "가떠남"); // by worker name
    EXPECT_EQ(workers[0]["residentNo"], "900101-1234567");
    EXPECT_EQ(workers[0]["employmentAcquiredDate"], "2025-01-01");
    EXPECT_EQ(workers[0]["employmentTransferredDate"], "2025-04-30");
    EXPECT_EQ(workers[0]["industrialAccidentTransferredDate"], "2025-04-30");
    // 3 March and 7 April at 40,000 won each. Counting 30 December 2024 as well would give
    // 120,000.
    EXPECT_EQ(workers[0]["employmentRemuneration"], 80000);
    EXPECT_EQ(workers[0]["industrialAccidentRemuneration"], 80000);
    // Started this year without confirmed pay yet: a row with 0.
    EXPECT_EQ(workers[1]["name"], "나새로");
    EXPECT_EQ(workers[1]["employmentAcquiredDate"], "2025-03-01");
    EXPECT_EQ(workers[1]["employmentTransferredDate"], "");
    EXPECT_EQ(workers[1]["employmentRemuneration"], 0);
    EXPECT_EQ(report["remuneration"]["otherWorkerRemunerationTotal"], 80000);
    // This total runs over the year: three confirmed days × 40,000 won. The daily section below
    // covers the asked month alone and so has two days and 80,000 won.
    EXPECT_EQ(report["remuneration"]["dailyWorkerRemunerationTotal"], 120000);
    EXPECT_EQ(report["remuneration"]["total"], 200000);

    Json counts = report["remuneration"]["monthlyWorkerCounts"];
    ASSERT_EQ(counts.size(), 12u);
    // January and February have the leaving worker, March and April both, and from May on the one
    // who stayed. That worker has no confirmed pay and the open contract counts up to December, so
    // the contract dates decide, not the pay.
    const int others[] = { 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1 };
    const int dailies[] = { 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0 };
    for (int m = 0; m < 12; ++m) {
        EXPECT_EQ(counts[m]["month"], m + 1);
        EXPECT_EQ(counts[m]["otherWorkers"], others[m]) << "month " << m + 1;
        EXPECT_EQ(counts[m]["dailyWorkers"], dailies[m]) << "month " << m + 1;
    }

    Json day_rows = report["dailyWork"]["workers"];
    ASSERT_EQ(day_rows.size(), 1u);
    EXPECT_EQ(day_rows[0]["name"], "다하루");
    EXPECT_EQ(day_rows[0]["phone"], "010-5555-6666");
    EXPECT_EQ(day_rows[0]["job"], "홀 서빙");
    EXPECT_EQ(day_rows[0]["workDates"], (Json { "2025-05-03", "2025-05-10" }));
    EXPECT_EQ(day_rows[0]["workDays"], 2);
    EXPECT_EQ(day_rows[0]["remunerationDays"], 2);
    EXPECT_EQ(day_rows[0]["workHours"], 8.0);
    EXPECT_EQ(day_rows[0]["wageTotal"], 80000);
    EXPECT_EQ(day_rows[0]["remunerationTotal"], 80000);
    EXPECT_EQ(report["dailyWork"]["total"], 80000);
    EXPECT_EQ(report["missingFields"].size(), 5u);
    EXPECT_EQ(report["remuneration"]["formNumber"], "별지 제22호의4서식");
    EXPECT_EQ(report["dailyWork"]["formNumber"], "별지 제22호의7서식");

    // A month without the daily worker's confirmed work gives no daily row; the year still counts it.
    auto april = server->get("/api/welfare-report?storeId=" + store + "&month=2025-04&year=2025", owner);
    ASSERT_EQ(april.status, 200);
    EXPECT_TRUE(april.json["dailyWork"]["workers"].empty());
    EXPECT_EQ(april.json["remuneration"]["dailyWorkerRemunerationTotal"], 120000);

    // The default month is this month in Korea.
    EXPECT_EQ(server->get("/api/welfare-report?storeId=" + store, owner).json["month"], "2025-06");

    // The year needs four digits, the month two, and the store has to exist; each query breaks one
    // of these.
    struct Refusal { std::string query; const char* error; };
    const std::vector<Refusal> refusals = {
        { "storeId=" + store + "&year=25&month=2025-05", "신고 연도를 확인하세요." },
        { "storeId=" + store + "&month=2025-5", "급여 산정 월을 확인하세요." },
        { "storeId=store_none&month=2025-05", "매장을 찾을 수 없습니다." },
    };
    for (const Refusal& r : refusals) {
        auto answer = server->get("/api/welfare-report?" + r.query, owner);
        EXPECT_EQ(answer.status, 400) << r.query;
        EXPECT_EQ(answer.error(), r.error) << r.query;
    }
    EXPECT_EQ(server->get("/api/welfare-report?storeId=" + store).status, 401);

    // The store-month recalculation keeps one snapshot per store and month.
    {
        store::Database db(server->db_path(), store::Access::Read);
        // Several reports have been read by now and none of them left a snapshot; the
        // recalculation below is what writes one.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM welfare_report_snapshots WHERE store_id = ?", { store }), 0);
    }
    auto recalculated = server->post("/api/payroll-statements/auto", { { "storeId", store }, { "month", "2025-05" } }, owner);
    ASSERT_EQ(recalculated.status, 201) << recalculated.body;
    std::string snapshot = recalculated.json["report"]["snapshotId"];
    EXPECT_EQ(recalculated.json["report"]["storeId"], store);
    EXPECT_EQ(recalculated.json["report"]["dailyWork"]["total"], 80000);
    auto again = server->post("/api/payroll-statements/auto", { { "storeId", store }, { "month", "2025-05" } }, owner);
    // The second run answers the same id, so it renews the row instead of adding one. The row
    // count below confirms it in the table.
    EXPECT_EQ(again.json["report"]["snapshotId"], snapshot);
    store::Database db(server->db_path(), store::Access::Read);
    Json rows = db.query("SELECT * FROM welfare_report_snapshots WHERE store_id = ?", { store });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], snapshot);
    EXPECT_EQ(rows[0]["report_year"], "2025");
    EXPECT_EQ(rows[0]["report_month"], "2025-05");
    EXPECT_EQ(rows[0]["as_of_date"], "2025-06-19");
    Json stored = Json::parse(rows[0]["report_json"].get<std::string>());
    EXPECT_EQ(stored["storeId"], store);
    // The snapshot id is added to the answer and is not part of the stored report.
    EXPECT_FALSE(stored.contains("snapshotId"));
    EXPECT_NE(rows[0]["report_json"].get<std::string>().find("다하루"), std::string::npos); // Korean unescaped
}
