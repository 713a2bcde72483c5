// A schedule save prices its month from a reader's snapshot and stores that in its writer's
// turn. What it stores must never be priced from rows that changed in between: each case
// changes one kind of row the pricing reads after the month was priced and before the save's
// turn, and the statements the save stores must equal those priced from nothing afterwards.
// What the writer asks about in its turn must also cover every table the pricing reads.
#include "common/clock.h"
#include "march_shop.h"
#include "payroll/statements.h"
#include "schedule/work_entries.h"
#include "store/schema.h"
#include "support/temp_dir.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>

using namespace tolva;
namespace fs = std::filesystem;

namespace {

// Changes the welfare report's kept figures must notice too, and two more the month's pricing
// reads: the names shown beside each day and the deductions kept with the statements.
std::vector<tolva::testing::RowChange> changes()
{
    auto all = tolva::testing::march_row_changes();
    all.push_back({ "the worker's name",
        [](store::Database& db) { db.exec_script("UPDATE workers SET name = '홍길순' WHERE id = 'worker_1'"); } });
    all.push_back({ "the deductions of the forecast", [](store::Database& db) {
                       db.exec_script("UPDATE payroll_statements SET deductions = 5000 WHERE statement_type = 'forecast'");
                   } });
    return all;
}

// The live file of this process, with the March shop's rows.
fs::path live_shop(const tolva::testing::TempDir& folder)
{
    fs::path path = folder.path / "app.db";
    store::use_write_ahead_log(path);
    store::Database db(path, store::Access::Write);
    store::apply_schema_steps(db);
    db.exec_script(tolva::testing::MARCH_SHOP_ROWS);
    db.commit();
    return path;
}

schedule::WorkEntry march_tenth()
{
    schedule::WorkEntry entry;
    entry.id = "entry_10";
    entry.contract_id = "contract_1";
    entry.store_id = "store_1";
    entry.worker_id = "worker_1";
    entry.work_date = "2025-03-10";
    entry.start_time = "09:00";
    entry.end_time = "15:00";
    return entry;
}

// The save as the server makes it: priced by a reader, then `between` (by another writer), then
// the writer's turn. Gives whether the turn found nothing changed.
bool save_with_change_between(const fs::path& path, const std::function<void(store::Database&)>& between)
{
    schedule::WorkEntry entry = march_tenth();
    std::optional<payroll::PricedContractMonth> priced;
    {
        store::Database reader(path, store::Access::Read);
        priced = payroll::price_contract_month(reader, entry.contract_id, entry.work_date,
            [&](Json& scheduled) { return schedule::put_stored_entry(scheduled, entry); });
    }
    if (between) {
        store::Database other(path, store::Access::Write);
        between(other);
        other.commit();
    }
    if (!priced) {
        ADD_FAILURE() << "the month could not be priced ahead";
        return false;
    }
    store::Database writer(path, store::Access::Write);
    payroll::priced_month_holds(writer, *priced);
    schedule::store_work_entry(writer, entry);
    payroll::store_priced_contract_month(writer, *priced);
    writer.commit();
    return priced->held;
}

Json statements(const fs::path& path)
{
    store::Database db(path, store::Access::Read);
    return db.query("SELECT statement_type, as_of_date, gross_pay, deductions, net_pay, detail_json, summary_json, "
                    "calculation_mode FROM payroll_statements ORDER BY statement_type");
}

Json priced_from_nothing(const fs::path& path)
{
    {
        store::Database db(path, store::Access::Write);
        payroll::auto_calculate_contract_month(db, "contract_1", "2025-03");
        db.commit();
    }
    return statements(path);
}

}

TEST(PricedMonth, AChangeBetweenThePricingAndTheTurnIsNeverStoredOver)
{
    clock::set_clock_for_tests(*clock::parse_moment("2025-03-20T10:00:00+09:00"));
    {
        tolva::testing::TempDir folder;
        fs::path path = live_shop(folder);
        save_with_change_between(path, nullptr); // the first batch of a connection knows nothing before it
        EXPECT_TRUE(save_with_change_between(path, nullptr)) << "nothing changed, so the priced month is kept";
        Json kept = statements(path);
        EXPECT_EQ(kept, priced_from_nothing(path));
    }
    for (const tolva::testing::RowChange& change : changes()) {
        tolva::testing::TempDir folder;
        fs::path path = live_shop(folder);
        save_with_change_between(path, nullptr);
        Json before = statements(path);
        EXPECT_FALSE(save_with_change_between(path, change.apply)) << change.what;
        Json stored = statements(path);
        EXPECT_EQ(stored, priced_from_nothing(path)) << change.what;
        EXPECT_NE(stored, before) << change.what << " does not change the statements, so the case proves nothing";
    }
    clock::reset_clock_for_tests();
}

TEST(PricedMonth, EveryTableThePricingReadsIsWatched)
{
    clock::set_clock_for_tests(*clock::parse_moment("2025-03-20T10:00:00+09:00"));
    tolva::testing::TempDir folder;
    {
        store::Database db(folder.path / "app.db", store::Access::Write);
        store::apply_schema_steps(db);
        db.exec_script(tolva::testing::MARCH_SHOP_ROWS);
        db.exec_script("INSERT INTO weekly_holiday_decisions (id, store_id, contract_id, worker_id, week_start, decision, "
                       "reason, created_at, updated_at) VALUES ('d1', 'store_1', 'contract_1', 'worker_1', '2025-03-03', "
                       "'denied', '결근', 't', 't')");
        db.commit();
    }
    store::Database reader(folder.path / "app.db", store::Access::Read);
    std::set<std::string> read;
    // Setting it expires the connection's prepared statements, so every one is prepared (and
    // told of) again.
    sqlite3_set_authorizer(
        reader.handle(),
        [](void* tables, int action, const char* table, const char*, const char*, const char*) {
            if (action == SQLITE_READ && table && std::string_view(table).substr(0, 7) != "sqlite_")
                static_cast<std::set<std::string>*>(tables)->insert(table);
            return SQLITE_OK;
        },
        &read);
    auto priced = payroll::price_contract_month(reader, "contract_1", "2025-03-10", [](Json&) { return true; });
    sqlite3_set_authorizer(reader.handle(), nullptr, nullptr);
    ASSERT_TRUE(priced && priced->known);
    EXPECT_TRUE(read.count("work_entries") && read.count("contracts")) << "the authorizer saw the reads";
    std::set<std::string> watched;
    for (const store::WatchedTable& table : payroll::priced_month_tables())
        watched.insert(table.table);
    for (const std::string& table : read)
        EXPECT_TRUE(watched.count(table)) << table << " is read to price a month and not watched";
    clock::reset_clock_for_tests();
}
