// Payslips; see payslips.h.
#include "payroll/payslips.h"

#include "common/amounts.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/text.h"
#include "payroll/deduction_check.h"
#include "payroll/entry_pay.h"
#include "payroll/pay_warnings.h"
#include "payroll/premiums.h"
#include "payroll/wage_statement.h"
#include "payroll/weekly_holiday.h"
#include "records/contracts.h"

#include <algorithm>
#include <vector>

namespace tolva::payroll {

namespace {

// Prices a contract month from its work entries, stores the result as one payslip row per contract
// and month, and reads the rows back with warnings and checks. Saving runs from the contract
// through the month's bounds and its whole weeks of entries to payslip_items, then sums the items
// into gross and net and upserts them as detail_json. Listing parses that stored detail instead of
// pricing it again, but works out warnings and verification on each read, so neither is kept in
// the row.
Json parse_stored_array(const Json& row, const char* key)
{
    try {
        Json value = Json::parse(store::row_text(row, key, "[]"));
        return value.is_array() ? value : Json::array();
    } catch (const Json::parse_error&) {
        // Unreadable text reads as no lines, as does valid JSON that is not an array, so one bad
        // row does not fail the whole listing.
        return Json::array();
    }
}

// Columns of the payslip row that are the issued copy's bookkeeping, not the payslip itself.
bool issued_copy_column(const std::string& key)
{
    return key == "issued_worker_id" || key == "issued_statement_json";
}

// Recalculated after it was issued: the worker still holds the earlier figures. A copy built
// from the payslip is compared by its figures too, since a recalculation within the second of
// the issue leaves the two times equal.
bool issued_copy_outdated(const Json& row)
{
    std::string issued_at = store::row_text(row, "issued_at");
    // An empty issue time means there is no issued copy that could be out of date.
    if (issued_at.empty())
        return false;
    auto calculated = clock::parse_written_moment(store::row_text(row, "created_at"));
    auto issued = clock::parse_written_moment(issued_at);
    // Needs both times readable; otherwise the decision falls to the figures below.
    if (calculated && issued && *calculated > *issued)
        return true;
    Json copy;
    try {
        copy = Json::parse(store::row_text(row, "issued_statement_json", "{}"));
    } catch (const Json::parse_error&) {
        // A copy that cannot be read cannot be shown to match, so it counts as outdated.
        return true;
    }
    // A copy built from another source has no payslip figures to compare, so for it only the times
    // count.
    if (!copy.is_object() || copy.value("source", "") != WAGE_SOURCE_PAYSLIP)
        return false;
    // A figure missing from the copy reads as -1 and a missing column as 0, so an absent figure
    // shows up as a difference.
    return copy.value("grossPay", int64_t { -1 }) != store::row_int(row, "gross_pay", 0)
        || copy.value("deductions", int64_t { -1 }) != store::row_int(row, "deductions", 0);
}

}

Json payslip_items(const Json& entries, const Json& contract, const TermsResolver& resolver,
    const std::string& first_day, const std::string& last_day, bool five_or_more)
{
    // Dates are compared as text, which gives calendar order for YYYY-MM-DD. An empty first_day
    // switches the filter off without looking at last_day.
    auto in_month = [&](const std::string& date) {
        return first_day.empty() || (date >= first_day && date <= last_day);
    };
    std::vector<Json> items;
    Json whole_weeks = Json::array();
    for (const Json& entry : entries) {
        std::string date = store::row_text(entry, "work_date");
        Json item = pay_detail_json(calculate_entry_pay(entry, resolver.on(date)));
        // The copy for the premium rules must be taken before the item is moved away below. It
        // includes days outside the month, which count toward a week's 40 hours.
        if (five_or_more)
            whole_weeks.push_back(item);
        if (in_month(date))
            items.push_back(std::move(item));
    }
    // The premium rules compare against both bounds, so missing ones become dates wide enough to
    // keep every line; an empty last_day would otherwise exclude them all.
    if (five_or_more)
        for (Json& line : five_or_more_premium_lines(whole_weeks, resolver, first_day.empty() ? "0000-01-01" : first_day,
                 last_day.empty() ? "9999-12-31" : last_day))
            items.push_back(std::move(line));
    // Holiday pay is judged on the raw entries of whole weeks and filtered afterwards by each
    // line's own date. For April 2026, a line dated Sunday 2026-04-05 stays although its week
    // began on 2026-03-30.
    for (Json& line : weekly_holiday_pay_details(entries, contract, &resolver))
        if (in_month(line.value("date", "")))
            items.push_back(std::move(line));
    // Shift times start with a digit and sort before the Korean text that premium lines carry as
    // start, so a day's shifts come first. Lines equal in both keep the order they were added in.
    std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
        return std::make_pair(a.value("date", ""), a.value("start", "")) < std::make_pair(b.value("date", ""), b.value("start", ""));
    });
    Json array = Json::array();
    for (Json& item : items)
        array.push_back(std::move(item));
    return array;
}

Json calculate_payslip_verification(const Json& items, const Json& contract, int64_t deductions,
    const std::string& month, const TermsResolver* resolver)
{
    return Json {
        { "weeklyHoliday", calculate_weekly_holiday_check(items, contract, month) },
        { "deduction", calculate_deduction_check(items, contract, deductions, resolver) },
    };
}

Json save_payslip(store::Database& db, const Json& body)
{
    // A body without these keys is a client that does not speak this endpoint: a plain failure.
    if (!body.contains("contractId") || !body.contains("month"))
        throw std::runtime_error("payslip body needs contractId and month");
    Json contract = load_contract(db, trim(json_text(body, "contractId")));
    if (contract.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    std::string month = trim(json_text(body, "month"));
    auto [first, last] = payroll_month_bounds(month);
    int64_t deductions = 0;
    if (body.contains("deductions"))
        deductions = checked_deduction(body["deductions"]);

    std::string contract_id = store::row_text(contract, "id");
    // Whole weeks: the days of a straddling week outside the month count for its holiday pay.
    std::string from = format_date(week_monday(parse_date(first)));
    // Monday plus six days is the Sunday that closes the last week. April 2026 runs from Wednesday
    // to Thursday, so the entries read are those of 2026-03-30 to 2026-05-03.
    std::string to = format_date(add_days(week_monday(parse_date(last)), 6));
    Json entries = db.query(
        "SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM work_entries e "
        "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
        "WHERE e.contract_id = ? AND e.work_date >= ? AND e.work_date <= ? ORDER BY e.work_date, e.start_time",
        { contract_id, from, to });
    Json items = payslip_items(entries, contract, contract_terms_resolver(db, contract), first, last,
        store_has_five_or_more(db, contract));
    // Gross is the sum over every line kept for the month, premium and weekly holiday lines
    // included; a line without totalPay adds nothing.
    int64_t gross = 0;
    for (const Json& item : items)
        gross += item.value("totalPay", int64_t { 0 });
    // Checked before the insert, so a refused deduction leaves an earlier payslip of the month as
    // it was.
    check_deduction_within_gross(deductions, gross);
    int64_t net = gross - deductions;
    // On a recalculation the row keeps its id and its issued columns, which the update does not
    // name. That leaves the worker's copy in place for issued_copy_outdated to compare with the
    // new figures and the new created_at.
    db.exec("INSERT INTO payslips (id, contract_id, month, gross_pay, deductions, net_pay, detail_json, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (contract_id, month) DO UPDATE SET "
            "gross_pay = excluded.gross_pay, deductions = excluded.deductions, net_pay = excluded.net_pay, "
            "detail_json = excluded.detail_json, created_at = excluded.created_at",
        { make_id("pay"), contract_id, month, gross, deductions, net, dump_json(items), now() });
    // The id made for the insert is dropped when the row already existed, so the stored one is
    // read back.
    Json id = db.scalar("SELECT id FROM payslips WHERE contract_id = ? AND month = ?", { contract_id, month });
    return Json { { "id", id }, { "grossPay", gross }, { "netPay", net } };
}

Json list_payslips(store::Database& db, const std::string& store_id, const std::string& month,
    const std::string& contract_id)
{
    store::Params params;
    // This call also fills params to match the placeholders of the text it returns, so it must run
    // before the query.
    std::string sql = stored_pay_listing_sql("payslips",
        { "title", "store_id", "hourly_wage", "weekly_holiday_pay_day", "tax_method", "tax_family_count",
            "tax_child_count", "tax_withholding_rate", "weekly_pattern" },
        store_id, month, contract_id, "p.month DESC, p.created_at DESC", params);
    Json items = Json::array();
    for (const Json& row : db.query(sql, params)) {
        Json item = Json::object();
        for (auto it = row.begin(); it != row.end(); ++it) {
            const std::string& key = it.key();
            // The stored text is replaced by a parsed array under detail. The tax settings and the
            // weekly pattern are left out of the answer but stay in row, which the checks below
            // receive in place of the contract.
            if (key == "detail_json")
                item["detail"] = parse_stored_array(row, "detail_json");
            else if (key != "tax_family_count" && key != "tax_child_count" && key != "tax_withholding_rate"
                && key != "weekly_pattern" && !issued_copy_column(key))
                item[key] = it.value();
        }
        item["issuedOutdated"] = issued_copy_outdated(row);
        Json warnings = Json::array();
        for (std::string& warning : minimum_wage_warnings(item["detail"]))
            warnings.push_back(std::move(warning));
        if (auto warning = weekly_holiday_day_warning(row))
            warnings.push_back(*warning);
        item["warnings"] = std::move(warnings);
        // Built anew for each row, since every payslip may belong to another contract with its own
        // terms by date.
        TermsResolver resolver = contract_terms_resolver(db, load_contract(db, store::row_text(row, "contract_id")));
        item["verification"] = calculate_payslip_verification(item["detail"], row, store::row_int(row, "deductions", 0),
            store::row_text(row, "month"), &resolver);
        items.push_back(std::move(item));
    }
    return items;
}

Json load_payslip(store::Database& db, const std::string& id)
{
    // The inner join means a payslip whose contract row is gone is not found either.
    return db.query_one("SELECT p.*, c.store_id AS store_id, c.worker_id AS worker_id FROM payslips p "
                        "JOIN contracts c ON c.id = p.contract_id WHERE p.id = ?",
        { id });
}

}
