// Payroll statements: the monthly pay of one contract in two kinds side by side — the forecast
// (actual work up to the as-of date, the schedule after it, expected weekly holiday pay) and the
// confirmed statement (confirmed actual work and weekly holiday pay of ended, fully attended
// weeks). The as-of date of a stored statement is yesterday in Korea. Deductions typed in by
// the owner survive every automatic recalculation.
#pragma once

#include "common/json.h"
#include "payroll/weekly_holiday.h"
#include "store/db.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tolva::payroll {

// The two kinds of statement (statement_type).
inline constexpr const char* STATEMENT_FORECAST = "forecast";
inline constexpr const char* STATEMENT_CONFIRMED = "confirmed";
inline constexpr const char* PAYROLL_STATEMENT_TYPES[] = { STATEMENT_FORECAST, STATEMENT_CONFIRMED };
// How a stored statement was last calculated (calculation_mode).
inline constexpr const char* CALCULATION_MANUAL = "manual";
inline constexpr const char* CALCULATION_AUTOMATIC = "automatic";
// What a statement line is priced from (its sourceType). A planned line's approvalStatus is
// LINE_PLANNED as well, a forecast's weekly holiday line's LINE_PROJECTED.
inline constexpr const char* LINE_ACTUAL_CONFIRMED = "actual_confirmed";
inline constexpr const char* LINE_ACTUAL_DRAFT = "actual_draft";
inline constexpr const char* LINE_PLANNED = "planned";
inline constexpr const char* LINE_WEEKLY_CONFIRMED = "weekly_confirmed";
inline constexpr const char* LINE_WEEKLY_PROJECTED = "weekly_projected";
inline constexpr const char* LINE_PROJECTED = "projected";
std::string payroll_statement_label(const std::string& statement_type);
// Refuses ("급여명세서 종류를 선택하세요.") a type other than "forecast" and "confirmed".
void check_statement_type(const std::string& statement_type);

// Yesterday in Korea, YYYY-MM-DD.
std::string default_as_of_date();

struct SourceRows {
    Json lines = Json::array();    // priced work lines with sourceType, sourceLabel, approvalStatus
    Json warnings = Json::array(); // texts, in the order produced
};
SourceRows payroll_source_rows(const ContractMonthInputs& inputs, const std::string& statement_type,
    const std::string& as_of_date);

// Counts of each source type, sums of the amounts and of the work hours.
Json payroll_detail_totals(const Json& items);

// The statement object (grossPay, deductions, netPay, detail, summary, asOfDate). Stores nothing.
Json compose_payroll_statement(const ContractMonthInputs& inputs, const std::string& statement_type, int64_t deductions,
    const std::string& as_of_date);
Json build_payroll_statement(store::Database& db, const Json& contract, const std::string& month,
    const std::string& statement_type, int64_t deductions = 0, const std::string& as_of_date = "");

// Builds (as of yesterday) and stores a statement, replacing the stored one of that contract,
// month and type; gives the statement object with id, contractId, month, statementType and
// calculationMode.
Json save_payroll_statement(store::Database& db, const Json& contract, const std::string& month,
    const std::string& statement_type, int64_t deductions, const std::string& calculation_mode);

// The deductions stored for the contract, month and type (0 when none).
int64_t stored_deductions(store::Database& db, const std::string& contract_id, const std::string& month,
    const std::string& statement_type);

// Recalculates both statements of a contract month, keeping the stored deductions; gives the
// two saved statements, forecast first, or an empty array for an unknown contract.
Json auto_calculate_contract_month(store::Database& db, const std::string& contract_id, const std::string& month);

// The recalculation above in two steps, for a writer whose turn every other writer waits for:
// pricing a month is most of the work of a schedule change. price_contract_month composes both
// statements from a read snapshot, after `change` has put the caller's own coming change of the
// scheduled rows of `changed_day` into the rows it read (false when it cannot say what they
// will read: nothing is priced then). It begins the reader's transaction anew first, marking
// the contract's changes (Database::read_anew_marked).
//
// In the writer's turn, priced_month_holds asks, before the writer's own change, whether any
// row that the pricing read (priced_month_tables) changed since. store_priced_contract_month,
// after that change, stores what was composed when nothing changed and the day's rows read as
// `change` said they would, or else when every row it read (the contract, its revisions, the
// store's size, the schedule, the actual work, the weekly holiday decisions, the deductions and
// the as-of date) reads the same; otherwise it composes again from what it reads. Either way it
// stores what auto_calculate_contract_month would.
struct PricedContractMonth {
    std::string contract_id;
    std::string month;
    std::string changed_day;
    Json changed_day_rows; // its scheduled rows as `change` put them
    std::string as_of_date;
    bool known = false; // the contract exists
    store::ChangeMark mark;
    bool held = false; // nothing it read had changed when the writer's turn came
    ContractMonthInputs inputs;
    int64_t deductions[2] = { 0, 0 }; // in the order of PAYROLL_STATEMENT_TYPES
    Json statements[2];
    std::string details[2], summaries[2]; // their detail and summary as stored
    ContractMonthInputs read_in_turn;     // what the writer read; kept so that it is freed after the turn
};
std::optional<PricedContractMonth> price_contract_month(store::Database& db, const std::string& contract_id,
    const std::string& changed_day, const std::function<bool(Json& scheduled)>& change);
void priced_month_holds(store::Database& db, PricedContractMonth& priced);
void store_priced_contract_month(store::Database& db, PricedContractMonth& priced);
const std::vector<store::WatchedTable>& priced_month_tables();

// The contracts of a store that overlap the month, by start date and identifier.
Json store_month_contracts(store::Database& db, const std::string& store_id, const std::string& month);

// Recalculates every contract of a store month ("매장을 찾을 수 없습니다." for an unknown store)
// and keeps the welfare report of the month as its snapshot; the result carries the report with
// storeId and snapshotId.
Json auto_calculate_payroll_month(store::Database& db, const std::string& store_id, const std::string& month);

// One type for all contracts of the store month, as manual saves keeping stored deductions.
Json save_store_month_statements(store::Database& db, const std::string& store_id, const std::string& month,
    const std::string& statement_type);

// The stored statements of a store's contracts (of all when ""), as the list shows them. A
// non-empty `month` (YYYY-MM, checked as payroll_month_bounds does) keeps that month only and a
// non-empty `contract_id` that contract only; the order is the same either way.
Json list_payroll_statements(store::Database& db, const std::string& store_id, const std::string& month = "",
    const std::string& contract_id = "");

}
