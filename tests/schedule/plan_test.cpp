// Which days a contract's terms plan, and with what: weekday keys, contract period, break
// fallbacks and terms that change from one date to the next.
#include "common/errors.h"
#include "schedule/schedule.h"

#include <gtest/gtest.h>

using namespace tolva;
using schedule::plan_work_entries;

namespace {

// A null break leaves breakMinutes out of the day altogether, so the plan has to find the break
// elsewhere, while 0 is written as a value of its own. The parameter is Json so that a test can
// pass a number or text.
Json day(const char* start, const char* end, Json break_minutes = nullptr, bool enabled = true)
{
    Json d = { { "enabled", enabled }, { "start", start }, { "end", end }, { "breakStartMinute", 50 } };
    if (!break_minutes.is_null())
        d["breakMinutes"] = break_minutes;
    return d;
}

// The pattern is text and the end date empty, as in a raw row. The contract's break of 30 differs
// from Monday's own 60, so a planned entry shows which of the two was used.
Json contract_row()
{
    return Json { { "id", "contract_1" }, { "store_id", "store_a" }, { "worker_id", "worker_a" },
        { "start_date", "2025-06-01" }, { "end_date", "" }, { "break_minutes", 30 },
        { "weekly_pattern", R"({"0":{"enabled":true,"start":"09:00","end":"18:00","breakMinutes":60}})" } };
}

// Terms as the resolver gives them: the row's values with the pattern as an object.
Json terms_of(Json row)
{
    // The row is taken by value, so the caller's copy keeps its pattern as text. Parsing throws on
    // text that is not JSON, so only rows with a valid pattern can come through here.
    row["weekly_pattern"] = Json::parse(row["weekly_pattern"].get<std::string>());
    return row;
}

std::vector<std::string> dates(const std::vector<schedule::PlannedEntry>& plan)
{
    std::vector<std::string> out;
    for (auto& e : plan)
        out.push_back(e.work_date);
    return out;
}

}

TEST(PlanWorkEntries, WorksTheEnabledWeekdaysWithTheirTimesAndBreaks)
{
    Json terms = terms_of(contract_row());
    terms["weekly_pattern"] = { { "0", day("09:00", "18:00", 60) }, // Monday, own break
        { "2", day("13:00", "17:00") },                           // Wednesday, contract's break
        { "4", day("10:00", "12:00", 0, false) },                 // Friday, disabled
        { "6", day("22:00", "06:00", "45") } };                   // Sunday night, break as text
    // The range is one whole week, Monday to Sunday, and both ends count: the first and the last
    // entry expected fall on them.
    auto plan = plan_work_entries(contract_row(), [&](std::string_view) { return terms; },
        parse_date("2025-06-02"), parse_date("2025-06-08"));
    // Keys count from Monday as 0, so "2" is the 4th and "6" the 8th; disabled Friday, the 6th,
    // gives nothing. This is an ASSERT because the lines below index three entries.
    ASSERT_EQ(dates(plan), (std::vector<std::string> { "2025-06-02", "2025-06-04", "2025-06-08" }));
    EXPECT_EQ(plan[0].start_time, "09:00");
    EXPECT_EQ(plan[0].break_minutes, 60);
    // Wednesday has no breakMinutes, so the 30 of the contract applies.
    EXPECT_EQ(plan[1].break_minutes, 30);
    // A night shift stays under the date it starts on, with its times as written.
    EXPECT_EQ(plan[2].start_time, "22:00");
    EXPECT_EQ(plan[2].end_time, "06:00");
    EXPECT_EQ(plan[2].break_minutes, 45);
    EXPECT_EQ(plan[2].store_id, "store_a");
    EXPECT_EQ(plan[2].worker_id, "worker_a");
}

TEST(PlanWorkEntries, KeepsInsideTheContractPeriodOfEachDate)
{
    Json row = contract_row();
    // Every weekday is enabled, so only the contract period can drop a date from the plan.
    row["weekly_pattern"] = R"({"0":{"enabled":true,"start":"09:00","end":"10:00"},"1":{"enabled":true,"start":"09:00","end":"10:00"},
        "2":{"enabled":true,"start":"09:00","end":"10:00"},"3":{"enabled":true,"start":"09:00","end":"10:00"},
        "4":{"enabled":true,"start":"09:00","end":"10:00"},"5":{"enabled":true,"start":"09:00","end":"10:00"},
        "6":{"enabled":true,"start":"09:00","end":"10:00"}})";
    Json terms = terms_of(row);
    terms["start_date"] = "";           // the row's start date applies
    terms["end_date"] = "2025-06-03";
    // The period takes its start from the row and its end from the terms. Of the seven dates asked
    // for, 30 and 31 May come before it and 4 and 5 June after it, which leaves three, both ends
    // of the period included.
    auto plan = plan_work_entries(row, [&](std::string_view) { return terms; }, parse_date("2025-05-30"),
        parse_date("2025-06-05"));
    EXPECT_EQ(dates(plan), (std::vector<std::string> { "2025-06-01", "2025-06-02", "2025-06-03" }));
}

TEST(PlanWorkEntries, UsesTheTermsInForceOnEachDate)
{
    Json row = contract_row();
    Json before = terms_of(row);
    Json after = before;
    after["store_id"] = "store_b";
    after["weekly_pattern"]["0"]["start"] = "10:00";
    // Comparing the dates as text works because zero-padded year-month-day strings sort in date
    // order. The range holds two Mondays, the 9th under the old terms and the 16th under the new.
    // The row itself still says store_a and 09:00, so the second entry's values can only come from
    // the terms.
    auto plan = plan_work_entries(row, [&](std::string_view date) { return date < "2025-06-15" ? before : after; },
        parse_date("2025-06-09"), parse_date("2025-06-16"));
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].store_id, "store_a");
    EXPECT_EQ(plan[0].start_time, "09:00");
    EXPECT_EQ(plan[1].store_id, "store_b");
    EXPECT_EQ(plan[1].start_time, "10:00");
}

TEST(PlanWorkEntries, ReadsStoredPatternTextAndFallsBackToTheRow)
{
    Json row = contract_row();
    Json terms = row; // pattern still as text, as a raw row holds it
    terms["store_id"] = "";
    auto plan = plan_work_entries(row, [&](std::string_view) { return terms; }, parse_date("2025-06-02"),
        parse_date("2025-06-02"));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].store_id, "store_a");
    // The lambda captures terms by reference, so the second call sees this change. A pattern that
    // cannot be parsed plans no days and does not throw, unlike a bad time or break inside a
    // readable pattern.
    terms["weekly_pattern"] = "{not json";
    EXPECT_TRUE(plan_work_entries(row, [&](std::string_view) { return terms; }, parse_date("2025-06-02"),
        parse_date("2025-06-02")).empty());
}

TEST(PlanWorkEntries, RefusesWorkingDaysThatCannotBePriced)
{
    Json terms = terms_of(contract_row());
    terms["weekly_pattern"]["0"]["end"] = "6pm";
    EXPECT_THROW(plan_work_entries(contract_row(), [&](std::string_view) { return terms; },
                     parse_date("2025-06-02"), parse_date("2025-06-02")),
        ValidationError);
    // The end time is made valid again so that the second refusal can only come from the break.
    // Text as such is no reason to refuse, since "45" is read as 45 in the first test; text
    // without a number is.
    terms["weekly_pattern"]["0"]["end"] = "18:00";
    terms["weekly_pattern"]["0"]["breakMinutes"] = "한 시간";
    EXPECT_THROW(plan_work_entries(contract_row(), [&](std::string_view) { return terms; },
                     parse_date("2025-06-02"), parse_date("2025-06-02")),
        ValidationError);
}

// Ends counted both: any three calendar years pass, leap day included; a day more does not.
TEST(GenerationRange, AtMostThreeYearsForward)
{
    // A null refusal means the range must pass; otherwise the message must match to the letter.
    struct Case { const char* from; const char* to; const char* refusal; };
    const char* too_long = "근무예정표는 한 번에 최대 1,096일(3년)까지 만들 수 있습니다. 기간을 나누어 만들어 주세요.";
    const char* reversed = "근무예정표 종료일은 시작일보다 빠를 수 없습니다.";
    for (const Case& c : std::initializer_list<Case> {
             { "2025-06-01", "2025-06-01", nullptr },
             { "2025-01-01", "2027-12-31", nullptr },   // 1,095 days
             { "2024-01-01", "2026-12-31", nullptr },   // 1,096 days with 2024-02-29
             { "2024-03-01", "2027-02-28", nullptr },   // 1,095 days
             { "2024-01-01", "2027-01-01", too_long },  // 1,097 days
             { "2025-01-01", "3025-01-01", too_long },
             { "2025-06-02", "2025-06-01", reversed },
         }) {
        if (!c.refusal) {
            EXPECT_NO_THROW(schedule::check_generation_range(parse_date(c.from), parse_date(c.to))) << c.from << " " << c.to;
            // Leaving here keeps accepted ranges out of the comparison below, which needs a
            // message.
            continue;
        }
        try {
            schedule::check_generation_range(parse_date(c.from), parse_date(c.to));
            ADD_FAILURE() << "accepted " << c.from << " " << c.to;
        } catch (const ValidationError& error) {
            EXPECT_STREQ(error.what(), c.refusal) << c.from << " " << c.to;
        }
    }
}
