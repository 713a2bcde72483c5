// Pay warnings; see pay_warnings.h.
#include "payroll/pay_warnings.h"

#include "common/calendar.h"
#include "common/errors.h"
#include "common/text.h"
#include "store/db.h"
#include "tolva_minimum_wages.h"

#include <algorithm>
#include <map>

namespace tolva::payroll {

namespace {

// Both arrays start on Monday, and their index is the day number that keys the weekly pattern, "0"
// to "6".
const char* const WEEKDAY_KEYS[] = { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };
const char* const WEEKDAY_LETTERS[] = { "월", "화", "수", "목", "금", "토", "일" };

// Parsed on the first call and kept for the life of the process. The map's ascending years are
// what `minimum_wage_in` relies on.
const std::map<int, int64_t>& minimum_wage_table()
{
    static const std::map<int, int64_t> table = [] {
        std::map<int, int64_t> years;
        const Json parsed = Json::parse(generated::MINIMUM_WAGES_JSON);
        for (auto& [year, wage] : parsed.items())
            years[std::stoi(year)] = wage.get<int64_t>();
        return years;
    }();
    return table;
}

// 10,320원
std::string won(int64_t amount)
{
    // The sign is set aside while the commas go in from the right, so that none can land behind a
    // minus: "10320" takes one at position 2 and becomes "10,320", and -123456 becomes
    // "-123,456원".
    std::string digits = std::to_string(amount < 0 ? -amount : amount);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return (amount < 0 ? "-" : "") + digits + "원";
}

// Gives null alike for a pattern that is no object, a day that is absent or malformed, and a day
// not enabled. The pointer leads into `pattern` and is valid only while that object lives
// unchanged.
const Json* enabled_day(const Json& pattern, int day)
{
    if (!pattern.is_object())
        return nullptr;
    auto it = pattern.find(std::to_string(day));
    if (it == pattern.end() || !it->is_object())
        return nullptr;
    auto enabled = it->find("enabled");
    if (enabled == it->end() || !json_truthy(*enabled))
        return nullptr;
    return &*it;
}

// A break that does not read counts as none, so the day is still checked and counted instead of
// being dropped.
int64_t day_break(const Json& day)
{
    try {
        return json_whole_number(day.value("breakMinutes", Json(0)), "").value_or(0);
    } catch (const ValidationError&) {
        return 0;
    }
}

// Span minutes of a pattern day, or nothing when its times do not read.
std::optional<int64_t> day_span(const Json& day)
{
    std::string start = json_text(day, "start"), end = json_text(day, "end");
    try {
        return minutes_between(start, end);
    } catch (const ValidationError&) {
        return std::nullopt;
    }
}

}

// Takes the latest listed year not after `year`; the years ascend, so the last match wins. If the
// list ended at 2025, asking for 2027 would give 2025's wage, with 2027 kept as the asked year. A
// year before the list gets its first entry. The table must not be empty, since its first entry is
// read unconditionally.
MinimumWage minimum_wage_in(int year)
{
    const auto& table = minimum_wage_table();
    MinimumWage found { year, table.begin()->first, table.begin()->second };
    for (const auto& [known, wage] : table)
        if (known <= year) {
            found.year = known;
            found.hourly_wage = wage;
        }
    return found;
}

// Only the four leading digits are checked and used, so "2025-03-01" gives 2025 and the rest may
// be anything. The digit check also keeps `std::stoi` from throwing.
std::optional<MinimumWage> minimum_wage_on(const std::string& date)
{
    if (date.size() < 4 || !std::all_of(date.begin(), date.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return minimum_wage_in(std::stoi(date.substr(0, 4)));
}

// Days are first grouped by wage and year, then each group becomes one sentence. The warnings come
// out by ascending wage and then year, as the map sorts them.
std::vector<std::string> minimum_wage_warnings(const Json& items)
{
    // (wage, asked year) → the days, in the items' order.
    std::map<std::pair<int64_t, int>, std::vector<std::string>> short_days;
    for (const Json& item : items) {
        // A line with this word (weekly holiday) in place of a start time is not a worked shift,
        // so its wage is not compared.
        if (item.value("start", "") == "주휴")
            continue;
        std::string date = item.value("date", "");
        auto minimum = minimum_wage_on(date);
        int64_t wage = store::row_int(item, "hourlyWage", 0);
        // An absent or zero wage is passed over, and a wage equal to the minimum is enough.
        if (!minimum || wage <= 0 || wage >= minimum->hourly_wage)
            continue;
        // The key holds the asked year, not the table's, so that the text below can name the year
        // that has no entry yet.
        auto& days = short_days[{ wage, minimum->asked_year }];
        // Two shifts on one date name that date once.
        if (std::find(days.begin(), days.end(), date) == days.end())
            days.push_back(date);
    }
    std::vector<std::string> warnings;
    for (const auto& [key, days] : short_days) {
        MinimumWage minimum = minimum_wage_in(key.second);
        std::string text = "최저임금 미달: ";
        for (size_t i = 0; i < days.size(); ++i)
            text += (i ? ", " : "") + days[i];
        text += " 시급 " + won(key.first) + "이 " + std::to_string(minimum.year) + "년 최저임금 " + won(minimum.hourly_wage)
            + "보다 " + won(minimum.hourly_wage - key.first) + " 적습니다.";
        if (minimum.beyond_table())
            text += " (" + std::to_string(minimum.asked_year) + "년 최저임금이 아직 등록되지 않아 " + std::to_string(minimum.year)
                + "년 기준으로 확인했습니다.)";
        warnings.push_back(std::move(text));
    }
    return warnings;
}

// The thresholds apply to the time left after the break. 09:00 to 17:30 with 30 minutes leaves 480
// and warns; 09:00 to 13:00 with 30 leaves 210 and does not. The eight-hour case comes first so
// that a long shift gets one message, not two. Times that do not read throw a ValidationError.
std::optional<std::string> break_warning(const std::string& start, const std::string& end, int64_t break_minutes,
    const std::string& label)
{
    const int64_t worked = std::max<int64_t>(0, minutes_between(start, end) - break_minutes);
    if (worked >= 480 && break_minutes < 60)
        return label + "8시간 이상 근무에는 1시간 이상의 휴게시간이 필요합니다 (근로기준법 제54조).";
    if (worked >= 240 && break_minutes < 30)
        return label + "4시간 이상 근무에는 30분 이상의 휴게시간이 필요합니다 (근로기준법 제54조).";
    return std::nullopt;
}

std::vector<std::string> pattern_break_warnings(const Json& weekly_pattern)
{
    std::vector<std::string> warnings;
    for (int day = 0; day < 7; ++day) {
        const Json* entry = enabled_day(weekly_pattern, day);
        // Days with unreadable times are skipped here, because `break_warning` would throw on them
        // and lose the warnings for the other days.
        if (!entry || !day_span(*entry))
            continue;
        if (auto warning = break_warning(json_text(*entry, "start"), json_text(*entry, "end"), day_break(*entry),
                std::string(WEEKDAY_LETTERS[day]) + "요일: "))
            warnings.push_back(*warning);
    }
    return warnings;
}

// The week's minutes net of breaks. A break longer than its day counts as 0 and does not reduce
// the other days; a day whose times do not read adds nothing.
int64_t pattern_weekly_minutes(const Json& weekly_pattern)
{
    int64_t total = 0;
    for (int day = 0; day < 7; ++day)
        if (const Json* entry = enabled_day(weekly_pattern, day))
            if (auto span = day_span(*entry))
                total += std::max<int64_t>(0, *span - day_break(*entry));
    return total;
}

std::optional<std::string> weekly_holiday_day_warning(const Json& terms)
{
    std::string day = store::row_text(terms, "weekly_holiday_pay_day");
    if (std::find(std::begin(WEEKDAY_KEYS), std::end(WEEKDAY_KEYS), day) != std::end(WEEKDAY_KEYS))
        return std::nullopt;
    Json pattern = terms.is_object() && terms.contains("weekly_pattern") ? terms["weekly_pattern"] : Json();
    // The pattern may arrive as JSON text. Text that does not parse becomes null, which counts as
    // a week of 0 minutes and so gives no warning.
    if (pattern.is_string()) {
        try {
            pattern = Json::parse(pattern.get<std::string>());
        } catch (const Json::parse_error&) {
            pattern = Json();
        }
    }
    // 900 minutes are 15 hours a week: five days of 09:00 to 12:00 without a break reach it and
    // warn, four days (720) do not.
    if (pattern_weekly_minutes(pattern) < 900)
        return std::nullopt;
    return std::string(NO_WEEKLY_HOLIDAY_WARNING);
}

std::string proposed_weekly_holiday_day(const Json& weekly_pattern)
{
    int last = -1;
    for (int day = 0; day < 7; ++day)
        if (enabled_day(weekly_pattern, day))
            last = day;
    if (last < 0)
        return "";
    // Sunday, the day off the week closes with, whenever the pattern leaves it free.
    if (!enabled_day(weekly_pattern, 6))
        return "sun";
    // Sunday is worked when this point is reached, so `last` is 6 and the search starts on Monday.
    // A pattern of Wednesday to Sunday gives "mon"; one with all seven days finds nothing and
    // gives an empty string.
    for (int step = 1; step <= 7; ++step) {
        int day = (last + step) % 7;
        if (!enabled_day(weekly_pattern, day))
            return WEEKDAY_KEYS[day];
    }
    return "";
}

// Collects the wage warning first, then the breaks by weekday, then the weekly holiday day. If
// either date has no readable year, or no wage is set, only the wage check is left out.
std::vector<std::string> contract_terms_warnings(const Json& terms, const std::string& until)
{
    std::vector<std::string> warnings;
    int64_t wage = store::row_int(terms, "hourly_wage", 0);
    std::string from = store::row_text(terms, "start_date");
    auto first = minimum_wage_on(from);
    auto last = minimum_wage_on(until);
    if (first && last && wage > 0) {
        // Walks each calendar year the terms touch, because a wage that meets the minimum in the
        // first year can fall short in a later one. Nothing is checked when `until` lies in a year
        // before the start.
        for (int year = first->asked_year; year <= last->asked_year; ++year) {
            MinimumWage minimum = minimum_wage_in(year);
            if (wage >= minimum.hourly_wage)
                continue;
            std::string text = "최저임금 미달: 시급 " + won(wage) + "이 " + std::to_string(minimum.year) + "년 최저임금 "
                + won(minimum.hourly_wage) + "보다 " + won(minimum.hourly_wage - wage) + " 적습니다.";
            if (minimum.beyond_table())
                text += " (" + std::to_string(year) + "년 최저임금이 아직 등록되지 않아 " + std::to_string(minimum.year)
                    + "년 기준으로 확인했습니다.)";
            warnings.push_back(std::move(text));
            break; // the earliest short year says it; later years only raise the minimum
        }
    }
    Json pattern = terms.is_object() && terms.contains("weekly_pattern") ? terms["weekly_pattern"] : Json();
    if (pattern.is_string()) {
        try {
            pattern = Json::parse(pattern.get<std::string>());
        } catch (const Json::parse_error&) {
            pattern = Json();
        }
    }
    for (std::string& warning : pattern_break_warnings(pattern))
        warnings.push_back(std::move(warning));
    if (auto warning = weekly_holiday_day_warning(terms))
        warnings.push_back(*warning);
    return warnings;
}

}
