// The payroll endpoints; see payroll.h.
#include "api/payroll.h"

#include "common/amounts.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/text.h"
#include "payroll/statements.h"
#include "payroll/weekly_holiday.h"
#include "records/contracts.h"

namespace tolva {

Reply api_list_payroll_statements(Call& call)
{
    return json_reply(200, payroll::list_payroll_statements(call.db, call.query("storeId"), call.query("month"),
                               call.query("contractId")));
}

Reply api_save_payroll_statement(Call& call)
{
    // A body without deductions means 0; a given value passes checked_deduction before anything is
    // loaded.
    int64_t deductions = 0;
    if (call.body.contains("deductions"))
        deductions = checked_deduction(call.body["deductions"]);
    Json contract = load_contract(call.db, trim(json_text(call.body, "contractId")));
    if (contract.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    // Without a type in the body the statement is saved as a forecast.
    std::string type = trim(json_text(call.body, "statementType", payroll::STATEMENT_FORECAST));
    payroll::check_statement_type(type);
    std::string month = trim(json_text(call.body, "month"));
    // The bounds it returns are not used; the call stands here to have the month checked before
    // anything is saved.
    payroll::payroll_month_bounds(month);
    Json saved = payroll::save_payroll_statement(call.db, contract, month, type, deductions, payroll::CALCULATION_MANUAL);
    // Refused after pricing, since the gross pay is known only then; the save rolls back with it.
    check_deduction_within_gross(deductions, saved.value("grossPay", int64_t { 0 }));
    return json_reply(201, saved);
}

// Takes no deductions and does not go through the gross pay check of the single save; type, store
// and month are handed on trimmed.
Reply api_bulk_payroll_statements(Call& call)
{
    std::string type = trim(json_text(call.body, "statementType", payroll::STATEMENT_FORECAST));
    return json_reply(201, payroll::save_store_month_statements(call.db, trim(json_text(call.body, "storeId")),
                               trim(json_text(call.body, "month")), type));
}

Reply api_auto_payroll_month(Call& call)
{
    return json_reply(201, payroll::auto_calculate_payroll_month(call.db, trim(json_text(call.body, "storeId")),
                               trim(json_text(call.body, "month"))));
}

// Saves the decision first and then recalculates, so the new calculation can take it into account.
// A week can touch two months: one from 29 June to 5 July concerns both June and July, and each is
// calculated in turn.
Reply api_weekly_holiday_decision(Call& call)
{
    Json answer = payroll::save_weekly_holiday_decision(call.db, call.user, call.body);
    // Copied before the key is erased, because the list drives the loop and then goes back to the
    // page under another name.
    Json months = answer["months"];
    answer.erase("months");
    for (const Json& month : months)
        payroll::auto_calculate_contract_month(call.db, answer["contractId"].get<std::string>(), month.get<std::string>());
    answer["recalculatedMonths"] = months;
    return json_reply(200, answer);
}

}
