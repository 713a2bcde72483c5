// Payslips as tables: the deduction check of every tax method, the simple weekly holiday rule of
// a stored payslip (a first week that began in the previous month counts only its days inside
// the month, a revision that moves the holiday), the weekly holiday check against what was paid,
// the wage statement's formulas in words, pay dates, and an oracle: for randomly generated
// months of shifts under two mid-month revisions, the payslip's gross pay equals the sum the
// test works out on its own from the pay rules.
#include "common/calendar.h"
#include "payroll/deduction_check.h"
#include "payroll/entry_pay.h"
#include "payroll/payslips.h"
#include "payroll/wage_statement.h"
#include "payroll/weekly_holiday.h"
#include "payroll/welfare_report.h"
#include "records/contracts.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>

using namespace tolva;
using namespace tolva::payroll;

namespace {

// The default wage of 10,320 won divides evenly by 60 into 172 won a minute, so in the tests below
// each whole minute is a whole number of won. Tests that want a rounding remainder pass another
// wage.
Json contract_row(const std::string& holiday_day = "sun", int64_t wage = 10320)
{
    return { { "id", "contract_1" }, { "store_id", "store_1" }, { "worker_id", "worker_1" }, { "title", "근로계약" },
        { "start_date", "2025-01-01" }, { "end_date", "" }, { "hourly_wage", wage },
        { "weekly_holiday_pay_day", holiday_day }, { "tax_method", "earned_income" }, { "tax_family_count", 1 },
        { "tax_child_count", 0 }, { "tax_withholding_rate", 100 }, { "overtime_multiplier", 1.5 },
        { "night_multiplier", 1.5 }, { "holiday_multiplier", 1.5 }, { "weekly_pattern", "{}" } };
}

// Start and end are wall-clock times without a date: an end at or before the start stands for the
// next day, as in 18:00 to 04:00. The id is derived from the date alone, so two shifts on one date
// share an id.
Json entry(const std::string& date, const std::string& start, const std::string& end, int64_t break_minutes = 0,
    int holiday = 0)
{
    return { { "id", "work_" + date }, { "contract_id", "contract_1" }, { "store_id", "store_1" },
        { "worker_id", "worker_1" }, { "work_date", date }, { "start_time", start }, { "end_time", end },
        { "break_minutes", break_minutes }, { "is_holiday", holiday }, { "memo", "" }, { "store_name", "본점" },
        { "worker_name", "김알바" } };
}

// Both ends of the range are included. weekday() counts from Monday as 0, so the default of 5
// keeps Monday to Friday, and a range from Monday to Sunday yields five shifts.
Json days(const std::string& from, const std::string& to, const std::string& start, const std::string& end,
    int weekdays = 5)
{
    Json rows = Json::array();
    for (Date d = parse_date(from); d <= parse_date(to); d = add_days(d, 1))
        if (weekday(d) < weekdays)
            rows.push_back(entry(format_date(d), start, end));
    return rows;
}

// A resolver without revisions, so every date resolves to the contract itself. Tests that need a
// revision append to its changes afterwards.
TermsResolver plain(const Json& contract) { return build_terms_resolver(contract_snapshot(contract), Json::array()); }

// Prices the work lines alone, all under the one contract row, and adds no weekly holiday lines.
// payslip_items does add them, so the two together give a month with and without that pay.
Json priced(const Json& entries, const Json& contract)
{
    Json items = Json::array();
    for (const Json& e : entries)
        items.push_back(pay_detail_json(calculate_entry_pay(e, contract)));
    return items;
}

}

TEST(DeductionCheck, EveryTaxMethod)
{
    // An empty method here stands for a line stored without one, which sends the check to the
    // terms in force or to the contract.
    auto day = [](const std::string& date, int64_t pay, const std::string& method) {
        return Json { { "date", date }, { "totalPay", pay }, { "taxMethod", method }, { "weeklyHolidayPay", 0 } };
    };
    // A weekly holiday line carries its whole amount in both totalPay and weeklyHolidayPay. That
    // lets the 3.3% case count it in the gross while the daily worker case leaves it out of the
    // per-day tax.
    auto weekly = [](const std::string& date, int64_t pay, const std::string& method) {
        return Json { { "date", date }, { "totalPay", pay }, { "taxMethod", method }, { "weeklyHolidayPay", pay } };
    };
    // expected and difference are Json rather than integers because a method that needs a manual
    // check has null there, which must stay distinct from a computed 0.
    struct Case {
        const char* name;
        Json items;
        Json contract;
        int64_t entered;
        Json expected;
        const char* status;
        Json difference;
        const char* method;
        const char* label;
        const char* formula;
    };
    // Values unlike the defaults, so a formula that shows 3, 1 and 80% can only have read them
    // from the contract. The bare row below leaves them out and brings up 1, 0 and 100%.
    const Json family = { { "tax_method", "earned_income" }, { "tax_family_count", 3 }, { "tax_child_count", 1 },
        { "tax_withholding_rate", 80 } };
    const Json bare = { { "tax_method", "earned_income" } };
    // The three-day daily worker case: 200,000 gives 50,000 × 6% × 45% = 1,350; 180,000 gives 810,
    // under 1,000 and so dropped; 250,000 gives 2,700. The sum 4,050 plus 10% local tax is 4,455.
    // Had the 300,000 won holiday line been taxed as a day, it would have added another 4,050
    // before local tax.
    const std::vector<Case> cases = {
        { "none", Json::array({ day("2025-06-02", 500000, "none") }), bare, 0, 0, "ok", 0, "none", "세액공제 없음",
            "공제액 0원" },
        { "none but something deducted", Json::array({ day("2025-06-02", 500000, "none") }), bare, 1000, 0, "diff",
            1000, "none", "세액공제 없음", "공제액 0원" },
        { "3.3% of one million", Json::array({ day("2025-06-02", 1000000, "business_3_3") }), bare, 33000, 33000, "ok",
            0, "business_3_3", "사업소득 3.3% 원천징수", "총 지급액 × 3.3%" },
        { "3.3% entered short", Json::array({ day("2025-06-02", 1000000, "business_3_3") }), bare, 32500, 33000,
            "diff", -500, "business_3_3", "사업소득 3.3% 원천징수", "총 지급액 × 3.3%" },
        // 3.3% of 123,455 is 4074.015: to the nearest won. Weekly holiday pay is part of the gross.
        { "3.3% over work and weekly holiday pay",
            Json::array({ day("2025-06-02", 100000, "business_3_3"), weekly("2025-06-08", 23455, "business_3_3") }),
            bare, 4074, 4074, "ok", 0, "business_3_3", "사업소득 3.3% 원천징수", "총 지급액 × 3.3%" },
        { "daily worker: three days, the middle one under 1000 won of tax",
            Json::array({ day("2025-06-02", 200000, "daily_worker"), day("2025-06-03", 180000, "daily_worker"),
                day("2025-06-04", 250000, "daily_worker"), weekly("2025-06-08", 300000, "daily_worker") }),
            bare, 4455, 4455, "ok", 0, "daily_worker", "일용근로소득 원천징수",
            "일별 (일급 - 150,000원) × 6% × 45% + 지방소득세 10%" },
        // 187,037 won: (37,037 × 0.06) × 0.45 = 999.999 is below 1000; 187,038 gives 1000.026.
        { "daily worker at the 1000 won line",
            Json::array({ day("2025-06-02", 187037, "daily_worker"), day("2025-06-03", 187038, "daily_worker"),
                day("2025-06-04", 120000, "daily_worker") }),
            bare, 0, 1100, "diff", -1100, "daily_worker", "일용근로소득 원천징수",
            "일별 (일급 - 150,000원) × 6% × 45% + 지방소득세 10%" },
        { "custom agreement", Json::array({ day("2025-06-02", 500000, "custom") }), bare, 12345, nullptr, "manual",
            nullptr, "custom", "별도 합의에 따른 공제", "합의서 또는 내부 기준으로 수동 확인" },
        { "earned income names dependants", Json::array({ day("2025-06-02", 500000, "earned_income") }), family, 0,
            nullptr, "manual", nullptr, "earned_income", "근로소득 간이세액표 적용",
            "공제대상 가족 3명 · 8~20세 자녀 1명 · 간이세액표 80% 기준 최종 확인" },
        { "no method on the items: the contract's, with its defaults", Json::array({ day("2025-06-02", 1000, "") }), bare,
            0, nullptr, "manual", nullptr, "earned_income", "근로소득 간이세액표 적용",
            "공제대상 가족 1명 · 8~20세 자녀 0명 · 간이세액표 100% 기준 최종 확인" },
        { "unknown method reads as the simplified table", Json::array({ day("2025-06-02", 1000, "barter") }), family, 0,
            nullptr, "manual", nullptr, "barter", "근로소득 간이세액표 적용",
            "공제대상 가족 3명 · 8~20세 자녀 1명 · 간이세액표 80% 기준 최종 확인" },
        { "a revision mid-month: the latest dated item decides",
            Json::array({ day("2025-06-02", 1000000, "business_3_3"), day("2025-06-20", 0, "none") }), bare, 0, 0,
            "ok", 0, "none", "세액공제 없음", "공제액 0원" },
        { "no items: nothing to withhold under 3.3%", Json::array(), { { "tax_method", "business_3_3" } }, 0, 0, "ok", 0,
            "business_3_3", "사업소득 3.3% 원천징수", "총 지급액 × 3.3%" },
    };
    for (const Case& c : cases) {
        Json check = calculate_deduction_check(c.items, c.contract, c.entered);
        // An unrecognised method is reported back unchanged ("barter") even though its label and
        // formula are those of the simplified table.
        EXPECT_EQ(check["taxMethod"], c.method) << c.name;
        EXPECT_EQ(check["label"], c.label) << c.name;
        EXPECT_EQ(check["formula"], c.formula) << c.name;
        EXPECT_EQ(check["expectedDeduction"], c.expected) << c.name;
        EXPECT_EQ(check["actualDeduction"], c.entered) << c.name;
        // The difference is entered minus expected, so a deduction that is too small comes out
        // negative: 32,500 − 33,000 = −500.
        EXPECT_EQ(check["difference"], c.difference) << c.name;
        EXPECT_EQ(check["status"], c.status) << c.name;
    }

    // Lines stored without a method take the one in force on their date: June was under 3.3%,
    // and the contract row already holds July's revision to the simplified table.
    TermsResolver revised;
    // The resolver says 3.3% for June while the contract row passed below says earned_income. If
    // the check ignored the resolver, the June case would come back with a null expectation
    // instead of 33,000.
    revised.baseline = { { "tax_method", "business_3_3" } };
    // A revision holds from its own date onward, which the two cases test from both sides: 30 June
    // is still under the baseline, 1 July is already under the change.
    revised.changes.push_back(TermsChange { "2025-07-01", 1, { { "tax_method", "earned_income" } } });
    struct Dated { const char* name; const char* date; const char* method; Json expected; };
    for (const Dated& d : { Dated { "June, before the revision", "2025-06-30", "business_3_3", 33000 },
             Dated { "July, after it", "2025-07-01", "earned_income", nullptr } }) {
        // One million won at 3.3% is 33,000, the same as the amount entered.
        Json check = calculate_deduction_check(Json::array({ day(d.date, 1000000, "") }), bare, 33000, &revised);
        EXPECT_EQ(check["taxMethod"], d.method) << d.name;
        EXPECT_EQ(check["expectedDeduction"], d.expected) << d.name;
    }
}

// The rule under test: a week of at least 900 minutes earns a fifth of its minutes, at most 480,
// times the hourly wage. Five days of three hours make 900 / 5 = 180 minutes, so 3 × 10,000 =
// 30,000 won.
TEST(PayslipWeeklyHoliday, SimpleRuleOverTheGivenEntries)
{
    struct Case {
        const char* name;
        Json entries;
        Json contract;
        // In date order, since the loop compares by position. An empty list means the entries must
        // earn no holiday line at all.
        std::vector<std::pair<std::string, int64_t>> lines; // date, amount
    };
    // The cap: 2,400 / 5 is exactly 480 minutes, and 3,000 / 5 = 600 is cut to 480, so both pay 8
    // × 10,320 = 82,560. Just under the limit, five shifts of 179 minutes make 895. In June the
    // week of the 30th holds one shift, 180 minutes, and in July the week of the 28th holds four,
    // 720, so neither adds a line.
    const std::vector<Case> cases = {
        // June 2025 begins on a Sunday: the week of 26 May has one day (1 June) inside the month.
        { "3 hours on five weekdays: three hours of pay each Sunday",
            days("2025-06-01", "2025-06-30", "09:00", "12:00"), contract_row("sun", 10000),
            { { "2025-06-08", 30000 }, { "2025-06-15", 30000 }, { "2025-06-22", 30000 }, { "2025-06-29", 30000 } } },
        // July 2025: the week of 30 June has 1–4 July inside the month (4 × 180 = 720 < 900).
        { "first week begun in the previous month counts only its days inside the month",
            days("2025-07-01", "2025-07-31", "09:00", "12:00"), contract_row("sun", 10000),
            { { "2025-07-13", 30000 }, { "2025-07-20", 30000 }, { "2025-07-27", 30000 } } },
        { "40 hours a week is capped at eight hours", days("2025-06-02", "2025-06-08", "09:00", "17:00"),
            contract_row("sun"), { { "2025-06-08", 82560 } } },
        { "50 hours a week is capped too", days("2025-06-02", "2025-06-08", "08:00", "18:00"), contract_row("sat"),
            { { "2025-06-07", 82560 } } },
        { "below 15 hours nothing", days("2025-06-02", "2025-06-08", "09:00", "11:59"), contract_row("sun"), {} },
        { "no holiday day, nothing", days("2025-06-02", "2025-06-08", "09:00", "17:00"), contract_row(""), {} },
        { "a holiday day that is not a weekday key, nothing", days("2025-06-02", "2025-06-08", "09:00", "17:00"),
            contract_row("sunday"), {} },
        // The last week of July holds 28–31 July (four days of eight hours, 1920 / 5 = 384 minutes):
        // its Sunday is 3 August.
        { "the holiday date may lie in the next month", days("2025-07-28", "2025-07-31", "09:00", "17:00"),
            contract_row("sun"), { { "2025-08-03", 66048 } } },
    };
    for (const Case& c : cases) {
        Json lines = weekly_holiday_pay_details(c.entries, c.contract);
        // ASSERT rather than EXPECT, because the loop below indexes both lists and must not run
        // when their lengths differ.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.name << lines.dump();
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines[i]["date"], c.lines[i].first) << c.name;
            EXPECT_EQ(lines[i]["weeklyHolidayPay"], c.lines[i].second) << c.name;
            EXPECT_EQ(lines[i]["totalPay"], c.lines[i].second) << c.name;
            // The start column holds this word instead of a clock time. In UTF-8 it compares after
            // any digit, which agrees with the holiday line coming after work on the same date.
            EXPECT_EQ(lines[i]["start"], "주휴") << c.name;
            // The key has to be absent, not zero: a holiday line has no worked hours to split into
            // premiums.
            EXPECT_FALSE(lines[i].contains("overtimeHours")) << c.name;
        }
    }
    Json line = weekly_holiday_pay_details(days("2025-06-02", "2025-06-08", "09:00", "12:00"), contract_row("sun", 10000))[0];
    EXPECT_EQ(line["memo"], "2025-06-02 주 주휴수당");
    // The basis is the whole week's minutes, not the fifth that is paid: 900 here, of which 180
    // are paid.
    EXPECT_EQ(line["basisMinutes"], 900);
    EXPECT_EQ(line["weeklyHolidayPayDay"], "sun");
    EXPECT_EQ(line["storeId"], "store_1");
    EXPECT_EQ(line["taxMethod"], "earned_income");
}

// Which day is the holiday is settled in steps: the terms in force on the week's Sunday name a
// day, then the terms in force on that day supply the wage and may name a different day.
TEST(PayslipWeeklyHoliday, TermsOfTheSundayThenOfTheHolidayItself)
{
    Json contract = contract_row("sun", 10000);
    TermsResolver resolver = plain(contract);
    // From Friday 6 June the holiday is Saturday and the wage 12,000: the Sunday's terms name
    // Saturday, whose own terms (the same revision) pay 12,000.
    resolver.changes.push_back({ "2025-06-06", 1, { { "weekly_holiday_pay_day", "sat" }, { "hourly_wage", 12000 } } });
    // The contract passed in still says Sunday and 10,000 won, so a line dated 8 June or an amount
    // of 80,000 would show that the resolver was not used. Forty hours are capped at 8, and 8 ×
    // 12,000 = 96,000.
    Json lines = weekly_holiday_pay_details(days("2025-06-02", "2025-06-08", "09:00", "17:00"), contract, &resolver);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["date"], "2025-06-07");
    EXPECT_EQ(lines[0]["hourlyWage"], 12000);
    EXPECT_EQ(lines[0]["weeklyHolidayPay"], 96000);

    // The Sunday names Wednesday; the terms of that Wednesday (before a Thursday revision) name
    // Monday: the holiday moves to Monday and takes Monday's wage.
    TermsResolver moved = plain(contract_row("mon", 10000));
    // Sunday 8 June falls under this revision and names Wednesday 4 June, which lies before it and
    // so is still under the baseline that names Monday.
    moved.changes.push_back({ "2025-06-05", 1, { { "weekly_holiday_pay_day", "wed" }, { "hourly_wage", 11000 } } });
    lines = weekly_holiday_pay_details(days("2025-06-02", "2025-06-08", "09:00", "17:00"), contract, &moved);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["date"], "2025-06-02");
    EXPECT_EQ(lines[0]["weeklyHolidayPayDay"], "mon");
    // The wage follows the day the holiday ends up on: 10,000 from the baseline, not the 11,000 in
    // force on the Sunday that started the search.
    EXPECT_EQ(lines[0]["hourlyWage"], 10000);
}

// The check groups lines by week, takes the minutes from the work lines and the paid amount from
// the holiday lines, and reports paid minus expected.
TEST(PayslipWeeklyHoliday, CheckAgainstWhatWasPaid)
{
    Json contract = contract_row("sun", 10000);
    Json work = priced(days("2025-06-02", "2025-06-15", "09:00", "12:00"), contract);
    Json items = payslip_items(days("2025-06-02", "2025-06-15", "09:00", "12:00"), contract, plain(contract));
    Json check = calculate_weekly_holiday_check(items, contract);
    ASSERT_EQ(check.size(), 2u);
    // Whole objects are compared, so a renamed, missing or additional key fails as well as a wrong
    // value. The week has exactly 900 minutes, which shows that the limit itself is eligible.
    EXPECT_EQ(check[0], (Json { { "weekStart", "2025-06-02" }, { "weekEnd", "2025-06-08" }, { "minutes", 900 },
                            { "hours", 15.0 }, { "eligible", true }, { "expectedPay", 30000 }, { "paidPay", 30000 },
                            { "difference", 0 }, { "status", "ok" } }));

    // Work alone: the weeks are owed pay that was not paid.
    check = calculate_weekly_holiday_check(work, contract);
    EXPECT_EQ(check[1]["expectedPay"], 30000);
    EXPECT_EQ(check[1]["paidPay"], 0);
    EXPECT_EQ(check[1]["difference"], -30000);
    EXPECT_EQ(check[1]["status"], "diff");

    // Paid where nothing is owed (below 15 hours), and a week with only a holiday line gets no row.
    Json short_week = priced(days("2025-06-02", "2025-06-06", "09:00", "11:00"), contract);
    short_week.push_back({ { "date", "2025-06-08" }, { "weeklyHolidayPay", 20000 }, { "totalPay", 20000 },
        { "hourlyWage", 10000 }, { "basisMinutes", 600 } });
    short_week.push_back({ { "date", "2025-06-15" }, { "weeklyHolidayPay", 5000 }, { "totalPay", 5000 } });
    check = calculate_weekly_holiday_check(short_week, contract);
    // One row, not two: the line of 15 June belongs to a week without work.
    ASSERT_EQ(check.size(), 1u);
    EXPECT_FALSE(check[0]["eligible"]);
    EXPECT_EQ(check[0]["expectedPay"], 0);
    EXPECT_EQ(check[0]["difference"], 20000);

    // A contract without a holiday day: work alone is not owed; a paid line makes the week eligible
    // at the paid line's basis and wage.
    Json no_day = contract_row("", 10000);
    Json unpaid = priced(days("2025-06-02", "2025-06-06", "09:00", "17:00"), no_day);
    EXPECT_FALSE(calculate_weekly_holiday_check(unpaid, no_day)[0]["eligible"]);
    // The expected pay must come from this line and not from the contract: 2,400 / 5 = 480
    // minutes, and 8 × 12,000 = 96,000, where the contract's 10,000 would give 80,000. With 90,000
    // paid the difference is −6,000.
    unpaid.push_back({ { "date", "2025-06-08" }, { "weeklyHolidayPay", 90000 }, { "totalPay", 90000 },
        { "hourlyWage", 12000 }, { "basisMinutes", 2400 } });
    Json paid = calculate_weekly_holiday_check(unpaid, no_day)[0];
    EXPECT_TRUE(paid["eligible"]);
    EXPECT_EQ(paid["expectedPay"], 96000);
    EXPECT_EQ(paid["difference"], -6000);
}

TEST(Payslip, ItemsOrderedByDateThenStartAndVerification)
{
    Json contract = contract_row("sun", 10000);
    Json entries = days("2025-06-02", "2025-06-08", "09:00", "12:00");
    // Appended last and dated the Sunday, so it shares its date with the weekly holiday line. The
    // seven items are five weekday shifts, this one and the holiday line.
    entries.push_back(entry("2025-06-08", "10:00", "14:00"));
    Json items = payslip_items(entries, contract, plain(contract));
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[5]["start"], "10:00");
    EXPECT_EQ(items[6]["start"], "주휴"); // on one date the weekly holiday line follows work
    Json verification = calculate_payslip_verification(items, contract, 0);
    // The Sunday shift counts towards the week too: 900 + 240 = 1,140 minutes, a fifth of which is
    // 228. The status is ok only if the payslip and the check derive the amount from the same
    // minutes.
    EXPECT_EQ(verification["weeklyHoliday"][0]["status"], "ok");
    EXPECT_EQ(verification["deduction"]["status"], "manual");
    // Without entries there are no weeks either, so the result is an empty list and not a holiday
    // line of zero.
    EXPECT_TRUE(payslip_items(Json::array(), contract, plain(contract)).empty());
}

// Each line's amount must be what a reader gets by multiplying out its formula. The basic line
// covers all worked hours once, and the premium lines hold just the share above that.
TEST(WageStatement, FormulasInWords)
{
    struct Case {
        const char* name;
        Json entries;
        Json contract;
        // True builds the items through payslip_items, so the weekly holiday line is present;
        // false prices the shifts alone and keeps the case to its own premiums.
        bool with_weekly;
        std::vector<std::tuple<std::string, int64_t, std::string>> lines;
    };
    Json c = contract_row("sun");
    // Multipliers that tell the premiums apart: 2.0 reads as 100% extra, and a night multiplier of
    // 1.0 leaves nothing extra, so its line must disappear instead of showing 0%.
    Json c2 = contract_row("sun");
    c2["overtime_multiplier"] = 2.0;
    c2["night_multiplier"] = 1.0;
    c2["holiday_multiplier"] = 2.0;
    // The break shortens the paid time but not the night hours: 18:00 to 04:00 less 60 minutes is
    // 9 paid hours, while 22:00 to 04:00 still counts as 6. The shift from 22:00 to 08:00 has 10
    // hours, 2 of them over the daily 8, so 2 × 10,320 × 100% = 20,640.
    const std::vector<Case> cases = {
        // Every formula multiplies out: 2310 min / 60 × 10,320 = 397,320; a fifth of 2310 is
        // 462 min = 7 h 42 min, × 10,320 / 60 = 79,464.
        { "38 h 30 min and the weekly holiday of 7 h 42 min", days("2025-06-02", "2025-06-06", "09:00", "16:42"), c, true,
            { { "기본급", 397320, "기본 38시간 30분 × 10,320원" }, { "주휴수당", 79464, "주휴 7시간 42분 × 10,320원" } } },
        { "40 hours: the weekly holiday is eight hours", days("2025-06-02", "2025-06-06", "09:00", "17:00"), c, true,
            { { "기본급", 412800, "기본 40시간 × 10,320원" }, { "주휴수당", 82560, "주휴 8시간 × 10,320원" } } },
        // The basic line pays all 9 worked hours once (92,880); the premiums are written alike:
        // 1 h × 10,320 × 50% = 5,160 and 6 h × 10,320 × 50% = 30,960; 129,000 in all, the
        // entry's own total.
        { "a night shift with overtime", Json::array({ entry("2025-06-02", "18:00", "04:00", 60) }), c, false,
            { { "기본급", 92880, "기본 9시간 × 10,320원" }, { "연장근로수당", 5160, "연장 1시간 × 10,320원 × 50%" },
                { "야간근로수당", 30960, "야간 6시간 × 10,320원 × 50%" } } },
        { "two night hours", Json::array({ entry("2025-06-02", "20:00", "00:00") }), c, false,
            { { "기본급", 41280, "기본 4시간 × 10,320원" }, { "야간근로수당", 10320, "야간 2시간 × 10,320원 × 50%" } } },
        { "a holiday shift at double pay", Json::array({ entry("2025-06-01", "09:00", "18:00", 60, 1) }), c2, false,
            { { "기본급", 82560, "기본 8시간 × 10,320원" }, { "휴일근로수당", 82560, "휴일 8시간 × 10,320원 × 100%" } } },
        { "a night multiplier of 1 adds no night line", Json::array({ entry("2025-06-02", "22:00", "08:00") }), c2,
            false, { { "기본급", 103200, "기본 10시간 × 10,320원" }, { "연장근로수당", 20640, "연장 2시간 × 10,320원 × 100%" } } },
        { "a shift of 1 hour 40 minutes", Json::array({ entry("2025-06-02", "09:00", "10:40") }), c, false,
            { { "기본급", 17200, "기본 1시간 40분 × 10,320원" } } },
        // 12 h 38 min: 758 / 60 × 10,320 = 130,376, where "12.63시간" would multiply to 130,342.
        { "12 hours 38 minutes over two shifts",
            Json::array({ entry("2025-06-02", "09:00", "15:19"), entry("2025-06-03", "09:00", "15:19") }), c, false,
            { { "기본급", 130376, "기본 12시간 38분 × 10,320원" } } },
    };
    for (const Case& t : cases) {
        Json items = t.with_weekly ? payslip_items(t.entries, t.contract, plain(t.contract)) : priced(t.entries, t.contract);
        // The statement receives the gross separately and adds an adjustment line if its own lines
        // fall short of it. Taking the sum of the items means that such a line appears just for
        // real rounding differences, and the size check below then catches it.
        int64_t gross = 0;
        for (const Json& item : items)
            gross += item["totalPay"].get<int64_t>();
        Json lines = wage_statement_earnings(items, gross, t.contract);
        ASSERT_EQ(lines.size(), t.lines.size()) << t.name << lines.dump();
        for (size_t i = 0; i < t.lines.size(); ++i) {
            EXPECT_EQ(lines[i]["name"], std::get<0>(t.lines[i])) << t.name;
            EXPECT_EQ(lines[i]["amount"], std::get<1>(t.lines[i])) << t.name;
            EXPECT_EQ(lines[i]["formula"], std::get<2>(t.lines[i])) << t.name;
        }
    }
}

TEST(WageStatement, WagesApartRoundingAndTexts)
{
    // A raise on the 4th: one basic line per wage, the multipliers of each day's terms.
    Json contract = contract_row("", 10000);
    TermsResolver resolver = plain(contract);
    // The change raises the wage and the night multiplier together, so the lines of the 4th can
    // merge with the earlier ones on neither count.
    resolver.changes.push_back({ "2025-06-04", 1, { { "hourly_wage", 11000 }, { "night_multiplier", 2.0 } } });
    Json items = Json::array();
    for (const char* date : { "2025-06-02", "2025-06-03", "2025-06-04" }) {
        Json e = entry(date, "21:00", "23:00");
        // Each shift is priced under the terms of its own date. 21:00 to 23:00 is two worked
        // hours, one of them at night: 20,000 + 5,000 on the first two days, 22,000 + 11,000 on
        // the third.
        items.push_back(pay_detail_json(calculate_entry_pay(e, resolver(date))));
    }
    Json lines = wage_statement_earnings(items, 20000 + 5000 + 20000 + 5000 + 22000 + 11000, contract, &resolver);
    // Six amounts become four lines, because the two days at 10,000 won are added together: basic
    // pay per wage first, then night pay per wage. The gross matches their sum, so no adjustment
    // line follows.
    ASSERT_EQ(lines.size(), 4u) << lines.dump();
    EXPECT_EQ(lines[0]["formula"], "기본 4시간 × 10,000원");
    EXPECT_EQ(lines[1]["formula"], "기본 2시간 × 11,000원");
    EXPECT_EQ(lines[2]["formula"], "야간 2시간 × 10,000원 × 50%");
    EXPECT_EQ(lines[3]["formula"], "야간 1시간 × 11,000원 × 100%");

    // 22:00–22:30 at 10,321 won: 5160 + 2580 rounded apart, 7741 rounded once.
    Json odd = contract_row("", 10321);
    Json one = Json::array({ pay_detail_json(calculate_entry_pay(entry("2025-06-02", "22:00", "22:30"), odd)) });
    lines = wage_statement_earnings(one, 7741, odd);
    // Basic pay is 5,160.5, a tie that goes to the even 5,160, and the night premium is 2,580.25.
    // Their unrounded sum 7,740.75 gives 7,741, one won more than the two rounded lines, and the
    // third line carries that won.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["name"], "끝전 조정");
    EXPECT_EQ(lines[2]["amount"], 1);

    EXPECT_EQ(won_text(0), "0원");
    EXPECT_EQ(won_text(999), "999원");
    EXPECT_EQ(won_text(1000), "1,000원");
    EXPECT_EQ(won_text(1234567), "1,234,567원");
    EXPECT_EQ(won_text(-500), "-500원");
    // The argument is in minutes, despite the name. A part that is zero is left out, except that
    // zero minutes in all still reads as 0 hours.
    EXPECT_EQ(hours_text(2310), "38시간 30분");
    EXPECT_EQ(hours_text(480), "8시간");
    EXPECT_EQ(hours_text(1), "1분");
    EXPECT_EQ(hours_text(758), "12시간 38분");
    // Fractions occur because weekly holiday time is a fifth of whole minutes: 1,199 / 5 = 239.8.
    // One decimal is enough to write any fifth exactly.
    EXPECT_EQ(hours_text(239.8), "3시간 59.8분");
    EXPECT_EQ(hours_text(0), "0시간");
    // Takes the share above basic pay, which is the multiplier minus 1, so a multiplier of 1.5 is
    // passed as 0.5.
    EXPECT_EQ(premium_text(0.5), "50%");
    EXPECT_EQ(premium_text(1.0), "100%");
    EXPECT_EQ(premium_text(0.25), "25%");

    // The items hold five shifts and a weekly holiday line of eight paid hours. That line must
    // count neither as a sixth day nor towards the 40 hours.
    Json hours = wage_statement_hours(payslip_items(days("2025-06-02", "2025-06-08", "09:00", "17:00"),
        contract_row(), plain(contract_row())));
    EXPECT_EQ(hours["workDays"], 5);
    EXPECT_EQ(hours["workHours"], 40.0);
}

TEST(WageStatement, PayDates)
{
    struct Case { const char* month; const char* type; const char* day_type; const char* value; const char* date; };
    // The next_ types fall in the following month, and December rolls into the next year. A custom
    // day beyond the month's end is cut to its last day, 31 to 28 February. An empty date means
    // that no date could be derived: the text is not a number, or the pay is daily or weekly and
    // has no single date in the month.
    const std::vector<Case> cases = {
        { "2025-06", "monthly", "next_10", "", "2025-07-10" },
        { "2025-12", "monthly", "next_25", "", "2026-01-25" },
        { "2025-06", "monthly", "month_end", "", "2025-06-30" },
        { "2024-02", "", "month_end", "", "2024-02-29" },
        { "2025-06", "monthly", "", "", "2025-07-10" },
        { "2025-01", "monthly", "custom", "31", "2025-02-28" },
        { "2025-06", "monthly", "custom", "말일쯤", "" },
        { "2025-06", "daily", "same_day", "", "" },
        { "2025-06", "weekly", "next_mon", "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(wage_pay_date(c.month, c.type, c.day_type, c.value), c.date) << c.month << " " << c.day_type;
}

// A month that has ended is issued from the confirmed pay; the current or a later month from the plan.
TEST(WageStatement, APastMonthDefaultsToTheConfirmedPay)
{
    struct Case { const char* month; const char* today; const char* source; };
    // The change comes on the first day of the following month: on 30 April the April statement
    // still uses the plan, on 1 May the confirmed pay. December seen from 1 January checks that
    // the year is compared along with the month.
    const std::vector<Case> cases = {
        { "2026-04", "2026-05-01", "confirmed" },
        { "2026-04", "2026-05-10", "confirmed" },
        { "2025-12", "2026-01-01", "confirmed" },
        { "2026-04", "2026-04-30", "payslip" },
        { "2026-04", "2026-04-01", "payslip" },
        { "2026-06", "2026-05-10", "payslip" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(default_wage_statement_source(c.month, c.today), c.source) << c.month << " on " << c.today;
}

TEST(WelfareReport, CountingMonthsAndWorkerCounts)
{
    struct Case { const char* first; const char* last; const char* as_of; const char* start; const char* end; bool counts; };
    // A month counts when it has begun by the as-of date and the contract covers at least one of
    // its days. The edges: an end on 1 April still counts for April, an end on 31 March does not,
    // and a start on 1 May is too late. An empty end leaves the contract open.
    const std::vector<Case> cases = {
        { "2025-03-01", "2025-03-31", "2025-06-19", "2025-03-15", "", true },
        { "2025-06-01", "2025-06-30", "2025-06-19", "2025-01-01", "", true },   // the current month up to yesterday
        { "2025-07-01", "2025-07-31", "2025-06-19", "2025-01-01", "", false },  // not begun yet
        { "2025-06-01", "2025-06-30", "2025-05-31", "2025-01-01", "", false },
        { "2025-04-01", "2025-04-30", "2025-06-19", "2025-01-01", "2025-03-31", false },
        { "2025-04-01", "2025-04-30", "2025-06-19", "2025-01-01", "2025-04-01", true },
        { "2025-04-01", "2025-04-30", "2025-06-19", "2025-05-01", "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(welfare_month_counts(c.first, c.last, c.as_of, c.start, c.end), c.counts) << c.first << " " << c.start;

    // w1 moves from part-time to daily work with both contracts running in April, and w2 has two
    // overlapping contracts of the non-daily kind. This separates counting workers from counting
    // contracts.
    Json contracts = Json::array({
        { { "worker_id", "w1" }, { "employment_type", "part_time" }, { "start_date", "2025-03-01" }, { "end_date", "2025-04-30" } },
        { { "worker_id", "w1" }, { "employment_type", "daily" }, { "start_date", "2025-04-01" }, { "end_date", "" } },
        { { "worker_id", "w2" }, { "employment_type", "full_time" }, { "start_date", "2024-01-01" }, { "end_date", "2025-04-29" } },
        { { "worker_id", "w2" }, { "employment_type", "part_time" }, { "start_date", "2025-02-01" }, { "end_date", "" } },
    });
    // One entry for each month of the year, so index 0 is January.
    Json counts = welfare_monthly_worker_counts(contracts, "2025");
    ASSERT_EQ(counts.size(), 12u);
    EXPECT_EQ(counts[0], (Json { { "month", 1 }, { "dailyWorkers", 0 }, { "otherWorkers", 1 } }));
    EXPECT_EQ(counts[2], (Json { { "month", 3 }, { "dailyWorkers", 0 }, { "otherWorkers", 2 } })); // w2 counted once
    EXPECT_EQ(counts[3], (Json { { "month", 4 }, { "dailyWorkers", 1 }, { "otherWorkers", 2 } })); // w1 in both
    EXPECT_EQ(counts[4], (Json { { "month", 5 }, { "dailyWorkers", 1 }, { "otherWorkers", 1 } }));
}

namespace {

// ---- the oracle: the pay rules worked out again, minute by minute ------------------------------

int64_t nearest_even(double value)
{
    // nearbyint follows the current floating-point rounding mode, so the mode is set first; it
    // stays set for the thread afterwards. A tie goes to the even number: 5160.5 becomes 5160,
    // where std::round would give 5161.
    std::fesetround(FE_TONEAREST);
    return static_cast<int64_t>(std::nearbyint(value));
}

// Reads fixed positions and so needs two-digit hours: "18:30" gives 18 × 60 + 30 = 1110.
int clock_minutes(const std::string& hhmm) { return std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2)); }

// The multipliers are full factors, 1.0 meaning no premium. An empty holiday_day means no weekly
// holiday.
struct OracleTerms {
    int64_t wage;
    double overtime, night, holiday;
    std::string holiday_day;
};

// Days since 1 January 2000 (a Saturday) for dates of this century.
int day_index(const std::string& date)
{
    int y = std::stoi(date.substr(0, 4)), m = std::stoi(date.substr(5, 2)), d = std::stoi(date.substr(8, 2));
    static const int before[] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };
    int days = 0;
    for (int year = 2000; year < y; ++year)
        days += (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
    // The table holds the days before each month of a common year, and the −1 makes 1 January day
    // 0 of its year.
    days += before[m - 1] + d - 1;
    // The leap day counts from March on. 2024-03-01: 8,766 days up to 2024, 59 before March, 1 for
    // the leap day, which makes 8,826.
    if (m > 2 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))
        days += 1;
    return days;
}

// The inverse of day_index, for indexes from 0 up. For 8,826 the years leave 60, January takes 31
// and February 29, and the remaining 0 is printed as the 1st: 2024-03-01.
std::string date_of_index(int index)
{
    int y = 2000;
    for (;;) {
        int length = (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
        if (index < length)
            break;
        index -= length;
        ++y;
    }
    int lengths[] = { 31, (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    int m = 0;
    while (index >= lengths[m])
        index -= lengths[m++];
    char text[48]; // room for any int the compiler cannot rule out
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m + 1, index + 1);
    return text;
}

int monday_index(const std::string& date)
{
    int i = day_index(date);
    // Monday is 0, as in day_keys. Index 2, 3 January 2000, gives (2 + 5) % 7 = 0.
    int weekday = (i + 5) % 7; // 2000-01-01 was a Saturday (5)
    return i - weekday;
}

int64_t oracle_entry_pay(const Json& e, const OracleTerms& t)
{
    int start = clock_minutes(e["start_time"]), end = clock_minutes(e["end_time"]);
    // Equal times would count as a full 24 hours. The generated shifts are 2 to 13 hours long and
    // do not reach that case.
    int span = end > start ? end - start : end + 1440 - start;
    int64_t paid = std::max<int64_t>(0, span - e["break_minutes"].get<int64_t>());
    int64_t regular = std::min<int64_t>(paid, 480), overtime = paid - regular;
    int64_t night = 0;
    // Counts the night minutes over the whole span, breaks included, because an entry does not say
    // when its break was taken.
    for (int m = 0; m < span; ++m) {
        int t_of_day = (start + m) % 1440;
        if (t_of_day >= 22 * 60 || t_of_day < 6 * 60)
            ++night;
    }
    // Without this cap a long break inside a night shift would earn a premium for more minutes
    // than are paid.
    night = std::min(night, paid);
    double h = static_cast<double>(t.wage);
    double r = (static_cast<double>(regular) / 60.0) * h;
    double o = ((static_cast<double>(overtime) / 60.0) * h) * t.overtime;
    // Just the extra share, since these minutes are already paid in r or o. Overtime above uses
    // the full multiplier because its minutes are not part of regular.
    double n = ((static_cast<double>(night) / 60.0) * h) * (t.night - 1.0);
    double hol = e["is_holiday"] == 1 ? ((static_cast<double>(paid) / 60.0) * h) * (t.holiday - 1.0) : 0.0;
    // Rounded once, after adding everything. The brackets fix the order of the additions, because
    // sums of doubles depend on it and a value next to a half could otherwise round the other way.
    return nearest_even(((r + o) + n) + hol);
}

}

TEST(PayslipOracle, RandomMonthsOfShiftsUnderTwoRevisions)
{
    // The fixed seed makes a failing round repeatable with the same standard library; the engine's
    // sequence is specified by the standard, but how the distribution maps it to a range is not.
    std::mt19937 random(20250615);
    const char* const day_keys[] = { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };
    // Months of different shape: a leap February, months that begin on a Sunday (June 2025, March
    // 2026) or a Monday (September and December 2025), and a December whose last week runs into
    // January. Each gets 20 of the 120 rounds.
    const char* const months[] = { "2025-06", "2025-07", "2024-02", "2025-09", "2025-12", "2026-03" };
    for (int round = 0; round < 120; ++round) {
        std::string month = months[round % 6];
        auto [first, last] = payroll_month_bounds(month);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

        // Three sets of terms: the contract's, and two revisions that take effect mid-month.
        std::vector<OracleTerms> terms;
        std::vector<std::string> from;
        for (int k = 0; k < 3; ++k) {
            // Wages run from 9,860 to 11,340 in steps of 37, so many do not divide by 60 and
            // rounding is exercised. Multipliers are quarters from 1.0 to 2.0. Two times in nine
            // there is no weekly holiday.
            terms.push_back({ 9860 + pick(0, 40) * 37, 1.0 + pick(0, 4) * 0.25, 1.0 + pick(0, 4) * 0.25,
                1.0 + pick(0, 4) * 0.25, pick(0, 8) < 7 ? day_keys[pick(0, 6)] : "" });
        }
        int first_index = day_index(first);
        int last_index = day_index(last);
        // The first cut falls on day 4 to 13, the second at least three days later and three days
        // before the month's last day, so each set of terms is in force for at least three days.
        // Even the shortest month leaves the second range valid.
        int cut1 = pick(first_index + 3, first_index + 12);
        int cut2 = pick(cut1 + 3, last_index - 3);
        from = { first, date_of_index(cut1), date_of_index(cut2) };

        Json contract = contract_row(terms[0].holiday_day, terms[0].wage);
        contract["overtime_multiplier"] = terms[0].overtime;
        contract["night_multiplier"] = terms[0].night;
        contract["holiday_multiplier"] = terms[0].holiday;
        TermsResolver resolver = plain(contract);
        for (int k = 1; k < 3; ++k)
            resolver.changes.push_back({ from[k], k,
                { { "hourly_wage", terms[k].wage }, { "overtime_multiplier", terms[k].overtime },
                    { "night_multiplier", terms[k].night }, { "holiday_multiplier", terms[k].holiday },
                    { "weekly_holiday_pay_day", terms[k].holiday_day } } });
        auto terms_on = [&](const std::string& date) {
            // ISO dates sort as text in calendar order. Days outside the month resolve too:
            // earlier ones to the contract's terms, later ones to the second revision, which a
            // weekly holiday in the next month relies on.
            return date >= from[2] ? terms[2] : (date >= from[1] ? terms[1] : terms[0]);
        };

        Json entries = Json::array();
        int64_t expected = 0;
        std::map<int, int64_t> week_minutes;
        for (int i = first_index; i <= last_index; ++i) {
            // Four days in ten stay free, so weeks fall on both sides of the 900 minute limit.
            if (pick(0, 9) < 4)
                continue;
            std::string date = date_of_index(i);
            int start = pick(0, 47) * 30;
            int length = pick(4, 26) * 30; // 2 to 13 hours, day and night shifts
            int end = (start + length) % 1440;
            char s[16], e[16];
            std::snprintf(s, sizeof s, "%02d:%02d", start / 60, start % 60);
            std::snprintf(e, sizeof e, "%02d:%02d", end / 60, end % 60);
            int breaks[] = { 0, 0, 30, 60, 90 };
            Json row = entry(date, s, e, breaks[pick(0, 4)], pick(0, 9) == 0 ? 1 : 0);
            // A shift is priced by the terms of the date it starts on, even when it runs past
            // midnight into a revision.
            expected += oracle_entry_pay(row, terms_on(date));
            int span = length;
            // Weeks are keyed by their Monday, which may lie in the previous month, but only
            // shifts inside the month are added. That reproduces the rule for a first week that
            // began earlier.
            week_minutes[monday_index(date)] += std::max<int64_t>(0, span - row["break_minutes"].get<int64_t>());
            entries.push_back(row);
        }
        for (const auto& [monday, minutes] : week_minutes) {
            if (minutes < 900)
                continue;
            auto day_number = [&](const std::string& key) {
                for (int k = 0; k < 7; ++k)
                    if (key == day_keys[k])
                        return k;
                return -1;
            };
            // monday + 6 is the Sunday, whose terms name the holiday. The −1 for an empty name
            // drops the week even if it has enough hours.
            int k = day_number(terms_on(date_of_index(monday + 6)).holiday_day);
            if (k < 0)
                continue;
            OracleTerms on_day = terms_on(date_of_index(monday + k));
            int moved = day_number(on_day.holiday_day);
            // The holiday moves at most once; the terms of the day it moves to are not asked
            // again. If the terms of the first day name no holiday, the date stays and that day's
            // wage is used.
            if (moved >= 0 && moved != k)
                on_day = terms_on(date_of_index(monday + moved));
            // The divisor is 5 however many days were worked: 1,110 minutes over three shifts
            // still give 222.
            double daily = std::min(static_cast<double>(minutes) / 5.0, 480.0);
            // Rounded per week, not on the month's total, because each weekly holiday is a payslip
            // line of its own.
            expected += nearest_even(daily / 60.0 * static_cast<double>(on_day.wage));
        }

        Json items = payslip_items(entries, contract, resolver);
        int64_t gross = 0;
        for (const Json& item : items)
            gross += item["totalPay"].get<int64_t>();
        // ASSERT ends the test at the first wrong round; the month and the cut dates in the
        // message are enough to find the terms that were in force.
        ASSERT_EQ(gross, expected) << "round " << round << " month " << month << " cuts " << from[1] << " " << from[2];
        // The wage statement's lines add up to the same gross.
        int64_t lines = 0;
        for (const Json& line : wage_statement_earnings(items, gross, contract, &resolver))
            lines += line["amount"].get<int64_t>();
        // Holds through the adjustment line: amounts rounded per wage and premium need not add up
        // to entries rounded one by one.
        EXPECT_EQ(lines, gross) << "round " << round;
    }
}
