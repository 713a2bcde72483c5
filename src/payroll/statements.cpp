// Payroll statements; see statements.h.
#include "payroll/statements.h"

#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "attendance/actual_work.h"
#include "common/rounding.h"
#include "payroll/deduction_check.h"
#include "payroll/entry_pay.h"
#include "payroll/pay_warnings.h"
#include "payroll/premiums.h"
#include "payroll/welfare_report.h"
#include "records/contracts.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

namespace tolva::payroll {

namespace {

// Goes through the calendar so that date text can be stepped across month ends and leap days:
// 2024-02-28 gives 2024-02-29.
std::string next_day(const std::string& date) { return format_date(add_days(parse_date(date), 1)); }

// Prices the entry under the terms in force on its own work date, so a change of terms within the
// month affects just the days it covers. The `sourceType` set here is what `payroll_detail_totals`
// counts by.
Json work_line(const ContractMonthInputs& inputs, const Json& entry, const char* type, const char* label,
    const std::string& approval)
{
    Json line = pay_detail_json(calculate_entry_pay(entry, inputs.resolver.on(store::row_text(entry, "work_date"))));
    line["sourceType"] = type;
    line["sourceLabel"] = label;
    line["approvalStatus"] = approval;
    return line;
}

// A missing or non-numeric amount counts as 0, which lets lines that carry different pay fields be
// added up together. Fractions are cut off: 1500.7 gives 1500.
int64_t json_int(const Json& item, const char* key)
{
    auto it = item.find(key);
    if (it == item.end() || !it->is_number())
        return 0;
    return it->is_number_integer() ? it->get<int64_t>() : static_cast<int64_t>(it->get<double>());
}

// The view points into the item's own string, so it holds only while the item is neither changed
// nor destroyed. A missing or non-text value gives an empty view.
std::string_view text_of(const Json& item, const char* key)
{
    auto it = item.find(key);
    if (it == item.end() || !it->is_string())
        return {};
    return it->get_ref<const std::string&>();
}

// Stored JSON null and text that does not parse, empty text included, both give the fallback, so
// one unreadable row does not stop a whole listing.
Json parse_stored(const Json& row, const char* key, Json fallback)
{
    try {
        Json value = Json::parse(store::row_text(row, key));
        return value.is_null() ? fallback : value;
    } catch (const Json::parse_error&) {
        return fallback;
    }
}

}

// A type that is neither of the two comes back unchanged instead of being refused; refusing is
// left to `check_statement_type`.
std::string payroll_statement_label(const std::string& statement_type)
{
    if (statement_type == STATEMENT_FORECAST)
        return "예정 급여명세서";
    if (statement_type == STATEMENT_CONFIRMED)
        return "확정 급여명세서";
    return statement_type;
}

// Callers run this before they read or store anything, so an unknown type leaves no partial result
// behind.
void check_statement_type(const std::string& statement_type)
{
    if (statement_type != STATEMENT_FORECAST && statement_type != STATEMENT_CONFIRMED)
        throw ValidationError("급여명세서 종류를 선택하세요.");
}

// The day before today in Korea. Today therefore still belongs to the days ahead: a forecast takes
// it from the schedule and a confirmed statement leaves it out.
std::string default_as_of_date() { return format_date(add_days(parse_date(clock::today_kst()), -1)); }

// A confirmed statement takes finished actual work up to `as_of_date` and nothing else. A forecast
// takes actual work up to that day and the schedule after it. Days that cannot be priced become
// warnings. Dates are compared as YYYY-MM-DD text throughout.
SourceRows payroll_source_rows(const ContractMonthInputs& inputs, const std::string& statement_type,
    const std::string& as_of_date)
{
    const std::string& first = inputs.first_day;
    const std::string& last = inputs.last_day;
    // These hold pointers into `inputs`, which must stay unchanged while the rows are gathered.
    // The maps answer what a given day has; the vectors keep the order of the input.
    std::map<std::string, const Json*> actual_on, scheduled_on;
    std::vector<const Json*> month_actuals, month_scheduled;
    for (const Json& entry : inputs.actuals) {
        std::string date = store::row_text(entry, "work_date");
        // The inputs can reach beyond these bounds, so the rows are cut to them here.
        // `compose_payroll_statement` relies on this when it widens the bounds to whole weeks over
        // the same rows.
        if (date >= first && date <= last) {
            actual_on[date] = &entry;
            month_actuals.push_back(&entry);
        }
    }
    for (const Json& entry : inputs.scheduled) {
        std::string date = store::row_text(entry, "work_date");
        if (date >= first && date <= last) {
            scheduled_on[date] = &entry;
            month_scheduled.push_back(&entry);
        }
    }

    SourceRows rows;
    if (statement_type == STATEMENT_CONFIRMED) {
        for (const Json* entry : month_actuals) {
            std::string date = store::row_text(*entry, "work_date");
            // Work after the closing day is passed over without a warning.
            if (date > as_of_date)
                continue;
            std::string approval = store::row_text(*entry, "approval_status");
            // With `true`, what is accepted is labelled confirmed straight away; the forecast
            // below passes `false` and reads the approval itself. Of the entries turned down, a
            // draft and an incomplete one get different warnings, and one deliberately excluded
            // gets none.
            if (completed_actual_entry(*entry, true))
                rows.lines.push_back(work_line(inputs, *entry, LINE_ACTUAL_CONFIRMED, "확정 실제 근무", approval));
            else if (approval == attendance::APPROVAL_DRAFT)
                rows.warnings.push_back(date + " 실제 근무가 아직 확정되지 않아 제외했습니다.");
            else if (approval != attendance::APPROVAL_EXCLUDED)
                rows.warnings.push_back(date + " 출퇴근 시간이 완전하지 않아 제외했습니다.");
        }
        // Leaving here keeps planned work out of a confirmed statement.
        return rows;
    }

    // For May 2024 as of 2024-05-10, the loop covers the 1st to the 10th and the schedule takes
    // over on the 11th. A closing day before the month leaves the loop empty; one after the month
    // stops it at the last day.
    const std::string past_end = std::min(last, as_of_date);
    // The walk goes day by day and not entry by entry, so that a scheduled day with no actual
    // record is noticed too.
    for (std::string date = first; date <= past_end; date = next_day(date)) {
        auto actual = actual_on.find(date);
        const Json* entry = actual == actual_on.end() ? nullptr : actual->second;
        if (entry && completed_actual_entry(*entry, false)) {
            std::string approval = store::row_text(*entry, "approval_status");
            // Finished but unconfirmed work is still counted in the forecast, under a label that
            // asks for it to be checked.
            if (approval == attendance::APPROVAL_CONFIRMED)
                rows.lines.push_back(work_line(inputs, *entry, LINE_ACTUAL_CONFIRMED, "확정 실제 근무", approval));
            else
                rows.lines.push_back(work_line(inputs, *entry, LINE_ACTUAL_DRAFT, "실제 근무·확인 필요", approval));
        } else if (entry && store::row_text(*entry, "approval_status") == attendance::APPROVAL_EXCLUDED) {
            rows.warnings.push_back(date + " 실제 근무는 급여 제외 처리되었습니다.");
        } else if (entry) {
            rows.warnings.push_back(date + " 실제 출퇴근 시간이 완전하지 않아 예상액에서 제외했습니다.");
        } else if (scheduled_on.count(date)) {
            // A past shift without an actual record is not paid from the schedule; it leaves just
            // this warning. A day with neither record nor schedule says nothing.
            rows.warnings.push_back(date + " 예정 근무의 실제 기록이 없어 예상액에서 제외했습니다.");
        }
    }

    // Starting the day after `as_of_date` keeps the two parts apart, so no day is counted both as
    // actual and as planned.
    const std::string future_start = std::max(first, next_day(as_of_date));
    for (const Json* entry : month_scheduled)
        if (store::row_text(*entry, "work_date") >= future_start)
            rows.lines.push_back(work_line(inputs, *entry, LINE_PLANNED, "앞으로의 예정 근무", LINE_PLANNED));
    std::string contract_end = store::row_text(inputs.contract, "end_date");
    // No schedule is expected after the contract ends. With an end of 2024-05-20 and a closing day
    // of 2024-05-25, the stretch would start on the 26th, after its own end, and the warning is
    // skipped.
    const std::string future_end = contract_end.empty() ? last : std::min(last, contract_end);
    if (future_start <= future_end) {
        bool any = false;
        for (const Json* entry : month_scheduled) {
            std::string date = store::row_text(*entry, "work_date");
            if (date >= future_start && date <= future_end)
                any = true;
        }
        if (!any)
            rows.warnings.push_back("오늘 이후의 근무예정표가 없어 월말 예상액에 앞으로의 근무가 포함되지 않았습니다.");
    }
    return rows;
}

// Adds up the finished lines, so it must see the complete detail: work, premium and weekly holiday
// lines alike. `compose_payroll_statement` then adds the label, warnings and weeks to the result.
Json payroll_detail_totals(const Json& items)
{
    int64_t actual_confirmed = 0, actual_draft = 0, planned = 0, weekly_confirmed = 0, weekly_projected = 0;
    int64_t regular = 0, overtime = 0, night = 0, holiday = 0, weekly = 0;
    double hours = 0;
    for (const Json& item : items) {
        std::string type = item.value("sourceType", "");
        // Each comparison adds 1 or 0. A line of some other type raises none of the counts, yet
        // its pay and hours are still added below.
        actual_confirmed += type == LINE_ACTUAL_CONFIRMED;
        actual_draft += type == LINE_ACTUAL_DRAFT;
        planned += type == LINE_PLANNED;
        weekly_confirmed += type == LINE_WEEKLY_CONFIRMED;
        weekly_projected += type == LINE_WEEKLY_PROJECTED;
        regular += json_int(item, "regularPay");
        overtime += json_int(item, "overtimePay");
        night += json_int(item, "nightExtra");
        holiday += json_int(item, "holidayExtra");
        weekly += json_int(item, "weeklyHolidayPay");
        auto it = item.find("workHours");
        if (it != item.end() && it->is_number())
            hours += it->get<double>();
    }
    // The hours are rounded once, after adding, so that small roundings do not pile up over the
    // lines.
    return Json {
        { "actualConfirmed", actual_confirmed },
        { "actualDraft", actual_draft },
        { "planned", planned },
        { "weeklyConfirmed", weekly_confirmed },
        { "weeklyProjected", weekly_projected },
        { "regularPay", regular },
        { "overtimePay", overtime },
        { "nightExtra", night },
        { "holidayExtra", holiday },
        { "weeklyHolidayPay", weekly },
        { "workHours", round_2(hours) },
    };
}

// Works from `inputs` alone and stores nothing, which lets `price_contract_month` run it on a
// schedule that has not been saved. Lines from the three sources are gathered, sorted, added up
// and then checked for warnings.
Json compose_payroll_statement(const ContractMonthInputs& inputs, const std::string& statement_type, int64_t deductions,
    const std::string& as_of_date)
{
    check_statement_type(statement_type);
    SourceRows source = payroll_source_rows(inputs, statement_type, as_of_date);
    WeeklyHolidayDetails weekly = payroll_weekly_holiday_details(inputs, statement_type, as_of_date);

    std::vector<Json> items;
    if (inputs.five_or_more) {
        // The week's 40 hours count its days in the neighbouring months too, read by the same
        // rule as this statement's own days.
        ContractMonthInputs weeks = inputs;
        // May 2024 starts on a Wednesday and ends on a Friday, so the bounds become Monday
        // 2024-04-29 and Sunday 2024-06-02. They are changed on a copy, because the statement's
        // own bounds are needed again below.
        weeks.first_day = format_date(week_monday(parse_date(inputs.first_day)));
        weeks.last_day = format_date(add_days(week_monday(parse_date(inputs.last_day)), 6));
        Json whole_weeks = Json::array();
        // Only the lines of this wider reading are used. Its warnings are dropped, as they would
        // repeat the month's own and bring in days of the neighbouring months.
        for (Json& line : payroll_source_rows(weeks, statement_type, as_of_date).lines)
            whole_weeks.push_back(std::move(line));
        for (Json& line : five_or_more_premium_lines(whole_weeks, inputs.resolver, inputs.first_day, inputs.last_day))
            items.push_back(std::move(line));
    }
    // The order of adding matters: for the same date and start, premium lines stay ahead of work
    // lines, and those ahead of weekly holiday lines.
    for (Json& line : source.lines)
        items.push_back(std::move(line));
    for (Json& line : weekly.lines)
        items.push_back(std::move(line));
    // By date and start, kept in their order otherwise; the keys are read once per line.
    struct Keyed {
        std::string_view date, start;
        size_t position;
    };
    // The keys are views into the strings of `items`, so the items must not be altered or moved
    // until the sort is done. Sorting these small records also avoids shifting whole JSON lines
    // about.
    std::vector<Keyed> order;
    order.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        order.push_back({ text_of(items[i], "date"), text_of(items[i], "start"), i });
    // A line without a start has an empty key and comes before the timed lines of its date.
    std::stable_sort(order.begin(), order.end(),
        [](const Keyed& a, const Keyed& b) { return std::tie(a.date, a.start) < std::tie(b.date, b.start); });
    Json detail = Json::array();
    detail.get_ref<Json::array_t&>().reserve(items.size());
    int64_t gross = 0;
    for (const Keyed& k : order) {
        Json& item = items[k.position];
        // The pay is read before the move, which leaves the item empty.
        gross += json_int(item, "totalPay");
        detail.push_back(std::move(item));
    }
    Json summary = payroll_detail_totals(detail);
    summary["statementType"] = statement_type;
    summary["statementLabel"] = payroll_statement_label(statement_type);
    summary["asOfDate"] = as_of_date;
    // The warnings found in the finished detail follow those of the source rows. All must be
    // gathered before the list is copied into the summary below.
    for (std::string& warning : minimum_wage_warnings(detail))
        source.warnings.push_back(std::move(warning));
    // This check and the next look at the terms on the last day of the month, so a change made
    // during the month is judged by where it ended up.
    if (auto warning = weekly_holiday_day_warning(inputs.resolver.on(inputs.last_day)))
        source.warnings.push_back(*warning);
    if (inputs.five_or_more && low_premium_multiplier(inputs.resolver.on(inputs.last_day)))
        source.warnings.push_back(LOW_MULTIPLIER_WARNING);
    summary["warnings"] = source.warnings;
    summary["weeklyHoliday"] = weekly.weeks;
    return Json {
        { "grossPay", gross },
        { "deductions", deductions },
        { "netPay", gross - deductions },
        { "detail", detail },
        { "summary", summary },
        { "asOfDate", as_of_date },
    };
}

// Composes from the current records without storing, for a look at the figures. An empty
// `as_of_date` means yesterday; `save_payroll_statement` takes that day without offering a choice.
Json build_payroll_statement(store::Database& db, const Json& contract, const std::string& month,
    const std::string& statement_type, int64_t deductions, const std::string& as_of_date)
{
    check_statement_type(statement_type);
    ContractMonthInputs inputs = load_contract_month_inputs(db, contract, month);
    return compose_payroll_statement(inputs, statement_type, deductions,
        as_of_date.empty() ? default_as_of_date() : as_of_date);
}

namespace {

// Stores a composed statement in place of the stored one of its contract, month and type; gives
// the identifier it was stored with.
std::string keep_statement(store::Database& db, const std::string& contract_id, const std::string& month,
    const std::string& statement_type, const Json& statement, const std::string& detail, const std::string& summary,
    const std::string& calculation_mode)
{
    std::string id = make_id("payroll");
    // There is one row for a contract, month and type, and saving again overwrites its figures, so
    // `created_at` tells when they were last calculated. The upsert needs a unique key over those
    // three columns. Detail and summary arrive as text because priced months have them written out
    // beforehand.
    db.exec("INSERT INTO payroll_statements (id, contract_id, month, statement_type, as_of_date, gross_pay, deductions, "
            "net_pay, detail_json, summary_json, calculation_mode, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (contract_id, month, statement_type) DO UPDATE SET as_of_date = excluded.as_of_date, "
            "gross_pay = excluded.gross_pay, deductions = excluded.deductions, net_pay = excluded.net_pay, "
            "detail_json = excluded.detail_json, summary_json = excluded.summary_json, "
            "calculation_mode = excluded.calculation_mode, created_at = excluded.created_at",
        { id, contract_id, month, statement_type, statement.at("asOfDate"), statement.at("grossPay"),
            statement.at("deductions"), statement.at("netPay"), detail, summary, calculation_mode, now() });
    return id;
}

// The shared path of manual and automatic saving. The closing day is always yesterday, and the
// month comes from the inputs, so the rows priced and the row stored cannot belong to different
// months.
Json store_statement(store::Database& db, const ContractMonthInputs& inputs, const std::string& statement_type,
    int64_t deductions, const std::string& calculation_mode)
{
    Json statement = compose_payroll_statement(inputs, statement_type, deductions, default_as_of_date());
    std::string contract_id = store::row_text(inputs.contract, "id");
    statement["id"] = keep_statement(db, contract_id, inputs.month, statement_type, statement,
        dump_json(statement["detail"]), dump_json(statement["summary"]), calculation_mode);
    statement["contractId"] = contract_id;
    statement["month"] = inputs.month;
    statement["statementType"] = statement_type;
    statement["calculationMode"] = calculation_mode;
    return statement;
}

// Terms are the same when the baseline and the changes agree one by one in the same order.
// Comparing the sizes first also keeps the index within both lists.
bool same_terms(const TermsResolver& a, const TermsResolver& b)
{
    if (a.baseline != b.baseline || a.changes.size() != b.changes.size())
        return false;
    for (size_t i = 0; i < a.changes.size(); ++i) {
        const TermsChange &x = a.changes[i], &y = b.changes[i];
        if (x.key_date != y.key_date || x.revision_no != y.revision_no || x.values != y.values)
            return false;
    }
    return true;
}

}

Json save_payroll_statement(store::Database& db, const Json& contract, const std::string& month,
    const std::string& statement_type, int64_t deductions, const std::string& calculation_mode)
{
    check_statement_type(statement_type);
    ContractMonthInputs inputs = load_contract_month_inputs(db, contract, month);
    return store_statement(db, inputs, statement_type, deductions, calculation_mode);
}

// Lets a recalculation carry the deductions already entered over to the new figures. Read it
// before the statement is stored again, since storing replaces the value. Without a stored
// statement the answer is 0.
int64_t stored_deductions(store::Database& db, const std::string& contract_id, const std::string& month,
    const std::string& statement_type)
{
    Json value = db.scalar("SELECT deductions FROM payroll_statements WHERE contract_id = ? AND month = ? "
                           "AND statement_type = ?",
        { contract_id, month, statement_type });
    return value.is_number() ? value.get<int64_t>() : 0;
}

namespace {

// Position t must mean the same type here as in `price_contract_month`; both follow the order of
// `PAYROLL_STATEMENT_TYPES`.
void keep_priced_statements(store::Database& db, const PricedContractMonth& priced)
{
    for (size_t t = 0; t < 2; ++t)
        keep_statement(db, priced.contract_id, priced.month, PAYROLL_STATEMENT_TYPES[t], priced.statements[t],
            priced.details[t], priced.summaries[t], CALCULATION_AUTOMATIC);
}

}

// The second value names the column that holds the contract's identifier. A table that pricing
// reads but this list lacks could change without `priced_month_holds` noticing.
// `payroll_statements` belongs here because the stored deductions go into the price.
const std::vector<store::WatchedTable>& priced_month_tables()
{
    static const std::vector<store::WatchedTable> tables = {
        { "contracts", "id" },
        { "contract_revisions", "contract_id" },
        { "work_entries", "contract_id" },
        { "actual_work_entries", "contract_id" },
        { "weekly_holiday_decisions", "contract_id" },
        { "payroll_statements", "contract_id" },
        // The names shown beside each day and the store's size: rows of many contracts.
        { "stores", "" },
        { "workers", "" },
    };
    return tables;
}

// The first of three steps: price the month here with a change not yet stored, ask
// `priced_month_holds`, then call `store_priced_contract_month`. No value comes back when `change`
// refuses; an unknown contract comes back with `known` false.
std::optional<PricedContractMonth> price_contract_month(store::Database& db, const std::string& contract_id,
    const std::string& changed_day, const std::function<bool(Json& scheduled)>& change)
{
    // The static is initialised on the first call alone, so the tables are registered once, and
    // before the first mark is taken.
    static const bool watched = (store::watch_changes(priced_month_tables()), true);
    (void)watched;
    PricedContractMonth priced;
    priced.contract_id = contract_id;
    // The first seven characters are the month: 2024-05-17 gives 2024-05.
    priced.month = changed_day.substr(0, 7);
    priced.changed_day = changed_day;
    // The mark is taken before the records are read. Taken later, it could miss a change that
    // arrived between the reading and the mark.
    priced.mark = db.read_anew_marked(contract_id);
    priced.as_of_date = default_as_of_date();
    Json contract = load_contract(db, contract_id);
    if (contract.is_null())
        return priced;
    priced.known = true;
    priced.inputs = load_contract_month_inputs(db, contract, priced.month);
    // The change edits the loaded schedule in place, so it has to come before the day's rows are
    // noted and the statements composed.
    if (!change(priced.inputs.scheduled))
        return std::nullopt;
    // How the changed day should read once the writer has stored it; `store_priced_contract_month`
    // compares the stored rows with this.
    priced.changed_day_rows = day_rows(priced.inputs, changed_day);
    for (size_t t = 0; t < 2; ++t) {
        const char* type = PAYROLL_STATEMENT_TYPES[t];
        priced.deductions[t] = stored_deductions(db, contract_id, priced.month, type);
        priced.statements[t] = compose_payroll_statement(priced.inputs, type, priced.deductions[t], priced.as_of_date);
        // Written out as text now, so that storing a month that still holds needs no further
        // composing.
        priced.details[t] = dump_json(priced.statements[t]["detail"]);
        priced.summaries[t] = dump_json(priced.statements[t]["summary"]);
    }
    return priced;
}

// `work_entries` is itself a watched table, so ask this before the writer stores the changed day.
// The answer is kept in `held` for the storing step.
void priced_month_holds(store::Database& db, PricedContractMonth& priced)
{
    priced.held = priced.known && db.unchanged_since(priced.contract_id, priced.mark);
}

// Call it after the changed day is stored, since it reads the rows back. It tries the cheapest
// proof that the prices still stand, then a full comparison, and recalculates when both fail. All
// three ways store the statements as automatic.
void store_priced_contract_month(store::Database& db, PricedContractMonth& priced)
{
    const ContractMonthInputs& before = priced.inputs;
    // Nothing else changed: only the writer's own day can read otherwise than it was put in.
    if (priced.held && priced.as_of_date == default_as_of_date()
        && day_rows_read_same(db, priced.contract_id, priced.changed_day, priced.changed_day_rows)) {
        keep_priced_statements(db, priced);
        return;
    }
    Json contract = load_contract(db, priced.contract_id);
    // The contract is gone, so there is nothing to store a statement for.
    if (contract.is_null())
        return;
    // Read before anything is stored, because they serve both the comparison and, if that fails,
    // the recalculation.
    int64_t deductions[2];
    for (size_t t = 0; t < 2; ++t)
        deductions[t] = stored_deductions(db, priced.contract_id, priced.month, PAYROLL_STATEMENT_TYPES[t]);
    // The rows priced are compared where they lie instead of read again: the schedule and the
    // actual work of five weeks made into rows were most of a save's time in the turn.
    bool same = priced.known && priced.as_of_date == default_as_of_date() && deductions[0] == priced.deductions[0]
        && deductions[1] == priced.deductions[1] && before.month == priced.month && contract == before.contract
        && store_has_five_or_more(db, contract) == before.five_or_more
        && same_terms(contract_terms_resolver(db, contract), before.resolver) && month_rows_read_same(db, before);
    if (same) {
        keep_priced_statements(db, priced);
        return;
    }
    // A reference into `priced`, so the rows read here remain with the caller after the call.
    ContractMonthInputs& inputs = priced.read_in_turn;
    inputs = load_contract_month_inputs(db, contract, priced.month);
    for (size_t t = 0; t < 2; ++t)
        store_statement(db, inputs, PAYROLL_STATEMENT_TYPES[t], deductions[t], CALCULATION_AUTOMATIC);
}

// Recalculates both statements and carries each one's stored deductions over. An unknown contract
// gives an empty list instead of an error.
Json auto_calculate_contract_month(store::Database& db, const std::string& contract_id, const std::string& month)
{
    Json contract = load_contract(db, contract_id);
    if (contract.is_null())
        return Json::array();
    // Both statements price the same rows: read them once.
    ContractMonthInputs inputs = load_contract_month_inputs(db, contract, month);
    Json saved = Json::array();
    for (const char* type : PAYROLL_STATEMENT_TYPES)
        saved.push_back(store_statement(db, inputs, type, stored_deductions(db, contract_id, month, type), CALCULATION_AUTOMATIC));
    return saved;
}

// Takes the contracts that touch the month at all. For May 2024, one that ended on 2024-05-01 is
// included and one that ended on 2024-04-30 is not; an empty or null end counts as open.
Json store_month_contracts(store::Database& db, const std::string& store_id, const std::string& month)
{
    auto [first, last] = payroll_month_bounds(month);
    return db.query("SELECT * FROM contracts WHERE store_id = ? AND start_date <= ? "
                    "AND (end_date IS NULL OR end_date = '' OR end_date >= ?) ORDER BY start_date, id",
        { store_id, last, first });
}

Json auto_calculate_payroll_month(store::Database& db, const std::string& store_id, const std::string& month)
{
    payroll_month_bounds(month);
    // An unknown store is refused here; otherwise it would look like a store with no contracts and
    // still get a report.
    if (db.scalar("SELECT 1 FROM stores WHERE id = ?", { store_id }).is_null())
        throw ValidationError("매장을 찾을 수 없습니다.");
    Json contracts = store_month_contracts(db, store_id, month);
    int64_t statements = 0, forecast_gross = 0, confirmed_gross = 0;
    std::map<std::string, Json> confirmed_of; // by contract, for the report below
    for (const Json& contract : contracts) {
        std::string contract_id = store::row_text(contract, "id");
        for (Json& statement : auto_calculate_contract_month(db, contract_id, month)) {
            ++statements;
            // The gross is read first, because a confirmed statement is moved into the map below
            // and cannot be read afterwards.
            int64_t gross = statement["grossPay"].get<int64_t>();
            if (statement["statementType"] == STATEMENT_FORECAST) {
                forecast_gross += gross;
            } else {
                confirmed_gross += gross;
                confirmed_of[contract_id] = std::move(statement);
            }
        }
    }
    // The store month's welfare figures are kept as they stood after this recalculation.
    Json report = build_welfare_report(db, store_id, month.substr(0, 4), month, &confirmed_of);
    // The store is set before the snapshot is saved, so it is part of what is kept; the snapshot's
    // own identifier can only be added afterwards.
    report["storeId"] = store_id;
    report["snapshotId"] = save_welfare_report_snapshot(db, report);
    return Json {
        { "storeId", store_id },
        { "month", month },
        { "contractCount", contracts.size() },
        { "statementCount", statements },
        { "forecastGrossPay", forecast_gross },
        { "confirmedGrossPay", confirmed_gross },
        { "calculatedAt", now() },
        { "report", report },
    };
}

// Recalculates one type of statement for the whole store and marks it as manual. Each contract
// keeps its own deductions: a gross of 1,000,000 with 50,000 kept adds 950,000 to the net.
Json save_store_month_statements(store::Database& db, const std::string& store_id, const std::string& month,
    const std::string& statement_type)
{
    check_statement_type(statement_type);
    payroll_month_bounds(month);
    int64_t count = 0, gross = 0, deductions = 0, net = 0;
    for (const Json& contract : store_month_contracts(db, store_id, month)) {
        int64_t kept = stored_deductions(db, store::row_text(contract, "id"), month, statement_type);
        Json statement = save_payroll_statement(db, contract, month, statement_type, kept, CALCULATION_MANUAL);
        ++count;
        gross += statement["grossPay"].get<int64_t>();
        deductions += kept;
        net += statement["netPay"].get<int64_t>();
    }
    return Json { { "count", count }, { "grossPay", gross }, { "deductions", deductions }, { "netPay", net },
        { "statementType", statement_type }, { "month", month } };
}

Json list_payroll_statements(store::Database& db, const std::string& store_id, const std::string& month,
    const std::string& contract_id)
{
    store::Params params;
    // Newest month first; within a month the CASE gives confirmed statements 0 and the others 1,
    // so the confirmed ones lead, followed by the worker's name.
    std::string sql = stored_pay_listing_sql("payroll_statements",
        { "title", "store_id", "hourly_wage", "weekly_holiday_pay_day", "tax_method", "employment_type",
            "tax_family_count", "tax_child_count", "tax_withholding_rate" },
        store_id, month, contract_id,
        "p.month DESC, CASE p.statement_type WHEN ? THEN 0 ELSE 1 END, w.name, p.created_at DESC", params);
    params.push_back(STATEMENT_CONFIRMED); // the order's value, after those of the filter
    Json items = Json::array();
    for (const Json& row : db.query(sql, params)) {
        Json item = Json::object();
        for (auto it = row.begin(); it != row.end(); ++it) {
            const std::string& key = it.key();
            // The two JSON columns are given as parsed values under shorter names. The three tax
            // columns were selected for the deduction check, which reads them from `row`, and are
            // left out of the answer.
            if (key == "detail_json")
                item["detail"] = parse_stored(row, "detail_json", Json::array());
            else if (key == "summary_json")
                item["summary"] = parse_stored(row, "summary_json", Json::object());
            else if (key != "tax_family_count" && key != "tax_child_count" && key != "tax_withholding_rate")
                item[key] = it.value();
        }
        // A stored summary may be valid JSON without being an object, or may lack the weeks; both
        // give an empty list.
        Json weekly = item["summary"].is_object() && item["summary"].contains("weeklyHoliday")
            ? item["summary"]["weeklyHoliday"]
            : Json::array();
        // The tax method of each line's own date: a past month is checked under the method then.
        TermsResolver resolver = contract_terms_resolver(db, load_contract(db, store::row_text(row, "contract_id")));
        // Worked out anew on each listing and not written back. Missing deductions are checked as
        // 0.
        item["verification"] = Json {
            { "weeklyHoliday", weekly },
            { "deduction", calculate_deduction_check(item["detail"], row, store::row_int(row, "deductions", 0), &resolver) },
        };
        items.push_back(std::move(item));
    }
    return items;
}

}
