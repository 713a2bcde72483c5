// The records a labour inspector asks for, as the owner reads and downloads them: the register
// of workers and the wage ledger, each as JSON for the printable page, as .xlsx and as CSV; and
// the tables they share with the inspection bundle.
#pragma once

#include "common/spreadsheet.h"
#include "store/call.h"

#include <string>
#include <vector>

namespace tolva {

SheetTable worker_register_table(const Json& worker_register);
SheetTable wage_ledger_table(const Json& ledger);
// The attendance records of a store month: one row per clock-in or clock-out, in time order.
SheetTable attendance_month_table(store::Database& db, const std::string& store_id, const std::string& month);

// The months from `from` to `to`, both YYYY-MM; refuses a reversed or longer than 36-month range.
std::vector<std::string> month_range(const std::string& from, const std::string& to);

// A download answer: the name is given in UTF-8 and as an ASCII fallback.
Reply file_download(std::string bytes, const std::string& content_type, const std::string& ascii_name,
    const std::string& name);

Reply api_worker_register(Call& call); // GET /api/worker-register?storeId=&format=json|xlsx|csv
Reply api_wage_ledger(Call& call);     // GET /api/wage-ledger?storeId=&month=[&toMonth=]&format=json|xlsx|csv

}
