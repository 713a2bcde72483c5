// The schema and the start-up fix-ups, in their fixed order, in one transaction.
#include "server/init_db.h"

#include "access/accounts.h"
#include "common/errors.h"
#include "common/settings.h"
#include "documents/contract_detail.h"
#include "documents/template_store.h"
#include "resignation/retirement.h"
#include "store/db.h"
#include "store/schema.h"

namespace tolva {

namespace {

// Every active worker keeps a login. A worker whose phone is already another worker's login
// (only possible in data from older releases) is skipped: the first one keeps the account.
void sync_worker_accounts(store::Database& db)
{
    for (auto& worker : db.query("SELECT id, name, phone FROM workers WHERE is_retired = 0")) {
        try {
            sync_worker_user(db, store::row_text(worker, "id"), store::row_text(worker, "name"),
                store::row_text(worker, "phone"));
        } catch (const ValidationError&) {
        }
    }
}

}

void init_db()
{
    store::use_write_ahead_log(settings().db_path);
    store::Database db(store::Access::Write);
    store::apply_schema_steps(db, 1, store::USERS_WORKER_ID_STEP);
    seed_owner_account(db);
    store::apply_schema_steps(db, store::USERS_WORKER_ID_STEP + 1);
    // Before any worker account is made or checked.
    load_worker_password_suffix(db);
    sync_worker_accounts(db);
    seed_default_contract_template(db);
    backfill_contract_document_snapshots(db);
    // Last: a retirement whose date passed while the server was off takes effect before the
    // first request is served.
    resignation::process_due_retirements(db);
    db.commit();
}

}
