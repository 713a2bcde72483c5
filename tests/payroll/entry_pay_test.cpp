// The pay of one work entry as a table: the worked examples, and the cases that break naive
// code (midnight crossings, 24-hour shifts, .5-won and two-decimal ties, long breaks).
#include "payroll/entry_pay.h"
#include "common/errors.h"
#include "common/rounding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tolva;
using tolva::payroll::calculate_entry_pay;

namespace {

Json entry(const std::string& start, const std::string& end, int break_minutes = 0, int holiday = 0)
{
    return Json{{"id", "work_1"}, {"contract_id", "contract_1"}, {"store_id", "store_1"}, {"worker_id", "worker_1"},
        {"work_date", "2025-06-02"}, {"start_time", start}, {"end_time", end}, {"break_minutes", break_minutes},
        {"is_holiday", holiday}, {"memo", nullptr}, {"store_name", "본점"}, {"worker_name", "김하나"}};
}

Json terms(int64_t wage, double overtime = 1.5, double night = 1.5, double holiday = 1.5)
{
    return Json{{"hourly_wage", wage}, {"overtime_multiplier", overtime}, {"night_multiplier", night},
        {"holiday_multiplier", holiday}, {"weekly_holiday_pay_day", "sun"}, {"tax_method", "none"}};
}

struct Case {
    const char* name;
    Json entry;
    Json terms;
    double work_hours, overtime_hours, night_hours, holiday_hours;
    int64_t regular, overtime, night, holiday, total;
};

}

TEST(EntryPay, PricesTheTable)
{
    const Case cases[] = {
        {"day shift", entry("09:00", "18:00", 60), terms(10320), 8.0, 0.0, 0.0, 0.0, 82560, 0, 0, 0, 82560},
        {"overnight with overtime", entry("18:00", "04:00", 60), terms(10320), 9.0, 1.0, 6.0, 0.0, 82560, 15480, 30960, 0, 129000},
        // 5160.5 and 2580.25 round down on their own, while their sum 7740.75 rounds up once.
        {"half-won tie to even", entry("22:00", "22:30"), terms(10321), 0.5, 0.0, 0.5, 0.0, 5160, 0, 2580, 0, 7741},
        {"half-won tie up to even", entry("12:00", "12:30"), terms(10323), 0.5, 0.0, 0.0, 0.0, 5162, 0, 0, 0, 5162},
        {"holiday eight hours at double", entry("09:00", "18:00", 60, 1), terms(10320, 1.5, 1.5, 2.0), 8.0, 0.0, 0.0, 8.0, 82560, 0, 0, 82560, 165120},
        {"holiday premium covers overtime", entry("09:00", "19:00", 0, 1), terms(10000, 1.5, 1.5, 2.0), 10.0, 2.0, 0.0, 10.0, 80000, 30000, 0, 100000, 210000},
        {"night from 23:00 to 06:00", entry("23:00", "07:00"), terms(10000), 8.0, 0.0, 7.0, 0.0, 80000, 0, 35000, 0, 115000},
        {"equal times are 24 hours", entry("10:00", "10:00"), terms(10000), 24.0, 16.0, 8.0, 0.0, 80000, 240000, 40000, 0, 360000},
        {"break longer than the shift", entry("09:00", "10:00", 90, 1), terms(10000, 1.5, 1.5, 2.0), 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0},
        // Night is capped at the paid minutes, not reduced by the break.
        {"night capped at paid", entry("22:00", "02:00", 120), terms(10000), 2.0, 0.0, 2.0, 0.0, 20000, 0, 10000, 0, 30000},
        {"multipliers of one", entry("20:00", "06:00", 0, 1), terms(10000, 1.0, 1.0, 1.0), 10.0, 2.0, 8.0, 10.0, 80000, 20000, 0, 0, 100000},
        // 1 minute is 0.01666… hours, 5 minutes 0.08333…, 25 minutes 0.41666…
        {"two-decimal hours", entry("09:00", "09:25", 0), terms(10000), 0.42, 0.0, 0.0, 0.0, 4167, 0, 0, 0, 4167},
        {"one paid minute", entry("09:00", "09:01", 0), terms(10000), 0.02, 0.0, 0.0, 0.0, 167, 0, 0, 0, 167},
        {"fractional multiplier", entry("21:00", "07:00", 0), terms(9860, 1.25, 1.3, 1.5), 10.0, 2.0, 8.0, 0.0, 78880, 24650, 23664, 0, 127194},
        // Rows stored before the ranges were checked: a break below 0 adds no pay, a wage above
        // 1,000,000 won is priced at 1,000,000 (5 h × 1,000,000), and nothing overflows.
        {"a stored break of -600", entry("09:00", "14:00", -600), terms(10320), 5.0, 0.0, 0.0, 0.0, 51600, 0, 0, 0, 51600},
        {"a stored wage of 2^62", entry("09:00", "14:00"), terms(int64_t{1} << 62), 5.0, 0.0, 0.0, 0.0, 5000000, 0, 0, 0, 5000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = calculate_entry_pay(c.entry, c.terms);
        EXPECT_DOUBLE_EQ(item.work_hours, c.work_hours);
        EXPECT_DOUBLE_EQ(item.overtime_hours, c.overtime_hours);
        EXPECT_DOUBLE_EQ(item.night_hours, c.night_hours);
        EXPECT_DOUBLE_EQ(item.holiday_hours, c.holiday_hours);
        EXPECT_EQ(item.regular_pay, c.regular);
        EXPECT_EQ(item.overtime_pay, c.overtime);
        EXPECT_EQ(item.night_extra, c.night);
        EXPECT_EQ(item.holiday_extra, c.holiday);
        EXPECT_EQ(item.weekly_holiday_pay, 0);
        EXPECT_EQ(item.total_pay, c.total);
    }
    Json lowest = entry("09:00", "14:00");
    lowest["break_minutes"] = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(calculate_entry_pay(lowest, terms(10320)).total_pay, 51600) << "a break of the lowest int64";
}

TEST(EntryPay, HoursAndAmountsRoundHalfToEvenOnTheDouble)
{
    // Hours come from whole minutes, so minutes / 60 never lands on a two-decimal tie; what
    // matters is that each is rounded once from the exact quotient.
    struct Hours { const char* end; double hours; };
    for (auto c : std::initializer_list<Hours>{{"09:01", 0.02}, {"09:05", 0.08}, {"09:21", 0.35}, {"09:59", 0.98},
             {"10:01", 1.02}, {"10:29", 1.48}, {"05:30", 20.5}})
        EXPECT_DOUBLE_EQ(calculate_entry_pay(entry("09:00", c.end), terms(10000)).work_hours, c.hours) << c.end;
    // The rounding the engine relies on: exact ties go to even, near-ties by their binary value.
    EXPECT_DOUBLE_EQ(round_2(0.125), 0.12);
    EXPECT_DOUBLE_EQ(round_2(0.375), 0.38);
    EXPECT_DOUBLE_EQ(round_2(2.675), 2.67); // 2.67499999…
    EXPECT_DOUBLE_EQ(round_2(1.005), 1.0);  // 1.00499999…
    EXPECT_EQ(round_won(5160.5), 5160);
    EXPECT_EQ(round_won(5161.5), 5162);
    EXPECT_EQ(round_won(0.5), 0);
}

TEST(EntryPay, FillsEveryKeyOfTheDetailItem)
{
    auto item = calculate_entry_pay(entry("09:00", "18:00", 60), terms(10320));
    auto json = payroll::pay_detail_json(item);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"date", "storeId", "storeName", "workerId", "workerName", "start", "end",
                        "breakMinutes", "hourlyWage", "weeklyHolidayPayDay", "taxMethod", "workHours", "overtimeHours",
                        "nightHours", "holidayHours", "regularPay", "overtimePay", "nightExtra", "holidayExtra",
                        "weeklyHolidayPay", "totalPay", "memo"}));
    EXPECT_EQ(json["date"], "2025-06-02");
    EXPECT_EQ(json["storeName"], "본점");
    EXPECT_EQ(json["workerName"], "김하나");
    EXPECT_EQ(json["memo"], ""); // null memo becomes empty text
    EXPECT_EQ(json["taxMethod"], "none");
    EXPECT_EQ(json["weeklyHolidayPayDay"], "sun");
    EXPECT_EQ(json["hourlyWage"], 10320);
    EXPECT_TRUE(json["workHours"].is_number_float());
    EXPECT_TRUE(json["totalPay"].is_number_integer());
}

TEST(EntryPay, TermsDefaultsAndStoredForms)
{
    // Absent tax method reads as earned income; a wage stored as a real or text is whole won.
    Json bare = {{"hourly_wage", 10320.9}};
    auto item = calculate_entry_pay(entry("09:00", "10:00"), bare);
    EXPECT_EQ(item.tax_method, "earned_income");
    EXPECT_EQ(item.weekly_holiday_pay_day, "");
    EXPECT_EQ(item.hourly_wage, 10320);
    EXPECT_EQ(calculate_entry_pay(entry("09:00", "10:00"), Json{{"hourly_wage", "9860"}}).regular_pay, 9860);
    // A method stored empty is the terms' method as it stands, not an absent one.
    EXPECT_EQ(calculate_entry_pay(entry("09:00", "10:00"), Json{{"hourly_wage", 10320}, {"tax_method", ""}}).tax_method, "");
    EXPECT_EQ(calculate_entry_pay(entry("09:00", "10:00"), Json{{"hourly_wage", 10320}, {"tax_method", nullptr}}).tax_method,
        "earned_income");
}

TEST(EntryPay, UnreadableTimesAreValidationFailures)
{
    EXPECT_THROW(calculate_entry_pay(entry("9시", "18:00"), terms(10000)), ValidationError);
    EXPECT_THROW(calculate_entry_pay(entry("09:00", ""), terms(10000)), ValidationError);
}
