// The actual work endpoints; see actual_work.h.
#include "api/actual_work.h"

#include "api/recalculation.h"
#include "attendance/actual_work.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/text.h"
#include "payroll/pay_warnings.h"
#include "payroll/statements.h"

namespace tolva {

Reply api_list_actual_work_entries(Call& call)
{
    return json_reply(200, attendance::list_actual_work_entries(call.db, call.query("contractId"), call.query("month")));
}

Reply api_sync_actual_work_entries(Call& call)
{
    std::string store_id = trim(json_text(call.body, "storeId"));
    std::string contract_id = trim(json_text(call.body, "contractId"));
    std::string month = trim(json_text(call.body, "month"));
    attendance::SyncCounts counts = attendance::sync_actual_work_entries(call.db, store_id, contract_id, month);
    // Statements belong to one contract and one month, so a sync that leaves either out updates
    // the entries but recalculates nothing. The calculation follows the sync so that it works from
    // the new entries.
    if (!contract_id.empty() && !month.empty())
        payroll::auto_calculate_contract_month(call.db, contract_id, month);
    return json_reply(200, attendance::sync_counts_json(counts));
}

Reply api_review_actual_work_entry(Call& call)
{
    Json row = attendance::review_actual_work_entry(call.db, call.body);
    std::string date = store::row_text(row, "work_date");
    // Contract and month come from the saved row, not from the request body. The month is the
    // first seven characters of the work date: 2024-03-15 gives 2024-03.
    payroll::auto_calculate_contract_month(call.db, store::row_text(row, "contract_id"), date.substr(0, 7));
    Json warnings = Json::array();
    std::string start = store::row_text(row, "start_time"), end = store::row_text(row, "end_time");
    // A break can only be judged when both times are known. The warning goes out with the answer
    // and does not stop the review, which has already been applied along with the recalculation.
    if (!start.empty() && !end.empty())
        if (auto warning = payroll::break_warning(start, end, store::row_int(row, "break_minutes", 0), date + " "))
            warnings.push_back(*warning);
    return json_reply(200, Json { { "id", store::row_text(row, "id") }, { "approvalStatus", store::row_text(row, "approval_status") },
                               { "warnings", warnings } });
}

Reply api_worker_hours(Call& call)
{
    std::string month = call.query("month");
    // Without a month the current one in Korean time is used, whatever the server's time zone.
    if (month.empty())
        month = clock::today_kst().substr(0, 7);
    // Whose hours are shown depends on call.user alone, so a gate must have filled it before this
    // runs; the query chooses only the month.
    return json_reply(200, attendance::worker_hours_payload(call.db, call.user, month));
}

}
