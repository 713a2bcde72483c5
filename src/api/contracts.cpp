// The owner's contract endpoints; see contracts.h.
#include "api/contracts.h"

#include "api/recalculation.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/text.h"
#include "documents/contract_detail.h"
#include "documents/template_store.h"
#include "payroll/pay_warnings.h"
#include "payroll/premiums.h"
#include "payroll/weekly_holiday.h"
#include "records/contract_terms.h"
#include "records/contracts.h"
#include "records/revisions.h"
#include "records/workers.h"
#include "schedule/schedule.h"

namespace tolva {

namespace {

// Freezes the contract's own document template at creation: loading the detail copies the
// global default into the contract the first time.
void freeze_contract_template(store::Database& db, const std::string& contract_id)
{
    if (contract_detail(db, contract_id).is_null())
        throw ValidationError("계약서 양식을 고정하지 못했습니다.");
}

}

Reply api_list_contracts(Call& call)
{
    // Listing freezes the document template of a contract that has none yet; only then does the
    // list need the write lock (checked before anything the answer is built from is read).
    if (any_contract_without_template(call.db))
        call.db.upgrade_to_write();
    Json items = list_contract_items(call.db, call.query("storeId"), clock::today_kst());
    add_contract_document_list_fields(call.db, items);
    return json_reply(200, items);
}

// What the saved terms warn of, for the form to show beside the saved contract: the minimum
// wage over the years the contract runs (to its end, or to today), breaks, the holiday day.
static Json contract_warnings(store::Database& db, const std::string& id)
{
    Json snapshot = contract_snapshot(load_contract(db, id));
    std::string until = store::row_text(snapshot, "end_date");
    if (until.empty())
        until = std::max(clock::today_kst(), store::row_text(snapshot, "start_date"));
    Json warnings = Json::array();
    for (std::string& warning : payroll::contract_terms_warnings(snapshot, until))
        warnings.push_back(std::move(warning));
    if (payroll::store_has_five_or_more(db, snapshot) && payroll::low_premium_multiplier(snapshot))
        warnings.push_back(payroll::LOW_MULTIPLIER_WARNING);
    return warnings;
}

Reply api_create_contract(Call& call)
{
    require_contract_parties(call.body);
    Json values = normalize_contract_body(call.body);
    std::string id = insert_contract(call.db, values);
    ensure_worker_store_assignment(call.db, values["worker_id"].get<std::string>(), values["store_id"].get<std::string>());
    freeze_contract_template(call.db, id);
    return json_reply(201, Json { { "id", id }, { "warnings", contract_warnings(call.db, id) } });
}

Reply api_update_contract(Call& call)
{
    const std::string& id = call.arg(0);
    require_contract_parties(call.body);
    if (trim(json_text(call.body, "title")).empty())
        throw ValidationError("계약명은 필수입니다.");

    Json before = contract_snapshot(load_contract(call.db, id));
    Json values = normalize_contract_body(call.body);
    update_contract_columns(call.db, id, values);
    Json after = contract_snapshot(load_contract(call.db, id));

    std::string effective_date = trim(json_text(call.body, "changeEffectiveDate"));
    auto revision_id = save_contract_revision(call.db, id, before, after, json_text(call.body, "changeReason"), effective_date);
    Json adjustment = Json { { "created", 0 }, { "updated", 0 }, { "removed", 0 } };
    if (revision_id) { // the schedule already made follows the revision from its effective date
        schedule::ScheduleCounts refreshed = schedule::refresh_existing_schedule_from(call.db, id, effective_date);
        adjustment = schedule::counts_json(refreshed);
        // The refreshed days changed the work behind those months: their statements follow.
        if (!refreshed.range_from.empty())
            recalculate_contract_months(call.db, id, refreshed.range_from, refreshed.range_to);
    }
    ensure_worker_store_assignment(call.db, values["worker_id"].get<std::string>(), values["store_id"].get<std::string>());

    return json_reply(200, Json {
        { "id", id },
        { "revisionId", revision_id.value_or("") },
        { "confirmationRequired", revision_id.has_value() },
        { "effectiveDate", revision_id ? effective_date : "" },
        { "scheduleAdjustment", adjustment },
        { "warnings", contract_warnings(call.db, id) },
    });
}

Reply api_list_contract_revisions(Call& call) { return json_reply(200, list_contract_revisions(call.db, call.arg(0))); }

}
