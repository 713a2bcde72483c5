// The wage ledger; see wage_ledger.h.
#include "payroll/wage_ledger.h"

#include "common/calendar.h"
#include "common/errors.h"
#include "common/text.h"
#include "payroll/statements.h"
#include "payroll/wage_statement.h"
#include "records/revisions.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace tolva::payroll {

namespace {

// Turns the stored confirmed statements of one store and month into one Json table. Each
// statement's lines are summed by pay kind into a row, an adjustment closes the gap to the stored
// gross pay, and the terms and hours are added beside the amounts. The list of kinds starts with
// the table below, in its order, and grows while statements are read, so columns, zero cells and
// totals by kind are completed only after the last row.
const char* const KNOWN_KINDS[][2] = {
    { "regularPay", "기본급" },
    { "overtimePay", "연장근로수당" },
    { "nightExtra", "야간근로수당" },
    { "holidayExtra", "휴일근로수당" },
    { "weeklyHolidayPay", "주휴수당" },
};
// Ends in neither "Pay" nor "Extra", so is_pay_kind refuses it and a stored line cannot add to
// this column.
const char* const ROUNDING_KIND = "roundingAdjustment";

// totalPay must be excluded by name because it ends in "Pay" too; counting it would add a line's
// total on top of its parts.
bool is_pay_kind(const std::string& key)
{
    return key != "totalPay" && (ends_with(key, "Pay") || ends_with(key, "Extra"));
}

// Expects a number, which the caller has checked. A fraction is cut toward zero (1234.9 gives
// 1234), and what is cut ends up in the rounding adjustment.
int64_t whole(const Json& value)
{
    return value.is_number_integer() ? value.get<int64_t>() : static_cast<int64_t>(value.get<double>());
}

// A multiplier with at most two decimals and no trailing zeros: 1.5 → "1.5", 2.0 → "2".
std::string factor_text(double factor)
{
    std::string text = std::to_string(std::llround(factor * 100.0) / 100.0);
    // std::to_string writes six decimals, so 1.5 arrives as "1.500000". The search stops at the
    // point at the latest, which keeps the zero of "10.000000".
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

std::string multiplier_text(const Json& terms, const char* key, double fallback)
{
    auto it = terms.find(key);
    // A missing, null or non-numeric multiplier reads as the fallback.
    double value = it != terms.end() && it->is_number() ? it->get<double>() : fallback;
    return factor_text(value) + "배";
}

}

std::string pay_kind_label(const std::string& key)
{
    for (auto& [known, label] : KNOWN_KINDS)
        if (key == known)
            return label;
    if (key == ROUNDING_KIND)
        return "끝전 조정";
    return key;
}

Json build_wage_ledger(store::Database& db, const std::string& store_id, const std::string& month)
{
    MonthRange range = parse_month(month);
    Json store = db.query_one("SELECT * FROM stores WHERE id = ?", { store_id });
    // Tells an unknown store from a known one without statements, which gets a ledger with no rows
    // and zero totals.
    if (store.is_null())
        throw ValidationError("매장을 찾을 수 없습니다.");
    // The hiring date is the earliest start among all contracts the worker has with this store, so
    // a later contract still shows the first one. A worker with two contracts gets two rows.
    Json statements = db.query(
        "SELECT p.*, w.id AS worker_id, w.name AS worker_name, w.birth_date AS birth_date, "
        "(SELECT MIN(c2.start_date) FROM contracts c2 WHERE c2.worker_id = c.worker_id AND c2.store_id = c.store_id) "
        "AS hire_date "
        "FROM payroll_statements p JOIN contracts c ON c.id = p.contract_id JOIN workers w ON w.id = c.worker_id "
        "WHERE c.store_id = ? AND p.month = ? AND p.statement_type = ? "
        "ORDER BY w.name, hire_date, c.start_date, p.contract_id",
        { store_id, month, STATEMENT_CONFIRMED });

    std::vector<std::string> kinds;
    for (auto& [known, label] : KNOWN_KINDS)
        kinds.push_back(known);
    std::map<std::string, int64_t> kind_totals;
    Json rows = Json::array();
    int64_t gross_total = 0, deductions_total = 0, net_total = 0;
    bool any_rounding = false;

    for (const Json& statement : statements) {
        // Parsing without exceptions turns malformed text into a non-array value, handled below as
        // an empty list; the whole gross pay then lands in the adjustment.
        Json items = Json::parse(store::row_text(statement, "detail_json", "[]"), nullptr, false);
        if (!items.is_array())
            items = Json::array();
        Json pays = Json::object();
        int64_t kinds_sum = 0;
        for (const Json& item : items) {
            if (!item.is_object())
                continue;
            for (auto it = item.begin(); it != item.end(); ++it) {
                if (!is_pay_kind(it.key()) || !it->is_number())
                    continue;
                int64_t amount = whole(*it);
                if (std::find(kinds.begin(), kinds.end(), it.key()) == kinds.end())
                    kinds.push_back(it.key());
                pays[it.key()] = pays.value(it.key(), int64_t(0)) + amount;
                kinds_sum += amount;
            }
        }
        const int64_t gross = store::row_int(statement, "gross_pay");
        // A contract that merely overlaps the month has an empty statement: no wage was paid.
        if (items.empty() && gross == 0 && store::row_int(statement, "deductions") == 0)
            continue;
        // Kinds adding up to 100,001 against a gross pay of 100,000 give an adjustment of -1.
        if (kinds_sum != gross) {
            pays[ROUNDING_KIND] = gross - kinds_sum;
            any_rounding = true;
        }
        // Runs after the adjustment is set, so the totals by kind also add up to the gross total.
        for (auto it = pays.begin(); it != pays.end(); ++it)
            kind_totals[it.key()] += it->get<int64_t>();

        Json contract = db.query_one("SELECT * FROM contracts WHERE id = ?", { statement["contract_id"] });
        // One row shows one wage, the one in force on the month's last day, even if it changed
        // during the month; the amounts come from the stored lines and are unaffected.
        Json terms = contract_terms_resolver(db, contract)(format_date(range.last));
        const int64_t wage = store::row_int(terms, "hourly_wage");
        Json hours = wage_statement_hours(items);
        Json row = {
            { "contractId", statement["contract_id"] },
            { "workerId", statement["worker_id"] },
            { "name", statement["worker_name"] },
            { "birthDate", store::row_text(statement, "birth_date") },
            { "hireDate", store::row_text(statement, "hire_date") },
            { "job", store::row_text(terms, "job") },
            { "hourlyWage", wage },
            { "wageBasis", "시급 " + won_text(wage) + " · 연장 " + multiplier_text(terms, "overtime_multiplier", 1.5)
                    + " · 야간 " + multiplier_text(terms, "night_multiplier", 1.5) + " · 휴일 "
                    + multiplier_text(terms, "holiday_multiplier", 1.5) },
            { "workDays", hours.value("workDays", 0) },
            { "workHours", hours.value("workHours", 0.0) },
            { "overtimeHours", hours.value("overtimeHours", 0.0) },
            { "nightHours", hours.value("nightHours", 0.0) },
            { "holidayHours", hours.value("holidayHours", 0.0) },
            { "pays", pays },
            { "grossPay", gross },
            { "deductions", store::row_int(statement, "deductions") },
            { "netPay", store::row_int(statement, "net_pay") },
        };
        gross_total += gross;
        deductions_total += row["deductions"].get<int64_t>();
        net_total += row["netPay"].get<int64_t>();
        rows.push_back(std::move(row));
    }
    // Appended after the loop so that the adjustment stands behind every kind found in the lines.
    if (any_rounding)
        kinds.push_back(ROUNDING_KIND);

    Json pay_kinds = Json::array();
    Json totals_pays = Json::object();
    for (const std::string& key : kinds) {
        pay_kinds.push_back({ { "key", key }, { "label", pay_kind_label(key) } });
        totals_pays[key] = kind_totals[key];
    }
    // A kind first met in a later statement is missing from earlier rows; the zeros give every row
    // the same columns.
    for (Json& row : rows)
        for (const std::string& key : kinds)
            if (!row["pays"].contains(key))
                row["pays"][key] = 0;
    return Json {
        { "store",
            { { "id", store_id }, { "storeName", store["store_name"] }, { "ownerName", store["owner_name"] },
                { "businessNo", store["business_no"] }, { "address", store["address"] } } },
        { "month", month },
        { "payKinds", pay_kinds },
        { "rows", rows },
        { "totals",
            { { "pays", totals_pays }, { "grossPay", gross_total }, { "deductions", deductions_total },
                { "netPay", net_total } } },
    };
}

}
