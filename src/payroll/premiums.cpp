// Premiums of a shop of five or more; see premiums.h.
#include "payroll/premiums.h"

#include "common/calendar.h"
#include "common/errors.h"
#include "common/rounding.h"
#include "store/db.h"
#include "records/contract_terms.h"

#include <algorithm>
#include <map>
#include <vector>

namespace tolva::payroll {

namespace {

// Finds the minutes of already priced shifts that still lack a premium and builds an extra line
// for them. five_or_more_premium_lines sets aside lines that are not shifts, sorts the rest, and
// takes each shift's part-time excess before its weekly excess, because minutes paid by the first
// must stay out of the 40-hour count. contracted_minutes supplies the day's agreed time and
// premium_line the money. The weekly counts live only within one call, so whole weeks must be
// passed together; whether the shop owes premiums at all is for the caller to decide.
int64_t minutes_of(const Json& item, const char* key)
{
    auto it = item.find(key);
    // Turns hours into whole minutes, so 7.5 becomes 450; a missing or non-numeric value gives 0.
    return it != item.end() && it->is_number() ? round_won(it->get<double>() * 60.0) : 0;
}

// The contracted paid minutes of the pattern's day for `date`; 0 on a day the pattern does
// not work (all of that day's work lies beyond its contracted hours).
int64_t contracted_minutes(const Json& terms, const std::string& date)
{
    Json pattern = terms.is_object() && terms.contains("weekly_pattern") ? terms["weekly_pattern"] : Json();
    // The pattern may arrive as JSON text or as an object already parsed; both forms are accepted.
    if (pattern.is_string()) {
        try {
            pattern = Json::parse(pattern.get<std::string>());
        } catch (const Json::parse_error&) {
            return 0;
        }
    }
    if (!pattern.is_object())
        return 0;
    auto day = pattern.find(std::to_string(weekday(parse_date(date))));
    if (day == pattern.end() || !day->is_object() || !json_truthy(day->value("enabled", Json(false))))
        return 0;
    try {
        int64_t span = minutes_between(json_text(*day, "start"), json_text(*day, "end"));
        int64_t rest = json_whole_number(day->value("breakMinutes", Json(0)), "").value_or(0);
        // The clamp and the floor keep a negative or overlong break from raising the result or
        // taking it below zero. 09:00 to 18:00 with a 60-minute break gives 540 − 60 = 480.
        return std::max<int64_t>(0, span - std::clamp<int64_t>(rest, 0, 1440));
    } catch (const ValidationError&) {
        return 0;
    }
}

Json premium_line(const Json& item, const char* kind, int64_t minutes, double multiplier, const std::string& memo)
{
    int64_t wage = store::row_int(item, "hourlyWage", 0);
    // Only the part above the plain wage is paid: 90 minutes at 10,000 won with a multiplier of
    // 1.5 give 1.5 × 10,000 × 0.5 = 7,500 won.
    int64_t pay = round_won(static_cast<double>(minutes) / 60.0 * static_cast<double>(wage) * (multiplier - 1.0));
    // Work hours and regular pay stay 0 so that totals over all lines do not count the shift
    // twice. premiumMinutes keeps the exact figure, since overtimeHours is rounded: 50 minutes
    // become 0.83.
    return Json {
        { "date", item.value("date", "") },
        { "storeId", item.value("storeId", "") },
        { "storeName", item.value("storeName", "") },
        { "workerId", item.value("workerId", "") },
        { "workerName", item.value("workerName", "") },
        { "start", kind },
        { "end", "" },
        { "breakMinutes", 0 },
        { "hourlyWage", wage },
        { "weeklyHolidayPayDay", item.value("weeklyHolidayPayDay", "") },
        { "taxMethod", item.value("taxMethod", "") },
        { "workHours", 0 },
        { "overtimeHours", round_2(static_cast<double>(minutes) / 60.0) },
        { "nightHours", 0 },
        { "holidayHours", 0 },
        { "regularPay", 0 },
        { "overtimePay", pay },
        { "nightExtra", 0 },
        { "holidayExtra", 0 },
        { "weeklyHolidayPay", 0 },
        { "totalPay", pay },
        { "memo", memo },
        { "premiumMinutes", minutes },
    };
}

}

Json five_or_more_premium_lines(const Json& items, const TermsResolver& resolver, const std::string& first_day,
    const std::string& last_day)
{
    // Holds pointers into items, which must therefore stay unchanged while the lines are built.
    std::vector<const Json*> work;
    for (const Json& item : items) {
        std::string start = item.value("start", "");
        // The start text marks holiday and premium lines, which are not work. Items with an
        // unreadable date are dropped too, because the week could not be found for them.
        if (start == "주휴" || start == "초과근로" || start == "주40시간 초과" || !try_parse_date(item.value("date", "")))
            continue;
        work.push_back(&item);
    }
    std::stable_sort(work.begin(), work.end(), [](const Json* a, const Json* b) {
        return std::make_pair(a->value("date", ""), a->value("start", "")) < std::make_pair(b->value("date", ""), b->value("start", ""));
    });

    Json lines = Json::array();
    std::map<std::string, int64_t> plain_minutes_by_week; // minutes no premium has paid yet
    for (const Json* item : work) {
        const std::string date = item->value("date", "");
        const Json& terms = resolver.on(date);
        const double multiplier = store::row_real(terms, "overtime_multiplier", 1.5);
        // Days outside the range still run through all the counting below and only produce no
        // line.
        const bool in_month = date >= first_day && date <= last_day;
        const bool holiday = minutes_of(*item, "holidayHours") > 0;
        const int64_t paid = minutes_of(*item, "workHours");
        const int64_t daily_overtime = minutes_of(*item, "overtimeHours");
        int64_t premium_paid = daily_overtime;

        // A part-time worker's minutes past the day's contracted hours, up to eight hours.
        if (!holiday && store::row_text(terms, "employment_type") == EMPLOYMENT_PART_TIME) {
            // With 300 contracted minutes and 540 paid, 480 − 300 = 180 are beyond; the minutes
            // past 480 are left to daily overtime.
            int64_t beyond = std::min<int64_t>(paid, 480) - contracted_minutes(terms, date);
            if (beyond > 0) {
                // Added even when no line is made, so that the weekly count does not depend on the
                // month being priced.
                premium_paid += beyond;
                if (in_month && multiplier > 1.0)
                    lines.push_back(premium_line(*item, "초과근로", beyond, multiplier, date + " 소정근로시간 초과 근로 가산"));
            }
        }
        if (holiday)
            continue; // holiday work carries its own premium and does not count toward the 40 hours

        // The 40 hours of the week, counted in date order over the minutes not paid a premium.
        std::string week = format_date(week_monday(parse_date(date)));
        // A reference, so the addition below carries over to the week's next shift; a new week
        // starts at 0.
        int64_t& counted = plain_minutes_by_week[week];
        int64_t plain = std::max<int64_t>(0, paid - premium_paid);
        // The excess after this shift less the excess before it, so each minute past 40 hours is
        // paid once. From 2,280 counted, a 240-minute shift gives 120 − 0 = 120, and another 240
        // gives 360 − 120 = 240.
        int64_t over = std::max<int64_t>(0, counted + plain - WEEKLY_OVERTIME_THRESHOLD_MINUTES)
            - std::max<int64_t>(0, counted - WEEKLY_OVERTIME_THRESHOLD_MINUTES);
        counted += plain;
        if (over > 0 && in_month && multiplier > 1.0)
            lines.push_back(premium_line(*item, "주40시간 초과", over, multiplier, week + " 주 40시간 초과 근로 가산"));
    }
    return lines;
}

bool low_premium_multiplier(const Json& terms)
{
    // A missing multiplier counts as 1.5 and passes. The small tolerance keeps a stored 1.5 with
    // floating-point error from being reported as low.
    for (const char* key : { "overtime_multiplier", "night_multiplier", "holiday_multiplier" })
        if (store::row_real(terms, key, 1.5) < 1.5 - 1e-9)
            return true;
    return false;
}

}
