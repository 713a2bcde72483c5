// Contract vocabularies, labels and body normalisation; see contract_terms.h.
#include "records/contract_terms.h"

#include "common/amounts.h"
#include "common/calendar.h"
#include "common/errors.h"
#include "common/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tolva {

namespace {

// One row of a vocabulary table. The views point at string literals and constants, so the rows and
// the pointers find_term returns stay valid for the whole run. The label and the revision text
// differ only in some rows of TAX_METHODS.
struct Term {
    std::string_view value;
    std::string_view label;         // document label
    std::string_view revision_text; // wording in change records
};

// No code occurs in more than one of the three pay-day tables. term_revision_text relies on this
// when it looks a code up without knowing the pay type, so a new code must be unique across all
// three.
const Term DAILY_PAY_DAYS[] = {
    { "same_day", "당일", "당일" },
    { "next_day", "익일", "익일" },
};
const Term WEEKLY_PAY_DAYS[] = {
    { "last_workday", "마지막 근무요일", "마지막 근무요일" },
    { "next_mon", "차주 월요일", "차주 월요일" },
    { "next_tue", "차주 화요일", "차주 화요일" },
    { "next_wed", "차주 수요일", "차주 수요일" },
    { "next_thu", "차주 목요일", "차주 목요일" },
    { "next_fri", "차주 금요일", "차주 금요일" },
};
const Term MONTHLY_PAY_DAYS[] = {
    { "month_end", "월말", "월말" },
    { "next_1", "익월 1일", "익월 1일" },
    { "next_5", "익월 5일", "익월 5일" },
    { "next_10", "익월 10일", "익월 10일" },
    { "next_15", "익월 15일", "익월 15일" },
    { "next_20", "익월 20일", "익월 20일" },
    { "next_25", "익월 25일", "익월 25일" },
};
const Term PAY_TYPES[] = {
    { PAY_DAILY, "일급", "일급" },
    { PAY_WEEKLY, "주급", "주급" },
    { PAY_MONTHLY, "월급", "월급" },
};
// These keys serve the weekly holiday pay day and the custom weekly pay day. Weekly patterns use
// the digits 0 to 6 instead; see WEEKDAY_LETTERS.
const Term WEEKDAYS[] = {
    { "mon", "월요일", "월요일" },
    { "tue", "화요일", "화요일" },
    { "wed", "수요일", "수요일" },
    { "thu", "목요일", "목요일" },
    { "fri", "금요일", "금요일" },
    { "sat", "토요일", "토요일" },
    { "sun", "일요일", "일요일" },
};
// The first row doubles as the wording for empty and unknown values in employment_type_label, so
// it must stay first.
const Term EMPLOYMENT_TYPES[] = {
    { EMPLOYMENT_PART_TIME, "단시간 근로자", "단시간 근로자" },
    { EMPLOYMENT_DAILY, "일용직 근로자", "일용직 근로자" },
    { "temporary", "기간제 근로자", "기간제 근로자" },
    { "regular", "상용 근로자", "상용 근로자" },
    { "contractor", "사업소득자", "사업소득자" },
};
// tax_method_label falls back to the first row in the same way.
const Term TAX_METHODS[] = {
    { TAX_EARNED_INCOME, "근로소득 간이세액표 적용", "근로소득 간이세액표" },
    { TAX_DAILY_WORKER, "일용근로소득 원천징수 적용", "일용근로소득 원천징수" },
    { TAX_BUSINESS_3_3, "사업소득 3.3% 원천징수", "사업소득 3.3%" },
    { TAX_NONE, "세액공제 없음", "세액공제 없음" },
    { TAX_CUSTOM, "별도 합의에 따른 공제", "별도 합의" },
};
const Term SCHEDULE_SOURCES[] = {
    { "manual", "직접 입력", "직접 입력" },
    { "template", "매장 기본 시간표", "매장 기본 시간표" },
};

// Exact, case-sensitive search in table order. The array size is deduced from the argument, so a
// table can grow without a count being kept elsewhere. A null result means the code is not in that
// table, and each caller picks its own fallback.
template<size_t N>
const Term* find_term(const Term (&table)[N], std::string_view value)
{
    for (const Term& term : table)
        if (term.value == value)
            return &term;
    return nullptr;
}

// The only "fixed_" codes that normalize_break_type keeps; "fixed_45", for example, becomes
// "hourly_10".
const char* const FIXED_BREAKS[] = { "fixed_30", "fixed_40", "fixed_50", "fixed_60", "fixed_70", "fixed_80" };
// Indexed by the day key of a weekly pattern, so "0" is Monday and "6" is Sunday.
const char* const WEEKDAY_LETTERS[] = { "월", "화", "수", "목", "금", "토", "일" };

// The number of a "custom_hourly_"/"custom_fixed_" code: one to four ASCII digits after the prefix.
std::optional<int> custom_break_number(std::string_view value, std::string_view prefix)
{
    if (!value.starts_with(prefix))
        return std::nullopt;
    std::string_view digits = value.substr(prefix.size());
    // Four digits cap the number at 9999, so the sum below cannot overflow. A bare prefix with no
    // digits is no number either.
    if (digits.empty() || digits.size() > 4)
        return std::nullopt;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Leading zeros vanish here: "045" goes 0, 4, 45.
        number = number * 10 + (c - '0');
    }
    return number;
}

// A pattern value written into the work-days text: texts as they are, whole numbers without
// a fraction, anything absent as empty.
std::string pattern_value_text(const Json& value)
{
    if (value.is_null())
        return "";
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 60.0 is written "60", while 37.5 goes on to the JSON text below. The bound of 1e15 keeps
        // the cast well inside the int64_t range.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return std::to_string(static_cast<int64_t>(d));
    }
    return dump_json(value);
}

const Json& member(const Json& object, const char* key)
{
    // One shared null lets the function return a reference in every case. Otherwise the result
    // points into the object passed in, so that object must outlive it; do not pass a temporary.
    static const Json null_value;
    if (!object.is_object())
        return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// Whole number of a body key: null, absent and "" give nothing; a fractional JSON number is cut
// to its whole part; text must spell a whole number.
std::optional<int64_t> read_whole(const Json& body, const char* key, std::string_view label)
{
    return json_whole_number(member(body, key), std::string(label) + " 값을 숫자로 올바르게 입력하세요.");
}

// Real number of a body key (number or numeric text); null, absent and "" give the fallback.
double read_real(const Json& body, const char* key, std::string_view label, double fallback)
{
    const Json& value = member(body, key);
    if (value.is_null())
        return fallback;
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.empty())
            return fallback;
        // Text that is not a number or not finite falls through to the error below, as do
        // booleans, arrays and objects.
        if (auto number = parse_real_number(text); number && std::isfinite(*number))
            return *number;
    }
    throw ValidationError(std::string(label) + " 값을 숫자로 올바르게 입력하세요.");
}

// The days of a weekly pattern are priced as they are written: their times must be times of
// day and their breaks within a day.
void check_pattern_numbers(const Json& pattern)
{
    // A pattern of another JSON type has no days to go through; contract_work_days likewise finds
    // no enabled day in it.
    if (!pattern.is_object())
        return;
    for (int day = 0; day < 7; ++day) {
        const Json& entry = member(pattern, std::to_string(day).c_str());
        // Times and breaks left behind in a day that is switched off are not looked at, so they
        // cannot block the contract.
        if (!entry.is_object() || !json_truthy(member(entry, "enabled")))
            continue;
        std::string label = std::string(WEEKDAY_LETTERS[day]) + "요일 ";
        for (const char* key : { "start", "end" }) {
            const Json& time = member(entry, key);
            // The parsed time is dropped, as the call is made only for its check. An empty or
            // absent time is let through.
            if (time.is_string() && !time.get<std::string>().empty())
                parse_time_of_day(time.get<std::string>());
        }
        auto minutes = json_whole_number(member(entry, "breakMinutes"), label + "휴게시간 값을 숫자로 올바르게 입력하세요.");
        // A missing break counts as 0 minutes. The result is dropped here too, because the pattern
        // is stored as it was given.
        checked_break_minutes(minutes.value_or(0), label + "휴게시간");
    }
}

const Json& required(const Json& body, const char* key)
{
    // member gives null both for an absent key and for an explicit null, so both are refused. An
    // empty string passes and is left to the checks of the individual fields.
    const Json& value = member(body, key);
    if (value.is_null())
        throw ValidationError(std::string("계약의 필수 항목이 없습니다: ") + key);
    return value;
}

}

std::string default_pay_day_type(std::string_view pay_type)
{
    if (pay_type == PAY_DAILY)
        return "same_day";
    if (pay_type == PAY_WEEKLY)
        return "last_workday";
    // Each code returned here must be a row of the matching pay-day table, or pay_day_label would
    // not find its own default.
    return "next_10";
}

std::string pay_day_label(std::string_view pay_type_in, std::string_view pay_day_type_in, std::string_view pay_day_value)
{
    // The pay type is settled first because the default pay-day type depends on it. With both
    // empty, the pay type becomes monthly, the pay-day type "next_10" and the result "익월 10일".
    std::string pay_type = pay_type_in.empty() ? PAY_MONTHLY : std::string(pay_type_in);
    std::string pay_day_type = pay_day_type_in.empty() ? default_pay_day_type(pay_type) : std::string(pay_day_type_in);
    if (pay_day_type == PAY_DAY_CUSTOM) {
        if (pay_type == PAY_WEEKLY) {
            // For weekly pay the value is a weekday key: "wed" gives "차주 수요일".
            auto weekday = weekday_key_label(pay_day_value);
            return "차주 " + (weekday ? *weekday : std::string("요일 미지정"));
        }
        if (pay_type == PAY_MONTHLY)
            return "익월 " + (pay_day_value.empty() ? std::string("일자 미지정") : std::string(pay_day_value)) + "일";
        // Daily and unknown pay types have no wording for a custom day, so they get the fixed
        // text.
        return "익월 10일";
    }
    const Term* term = nullptr;
    if (pay_type == PAY_DAILY)
        term = find_term(DAILY_PAY_DAYS, pay_day_type);
    else if (pay_type == PAY_WEEKLY)
        term = find_term(WEEKLY_PAY_DAYS, pay_day_type);
    else
        term = find_term(MONTHLY_PAY_DAYS, pay_day_type);
    // The code is looked up only in the table of its own pay type. Weekly pay with "next_10"
    // therefore finds no row and takes the fallback text.
    return term ? std::string(term->label) : std::string("익월 10일");
}

std::string employment_type_label(std::string_view value)
{
    const Term* term = find_term(EMPLOYMENT_TYPES, value);
    return std::string(term ? term->label : EMPLOYMENT_TYPES[0].label);
}

std::string tax_method_label(std::string_view value)
{
    const Term* term = find_term(TAX_METHODS, value);
    return std::string(term ? term->label : TAX_METHODS[0].label);
}

std::optional<std::string> weekday_key_label(std::string_view key)
{
    if (const Term* term = find_term(WEEKDAYS, key))
        return std::string(term->label);
    return std::nullopt;
}

std::string normalize_break_type(std::string_view value)
{
    if (value == "hourly_10")
        return "hourly_10";
    // Returning the table's entry, not the input, means only listed codes can leave this loop.
    for (const char* fixed : FIXED_BREAKS)
        if (value == fixed)
            return fixed;
    // Only an upper bound is needed, because the parser accepts no sign. "custom_hourly_075" is
    // read as 75 and stored as "custom_hourly_59".
    if (auto minutes = custom_break_number(value, "custom_hourly_"))
        return "custom_hourly_" + std::to_string(std::min(*minutes, 59));
    // The cap of 1440 is the number of minutes in a day. "custom_fixed_0045" becomes
    // "custom_fixed_45".
    if (auto minutes = custom_break_number(value, "custom_fixed_"))
        return "custom_fixed_" + std::to_string(std::min(*minutes, 1440));
    return "hourly_10";
}

std::string break_type_label(std::string_view value)
{
    // The number is shown as the code carries it, without the clamping of normalize_break_type:
    // "custom_hourly_75" would read as 75 minutes. Normalise first where the limits matter.
    if (auto minutes = custom_break_number(value, "custom_hourly_"))
        return "매시간마다 " + std::to_string(*minutes) + "분 차감";
    if (auto minutes = custom_break_number(value, "custom_fixed_"))
        return "고정 휴게 " + std::to_string(*minutes) + "분";
    // The 6 is the length of "fixed_", so "fixed_30" gives "30분". The rest of the text is not
    // checked against FIXED_BREAKS.
    if (value.starts_with("fixed_"))
        return std::string(value.substr(6)) + "분";
    return "매시간마다 10분";
}

std::string contract_work_days(const Json& weekly_pattern)
{
    std::string text;
    // Going through the keys by number puts Monday first, whatever order the JSON object holds
    // them in.
    for (int day = 0; day < 7; ++day) {
        const Json& entry = member(weekly_pattern, std::to_string(day).c_str());
        if (!entry.is_object() || !json_truthy(member(entry, "enabled")))
            continue;
        if (!text.empty())
            text += ", ";
        const Json& break_minutes = member(entry, "breakMinutes");
        text += std::string(WEEKDAY_LETTERS[day]) + "요일 " + pattern_value_text(member(entry, "start")) + "~"
            + pattern_value_text(member(entry, "end")) + ", 휴게 "
            + (break_minutes.is_null() ? std::string("0") : pattern_value_text(break_minutes)) + "분";
        const Json& from = member(entry, "breakStartMinute");
        const Json& to = member(entry, "breakEndMinute");
        // The hourly break window is added only when both ends are set. With 50 and 60 the day
        // ends in " (매시간 50분~60분)".
        if (json_truthy(from) && json_truthy(to))
            text += " (매시간 " + pattern_value_text(from) + "분~" + pattern_value_text(to) + "분)";
    }
    return text.empty() ? "계약서에 별도 기재" : text;
}

std::optional<std::string> term_revision_text(std::string_view field, std::string_view value)
{
    const Term* term = nullptr;
    if (field == "pay_type")
        term = find_term(PAY_TYPES, value);
    else if (field == "pay_day_type") {
        // The pay-day text does not depend on the pay type; "custom" reads the same for all.
        if (value == PAY_DAY_CUSTOM)
            return "사용자 지정";
        term = find_term(DAILY_PAY_DAYS, value);
        if (!term)
            term = find_term(WEEKLY_PAY_DAYS, value);
        if (!term)
            term = find_term(MONTHLY_PAY_DAYS, value);
    } else if (field == "weekly_holiday_pay_day")
        term = find_term(WEEKDAYS, value);
    else if (field == "employment_type")
        term = find_term(EMPLOYMENT_TYPES, value);
    else if (field == "tax_method")
        term = find_term(TAX_METHODS, value);
    else if (field == "schedule_source")
        term = find_term(SCHEDULE_SOURCES, value);
    // A field without a vocabulary and a code missing from its table both end here, and the caller
    // cannot tell the two apart.
    if (!term)
        return std::nullopt;
    return std::string(term->revision_text);
}

Json normalize_contract_body(const Json& body)
{
    auto text = [&](const char* key, const char* fallback) { return json_text(body, key, fallback); };

    // The checks run one after another and the first failure is the one reported, so moving them
    // changes which message the owner sees.
    required(body, "startDate");
    std::string start_date = json_text(body, "startDate");
    required(body, "hourlyWage");
    const Json& pattern = required(body, "weeklyPattern");

    auto wage = read_whole(body, "hourlyWage", "시급");
    // An empty string passes the presence check but reads as no number, so it is caught here.
    if (!wage)
        throw ValidationError("시급 값을 숫자로 올바르게 입력하세요.");
    checked_hourly_wage(*wage);
    check_pattern_numbers(pattern);

    std::string pay_type = text("payType", PAY_MONTHLY);
    std::string pay_day_type = text("payDayType", "");
    if (pay_day_type.empty())
        pay_day_type = default_pay_day_type(pay_type);

    int64_t family = read_whole(body, "taxFamilyCount", "공제대상 가족 수").value_or(0);
    if (family == 0)
        family = 1;
    int64_t children = read_whole(body, "taxChildCount", "8~20세 자녀 수").value_or(0);
    int64_t rate = read_whole(body, "taxWithholdingRate", "원천징수 비율").value_or(0);
    // Only 80, 100 and 120 can be stored; a rate of 90, or none, becomes 100.
    if (rate != 80 && rate != 120)
        rate = 100;

    // body_params in contracts.cpp fetches each of its BODY_COLUMNS from this object with at(),
    // which throws on a missing key. A column added there needs its value set here.
    Json values = Json::object();
    values["store_id"] = trim(text("storeId", ""));
    values["worker_id"] = trim(text("workerId", ""));
    values["title"] = trim(text("title", ""));
    values["workplace"] = trim(text("workplace", ""));
    values["job"] = trim(text("job", ""));
    std::string end_date = text("endDate", "");
    // Dates are stored as given; only a period that can never be in force is refused. Both are
    // compared as dates when both read as dates (YYYY-MM-DD text order is date order).
    // A date that does not exist (2026-02-30) would silently drop out of every month's pay.
    if (!try_parse_date(trim(start_date)))
        throw ValidationError("계약 시작일을 확인하세요.");
    if (!end_date.empty() && !try_parse_date(trim(end_date)))
        throw ValidationError("계약 종료일을 확인하세요.");
    // Equal dates pass, so a one-day contract is allowed. An end of 2026-02-28 with a start of
    // 2026-03-01 is refused.
    if (!end_date.empty() && try_parse_date(start_date) && try_parse_date(end_date) && end_date < start_date)
        throw ValidationError("계약 종료일은 계약 시작일보다 빠를 수 없습니다.");
    values["start_date"] = start_date;
    values["end_date"] = end_date;
    values["hourly_wage"] = *wage;
    values["pay_type"] = pay_type;
    values["pay_day_type"] = pay_day_type;
    values["pay_day_value"] = text("payDayValue", "");
    values["weekly_holiday_pay_day"] = text("weeklyHolidayPayDay", "");
    values["employment_type"] = text("employmentType", "part_time");
    values["tax_method"] = text("taxMethod", TAX_EARNED_INCOME);
    // Out-of-range counts are pulled to the nearest limit, not refused: -3 is stored as 1 and 12
    // as 10.
    values["tax_family_count"] = std::clamp<int64_t>(family, 1, 10);
    values["tax_child_count"] = std::clamp<int64_t>(children, 0, 10);
    values["tax_withholding_rate"] = rate;
    values["break_type"] = normalize_break_type(text("breakType", ""));
    values["break_minutes"] = checked_break_minutes(read_whole(body, "breakMinutes", "휴게시간").value_or(0));
    // A missing multiplier becomes 1.5 before the range check, so the default has to satisfy
    // checked_multiplier as well.
    values["overtime_multiplier"]
        = checked_multiplier(read_real(body, "overtimeMultiplier", "연장근로 가산배율", 1.5), "연장근로 가산배율");
    values["night_multiplier"]
        = checked_multiplier(read_real(body, "nightMultiplier", "야간근로 가산배율", 1.5), "야간근로 가산배율");
    values["holiday_multiplier"]
        = checked_multiplier(read_real(body, "holidayMultiplier", "휴일근로 가산배율", 1.5), "휴일근로 가산배율");
    // The column holds text; contract_snapshot parses it back into JSON.
    values["weekly_pattern"] = dump_json(pattern);
    values["schedule_source"] = text("scheduleSource", "manual");
    values["shift_template_id"] = text("shiftTemplateId", "");
    return values;
}

}
