// The wage statement; see wage_statement.h.
#include "payroll/wage_statement.h"

#include "common/calendar.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/rounding.h"
#include "common/text.h"
#include "payroll/deduction_check.h"
#include "payroll/pay_warnings.h"
#include "payroll/payslips.h"
#include "payroll/statements.h"
#include "payroll/weekly_holiday.h"
#include "records/contract_terms.h"
#include "records/contracts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

namespace tolva::payroll {

namespace {

// Builds the wage statement of one payslip and keeps the issued one in the payslip's row.
// build_wage_statement takes priced lines from the payslip or the confirmed statement and derives
// earnings, hours, days, deduction check and warnings from those same lines, with a resolver
// giving the contract terms of a date. issue_wage_statement stamps the result and stores it whole
// as text. The two readers at the end return that text without recalculating, so an issued
// statement keeps its figures until it is issued again. Missing or non-numeric line values count
// as 0 throughout the calculations here.
int64_t number_of(const Json& item, const char* key)
{
    auto it = item.find(key);
    if (it == item.end() || !it->is_number())
        return 0;
    return it->is_number_integer() ? it->get<int64_t>() : static_cast<int64_t>(it->get<double>());
}

// Keeps the fraction that number_of cuts off: 7.5 hours stay 7.5.
double real_of(const Json& item, const char* key)
{
    auto it = item.find(key);
    return it != item.end() && it->is_number() ? it->get<double>() : 0.0;
}

// At most two decimals, trailing zeros and a trailing point dropped.
std::string two_decimals(double value)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2f", round_2(value));
    std::string text = buffer;
    // "%.2f" always writes a point, so the loop cannot eat zeros of the whole part: "50.00"
    // becomes "50." and then "50".
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    // A tiny negative value prints as "-0.00" and would otherwise be left as "-0".
    return text == "-0" ? "0" : text;
}

// The fallback covers malformed text and a JSON null only. Valid JSON of another type passes
// through, so callers that need an array or object check for it themselves.
Json parse_json_text(const std::string& text, Json fallback)
{
    try {
        Json value = Json::parse(text);
        return value.is_null() ? fallback : value;
    } catch (const Json::parse_error&) {
        return fallback;
    }
}

// The declaration order is the order of the earnings lines, because the sort in
// wage_statement_earnings compares these values.
enum class Component { Regular, Overtime, Night, Holiday, Weekly };

// Minutes of one component at one wage and premium rate. `rate` is the share of the wage paid
// for each minute: 1 for the basic and weekly holiday pay, the premium alone (multiplier − 1)
// for overtime, night and holiday work, whose minutes the basic line already pays once.
struct Group {
    Component component;
    int64_t wage;
    double rate;
    double minutes = 0;
};

const char* component_name(Component c)
{
    switch (c) {
    case Component::Regular: return "기본급";
    case Component::Overtime: return "연장근로수당";
    case Component::Night: return "야간근로수당";
    case Component::Holiday: return "휴일근로수당";
    case Component::Weekly: return "주휴수당";
    }
    return "";
}

// The short word that opens a formula, where component_name titles the line.
const char* component_word(Component c)
{
    switch (c) {
    case Component::Regular: return "기본";
    case Component::Overtime: return "연장";
    case Component::Night: return "야간";
    case Component::Holiday: return "휴일";
    case Component::Weekly: return "주휴";
    }
    return "";
}

bool is_premium(Component c) { return c == Component::Overtime || c == Component::Night || c == Component::Holiday; }

// The amount the formula states, multiplied out: minutes / 60 × wage × rate, rounded once.
int64_t group_amount(const Group& g) { return round_won(g.minutes / 60.0 * static_cast<double>(g.wage) * g.rate); }

// 600 overtime minutes at 10,000 won with a rate of 0.5 read "연장 10시간 × 10,000원 × 50%", for which
// group_amount gives 50,000. Basic and weekly holiday pay have rate 1, so no percentage is shown.
std::string group_formula(const Group& g)
{
    std::string text = std::string(component_word(g.component)) + " " + hours_text(g.minutes) + " × " + won_text(g.wage);
    if (is_premium(g.component))
        text += " × " + premium_text(g.rate);
    return text;
}

}

std::string won_text(int64_t amount)
{
    // The sign is taken off before grouping; counted as a digit, it would turn -123456 into
    // "-,123,456".
    std::string digits = std::to_string(amount < 0 ? -amount : amount);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return (amount < 0 ? "-" : "") + grouped + "원";
}

std::string hours_text(double minutes)
{
    // Tenths of a minute: a weekly holiday day is a fifth of the week's whole minutes.
    const int64_t tenths = round_won(minutes * 10.0);
    // An hour is 600 tenths of a minute. 90.5 minutes are 905 tenths, giving 1 hour and 305
    // tenths, "1시간 30.5분".
    const int64_t hours = tenths / 600;
    const int64_t rest = tenths % 600;
    std::string text;
    // Zero minutes still read "0시간", while 30 minutes read "30분" without an hour part.
    if (hours > 0 || rest == 0)
        text = std::to_string(hours) + "시간";
    if (rest != 0) {
        if (!text.empty())
            text += " ";
        text += std::to_string(rest / 10);
        if (rest % 10)
            text += "." + std::to_string(rest % 10);
        text += "분";
    }
    return text;
}

std::string premium_text(double rate) { return two_decimals(rate * 100.0) + "%"; }

// Merges the lines into groups of equal component, wage and rate, so that each earnings line can
// state a single formula, then closes any gap to gross_pay with an adjustment line. Without a
// resolver the given contract's terms apply to every date.
Json wage_statement_earnings(const Json& items, int64_t gross_pay, const Json& contract, const TermsResolver* resolver)
{
    std::vector<Group> groups;
    auto add = [&](Component component, int64_t wage, double rate, double minutes) {
        // A multiplier of 1 leaves no premium, so its group is dropped instead of showing a line
        // at 0%.
        if (minutes <= 0 || rate <= 1e-9)
            return;
        for (Group& g : groups) {
            // Rates come from subtracting 1 in floating point, where 1.2 − 1 is not exactly 0.2,
            // hence the tolerance.
            if (g.component == component && g.wage == wage && std::abs(g.rate - rate) < 1e-9) {
                g.minutes += minutes;
                return;
            }
        }
        groups.push_back(Group { component, wage, rate, minutes });
    };
    for (const Json& item : items) {
        int64_t wage = number_of(item, "hourlyWage");
        // A non-zero weeklyHolidayPay marks a weekly holiday line. It pays a fifth of its basis
        // minutes up to the daily cap: 1,200 minutes give 240. Such a line must not go on to be
        // counted as work.
        if (number_of(item, "weeklyHolidayPay") != 0) {
            double daily = std::min(static_cast<double>(number_of(item, "basisMinutes")) / 5.0,
                static_cast<double>(WEEKLY_HOLIDAY_DAY_CAP_MINUTES));
            add(Component::Weekly, wage, 1.0, daily);
            continue;
        }
        // Terms are looked up for the line's own date, so a multiplier that changes within the
        // month yields separate groups.
        Json terms = resolver ? (*resolver)(item.value("date", "")) : contract;
        // Turns decimal hours back into whole minutes: 7.33 hours are 439.8 minutes, taken as 440.
        auto minutes = [&](const char* key) { return static_cast<double>(round_won(real_of(item, key) * 60.0)); };
        add(Component::Regular, wage, 1.0, minutes("workHours"));
        // Eight worked hours at 10,000 won, two of them at night with a multiplier of 1.5, give
        // 80,000 basic pay and 10,000 night pay.
        add(Component::Overtime, wage, store::row_real(terms, "overtime_multiplier", 1.5) - 1.0, minutes("overtimeHours"));
        add(Component::Night, wage, store::row_real(terms, "night_multiplier", 1.5) - 1.0, minutes("nightHours"));
        add(Component::Holiday, wage, store::row_real(terms, "holiday_multiplier", 1.5) - 1.0, minutes("holidayHours"));
    }
    // Stability keeps groups of one component in the order their lines came, for instance the old
    // wage before the new one.
    std::stable_sort(groups.begin(), groups.end(),
        [](const Group& a, const Group& b) { return static_cast<int>(a.component) < static_cast<int>(b.component); });
    Json lines = Json::array();
    int64_t sum = 0;
    for (const Group& g : groups) {
        int64_t amount = group_amount(g);
        if (amount == 0)
            continue;
        sum += amount;
        lines.push_back(Json { { "name", component_name(g.component) }, { "amount", amount }, { "formula", group_formula(g) } });
    }
    // Two shifts of 20 minutes at 10,000 won are paid 3,333 each, 6,666 together, while their
    // group of 40 minutes gives 6,667; the adjustment is then -1.
    if (sum != gross_pay)
        lines.push_back(Json { { "name", "끝전 조정" }, { "amount", gross_pay - sum },
            { "formula", "근무마다 원 단위로 반올림해 지급한 금액과 위 계산의 차이" } });
    return lines;
}

// Weekly holiday lines are left out, and dates are collected in a set, so two shifts on one date
// count as one work day while their hours add up.
Json wage_statement_hours(const Json& items)
{
    std::set<std::string> dates;
    double work = 0, overtime = 0, night = 0, holiday = 0;
    for (const Json& item : items) {
        if (number_of(item, "weeklyHolidayPay") != 0)
            continue;
        dates.insert(item.value("date", ""));
        work += real_of(item, "workHours");
        overtime += real_of(item, "overtimeHours");
        night += real_of(item, "nightHours");
        holiday += real_of(item, "holidayHours");
    }
    return Json { { "workDays", dates.size() }, { "workHours", round_2(work) }, { "overtimeHours", round_2(overtime) },
        { "nightHours", round_2(night) }, { "holidayHours", round_2(holiday) } };
}

// Returns "" when no single date can be named: for daily and weekly pay, and for a custom day that
// is not a whole number from 1 to 31. build_wage_statement then shows the text of pay_day_label
// instead.
std::string wage_pay_date(const std::string& month, const std::string& pay_type, const std::string& pay_day_type,
    const std::string& pay_day_value)
{
    if (pay_type == PAY_DAILY || pay_type == PAY_WEEKLY)
        return "";
    MonthRange range = parse_month(month);
    std::string type = pay_day_type.empty() ? default_pay_day_type(pay_type) : pay_day_type;
    if (type == "month_end")
        return format_date(range.last);
    int day = 10; // the rule's reading of an unknown type: 익월 10일
    if (type == PAY_DAY_CUSTOM) {
        auto value = parse_whole_number(trim(pay_day_value));
        if (!value || *value < 1 || *value > 31)
            return "";
        day = static_cast<int>(*value);
    } else if (type.rfind("next_", 0) == 0) {
        // "next_15" means the 15th of the following month; a suffix that is no number from 1 to 31
        // leaves day 10 in place.
        if (auto value = parse_whole_number(type.substr(5)); value && *value >= 1 && *value <= 31)
            day = static_cast<int>(*value);
    }
    // The day after the month's last day lies in the next month, which also carries December into
    // January.
    MonthRange next = month_of(add_days(range.last, 1));
    // Day 31 falls back to the last day of a shorter month, so a January wage is dated 28 or 29
    // February.
    Date date { next.year, next.month, std::min(day, days_in_month(next.year, next.month)) };
    return format_date(date);
}

std::string default_wage_statement_source(const std::string& month, const std::string& today)
{
    // YYYY-MM-DD text compares in date order. On the month's last day itself the payslip is still
    // the source; from the next day on it is the confirmed statement.
    return payroll_month_bounds(month).second < today ? WAGE_SOURCE_CONFIRMED : WAGE_SOURCE_PAYSLIP;
}

// An empty source is refused here too, so build_wage_statement fills in the default before
// calling.
void check_wage_statement_source(const std::string& source)
{
    if (source != WAGE_SOURCE_PAYSLIP && source != WAGE_SOURCE_CONFIRMED)
        throw ValidationError("임금명세서 기준을 확인하세요.");
}

namespace {

Json wage_statement_warnings(const Json& items, const Json& terms)
{
    Json warnings = Json::array();
    for (std::string& warning : minimum_wage_warnings(items))
        warnings.push_back(std::move(warning));
    // At most one warning comes from the terms, after those about the minimum wage.
    if (auto warning = weekly_holiday_day_warning(terms))
        warnings.push_back(*warning);
    return warnings;
}

}

// Calculates the statement and leaves storing to issue_wage_statement. Throws ValidationError for
// an unknown payslip or source, an unreadable pay date, or a confirmed source whose statement has
// not been stored yet.
Json build_wage_statement(store::Database& db, const std::string& payslip_id, const std::string& source_in,
    const std::string& pay_date)
{
    Json payslip = load_payslip(db, payslip_id);
    if (payslip.is_null())
        throw ValidationError("급여명세서를 찾을 수 없습니다.");
    const std::string source = source_in.empty()
        ? default_wage_statement_source(store::row_text(payslip, "month"), clock::today_kst())
        : source_in;
    check_wage_statement_source(source);
    if (!pay_date.empty() && !try_parse_date(pay_date))
        throw ValidationError("지급일을 확인하세요.");

    std::string month = store::row_text(payslip, "month");
    Json contract = load_contract(db, store::row_text(payslip, "contract_id"));
    TermsResolver resolver = contract_terms_resolver(db, contract);
    Json items;
    int64_t gross = 0, deductions = 0;
    if (source == WAGE_SOURCE_PAYSLIP) {
        items = parse_json_text(store::row_text(payslip, "detail_json", "[]"), Json::array());
        gross = store::row_int(payslip, "gross_pay", 0);
        deductions = store::row_int(payslip, "deductions", 0);
    } else {
        // The confirmed figures are only read, not calculated here, so the month must have been
        // calculated before.
        Json statement = db.query_one("SELECT * FROM payroll_statements WHERE contract_id = ? AND month = ? "
                                      "AND statement_type = ?",
            { store::row_text(contract, "id"), month, STATEMENT_CONFIRMED });
        if (statement.is_null())
            throw ValidationError("이 달의 확정 급여명세서가 없습니다. 급여 화면에서 먼저 계산하세요.");
        items = parse_json_text(store::row_text(statement, "detail_json", "[]"), Json::array());
        gross = store::row_int(statement, "gross_pay", 0);
        deductions = store::row_int(statement, "deductions", 0);
    }
    // Valid JSON may still be something other than an array, and the loops below expect a list of
    // lines.
    if (!items.is_array())
        items = Json::array();

    Json worker = db.query_one("SELECT id, name FROM workers WHERE id = ?", { store::row_text(contract, "worker_id") });
    Json store_row = db.query_one("SELECT id, store_name, business_no, owner_name, address, phone FROM stores WHERE id = ?",
        { store::row_text(contract, "store_id") });
    auto [first, last] = payroll_month_bounds(month);
    // The terms on the month's last day decide the pay day and the weekly holiday warning, whereas
    // the premiums in the earnings follow each line's own date.
    Json terms = resolver(last);
    std::string pay_type = store::row_text(terms, "pay_type");
    std::string pay_day_type = store::row_text(terms, "pay_day_type");
    std::string pay_day_value = store::row_text(terms, "pay_day_value");
    // A pay date given by the caller takes precedence over the one derived from the terms.
    std::string date = pay_date.empty() ? wage_pay_date(month, pay_type, pay_day_type, pay_day_value) : pay_date;

    // Calculated even without deductions, because the statement always carries the check; the
    // deduction line appears only for a non-zero amount.
    Json check = calculate_deduction_check(items, contract, deductions, &resolver);
    Json deduction_lines = Json::array();
    if (deductions != 0)
        deduction_lines.push_back(Json { { "name", check["label"] }, { "amount", deductions }, { "formula", check["formula"] } });

    // One entry per line rather than per date, in stored order, so two shifts on a date stay
    // separate.
    Json days = Json::array();
    for (const Json& item : items) {
        bool weekly = number_of(item, "weeklyHolidayPay") != 0;
        days.push_back(Json {
            { "date", item.value("date", "") },
            { "kind", weekly ? "weekly" : "work" },
            { "time", weekly ? std::string("주휴") : item.value("start", "") + "~" + item.value("end", "") },
            { "breakMinutes", number_of(item, "breakMinutes") },
            { "workHours", real_of(item, "workHours") },
            { "amount", number_of(item, "totalPay") },
        });
    }

    // Net pay is worked out from the gross pay and deductions of the chosen source, which keeps
    // the three figures consistent. issuedAt stays empty until issue_wage_statement fills it.
    Json statement = Json {
        { "payslipId", payslip_id },
        { "contractId", store::row_text(contract, "id") },
        { "month", month },
        { "source", source },
        { "sourceLabel", source == WAGE_SOURCE_PAYSLIP ? "예상 · 근무예정표 기준" : "확정 근무 기준" },
        { "estimate", source == WAGE_SOURCE_PAYSLIP },
        { "workerId", store::row_text(worker, "id") },
        { "workerName", store::row_text(worker, "name") },
        { "storeId", store::row_text(store_row, "id") },
        { "storeName", store::row_text(store_row, "store_name") },
        { "businessNo", store::row_text(store_row, "business_no") },
        { "ownerName", store::row_text(store_row, "owner_name") },
        { "storeAddress", store::row_text(store_row, "address") },
        { "storePhone", store::row_text(store_row, "phone") },
        { "contractTitle", store::row_text(contract, "title") },
        { "job", store::row_text(contract, "job") },
        { "periodStart", first },
        { "periodEnd", last },
        { "payDate", date },
        { "payDateText", date.empty() ? pay_day_label(pay_type, pay_day_type, pay_day_value) : date },
        { "grossPay", gross },
        { "deductions", deductions },
        { "netPay", gross - deductions },
        { "earnings", wage_statement_earnings(items, gross, contract, &resolver) },
        { "deductionLines", deduction_lines },
        { "deductionCheck", check },
        { "hours", wage_statement_hours(items) },
        { "days", days },
        { "warnings", wage_statement_warnings(items, terms) },
        { "issuedAt", "" },
    };
    return statement;
}

Json issue_wage_statement(store::Database& db, const std::string& payslip_id, const std::string& source,
    const std::string& pay_date)
{
    Json statement = build_wage_statement(db, payslip_id, source, pay_date);
    // A moment with its offset: the worker's phone shows it in Korean time whatever its zone.
    std::string issued_at = clock::now_kst_iso();
    // Set before the object is written as text, so the stored statement and the issued_at column
    // carry the same moment.
    statement["issuedAt"] = issued_at;
    // A single update writes moment, worker and text together; issuing again replaces all three.
    // worker_wage_statements finds the statement through issued_worker_id.
    db.exec("UPDATE payslips SET issued_at = ?, issued_worker_id = ?, issued_statement_json = ? WHERE id = ?",
        { issued_at, statement["workerId"], dump_json(statement), payslip_id });
    return statement;
}

Json issued_wage_statement(store::Database& db, const std::string& payslip_id)
{
    // An empty issued_at means not issued. That case gives an empty object, as does text that
    // cannot be parsed.
    Json text = db.scalar("SELECT issued_statement_json FROM payslips WHERE id = ? AND issued_at <> ''", { payslip_id });
    return text.is_string() ? parse_json_text(text.get<std::string>(), Json::object()) : Json::object();
}

Json worker_wage_statements(store::Database& db, const std::string& worker_id)
{
    std::vector<Json> statements;
    for (const Json& row : db.query("SELECT issued_statement_json FROM payslips WHERE issued_worker_id = ? "
                                    "AND issued_at <> '' ORDER BY month DESC, issued_at DESC",
             { worker_id })) {
        // Unparsable text becomes null here and is skipped, so one bad row does not hide the
        // worker's other statements.
        Json statement = parse_json_text(store::row_text(row, "issued_statement_json"), Json());
        if (statement.is_object())
            statements.push_back(std::move(statement));
    }
    // Orders by the month and store name inside the statements, newest month first. Being stable,
    // it keeps the query's order, latest issue first, where both are equal.
    std::stable_sort(statements.begin(), statements.end(), [](const Json& a, const Json& b) {
        std::string am = a.value("month", ""), bm = b.value("month", "");
        if (am != bm)
            return am > bm;
        return a.value("storeName", "") < b.value("storeName", "");
    });
    Json list = Json::array();
    for (Json& s : statements)
        list.push_back(std::move(s));
    return list;
}

}
