// The payslip endpoints: calculate and store a contract month's payslip, list them with their
// checks, the wage statement of a payslip and its issue to the worker, the worker's own issued
// statements, and the welfare report of a store.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_save_payslip(Call& call);          // POST /api/payslips
Reply api_list_payslips(Call& call);         // GET /api/payslips (query storeId)
Reply api_wage_statement(Call& call);        // GET /api/payslips/{id}/wage-statement (query source, payDate)
Reply api_issue_payslip(Call& call);         // POST /api/payslips/{id}/issue (body source, payDate)
Reply api_my_wage_statements(Call& call);    // GET /api/my-wage-statements, worker accounts
Reply api_welfare_report(Call& call);        // GET /api/welfare-report (query storeId, year, month)

}
