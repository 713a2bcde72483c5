// The payroll endpoints: stored statements, one statement saved by hand, one type for a whole
// store month, the automatic store-month recalculation, and the owner's weekly holiday
// decisions (which recalculate the months of the week).
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_list_payroll_statements(Call& call);  // GET /api/payroll-statements (query storeId)
Reply api_save_payroll_statement(Call& call);   // POST /api/payroll-statements
Reply api_bulk_payroll_statements(Call& call);  // POST /api/payroll-statements/bulk
Reply api_auto_payroll_month(Call& call);       // POST /api/payroll-statements/auto
Reply api_weekly_holiday_decision(Call& call);  // POST /api/weekly-holiday-decisions

}
