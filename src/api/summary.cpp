// Summary counts; see summary.h.
#include "api/summary.h"

namespace tolva {

// Counts the rows behind the start screen, for everything or for one store when storeId is given.
Reply api_summary(Call& call)
{
    std::string store_id = call.query("storeId");
    // Picks the unfiltered statement for an empty storeId, otherwise the one whose single
    // placeholder takes the id; a null result counts as 0.
    auto count = [&](const char* all_sql, const char* store_sql) {
        Json value = store_id.empty() ? call.db.scalar(all_sql) : call.db.scalar(store_sql, { store_id });
        return value.is_null() ? 0 : value.get<int64_t>();
    };
    Json answer = Json::object();
    // This count ignores storeId.
    answer["stores"] = call.db.scalar("SELECT COUNT(*) FROM stores");
    // A store's workers are its assignments, retired or not.
    answer["workers"] = count("SELECT COUNT(*) FROM workers",
        "SELECT COUNT(*) FROM worker_store_assignments WHERE store_id = ?");
    answer["contracts"] = count("SELECT COUNT(*) FROM contracts", "SELECT COUNT(*) FROM contracts WHERE store_id = ?");
    answer["entries"] = count("SELECT COUNT(*) FROM work_entries", "SELECT COUNT(*) FROM work_entries WHERE store_id = ?");
    // Counts payroll_statements rows; the store is read from the contract, hence the join.
    answer["payslips"] = count("SELECT COUNT(*) FROM payroll_statements",
        "SELECT COUNT(*) FROM payroll_statements p JOIN contracts c ON c.id = p.contract_id WHERE c.store_id = ?");
    return json_reply(200, answer);
}

}
