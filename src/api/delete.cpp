// The generic delete; see delete.h.
#include "api/delete.h"

#include "access/sessions.h"
#include "records/contracts.h"

namespace tolva {

namespace {

struct Deletable {
    const char* resource;
    const char* delete_sql; // table names are constants of the program, never request data
};

const Deletable DELETABLE[] = {
    { "stores", "DELETE FROM stores WHERE id = ?" },
    { "workers", "DELETE FROM workers WHERE id = ?" },
    { "contracts", "DELETE FROM contracts WHERE id = ?" },
    { "shift-templates", "DELETE FROM store_shift_templates WHERE id = ?" },
    { "work-entries", "DELETE FROM work_entries WHERE id = ?" },
    { "payslips", "DELETE FROM payslips WHERE id = ?" },
};

const Deletable* find_deletable(const std::string& resource)
{
    for (auto& entry : DELETABLE) {
        if (resource == entry.resource)
            return &entry;
    }
    return nullptr;
}

}

bool is_deletable_resource(const std::string& resource) { return find_deletable(resource) != nullptr; }

Reply api_delete_resource(Call& call)
{
    const std::string& resource = call.arg(0);
    const std::string& id = call.arg(1);
    const Deletable* entry = find_deletable(resource);
    if (!entry)
        return not_found_reply();
    if (resource == "contracts")
        ensure_contract_deletable(call.db, id);
    call.db.exec(entry->delete_sql, { id });
    // A deleted worker's account stays (its username stays taken) but can no longer log in;
    // the sessions it already has end now, not at the next restart.
    if (resource == "workers")
        end_sessions_of_worker(call.db, id);
    return json_reply(200, Json { { "ok", true } });
}

}
