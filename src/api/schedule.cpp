// The schedule endpoints; see schedule.h.
#include "api/schedule.h"

#include "api/recalculation.h"
#include "common/errors.h"
#include "payroll/pay_warnings.h"
#include "payroll/statements.h"
#include "records/contracts.h"
#include "schedule/fields.h"
#include "schedule/work_entries.h"
#include "schedule/schedule.h"

#include <optional>

namespace tolva {

Reply api_list_work_entries(Call& call)
{
    std::string contract_id = call.query("contractId");
    std::string month = call.query("month");
    if (contract_id.empty() || month.empty())
        throw ValidationError("계약서와 조회 월이 필요합니다.");
    return json_reply(200, schedule::list_work_entries(call.db, contract_id, month));
}

Reply api_save_work_entry(Call& call)
{
    schedule::WorkEntry entry = schedule::work_entry_from_body(call.body);
    // The request comes in as a reader. Pricing the contract's month is most of a save's work,
    // so it is done here from what the reader sees, with this day put in; the writer's turn
    // then only stores it, or prices again when the month read otherwise by then.
    std::optional<payroll::PricedContractMonth> priced;
    if (!call.db.is_write()) {
        try {
            priced = payroll::price_contract_month(call.db, entry.contract_id, entry.work_date,
                [&](Json& scheduled) { return schedule::put_stored_entry(scheduled, entry); });
        } catch (const std::exception&) {
            // Whether the month can be priced is the turn's to say, from what it reads.
            priced.reset();
        }
        call.db.upgrade_to_write();
    }
    // Asked before the entry is stored: the writer's own change counts as a change.
    if (priced)
        payroll::priced_month_holds(call.db, *priced);
    std::string id = schedule::store_work_entry(call.db, entry);
    if (priced)
        payroll::store_priced_contract_month(call.db, *priced);
    else
        recalculate_contract_months(call.db, entry.contract_id, entry.work_date, entry.work_date);
    const std::string& work_date = entry.work_date;
    Json warnings = Json::array();
    Json saved = call.db.query_one("SELECT start_time, end_time, break_minutes FROM work_entries WHERE id = ?", { id });
    if (auto warning = payroll::break_warning(store::row_text(saved, "start_time"), store::row_text(saved, "end_time"),
            store::row_int(saved, "break_minutes", 0), work_date + " "))
        warnings.push_back(*warning);
    Reply reply = json_reply(200, Json { { "id", id }, { "warnings", warnings } });
    // Committed here, so that the rows priced and read are freed after the turn, not in it.
    call.db.commit();
    return reply;
}

Reply api_generate_schedule(Call& call)
{
    std::string contract_id = schedule::required_text(call.body, "contractId");
    std::string from_date = schedule::required_text(call.body, "fromDate");
    std::string to_date = schedule::required_text(call.body, "toDate");
    // Generation runs in a transaction of its own. The request's connection holds the write
    // lock, so its work so far (due retirements) is committed first to release it.
    call.db.commit();
    // The payroll of every month of the range is recalculated in the generation's transaction,
    // so a failing recalculation leaves the schedule as it was.
    schedule::ScheduleCounts counts = schedule::generate_work_entries(contract_id, from_date, to_date,
        [&](store::Database& db) { recalculate_contract_months(db, contract_id, from_date, to_date); });
    return json_reply(201, schedule::counts_json(counts));
}

// A dry run of the generation above, for the page to show before the owner agrees.
Reply api_preview_schedule(Call& call)
{
    std::string contract_id = call.query("contractId");
    std::string from_date = call.query("fromDate");
    std::string to_date = call.query("toDate");
    if (contract_id.empty() || from_date.empty() || to_date.empty())
        throw ValidationError("계약서와 근무표 기간이 필요합니다.");
    Json contract = load_contract(call.db, contract_id);
    if (contract.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    return json_reply(200, schedule::preview_work_entries_with_conn(call.db, contract, from_date, to_date));
}

}
