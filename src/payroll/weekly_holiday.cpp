// Weekly holiday pay; see weekly_holiday.h.
#include "payroll/weekly_holiday.h"

#include "access/accounts.h"
#include "attendance/actual_work.h"
#include "attendance/results.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/rounding.h"
#include "common/text.h"
#include "payroll/statements.h"
#include "records/contract_terms.h"
#include "records/contracts.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace tolva::payroll {

namespace {

// Decides which weeks of a contract earn weekly holiday pay and how much. Weeks are keyed by the
// date of their Monday, and dates are compared as text. For a statement, a loader gathers
// scheduled rows, actual rows and owner decisions for the month's weeks plus three earlier ones,
// and payroll_weekly_holiday_details turns them into pay lines and a verdict per week. The
// attendance view judges the rows it is handed, the plan-only path uses scheduled entries alone,
// and the check recomputes the pay from finished items. Owner decisions saved here override the
// automatic verdict the next time a week is judged.
constexpr std::pair<std::string_view, int> WEEKDAY_INDEXES[] = {
    { "mon", 0 }, { "tue", 1 }, { "wed", 2 }, { "thu", 3 }, { "fri", 4 }, { "sat", 5 }, { "sun", 6 },
};

// For reason texts only; eligibility is tested on the minutes, not on this rounded text.
std::string hours_one_decimal(int64_t minutes_value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(minutes_value) / 60.0);
    return buffer;
}

// The offset counts days and may be negative: -21 steps back three weeks, 6 goes from a Monday to
// its Sunday.
std::string day_text(const std::string& date, int64_t offset) { return format_date(add_days(parse_date(date), offset)); }

// The key of every by-week map here. A stored week_start has to be this same text, or its decision
// is not found.
std::string monday_of(const std::string& date) { return format_date(week_monday(parse_date(date))); }

// Counts UTF-8 characters by skipping continuation bytes (those of the form 10xxxxxx), so "주휴" is
// 2 although it takes 6 bytes. A byte length would cut the limit for Korean text to a third.
size_t character_count(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

}

// The index is the number of days after Monday, so adding it to a week's Monday gives the
// holiday's date. The match is exact: an empty or unknown key gives nullopt, which callers read as
// "no holiday named".
std::optional<int> weekday_index(std::string_view key)
{
    for (const auto& [name, index] : WEEKDAY_INDEXES)
        if (name == key)
            return index;
    return std::nullopt;
}

// A fifth of the week's minutes, held to the day cap, is paid at the hourly wage. For 900 minutes,
// with the cap not reached: 900 / 5 = 180 minutes, 3 hours × 10,320 = 30,960. Rounding comes once,
// at the end, so fractions of a minute are not lost on the way.
int64_t weekly_holiday_amount(int64_t basis_minutes, int64_t hourly_wage)
{
    double daily = std::min(static_cast<double>(basis_minutes) / 5.0, static_cast<double>(WEEKLY_HOLIDAY_DAY_CAP_MINUTES));
    return round_won(daily / 60.0 * static_cast<double>(hourly_wage));
}

int64_t scheduled_paid_minutes(const Json& entry)
{
    int64_t span = minutes_between(store::row_text(entry, "start_time"), store::row_text(entry, "end_time"));
    // A break longer than the span counts as 0 minutes. A negative value would take time away from
    // the other days once the week is summed.
    return std::max<int64_t>(0, span - store::row_int(entry, "break_minutes", 0));
}

// Tells whether a day's actual work counts as done. Forecasts pass false for `demand_confirmation`
// and accept a complete record that nobody has confirmed yet; confirmed statements pass true.
bool completed_actual_entry(const Json& entry, bool demand_confirmation)
{
    if (entry.is_null())
        return false;
    std::string approval = store::row_text(entry, "approval_status");
    if (approval == attendance::APPROVAL_EXCLUDED || store::row_text(entry, "attendance_status") == attendance::ATTENDANCE_ABSENT)
        return false;
    // Without both times the day is still open, whatever its approval says.
    if (store::row_text(entry, "start_time").empty() || store::row_text(entry, "end_time").empty())
        return false;
    return !demand_confirmation || approval == attendance::APPROVAL_CONFIRMED;
}

// `table`, `contract_columns` and `order` go into the SQL text as they are, so they must be fixed
// identifiers from the calling code. The store, month and contract are bound as parameters, and an
// empty one means no filter. `params` must be run with the returned text.
std::string stored_pay_listing_sql(std::string_view table, std::initializer_list<std::string_view> contract_columns,
    const std::string& store_id, const std::string& month, const std::string& contract_id, std::string_view order,
    store::Params& params)
{
    std::string sql = "SELECT p.*, ";
    for (std::string_view column : contract_columns)
        sql.append("c.").append(column).append(" AS ").append(column).append(", ");
    sql.append("s.store_name AS store_name, w.name AS worker_name FROM ").append(table);
    // Contracts are joined inside, so a stored row without its contract is left out; a missing
    // store or worker only leaves the name null.
    sql += " p JOIN contracts c ON c.id = p.contract_id "
           "LEFT JOIN stores s ON s.id = c.store_id LEFT JOIN workers w ON w.id = c.worker_id ";
    bool narrowed = false;
    // Adds one condition and its value together, which keeps the placeholders and `params` in the
    // same order. The first condition opens WHERE, later ones continue with AND.
    auto narrow = [&](const char* condition, const std::string& value) {
        sql += narrowed ? "AND " : "WHERE ";
        sql += condition;
        params.push_back(value);
        narrowed = true;
    };
    if (!store_id.empty())
        narrow("c.store_id = ? ", store_id);
    if (!month.empty()) {
        // Called only for its check: a malformed month throws here instead of quietly listing
        // nothing.
        payroll_month_bounds(month);
        narrow("p.month = ? ", month);
    }
    if (!contract_id.empty())
        narrow("p.contract_id = ? ", contract_id);
    sql.append("ORDER BY ").append(order);
    return sql;
}

// Gives the first and last day of a month, and is the gate for month texts in these functions.
// "2024-5" fails on its shape and "2024-13" on its number; both throw ValidationError.
std::pair<std::string, std::string> payroll_month_bounds(const std::string& month)
{
    bool shape = month.size() == 7 && month[4] == '-';
    for (size_t i = 0; shape && i < month.size(); ++i)
        if (i != 4 && (month[i] < '0' || month[i] > '9'))
            shape = false;
    // stoi runs only after the shape is proven, so it always gets two digits. A bad shape becomes
    // 0 and fails the range test below.
    int number = shape ? std::stoi(month.substr(5, 2)) : 0;
    if (number < 1 || number > 12)
        throw ValidationError("급여 산정 월을 확인하세요.");
    MonthRange range = parse_month(month);
    return { format_date(range.first), format_date(range.last) };
}

// A store that is not found, or a flag that is not a number, counts as fewer than five.
bool store_has_five_or_more(store::Database& db, const Json& contract)
{
    Json flag = db.scalar("SELECT has_five_or_more FROM stores WHERE id = ?", { store::row_text(contract, "store_id") });
    return flag.is_number() && flag.get<int64_t>() != 0;
}

namespace {

// A contract's work and actual work over a run of days, and its weekly holiday decisions of a
// run of weeks: what a month's statements price.
const std::string SCHEDULED_ROWS = "SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM work_entries e "
                                   "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
                                   "WHERE e.contract_id = ? AND e.work_date >= ? AND e.work_date <= ? ORDER BY e.work_date";
// Takes the same parameters in the same order as the scheduled query: contract, first day, last
// day. Loading and re-reading share these texts, so a change to one reaches both.
const std::string ACTUAL_ROWS = "SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM actual_work_entries e "
                                "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
                                "WHERE e.contract_id = ? AND e.work_date >= ? AND e.work_date <= ? ORDER BY e.work_date";
// Bounded by Mondays, not days. The three look-back weeks are not asked for, because they only
// feed the average and are not judged themselves.
const std::string DECISION_ROWS = "SELECT * FROM weekly_holiday_decisions WHERE contract_id = ? AND week_start >= ? "
                                  "AND week_start <= ?";

// Takes the rows by value because it moves each one into the map. Keys are Mondays; if two rows
// shared a week, the later one would stay.
std::map<std::string, Json> decisions_by_week(Json rows)
{
    std::map<std::string, Json> decisions;
    for (Json& decision : rows) {
        // The key is read before the row moves into the map (the assignment's right side
        // is evaluated first).
        std::string week = store::row_text(decision, "week_start");
        decisions[week] = std::move(decision);
    }
    return decisions;
}

}

// Tells whether the database still holds the rows a month was computed from. It repeats the
// queries and span of load_contract_month_inputs, so the two must change together. Only scheduled
// work, actual work and decisions are compared; the contract, its terms and the store's size flag
// are not.
bool month_rows_read_same(store::Database& db, const ContractMonthInputs& read)
{
    const SpanDays span = span_days(read.month, read.month);
    std::string id = store::row_text(read.contract, "id");
    return db.reads_as(SCHEDULED_ROWS, { id, span.from, span.to }, read.scheduled)
        && db.reads_as(ACTUAL_ROWS, { id, span.from, span.to }, read.actuals)
        && decisions_by_week(db.query(DECISION_ROWS, { id, span.first_week, span.last_week })) == read.decisions;
}

// Picks one day out of loaded scheduled rows, keeping whole rows in their loaded order, so that
// day_rows_read_same can compare them with a fresh read of that day.
Json day_rows(const ContractMonthInputs& read, const std::string& day)
{
    Json rows = Json::array();
    for (const Json& row : read.scheduled)
        if (store::row_text(row, "work_date") == day)
            rows.push_back(row);
    return rows;
}

bool day_rows_read_same(store::Database& db, const std::string& contract_id, const std::string& day, const Json& rows)
{
    // The one-day span (the day as both first and last) with the same query gives rows with the
    // same columns as those day_rows picked.
    return db.reads_as(SCHEDULED_ROWS, { contract_id, day, day }, rows);
}

// Reads everything one month's statement needs. The month is checked by payroll_month_bounds
// before any work rows are queried, so a bad month throws there.
ContractMonthInputs load_contract_month_inputs(store::Database& db, const Json& contract, const std::string& month)
{
    ContractMonthInputs inputs;
    inputs.five_or_more = store_has_five_or_more(db, contract);
    auto [first, last] = payroll_month_bounds(month);
    inputs.contract = contract;
    inputs.month = month;
    inputs.first_day = first;
    inputs.last_day = last;
    inputs.resolver = contract_terms_resolver(db, contract);
    const SpanDays span = span_days(month, month);
    std::string id = store::row_text(contract, "id");
    inputs.scheduled = db.query(SCHEDULED_ROWS, { id, span.from, span.to });
    inputs.actuals = db.query(ACTUAL_ROWS, { id, span.from, span.to });
    inputs.decisions = decisions_by_week(db.query(DECISION_ROWS, { id, span.first_week, span.last_week }));
    return inputs;
}

// Widens months to whole weeks plus the average's look-back. For 2024-05 alone: the 1st is in the
// week of 2024-04-29 and the 31st in that of 2024-05-27, so rows run from 2024-04-08 to
// 2024-06-02.
SpanDays span_days(const std::string& first_month, const std::string& last_month)
{
    SpanDays span;
    span.first_week = monday_of(payroll_month_bounds(first_month).first);
    span.last_week = monday_of(payroll_month_bounds(last_month).second);
    // Three weeks back, because the first week's four-week average also reads the three weeks
    // before it. With less, that average would rest on fewer weeks and could fall on the other
    // side of the threshold.
    span.from = day_text(span.first_week, -21);
    // Runs to the Sunday of the last week, even into the next month, since a week's pay rests on
    // all its scheduled minutes.
    span.to = day_text(span.last_week, 6);
    return span;
}

// Reads several months in one go; month_inputs_from then cuts single months out of the result
// without further queries. Decisions stay a plain list here and are keyed by week when a month is
// cut.
ContractSpanRows load_contract_span_rows(store::Database& db, const Json& contract, const std::string& first_month,
    const std::string& last_month)
{
    ContractSpanRows rows;
    const SpanDays span = span_days(first_month, last_month);
    std::string id = store::row_text(contract, "id");
    rows.contract = contract;
    rows.resolver = contract_terms_resolver(db, contract);
    rows.five_or_more = store_has_five_or_more(db, contract);
    rows.scheduled = db.query(SCHEDULED_ROWS, { id, span.from, span.to });
    rows.actuals = db.query(ACTUAL_ROWS, { id, span.from, span.to });
    rows.decisions = db.query(DECISION_ROWS, { id, span.first_week, span.last_week });
    return rows;
}

// Gives the inputs load_contract_month_inputs would read for the month, taken from rows already
// loaded. The month must lie within the span they were loaded for; outside it, rows would simply
// be absent and weeks would look unscheduled.
ContractMonthInputs month_inputs_from(const ContractSpanRows& rows, const std::string& month)
{
    ContractMonthInputs inputs;
    auto [first, last] = payroll_month_bounds(month);
    inputs.contract = rows.contract;
    inputs.five_or_more = rows.five_or_more;
    inputs.month = month;
    inputs.first_day = first;
    inputs.last_day = last;
    inputs.resolver = rows.resolver;
    std::string first_week = monday_of(first);
    // Must match the margins of span_days, or a month cut from a span would be judged on other
    // weeks than the same month loaded alone.
    std::string from = day_text(first_week, -21);
    std::string last_week = monday_of(last);
    std::string to = day_text(last_week, 6);
    for (const Json& entry : rows.scheduled) {
        std::string date = store::row_text(entry, "work_date");
        if (date >= from && date <= to)
            inputs.scheduled.push_back(entry);
    }
    for (const Json& entry : rows.actuals) {
        std::string date = store::row_text(entry, "work_date");
        if (date >= from && date <= to)
            inputs.actuals.push_back(entry);
    }
    for (const Json& decision : rows.decisions) {
        std::string week = store::row_text(decision, "week_start");
        // Only the month's own weeks, as in the decision query; the look-back weeks carry no
        // decisions.
        if (week >= first_week && week <= last_week)
            inputs.decisions[week] = decision;
    }
    return inputs;
}

namespace {

// A contract month's work as the weekly holiday steps read it: the scheduled entries and their
// paid minutes by week (its Monday), the actual work by date.
struct MonthWork {
    // The maps hold pointers into the inputs' rows, so the inputs must outlive this struct and
    // keep their rows unchanged while it is in use.
    std::map<std::string, std::vector<const Json*>> scheduled_by_week;
    std::map<std::string, int64_t> minutes_by_week;
    std::map<std::string, const Json*> actual_by_date;
};

// A week appears in both week maps as soon as it has one scheduled entry, even one of 0 paid
// minutes. Later steps rely on this: a week found in one map is present in the other.
MonthWork month_work(const ContractMonthInputs& inputs)
{
    MonthWork work;
    for (const Json& entry : inputs.scheduled) {
        std::string week = monday_of(store::row_text(entry, "work_date"));
        work.scheduled_by_week[week].push_back(&entry);
        work.minutes_by_week[week] += scheduled_paid_minutes(entry);
    }
    for (const Json& entry : inputs.actuals)
        work.actual_by_date[store::row_text(entry, "work_date")] = &entry;
    return work;
}

// The average prescribed minutes of the week and the three before it, over those of them that
// have scheduled work (0 when none has).
int64_t four_week_average_minutes(const MonthWork& work, const std::string& week)
{
    int64_t sum = 0, counted = 0;
    // From three weeks back to the week itself. Weeks of 960, none, 840 and 900 minutes give 2,700
    // / 3 = 900; dividing by four would give 675 and miss the 15 hours.
    for (int back = 3; back >= 0; --back) {
        auto minutes = work.minutes_by_week.find(day_text(week, -7 * back));
        if (minutes != work.minutes_by_week.end()) {
            sum += minutes->second;
            ++counted;
        }
    }
    // With no scheduled week at all, the guard avoids dividing by zero, and the 0 falls below the
    // threshold.
    return counted ? round_won(static_cast<double>(sum) / static_cast<double>(counted)) : 0;
}

// Whether the week earns its holiday pay, and the text shown for it. The reason is set for
// refusals as well as for grants.
struct HolidayVerdict {
    bool included = false;
    std::string reason;
};

// What one week earns without the owner: the contract names a holiday, the week has scheduled
// work (`week_entries`, null when none), the four-week average reaches 15 hours, a confirmed
// statement's week has ended by `as_of_date`, and every scheduled day up to it was worked and
// confirmed (a forecast assumes the days ahead are worked).
HolidayVerdict automatic_eligibility(const MonthWork& work, const std::vector<const Json*>* week_entries,
    bool contract_has_day, int64_t average, bool confirmed, const std::string& sunday, const std::string& as_of_date)
{
    // The tests run in a fixed order and the first failure gives the reason, so reordering them
    // changes what the owner reads. The null test on `week_entries` must also come before the loop
    // that dereferences it.
    if (!contract_has_day)
        return { false, "계약서에 주휴일이 지정되지 않음" };
    if (!week_entries)
        return { false, "해당 주 소정근로 없음" };
    if (average < WEEKLY_HOLIDAY_THRESHOLD_MINUTES)
        return { false, "4주 평균 주 소정근로 " + hours_one_decimal(average) + "시간으로 15시간 미만" };
    // The Sunday itself is enough: with `as_of_date` on that Sunday the week counts as ended.
    // Forecasts skip this test.
    if (confirmed && sunday > as_of_date)
        return { false, "해당 주가 아직 끝나지 않아 확정 전" };
    int64_t absent = 0, unconfirmed = 0;
    for (const Json* entry : *week_entries) {
        std::string date = store::row_text(*entry, "work_date");
        // Only days after `as_of_date` are assumed worked; a day on that date already needs its
        // record.
        if (!confirmed && date > as_of_date)
            continue; // still ahead: assumed to be worked
        auto found = work.actual_by_date.find(date);
        // A date without actual work becomes a null Json and so ends up as unconfirmed, not
        // absent. The reference keeps the temporary value alive for the rest of the loop step.
        const Json& actual = found == work.actual_by_date.end() ? Json() : *found->second;
        // Absence is sorted out first because completed_actual_entry is also false for it;
        // otherwise an absent day would be reported as merely unconfirmed.
        if (!actual.is_null()
            && (store::row_text(actual, "approval_status") == attendance::APPROVAL_EXCLUDED
                || store::row_text(actual, "attendance_status") == attendance::ATTENDANCE_ABSENT))
            ++absent;
        else if (!completed_actual_entry(actual, confirmed))
            ++unconfirmed;
    }
    // Absence is reported before missing confirmation, since confirming the other days would not
    // change the verdict.
    if (absent)
        return { false, "소정근로일 미출근·급여제외 " + std::to_string(absent) + "일" };
    if (unconfirmed)
        return { false, "확인되지 않은 소정근로일 " + std::to_string(unconfirmed) + "일" };
    return { true, confirmed ? "소정근로일 개근" : "지난 근무 충족·앞으로의 예정 근무 이행 가정" };
}

// The owner's decision over the automatic verdict: an approval or a denial of a week with
// scheduled work stands, with the owner's reason; "auto" (or a week without work) keeps it.
HolidayVerdict owner_decision(HolidayVerdict automatic, bool has_schedule, const std::string& decision,
    const std::string& decision_reason)
{
    // An approval stands over every automatic refusal for a scheduled week, including an average
    // below 15 hours or a confirmed week that has not ended yet.
    if (has_schedule && decision == HOLIDAY_DECISION_APPROVED)
        return { true, "대표자 주휴 인정: " + decision_reason };
    if (has_schedule && decision == HOLIDAY_DECISION_DENIED)
        return { false, "대표자 주휴 미인정: " + decision_reason };
    return automatic;
}

// The pay detail item of one week's holiday on `holiday_date`, under the terms of the week.
Json weekly_holiday_line(const ContractMonthInputs& inputs, const Json& terms, const std::string& holiday_date,
    const std::string& holiday_key, int64_t week_minutes, int64_t average, int64_t wage, int64_t pay,
    const std::string& reason, bool confirmed)
{
    // Terms without a store or worker fall back to the contract's own, so the line names the same
    // contract's parties either way.
    std::string store_id = store::row_text(terms, "store_id");
    std::string worker_id = store::row_text(terms, "worker_id");
    Json line = Json::object();
    line["date"] = holiday_date;
    line["storeId"] = store_id.empty() ? store::row_text(inputs.contract, "store_id") : store_id;
    line["storeName"] = "";
    line["workerId"] = worker_id.empty() ? store::row_text(inputs.contract, "worker_id") : worker_id;
    line["workerName"] = "";
    line["start"] = "주휴";
    line["end"] = "";
    line["breakMinutes"] = 0;
    line["hourlyWage"] = wage;
    line["weeklyHolidayPayDay"] = holiday_key;
    line["taxMethod"] = store::row_text(terms, "tax_method", TAX_EARNED_INCOME);
    line["basisMinutes"] = week_minutes;
    line["averagePrescribedMinutes"] = average;
    // Hours and the other pay kinds are 0, and the amount stands in weeklyHolidayPay and totalPay
    // alone. calculate_weekly_holiday_check recognises a paid line by that nonzero
    // weeklyHolidayPay and reads its wage and basis from this line.
    line["workHours"] = 0;
    line["nightHours"] = 0;
    line["regularPay"] = 0;
    line["overtimePay"] = 0;
    line["nightExtra"] = 0;
    line["holidayExtra"] = 0;
    line["weeklyHolidayPay"] = pay;
    line["totalPay"] = pay;
    line["memo"] = reason;
    line["sourceType"] = confirmed ? LINE_WEEKLY_CONFIRMED : LINE_WEEKLY_PROJECTED;
    line["sourceLabel"] = confirmed ? "확정 주휴수당" : "예정 주휴수당";
    line["approvalStatus"] = confirmed ? attendance::APPROVAL_CONFIRMED : LINE_PROJECTED;
    return line;
}

}

// Walks the weeks that touch the month, adding a pay line for each week that earns one and a
// verdict for each week it keeps. Any statement type other than the confirmed one is handled as a
// forecast.
WeeklyHolidayDetails payroll_weekly_holiday_details(const ContractMonthInputs& inputs, const std::string& statement_type,
    const std::string& as_of_date)
{
    const bool confirmed = statement_type == STATEMENT_CONFIRMED;
    WeeklyHolidayDetails details;
    const MonthWork work = month_work(inputs);

    const std::string first_week = monday_of(inputs.first_day);
    const std::string last_week = monday_of(inputs.last_day);
    // Starts at the Monday of the month's first day, which may lie in the month before. Comparing
    // text works because the dates are in YYYY-MM-DD form.
    for (std::string week = first_week; week <= last_week; week = day_text(week, 7)) {
        const std::string sunday = day_text(week, 6);
        auto stored = inputs.decisions.find(week);
        // No stored row means "auto"; save_weekly_holiday_decision deletes the row for that
        // choice.
        std::string decision
            = stored == inputs.decisions.end() ? HOLIDAY_DECISION_AUTO : store::row_text(stored->second, "decision");
        std::string decision_reason = stored == inputs.decisions.end() ? "" : store::row_text(stored->second, "reason");

        // The terms in force on the week's Sunday set the holiday and the wage for the whole week,
        // so a revision that starts midweek already applies.
        const Json& terms = inputs.resolver.on(sunday);
        std::string holiday_key = store::row_text(terms, "weekly_holiday_pay_day");
        std::optional<int> holiday_index = weekday_index(holiday_key);
        // The automatic result judges the contract as written; only an approval supplies a day.
        const bool contract_has_day = holiday_index.has_value();
        // An approved week needs a date to be paid on, so Sunday stands in when the contract names
        // no day. `contract_has_day` is taken before this, which keeps automaticReason true to the
        // contract.
        if (!holiday_index && decision == HOLIDAY_DECISION_APPROVED) {
            holiday_key = "sun";
            holiday_index = 6;
        }
        std::string holiday_date;
        if (holiday_index) {
            holiday_date = day_text(week, *holiday_index);
            // Keeps a straddling week from being paid twice. The week of 2024-04-29 with a "sun"
            // holiday falls on 2024-05-05 and belongs to May; with "mon" it belongs to April. A
            // week without any holiday date is not skipped and is listed with pay 0.
            if (holiday_date < inputs.first_day || holiday_date > inputs.last_day)
                continue; // the week belongs to the month of its holiday
        }

        const int64_t average = four_week_average_minutes(work, week);
        auto week_entries = work.scheduled_by_week.find(week);
        const bool has_schedule = week_entries != work.scheduled_by_week.end();
        // The whole week's scheduled minutes, including days outside the month. The average
        // decides eligibility, but this figure is what gets paid.
        const int64_t week_minutes = has_schedule ? work.minutes_by_week.at(week) : 0;

        const HolidayVerdict automatic = automatic_eligibility(work, has_schedule ? &week_entries->second : nullptr,
            contract_has_day, average, confirmed, sunday, as_of_date);
        const HolidayVerdict verdict = owner_decision(automatic, has_schedule, decision, decision_reason);

        int64_t pay = 0;
        // An included week always has a holiday date: the automatic verdict demands a named day,
        // and an approval has supplied Sunday if there was none.
        if (verdict.included) {
            int64_t wage = store::row_int(terms, "hourly_wage", 0);
            // A wage of 0 in the terms means it was not set there, so the contract's own wage is
            // used.
            if (wage == 0)
                wage = store::row_int(inputs.contract, "hourly_wage", 0);
            pay = weekly_holiday_amount(week_minutes, wage);
            details.lines.push_back(weekly_holiday_line(inputs, terms, holiday_date, holiday_key, week_minutes, average,
                wage, pay, verdict.reason, confirmed));
        }
        // Refused weeks are reported too, with the automatic verdict beside the final one, so that
        // an owner's override stays visible.
        details.weeks.push_back(Json {
            { "weekStart", week },
            { "weekEnd", sunday },
            { "holidayDate", holiday_date },
            { "scheduledMinutes", week_minutes },
            { "averagePrescribedMinutes", average },
            { "included", verdict.included },
            { "projected", !confirmed },
            { "pay", pay },
            { "reason", verdict.reason },
            { "automaticIncluded", automatic.included },
            { "automaticReason", automatic.reason },
            { "decision", decision },
            { "decisionReason", decision_reason },
        });
    }
    return details;
}

// Judges one week from attendance rows for display and computes no pay. Unlike the statement it
// tests the week's own scheduled minutes, not the four-week average, so the two can differ for a
// week with uneven hours.
AttendanceWeek attendance_week_diagnosis(const std::vector<const Json*>& rows, bool contract_known,
    const std::string& holiday_day, const Json& decision, const std::string& today)
{
    AttendanceWeek week;
    int64_t scheduled_rows = 0, absent = 0, pending = 0, missing = 0;
    for (const Json* row : rows) {
        std::string start = row->value("plannedStart", "");
        // A row without a planned start is extra work: it adds no scheduled minutes and cannot
        // make the week fail.
        if (start.empty())
            continue;
        ++scheduled_rows;
        int64_t span = minutes_between(start, row->value("plannedEnd", ""));
        week.scheduled_minutes += std::max<int64_t>(0, span - row->value("breakMinutes", int64_t { 0 }));
        std::string status = row->value("status", "");
        std::string date = row->value("workDate", "");
        // An absence counts only once its day has passed; one dated today or later is still
        // pending and leads to "review" instead of "ineligible".
        if (status == attendance::ATTENDANCE_ABSENT && date < today)
            ++absent;
        else if (status == attendance::ATTENDANCE_SCHEDULED || status == attendance::ATTENDANCE_ABSENT)
            ++pending;
        else if (status == attendance::ATTENDANCE_MISSING_CLOCK_IN || status == attendance::ATTENDANCE_MISSING_CLOCK_OUT)
            ++missing;
    }
    const std::string hours = hours_one_decimal(week.scheduled_minutes);
    auto set = [&](const char* status, const char* label, std::string reason) {
        week.automatic_status = status;
        week.automatic_label = label;
        week.automatic_reason = std::move(reason);
    };
    // The order ranks the outcomes: facts that rule the week out come before records that only
    // need checking. One past absence therefore makes the week ineligible even if other days are
    // still pending.
    if (!contract_known || scheduled_rows == 0)
        set("not_applicable", "주휴 산정 제외", "근무예정표에 없는 근무");
    else if (week.scheduled_minutes < WEEKLY_HOLIDAY_THRESHOLD_MINUTES)
        set("ineligible", "주휴 제외", "주 소정근로 " + hours + "시간 · 15시간 미만");
    else if (holiday_day.empty())
        set("ineligible", "주휴 제외", "계약서에 주휴수당 지급요일이 지정되지 않음");
    else if (absent)
        set("ineligible", "주휴 제외", "소정근로일 미출근 " + std::to_string(absent) + "일");
    else if (missing + pending)
        set("review", "주휴 확인 필요", "출퇴근 기록 확인 필요 " + std::to_string(missing + pending) + "일");
    else
        set("eligible", "주휴 대상", "주 소정근로 " + hours + "시간 · 소정근로일 개근");

    // The automatic result is kept and copied first, so an owner's decision replaces only the
    // shown status, label and reason.
    week.status = week.automatic_status;
    week.label = week.automatic_label;
    week.reason = week.automatic_reason;
    std::string choice = decision.is_null() ? HOLIDAY_DECISION_AUTO : store::row_text(decision, "decision");
    if (scheduled_rows > 0 && choice == HOLIDAY_DECISION_APPROVED) {
        week.status = "eligible";
        week.label = "대표자 주휴 인정";
        week.reason = "대표자 인정 사유: " + store::row_text(decision, "reason");
    } else if (scheduled_rows > 0 && choice == HOLIDAY_DECISION_DENIED) {
        week.status = "ineligible";
        week.label = "대표자 주휴 미인정";
        week.reason = "대표자 미인정 사유: " + store::row_text(decision, "reason");
    }
    return week;
}

// Adds a weeklyHoliday object to each row. Rows are judged in groups of one contract and one week,
// using only the rows passed in, so the caller should pass whole weeks; a partial week shows fewer
// scheduled minutes.
void annotate_weekly_holiday_attendance(store::Database& db, Json& rows, const std::string& today)
{
    std::set<std::string> contract_ids;
    for (const Json& row : rows)
        if (!row.value("contractId", "").empty())
            contract_ids.insert(row.value("contractId", ""));
    // When no row names a contract, the rows come back without a weeklyHoliday member.
    if (contract_ids.empty())
        return;

    struct Known {
        TermsResolver resolver;
        std::map<std::string, Json> decisions;
    };
    std::map<std::string, Known> known;
    for (const std::string& id : contract_ids) {
        Json contract = load_contract(db, id);
        // A contract that cannot be loaded stays out of `known`, and its weeks are then marked not
        // applicable instead of failing the whole list.
        if (contract.is_null())
            continue;
        Known entry { contract_terms_resolver(db, contract), {} };
        for (Json& decision : db.query("SELECT * FROM weekly_holiday_decisions WHERE contract_id = ?", { id }))
        {
            // The week is read before the row is moved, since a moved-from row no longer holds it.
            std::string week = store::row_text(decision, "week_start");
            entry.decisions[week] = std::move(decision);
        }
        known.emplace(id, std::move(entry));
    }

    // Holds pointers into `rows`, so no row may be added or removed until the loops below are
    // done; setting a member inside a row leaves them valid.
    std::map<std::pair<std::string, std::string>, std::vector<Json*>> groups;
    for (Json& row : rows)
        groups[{ row.value("contractId", ""), monday_of(row.value("workDate", "")) }].push_back(&row);

    for (auto& [key, members] : groups) {
        const auto& [contract_id, week] = key;
        const std::string sunday = day_text(week, 6);
        auto contract = known.find(contract_id);
        bool contract_known = contract != known.end();
        std::string holiday_day;
        Json decision = nullptr;
        if (contract_known) {
            holiday_day = store::row_text(contract->second.resolver(sunday), "weekly_holiday_pay_day");
            auto found = contract->second.decisions.find(week);
            if (found != contract->second.decisions.end())
                decision = found->second;
        }
        // A vector of mutable pointers does not convert to one of const pointers, so the pointers
        // are copied into a new one.
        std::vector<const Json*> view(members.begin(), members.end());
        AttendanceWeek diagnosis = attendance_week_diagnosis(view, contract_known, holiday_day, decision, today);
        for (Json* row : members) {
            bool scheduled = !row->value("plannedStart", "").empty();
            // Members appended in order: set by name, each would search those before it.
            Json week_of_row = Json::object();
            auto& members_of = week_of_row.get_ref<Json::object_t&>();
            // Room for the 16 members added below.
            members_of.reserve(16);
            // Appends without looking for an existing name, so each name must be added only once
            // or the object would hold it twice.
            auto add = [&](const char* key, Json value) { members_of.Container::emplace_back(key, std::move(value)); };
            add("weekStart", week);
            add("weekEnd", sunday);
            add("scheduledMinutes", diagnosis.scheduled_minutes);
            add("scheduledHours", round_2(static_cast<double>(diagnosis.scheduled_minutes) / 60.0));
            add("isScheduledWork", scheduled);
            add("inclusionStatus", scheduled ? "included" : "excluded");
            add("inclusionLabel", scheduled ? "소정근로 포함" : "소정근로 제외");
            // An unscheduled row shows itself as excluded even when its week is eligible; the
            // automatic fields below still describe the week as a whole.
            add("weekStatus", scheduled ? diagnosis.status : "not_applicable");
            add("weekLabel", scheduled ? diagnosis.label : "주휴 산정 제외");
            add("reason", scheduled ? diagnosis.reason : "근무예정표에 없는 대타·추가근무");
            add("automaticStatus", diagnosis.automatic_status);
            add("automaticLabel", diagnosis.automatic_label);
            add("automaticReason", diagnosis.automatic_reason);
            add("decision", decision.is_null() ? HOLIDAY_DECISION_AUTO : store::row_text(decision, "decision"));
            add("decisionReason", decision.is_null() ? "" : store::row_text(decision, "reason"));
            add("decisionUpdatedAt", decision.is_null() ? "" : store::row_text(decision, "updated_at"));
            (*row)["weeklyHoliday"] = std::move(week_of_row);
        }
    }
}

// Stores, replaces or clears the owner's decision for one contract week. All checks run before the
// write, so a refused request changes nothing.
Json save_weekly_holiday_decision(store::Database& db, const Json& user, const Json& body)
{
    std::string contract_id = trim(json_text(body, "contractId"));
    std::string week_start = trim(json_text(body, "weekStart"));
    std::string decision = trim(json_text(body, "decision", HOLIDAY_DECISION_AUTO));
    std::string reason = trim(json_text(body, "reason"));
    if (decision != HOLIDAY_DECISION_AUTO && decision != HOLIDAY_DECISION_APPROVED && decision != HOLIDAY_DECISION_DENIED)
        throw ValidationError("주휴 판정 값을 확인하세요.");
    auto monday = try_parse_date(week_start);
    if (!monday)
        throw ValidationError("주휴 판정 주차를 확인하세요.");
    // Decisions are looked up by the week's Monday, so one saved under another weekday would never
    // be found.
    if (weekday(*monday) != 0)
        throw ValidationError("주휴 판정 시작일은 월요일이어야 합니다.");
    Json contract = contract_id.empty() ? Json() : load_contract(db, contract_id);
    // A contract that does not exist and one the user has no access to give the same message, so
    // the answer does not reveal which it was.
    if (contract.is_null() || !user_can_access_store(db, user, store::row_text(contract, "store_id")))
        throw ValidationError("주휴 판정을 저장할 근로계약서를 찾을 수 없습니다.");
    std::string sunday = format_date(add_days(*monday, 6));
    // Approving or denying a week without scheduled work would have no effect, as owner_decision
    // ignores it. "auto" skips this check, so a decision can still be cleared after the schedule
    // was removed.
    if (decision != HOLIDAY_DECISION_AUTO
        && db.scalar("SELECT 1 FROM work_entries WHERE contract_id = ? AND work_date >= ? AND work_date <= ? LIMIT 1",
                 { contract_id, week_start, sunday })
               .is_null())
        throw ValidationError("해당 주에 근무예정이 없어 주휴 판정을 저장할 수 없습니다.");
    if (decision != HOLIDAY_DECISION_AUTO && reason.empty())
        throw ValidationError("주휴 인정 또는 미인정 사유를 입력하세요.");
    if (character_count(reason) > 500)
        throw ValidationError("주휴 판정 사유는 500자 이내로 입력하세요.");

    if (decision == HOLIDAY_DECISION_AUTO) {
        // "auto" is stored as the absence of a row. Clearing a week that has no decision deletes
        // nothing and still succeeds.
        db.exec("DELETE FROM weekly_holiday_decisions WHERE contract_id = ? AND week_start = ?", { contract_id, week_start });
    } else {
        std::string stamp = now();
        // One row per contract and week. A second decision replaces the choice, reason, decider
        // and update time, while the id and created_at of the first stay.
        db.exec("INSERT INTO weekly_holiday_decisions (id, store_id, contract_id, worker_id, week_start, decision, reason, "
                "decided_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT (contract_id, week_start) DO UPDATE SET decision = excluded.decision, "
                "reason = excluded.reason, decided_by = excluded.decided_by, updated_at = excluded.updated_at",
            { make_id("weeklydecision"), store::row_text(contract, "store_id"), contract_id,
                store::row_text(contract, "worker_id"), week_start, decision, reason, store::row_text(user, "id"), stamp,
                stamp });
    }
    // The months whose statements the decision may touch: a week from 2024-04-29 to 2024-05-05
    // gives both "2024-04" and "2024-05", a week inside one month gives just that one.
    Json months = Json::array({ week_start.substr(0, 7) });
    if (sunday.substr(0, 7) != week_start.substr(0, 7))
        months.push_back(sunday.substr(0, 7));
    return Json {
        { "ok", true },
        { "contractId", contract_id },
        { "weekStart", week_start },
        { "weekEnd", sunday },
        { "decision", decision },
        { "reason", decision == HOLIDAY_DECISION_AUTO ? "" : reason },
        { "months", months },
    };
}


namespace {

// Reads a number leniently: a missing or non-numeric member is 0, and a fraction is cut toward
// zero.
int64_t line_number(const Json& item, const char* key)
{
    auto it = item.find(key);
    if (it == item.end() || !it->is_number())
        return 0;
    return it->is_number_integer() ? it->get<int64_t>() : static_cast<int64_t>(it->get<double>());
}

}

// Prices holidays from the schedule alone, with no attendance, average or owner decision. It gives
// a line for each qualifying week in `entries` whatever the month, so the caller chooses the span,
// and weeks cut short by it count only the minutes they hold.
Json weekly_holiday_pay_details(const Json& entries, const Json& contract, const TermsResolver* resolver)
{
    // Without a resolver the contract's own terms hold for every date.
    auto terms_on = [&](const std::string& date) { return resolver ? (*resolver)(date) : contract; };
    std::map<std::string, int64_t> minutes_by_week;
    for (const Json& entry : entries)
        minutes_by_week[monday_of(store::row_text(entry, "work_date"))] += scheduled_paid_minutes(entry);

    Json lines = Json::array();
    for (const auto& [week, minutes] : minutes_by_week) {
        if (minutes < WEEKLY_HOLIDAY_THRESHOLD_MINUTES)
            continue;
        // The holiday's date is not known yet, so the terms on the week's Sunday name the day
        // first.
        std::string key = store::row_text(terms_on(day_text(week, 6)), "weekly_holiday_pay_day");
        std::optional<int> index = weekday_index(key);
        if (!index)
            continue;
        std::string holiday_date = day_text(week, *index);
        Json terms = terms_on(holiday_date);
        // A revision in force on the holiday itself may move the day within the week.
        std::string moved = store::row_text(terms, "weekly_holiday_pay_day");
        // If Sunday's terms say "wed" but those on that Wednesday say "fri", the line moves to
        // Friday and takes Friday's wage. The move is made once; an unknown or empty key leaves
        // the first day in place.
        if (moved != key && weekday_index(moved)) {
            key = moved;
            holiday_date = day_text(week, *weekday_index(moved));
            terms = terms_on(holiday_date);
        }
        int64_t wage = store::row_int(terms, "hourly_wage", 0);
        if (wage == 0)
            wage = store::row_int(contract, "hourly_wage", 0);
        int64_t pay = weekly_holiday_amount(minutes, wage);
        std::string store_id = store::row_text(terms, "store_id");
        std::string worker_id = store::row_text(terms, "worker_id");
        lines.push_back(Json {
            { "date", holiday_date },
            { "storeId", store_id.empty() ? store::row_text(contract, "store_id") : store_id },
            { "storeName", "" },
            { "workerId", worker_id.empty() ? store::row_text(contract, "worker_id") : worker_id },
            { "workerName", "" },
            { "start", "주휴" },
            { "end", "" },
            { "breakMinutes", 0 },
            { "hourlyWage", wage },
            { "weeklyHolidayPayDay", key },
            { "taxMethod", store::row_text(terms, "tax_method", TAX_EARNED_INCOME) },
            { "basisMinutes", minutes },
            { "workHours", 0 },
            { "nightHours", 0 },
            { "regularPay", 0 },
            { "overtimePay", 0 },
            { "nightExtra", 0 },
            { "holidayExtra", 0 },
            { "weeklyHolidayPay", pay },
            { "totalPay", pay },
            { "memo", week + " 주 주휴수당" },
        });
    }
    return lines;
}

// Compares, week by week, the holiday pay found in a statement's items with what their hours and
// wage would earn. Items with a nonzero weeklyHolidayPay count as payment, the rest as work.
Json calculate_weekly_holiday_check(const Json& items, const Json& contract, const std::string& month)
{
    // What one week's items add up to. The paid_* fields come from its holiday lines, the others
    // from its work lines; a wage or basis of 0 means none was given.
    struct Week {
        int64_t minutes = 0;
        bool has_work = false;
        std::string latest_date;
        int64_t work_wage = 0;
        std::string pay_day;
        bool paid = false;
        int64_t paid_amount = 0;
        int64_t paid_wage = 0;
        int64_t paid_basis = 0;
    };
    const int64_t contract_wage = store::row_int(contract, "hourly_wage", 0);
    std::map<std::string, Week> weeks;
    for (const Json& item : items) {
        std::string date = item.value("date", "");
        // An item without a readable date belongs to no week and is left out.
        if (!try_parse_date(date))
            continue;
        Week& week = weeks[monday_of(date)];
        int64_t holiday_pay = line_number(item, "weeklyHolidayPay");
        if (holiday_pay != 0) {
            week.paid = true;
            // Amounts of several holiday lines in a week are summed, while the wage and basis keep
            // the last nonzero value.
            week.paid_amount += holiday_pay;
            if (int64_t wage = line_number(item, "hourlyWage"))
                week.paid_wage = wage;
            if (int64_t basis = line_number(item, "basisMinutes"))
                week.paid_basis = basis;
            // A holiday line must not reach the work branch, where it would mark the week as
            // worked and could replace the wage of the latest work day.
            continue;
        }
        auto hours = item.find("workHours");
        double work_hours = hours != item.end() && hours->is_number() ? hours->get<double>() : 0.0;
        week.minutes += round_won(work_hours * 60.0);
        // The latest work day sets the week's wage and pay day, whatever order the items come in;
        // among items of the same date the last one wins.
        if (!week.has_work || date >= week.latest_date) {
            int64_t wage = line_number(item, "hourlyWage");
            week.work_wage = wage ? wage : contract_wage;
            week.pay_day = item.value("weeklyHolidayPayDay", "");
            week.latest_date = date;
        }
        week.has_work = true;
    }
    Json rows = Json::array();
    for (const auto& [monday, week] : weeks) {
        // A week known only from a holiday line gets no row, as there are no work items to compare
        // it with.
        if (!week.has_work)
            continue;
        // The month's items hold only the month's days of a straddling week; a paid line was
        // judged on the whole week.
        int64_t week_minutes = week.paid ? std::max(week.minutes, week.paid_basis) : week.minutes;
        // A paid line stands in for a named pay day, which covers weeks the owner approved
        // although the contract names none.
        bool eligible = week_minutes >= WEEKLY_HOLIDAY_THRESHOLD_MINUTES && (!week.pay_day.empty() || week.paid);
        // An unpaid week whose holiday falls in another month is not owed in this one, so no pay
        // is expected here. An empty `month` turns this test off.
        if (eligible && !week.paid && !month.empty())
            if (auto index = weekday_index(week.pay_day); index && day_text(monday, *index).substr(0, 7) != month)
                eligible = false;
        // The paid line's own basis and wage are preferred, so expected and paid pay rest on the
        // same figures. A basis of 1,200 at 10,320 gives 4 hours, 41,280, as long as the day cap
        // is not reached.
        int64_t basis = week.paid_basis ? week.paid_basis : week.minutes;
        int64_t wage = week.paid_wage ? week.paid_wage : (week.work_wage ? week.work_wage : contract_wage);
        int64_t expected = eligible ? weekly_holiday_amount(basis, wage) : 0;
        // `minutes` and `hours` show only the work in the items, even where a paid basis was used.
        // A negative difference means too little was paid: 0 paid against 30,960 expected gives
        // -30,960 and "diff".
        rows.push_back(Json {
            { "weekStart", monday },
            { "weekEnd", day_text(monday, 6) },
            { "minutes", week.minutes },
            { "hours", round_2(static_cast<double>(week.minutes) / 60.0) },
            { "eligible", eligible },
            { "expectedPay", expected },
            { "paidPay", week.paid_amount },
            { "difference", week.paid_amount - expected },
            { "status", week.paid_amount == expected ? "ok" : "diff" },
        });
    }
    return rows;
}

}
