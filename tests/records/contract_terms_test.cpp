// Contract vocabularies, labels, the work-days text and the body normalisation, as tables.
#include "common/errors.h"
#include "records/contract_terms.h"
#include "records/contracts.h"

#include <gtest/gtest.h>

using namespace tolva;

// An empty or unknown pay type gets the monthly default, so a contract always ends up with some
// pay day.
TEST(ContractLabels, PayDayDefaultsAndLabels)
{
    EXPECT_EQ(default_pay_day_type("daily"), "same_day");
    EXPECT_EQ(default_pay_day_type("weekly"), "last_workday");
    EXPECT_EQ(default_pay_day_type("monthly"), "next_10");
    EXPECT_EQ(default_pay_day_type(""), "next_10");
    EXPECT_EQ(default_pay_day_type("yearly"), "next_10");

    // `value` matters for the custom type: a day of the month for monthly pay, a weekday code for
    // weekly pay. An empty type takes the default of its pay type first.
    struct Case { const char* pay_type; const char* type; const char* value; const char* label; };
    // A type missing from its pay type's table gives the label of the 10th of next month, not that
    // pay type's own default. So weekly with `month_end` reads as the 10th, although weekly with
    // no type reads as the last workday. Daily pay has no custom form and ends the same way.
    for (auto c : std::vector<Case> {
             { "monthly", "custom", "25", "익월 25일" },
             { "monthly", "custom", "", "익월 일자 미지정일" },
             { "weekly", "custom", "wed", "차주 수요일" },
             { "weekly", "custom", "xyz", "차주 요일 미지정" },
             { "daily", "custom", "mon", "익월 10일" },
             { "", "", "", "익월 10일" },
             { "", "month_end", "", "월말" },
             { "weekly", "", "", "마지막 근무요일" },
             { "weekly", "next_thu", "", "차주 목요일" },
             { "daily", "", "", "당일" },
             { "daily", "next_day", "", "익일" },
             { "daily", "next_25", "", "익월 10일" }, // not in the daily table
             { "weekly", "month_end", "", "익월 10일" },
             { "yearly", "next_5", "", "익월 5일" }, // unknown pay type reads the monthly table
         }) {
        EXPECT_EQ(pay_day_label(c.pay_type, c.type, c.value), c.label) << c.pay_type << "/" << c.type << "/" << c.value;
    }
}

// An unknown code gets the same label as an empty one, so a mistyped value such as "boss" reads as
// part-time and is not visible as an error in the text.
TEST(ContractLabels, EmploymentAndTaxLabelsFallBackToDefaults)
{
    EXPECT_EQ(employment_type_label("daily"), "일용직 근로자");
    EXPECT_EQ(employment_type_label("contractor"), "사업소득자");
    EXPECT_EQ(employment_type_label(""), "단시간 근로자");
    EXPECT_EQ(employment_type_label("boss"), "단시간 근로자");
    EXPECT_EQ(tax_method_label("business_3_3"), "사업소득 3.3% 원천징수");
    EXPECT_EQ(tax_method_label("custom"), "별도 합의에 따른 공제");
    EXPECT_EQ(tax_method_label(""), "근로소득 간이세액표 적용");
    EXPECT_EQ(tax_method_label("other"), "근로소득 간이세액표 적용");
}

TEST(ContractLabels, BreakTypeNormalisationAndLabels)
{
    // Both functions get the same raw text, and they can disagree: "custom_hourly_75" is stored
    // with 59 but labelled with 75, and "fixed_45" is stored as `hourly_10` but labelled 45
    // minutes. A label describes what is stored when it is made from the normalised value.
    struct Case { const char* given; const char* stored; const char* label; };
    // Hourly breaks are capped at 59 minutes and fixed ones at 1440, the minutes of a day. Leading
    // zeros are dropped. Five digits, no digits, a sign or a trailing letter are refused and not
    // clamped: 2000 becomes 1440, but 12345 falls back to `hourly_10`. Leading spaces are not
    // trimmed.
    for (auto c : std::vector<Case> {
             { "", "hourly_10", "매시간마다 10분" },
             { "hourly_10", "hourly_10", "매시간마다 10분" },
             { "fixed_30", "fixed_30", "30분" },
             { "fixed_80", "fixed_80", "80분" },
             { "fixed_45", "hourly_10", "45분" },
             { "custom_hourly_75", "custom_hourly_59", "매시간마다 75분 차감" },
             { "custom_hourly_0", "custom_hourly_0", "매시간마다 0분 차감" },
             { "custom_hourly_007", "custom_hourly_7", "매시간마다 7분 차감" },
             { "custom_fixed_2000", "custom_fixed_1440", "고정 휴게 2000분" },
             { "custom_fixed_0090", "custom_fixed_90", "고정 휴게 90분" },
             { "custom_fixed_12345", "hourly_10", "매시간마다 10분" },
             { "custom_fixed_", "hourly_10", "매시간마다 10분" },
             { "custom_fixed_1a", "hourly_10", "매시간마다 10분" },
             { "custom_fixed_-5", "hourly_10", "매시간마다 10분" },
             { " fixed_30", "hourly_10", "매시간마다 10분" },
             { "lunch", "hourly_10", "매시간마다 10분" },
         }) {
        EXPECT_EQ(normalize_break_type(c.given), c.stored) << c.given;
        EXPECT_EQ(break_type_label(c.given), c.label) << c.given;
    }
}

TEST(ContractLabels, WorkDaysText)
{
    // Keys are weekdays from "0" for Monday. Day 2 is disabled and must vanish despite its times.
    // Day 4 has no break minutes, which reads as 0, and its window of 50 to 60 is added as an
    // hourly break. Day 6 has a window of 0 to 10, which adds no text.
    Json pattern = {
        { "0", { { "enabled", true }, { "start", "09:00" }, { "end", "18:00" }, { "breakMinutes", 60 } } },
        { "2", { { "enabled", false }, { "start", "09:00" }, { "end", "18:00" } } },
        { "4", { { "enabled", true }, { "start", "22:00" }, { "end", "06:00" }, { "breakStartMinute", 50 }, { "breakEndMinute", 60 } } },
        { "6", { { "enabled", true }, { "start", "10:00" }, { "end", "14:00" }, { "breakMinutes", 0 }, { "breakStartMinute", 0 },
                   { "breakEndMinute", 10 } } },
    };
    EXPECT_EQ(contract_work_days(pattern),
        "월요일 09:00~18:00, 휴게 60분, 금요일 22:00~06:00, 휴게 0분 (매시간 50분~60분), 일요일 10:00~14:00, 휴게 0분");
    // No days, no enabled day and a value that is not an object all give the same text, so a
    // caller gets a printable sentence without checking the pattern first.
    EXPECT_EQ(contract_work_days(Json::object()), "계약서에 별도 기재");
    EXPECT_EQ(contract_work_days(Json { { "1", { { "enabled", false } } } }), "계약서에 별도 기재");
    EXPECT_EQ(contract_work_days(Json("not a pattern")), "계약서에 별도 기재");
}

namespace {

// A body that normalises without error, in the camel-case keys a request uses. The pattern is an
// object here and becomes text in the result.
Json base_body()
{
    return { { "storeId", "store_1" }, { "workerId", "worker_1" }, { "startDate", "2025-01-01" }, { "hourlyWage", 10320 },
        { "weeklyPattern", Json::object() } };
}

// Lays the extra keys over the base body and normalises the result. The merge is one level deep: a
// given `weeklyPattern` replaces the whole pattern and is not merged day by day.
Json normalized(Json extra)
{
    Json body = base_body();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body[it.key()] = it.value();
    return normalize_contract_body(body);
}

}

TEST(ContractBody, DefaultsOfAMinimalBody)
{
    Json v = normalized(Json::object());
    EXPECT_EQ(v["title"], "");
    EXPECT_EQ(v["end_date"], "");
    EXPECT_EQ(v["pay_type"], "monthly");
    EXPECT_EQ(v["pay_day_type"], "next_10");
    EXPECT_EQ(v["employment_type"], "part_time");
    EXPECT_EQ(v["tax_method"], "earned_income");
    EXPECT_EQ(v["tax_family_count"], 1);
    EXPECT_EQ(v["tax_child_count"], 0);
    EXPECT_EQ(v["tax_withholding_rate"], 100);
    EXPECT_EQ(v["break_type"], "hourly_10");
    EXPECT_EQ(v["break_minutes"], 0);
    EXPECT_EQ(v["overtime_multiplier"], 1.5);
    EXPECT_EQ(v["night_multiplier"], 1.5);
    EXPECT_EQ(v["holiday_multiplier"], 1.5);
    // The pattern is stored as JSON text, so the expected value is a string and not an empty
    // object.
    EXPECT_EQ(v["weekly_pattern"], "{}");
    EXPECT_EQ(v["schedule_source"], "manual");
    EXPECT_EQ(v["shift_template_id"], "");
    // The count and the first key pin the set of columns and their order. `Json` has to keep
    // insertion order for this, since sorted keys would put `break_minutes` ahead of `store_id`.
    EXPECT_EQ(v.size(), 25u);
    EXPECT_EQ(v.begin().key(), "store_id");
}

TEST(ContractBody, NumbersTextsAndClamps)
{
    // One body key changed, the column it affects and the value expected there.
    struct Case { Json extra; const char* column; Json stored; };
    // Fractions given as numbers are cut, not rounded: 10320.9 becomes 10320. The family count is
    // held between 1 and 10 and the child count between 0 and 10. A withholding rate of 90 or 0
    // becomes 100, while 80 and 120 are kept. An empty pay type stays empty, yet its pay day is
    // still filled in.
    for (auto c : std::vector<Case> {
             { { { "payType", "weekly" } }, "pay_day_type", "last_workday" },
             { { { "payType", "daily" } }, "pay_day_type", "same_day" },
             { { { "payType", "daily" }, { "payDayType", "" } }, "pay_day_type", "same_day" },
             { { { "payType", "weekly" }, { "payDayType", "next_fri" } }, "pay_day_type", "next_fri" },
             { { { "payType", "" } }, "pay_type", "" },
             { { { "payType", "" } }, "pay_day_type", "next_10" },
             { { { "hourlyWage", 10320.9 } }, "hourly_wage", 10320 },
             { { { "hourlyWage", "12000" } }, "hourly_wage", 12000 },
             { { { "breakMinutes", "30" } }, "break_minutes", 30 },
             { { { "breakMinutes", 45.7 } }, "break_minutes", 45 },
             { { { "taxFamilyCount", 0 } }, "tax_family_count", 1 },
             { { { "taxFamilyCount", "" } }, "tax_family_count", 1 },
             { { { "taxFamilyCount", 15 } }, "tax_family_count", 10 },
             { { { "taxFamilyCount", "4" } }, "tax_family_count", 4 },
             { { { "taxChildCount", -3 } }, "tax_child_count", 0 },
             { { { "taxChildCount", 11 } }, "tax_child_count", 10 },
             { { { "taxWithholdingRate", 90 } }, "tax_withholding_rate", 100 },
             { { { "taxWithholdingRate", 120 } }, "tax_withholding_rate", 120 },
             { { { "taxWithholdingRate", "80" } }, "tax_withholding_rate", 80 },
             { { { "taxWithholdingRate", 0 } }, "tax_withholding_rate", 100 },
             { { { "overtimeMultiplier", "2" } }, "overtime_multiplier", 2.0 },
             { { { "nightMultiplier", 1.75 } }, "night_multiplier", 1.75 },
             { { { "holidayMultiplier", "" } }, "holiday_multiplier", 1.5 },
             { { { "breakType", "custom_hourly_75" } }, "break_type", "custom_hourly_59" },
             { { { "title", "  알바 계약  " } }, "title", "알바 계약" },
             { { { "job", " 서빙 " } }, "job", "서빙" },
             { { { "endDate", " 2025-12-31" } }, "end_date", " 2025-12-31" }, // stored as given
             { { { "weeklyPattern", { { "0", { { "enabled", true }, { "memo", "오픈" } } } } } }, "weekly_pattern",
                 R"({"0":{"enabled":true,"memo":"오픈"}})" },
         }) {
        Json v = normalized(c.extra);
        EXPECT_EQ(v[c.column], c.stored) << c.extra.dump();
        // JSON numbers compare by value, so 2 equals 2.0 and the line above would pass for either.
        // The type check keeps whole-number columns from turning into floating point and
        // multipliers from turning into integers.
        EXPECT_EQ(v[c.column].type(), c.stored.type()) << c.extra.dump();
    }
}

TEST(ContractBody, UnreadableNumbersAreRefusedAndMissingKeysFail)
{
    // Text must be a whole number from end to end: "12,000" is not read as 12, and "10.5" is
    // refused although the number 10320.9 is accepted and cut. An empty wage is refused as well,
    // unlike an empty family count or multiplier, which takes its default.
    for (Json extra : std::vector<Json> { { { "hourlyWage", "12,000" } }, { { "hourlyWage", "" } }, { { "hourlyWage", "10.5" } },
             { { "breakMinutes", "abc" } }, { { "taxFamilyCount", true } }, { { "overtimeMultiplier", "x1.5" } } }) {
        EXPECT_THROW(normalized(extra), ValidationError) << extra.dump();
    }
    // A missing required field is the caller's input, refused naming the field.
    for (const char* key : { "startDate", "hourlyWage", "weeklyPattern" }) {
        // A fresh body for each key, so that exactly one required field is missing at a time.
        Json body = base_body();
        body.erase(key);
        // Caught by hand because the message has to be compared too. Reaching `ADD_FAILURE` means
        // the body was accepted without the field.
        try {
            normalize_contract_body(body);
            ADD_FAILURE() << key;
        } catch (const ValidationError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("계약의 필수 항목이 없습니다: ") + key);
        }
    }
}

TEST(ContractSnapshot, ParsesThePatternAndComparesAsJsonValues)
{
    // A stored row holds the pattern as text, and the snapshot turns it into an object that can be
    // indexed by weekday.
    Json row = { { "id", "contract_1" }, { "hourly_wage", 10320 }, { "weekly_pattern", R"({"0":{"enabled":true}})" } };
    Json snapshot = contract_snapshot(row);
    EXPECT_TRUE(snapshot["weekly_pattern"].is_object());
    EXPECT_EQ(snapshot["weekly_pattern"]["0"]["enabled"], true);
    // Unreadable pattern text gives an empty object and no exception, so one damaged row does not
    // stop its reader. A null row likewise gives an empty snapshot.
    EXPECT_EQ(contract_snapshot(Json { { "weekly_pattern", "{broken" } })["weekly_pattern"], Json::object());
    EXPECT_EQ(contract_snapshot(nullptr), Json::object());

    // Numbers compare by value at any depth and object keys in any order, but types stay apart: 60
    // is not "60", and 0 is not false. A missing key differs from a null one, and array order
    // counts.
    struct Case { Json a; Json b; bool equal; };
    // The last case guards signed against unsigned: -1 converted to 64 unsigned bits is
    // 18446744073709551615, so a comparison through a plain cast would call them equal.
    for (auto c : std::vector<Case> {
             { 60, 60.0, true },
             { 1.5, 1.5, true },
             { 60, 61, false },
             { 60, "60", false },
             { "", nullptr, false },
             { 0, false, false },
             { nullptr, nullptr, true },
             { Json::parse(R"({"a":1,"b":{"x":2.0}})"), Json::parse(R"({"b":{"x":2},"a":1.0})"), true },
             { Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":null})"), false },
             { Json::parse("[1,2]"), Json::parse("[2,1]"), false },
             { Json::parse("[1,2]"), Json::parse("[1.0,2]"), true },
             { Json(-1), Json(18446744073709551615ULL), false },
         }) {
        EXPECT_EQ(json_values_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
        // Asked the other way round as well, so that the answer cannot depend on which side holds
        // the integer, the null or the extra key.
        EXPECT_EQ(json_values_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
    }
}
