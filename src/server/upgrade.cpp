// The upgrade of a database to this release; see upgrade.h.
#include "server/upgrade.h"

#include "common/settings.h"
#include "server/init_db.h"
#include "store/db.h"

#include <stdexcept>

namespace tolva {

void upgrade_database()
{
    init_db();
    // TOLVA_TEST_FAIL_MIGRATION_WITH_TABLE: a database that holds a table of that name fails
    // here, after init_db has committed its changes, as a migration that broke half-way would.
    const std::string& marker_table = settings().test_fail_migration_table;
    if (marker_table.empty())
        return;
    store::Database db(store::Access::Read);
    Json found = db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", { marker_table });
    db.commit();
    if (found.is_number_integer() && found.get<int64_t>() > 0)
        throw std::runtime_error("migration failed on table " + marker_table + " (test setting)");
}

}
