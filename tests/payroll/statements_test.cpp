// Payroll statements from a contract month's rows: which days the forecast and the confirmed
// statement pay as of a date, the warnings that name the days left out, the totals, and the
// deduction check beside a stored statement.
#include "common/calendar.h"
#include "common/errors.h"
#include "payroll/deduction_check.h"
#include "payroll/statements.h"
#include "records/contracts.h"

#include <gtest/gtest.h>

using namespace tolva;
using namespace tolva::payroll;

namespace {

// A June day paid from this row also brings a minimum wage warning, because 10,000 won lies under
// the 2025 minimum. A test that compares the whole warnings list has to expect that line whenever
// a day is paid, and changing the wage moves every won figure worked out from it.
Json contract_row(const std::string& end_date = "")
{
    return { { "id", "contract_1" }, { "store_id", "store_1" }, { "worker_id", "worker_1" }, { "title", "근로계약" },
        { "start_date", "2025-01-01" }, { "end_date", end_date }, { "hourly_wage", 10000 },
        { "weekly_holiday_pay_day", "" }, { "tax_method", "earned_income" }, { "overtime_multiplier", 1.5 },
        { "night_multiplier", 1.5 }, { "holiday_multiplier", 1.5 }, { "weekly_pattern", "{}" } };
}

// One scheduled day of five hours without a break, so 50,000 won at the contract's wage. The id is
// built from the date, which keeps rows apart as long as a test schedules a date once.
Json work(const std::string& date)
{
    return { { "id", "work_" + date }, { "contract_id", "contract_1" }, { "store_id", "store_1" },
        { "worker_id", "worker_1" }, { "work_date", date }, { "start_time", "09:00" }, { "end_time", "14:00" },
        { "break_minutes", 0 }, { "is_holiday", 0 }, { "memo", "" }, { "store_name", "본점" }, { "worker_name", "김알바" } };
}

// Starts from the scheduled row of the same date, so contract, worker and start time agree with
// the plan, then replaces what a recorded day has of its own. Passing another `end` changes the
// hours paid: "12:00" makes three hours, 30,000 won.
Json actual(const std::string& date, const std::string& approval, const std::string& end = "14:00")
{
    Json row = work(date);
    row["id"] = "actual_" + date;
    row["end_time"] = end;
    row["approval_status"] = approval;
    row["attendance_status"] = "normal";
    return row;
}

// Builds the inputs by hand, without a database. The resolver is made from the same contract row
// that is stored beside it, so a test that wants other terms must change the row before calling;
// changing `inputs.contract` afterwards would leave the resolver on the old terms.
ContractMonthInputs inputs_for(const Json& scheduled, const Json& actuals, const Json& contract = contract_row(),
    const std::string& month = "2025-06")
{
    ContractMonthInputs inputs;
    inputs.contract = contract;
    inputs.resolver = build_terms_resolver(contract_snapshot(contract), Json::array());
    inputs.month = month;
    auto [first, last] = payroll_month_bounds(month);
    inputs.first_day = first;
    inputs.last_day = last;
    inputs.scheduled = scheduled;
    inputs.actuals = actuals;
    return inputs;
}

// Shortens each detail line to day and source, keeping the statement's order: "2025-06-02" from
// its ninth character is "02", giving "02:actual_confirmed". Comparing these lists therefore
// checks the order of the lines as well as which days are paid.
std::vector<std::string> kinds(const Json& statement)
{
    std::vector<std::string> out;
    for (const Json& item : statement["detail"])
        out.push_back(item["date"].get<std::string>().substr(8) + ":" + item["sourceType"].get<std::string>());
    return out;
}

}

TEST(PayrollStatements, ForecastAndConfirmedAsOfTheFifteenth)
{
    // June with work on the 2nd, 3rd, 4th, 5th, 16th and 17th; calculated on 16 June.
    Json scheduled = Json::array();
    for (const char* d : { "2025-06-02", "2025-06-03", "2025-06-04", "2025-06-05", "2025-06-16", "2025-06-17" })
        scheduled.push_back(work(d));
    Json actuals = Json::array({
        actual("2025-06-02", "confirmed"),
        actual("2025-06-03", "draft"),                // complete, not confirmed
        actual("2025-06-05", "excluded"),             // left out of pay
        actual("2025-06-07", "confirmed", "12:00"),   // extra day without schedule
        actual("2025-06-16", "confirmed"),            // after the as-of date: not used
    });
    auto inputs = inputs_for(scheduled, actuals);
    // The as-of date splits the month. Up to the 15th a day is paid from its actual record, draft
    // or confirmed; after it the schedule is paid, so the 16th appears as planned although a
    // confirmed record exists.
    Json forecast = compose_payroll_statement(inputs, "forecast", 0, "2025-06-15");
    EXPECT_EQ(kinds(forecast), (std::vector<std::string> { "02:actual_confirmed", "03:actual_draft",
                                   "07:actual_confirmed", "16:planned", "17:planned" }));
    EXPECT_EQ(forecast["summary"]["warnings"],
        Json::array({ "2025-06-04 예정 근무의 실제 기록이 없어 예상액에서 제외했습니다.",
            "2025-06-05 실제 근무는 급여 제외 처리되었습니다.",
            // The fixture's 10,000 won is below 2025's 10,030 won: every paid day is named.
            "최저임금 미달: 2025-06-02, 2025-06-03, 2025-06-07, 2025-06-16, 2025-06-17 시급 10,000원이 2025년 최저임금 "
            "10,030원보다 30원 적습니다." }));
    // The 2nd, 3rd, 16th and 17th pay five hours each, the unscheduled 7th three: 230,000 won.
    EXPECT_EQ(forecast["grossPay"], 4 * 50000 + 30000);

    // The confirmed statement takes confirmed records up to the as-of date and no planned days.
    // The draft of the 3rd turns from a paid line into a warning, while the unrecorded 4th and the
    // excluded 5th drop out without one.
    Json confirmed = compose_payroll_statement(inputs, "confirmed", 0, "2025-06-15");
    EXPECT_EQ(kinds(confirmed), (std::vector<std::string> { "02:actual_confirmed", "07:actual_confirmed" }));
    EXPECT_EQ(confirmed["summary"]["warnings"], Json::array({ "2025-06-03 실제 근무가 아직 확정되지 않아 제외했습니다.",
        "최저임금 미달: 2025-06-02, 2025-06-07 시급 10,000원이 2025년 최저임금 10,030원보다 30원 적습니다." }));
    EXPECT_EQ(confirmed["summary"]["statementLabel"], "확정 급여명세서");
    EXPECT_EQ(confirmed["summary"]["actualConfirmed"], 2);
    // Five hours on the 2nd and three on the 7th.
    EXPECT_EQ(confirmed["summary"]["workHours"], 8.0);
    EXPECT_EQ(confirmed["grossPay"], 80000);

    // Deductions larger than the pay give a negative net pay.
    Json owed = compose_payroll_statement(inputs, "confirmed", 100000, "2025-06-15");
    // 80,000 won gross less 100,000; the result is not held at zero.
    EXPECT_EQ(owed["netPay"], -20000);
}

TEST(PayrollStatements, IncompleteConfirmedDayAndTheMissingSchedule)
{
    // Confirmed by approval, yet without a complete pair of times, so no statement below can pay
    // it.
    Json actuals = Json::array({ actual("2025-06-02", "confirmed", "") });
    // A month entirely in the future without schedule warns that the future is missing ...
    Json ahead = compose_payroll_statement(inputs_for(Json::array(), actuals), "forecast", 0, "2025-05-20");
    // On 20 May the record of 2 June still lies ahead of the as-of date, so its incomplete times
    // are not warned about yet.
    EXPECT_TRUE(ahead["detail"].empty());
    EXPECT_EQ(ahead["summary"]["warnings"],
        Json::array({ "오늘 이후의 근무예정표가 없어 월말 예상액에 앞으로의 근무가 포함되지 않았습니다." }));
    // ... unless the contract has ended before the month.
    Json ended = compose_payroll_statement(inputs_for(Json::array(), actuals, contract_row("2025-05-31")), "forecast", 0,
        "2025-05-20");
    EXPECT_TRUE(ended["summary"]["warnings"].empty());
    // A month entirely past has no planned lines and no such warning.
    Json past = compose_payroll_statement(inputs_for(Json::array({ work("2025-06-30") }), actuals), "forecast", 0,
        "2025-07-05");
    // With no paid day there is no minimum wage warning either, and the two warnings come in date
    // order.
    EXPECT_EQ(past["summary"]["warnings"],
        Json::array({ "2025-06-02 실제 출퇴근 시간이 완전하지 않아 예상액에서 제외했습니다.",
            "2025-06-30 예정 근무의 실제 기록이 없어 예상액에서 제외했습니다." }));
    Json confirmed = compose_payroll_statement(inputs_for(Json::array(), actuals), "confirmed", 0, "2025-07-05");
    EXPECT_EQ(confirmed["summary"]["warnings"], Json::array({ "2025-06-02 출퇴근 시간이 완전하지 않아 제외했습니다." }));
}

TEST(PayrollStatements, TotalsAndOrderOfLines)
{
    // Fields are left out on purpose of the sums: the weekly line has no regularPay and the
    // planned one no overtimePay, and a missing amount must count as zero. Regular pay is 82,560 +
    // 10,000 = 92,560, and hours are 0 + 9.0 + 1.33 = 10.33.
    Json items = Json::array({
        { { "date", "2025-06-08" }, { "start", "주휴" }, { "sourceType", "weekly_confirmed" }, { "weeklyHolidayPay", 30000 },
            { "totalPay", 30000 }, { "workHours", 0 } },
        { { "date", "2025-06-02" }, { "start", "18:00" }, { "sourceType", "actual_confirmed" }, { "regularPay", 82560 },
            { "overtimePay", 15480 }, { "nightExtra", 30960 }, { "totalPay", 129000 }, { "workHours", 9.0 } },
        { { "date", "2025-06-03" }, { "start", "09:00" }, { "sourceType", "planned" }, { "regularPay", 10000 },
            { "holidayExtra", 5000 }, { "totalPay", 15000 }, { "workHours", 1.33 } },
    });
    Json totals = payroll_detail_totals(items);
    EXPECT_EQ(totals["actualConfirmed"], 1);
    EXPECT_EQ(totals["planned"], 1);
    EXPECT_EQ(totals["weeklyConfirmed"], 1);
    EXPECT_EQ(totals["regularPay"], 92560);
    EXPECT_EQ(totals["weeklyHolidayPay"], 30000);
    EXPECT_EQ(totals["holidayExtra"], 5000);
    EXPECT_DOUBLE_EQ(totals["workHours"].get<double>(), 10.33);

    // On one date the weekly holiday line ("주휴") follows the work of that day (Monday 2 June
    // pays the week that starts with it).
    Json contract = contract_row();
    // Set before `inputs_for` is called, since the resolver takes its terms from this row.
    contract["weekly_holiday_pay_day"] = "mon";
    Json scheduled = Json::array();
    for (const char* d : { "2025-06-02", "2025-06-03", "2025-06-04", "2025-06-05", "2025-06-09" })
        scheduled.push_back(work(d));
    Json actuals = Json::array();
    for (const Json& row : scheduled)
        actuals.push_back(actual(row["work_date"], "confirmed"));
    Json statement = compose_payroll_statement(inputs_for(scheduled, actuals, contract), "confirmed", 0, "2025-06-30");
    // An assertion that ends the test, because the lines below index the first two details.
    ASSERT_GE(statement["detail"].size(), 2u);
    EXPECT_EQ(statement["detail"][0]["date"], "2025-06-02");
    EXPECT_EQ(statement["detail"][0]["start"], "09:00");
    EXPECT_EQ(statement["detail"][1]["date"], "2025-06-02");
    EXPECT_EQ(statement["detail"][1]["start"], "주휴");
    // Month zero has the right shape but no calendar month, and must be refused rather than rolled
    // into December.
    EXPECT_THROW(payroll_month_bounds("2025-00"), ValidationError);
}

TEST(DeductionCheck, ByTaxMethod)
{
    auto day = [](const std::string& date, int64_t pay, const std::string& method) {
        return Json { { "date", date }, { "totalPay", pay }, { "taxMethod", method }, { "weeklyHolidayPay", 0 } };
    };
    Json contract = { { "tax_method", "earned_income" }, { "tax_family_count", 3 }, { "tax_child_count", 1 },
        { "tax_withholding_rate", 80 } };
    // The last item is weekly holiday pay without a tax method. It neither decides the method nor
    // adds tax, though it carries the latest date.
    Json daily = Json::array({ day("2025-06-02", 200000, "daily_worker"), day("2025-06-03", 180000, "daily_worker"),
        day("2025-06-04", 250000, "daily_worker"),
        { { "date", "2025-06-08" }, { "totalPay", 300000 }, { "weeklyHolidayPay", 300000 } } });
    // Tax is worked out day by day on the pay above 150,000 won, at an effective 2.7%: 1,350 for
    // the 2nd and 2,700 for the 4th. The 810 of the 3rd is under 1,000 won and is not collected.
    // With a tenth added as local tax, 4,050 + 405 = 4,455.
    EXPECT_EQ(calculate_deduction_check(daily, contract, 4455)["expectedDeduction"], 4455);
    // 3.3% of 1,000,000 won is 33,000, and the items' method overrides the contract's
    // earned_income.
    Json business = Json::array({ day("2025-06-02", 1000000, "business_3_3") });
    EXPECT_EQ(calculate_deduction_check(business, contract, 33000)["status"], "ok");
    Json diff = calculate_deduction_check(business, contract, 32500);
    EXPECT_EQ(diff["status"], "diff");
    // The sign is stored minus expected: 32,500 − 33,000, so a negative figure means too little
    // was deducted.
    EXPECT_EQ(diff["difference"], -500);
    Json manual = calculate_deduction_check(Json::array({ day("2025-06-02", 1000, "") }), contract, 0);
    EXPECT_EQ(manual["status"], "manual");
    // Null, not zero, keeps "no figure worked out" apart from "nothing to deduct"; the formula
    // instead lists the contract's family, child and rate settings for a check by hand.
    EXPECT_TRUE(manual["expectedDeduction"].is_null());
    EXPECT_EQ(manual["formula"], "공제대상 가족 3명 · 8~20세 자녀 1명 · 간이세액표 80% 기준 최종 확인");
    // The method of the latest dated item decides.
    Json changed = Json::array({ day("2025-06-02", 1000000, "business_3_3"), day("2025-06-20", 0, "none") });
    EXPECT_EQ(calculate_deduction_check(changed, contract, 0)["taxMethod"], "none");
}
