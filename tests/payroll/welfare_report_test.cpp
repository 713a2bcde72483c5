// The welfare report keeps each contract month's confirmed pay between reports. A kept figure
// must never outlive a change of the rows it was priced from, whichever table the change is in
// and however it was written: each case changes one kind of row of a past month behind the
// report's back, and the report built next (with what the first one kept) must equal one priced
// from nothing, and differ from the report before the change.
#include "common/clock.h"
#include "march_shop.h"
#include "payroll/confirmed_pay_memo.h"
#include "payroll/welfare_report.h"
#include "store/schema.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>


using namespace tolva;

namespace {

// The March shop with a later evening shift on the 11th.
const std::string ROWS = std::string(tolva::testing::MARCH_SHOP_ROWS) + R"SQL(
INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, break_minutes,
    attendance_status, approval_status, source, created_at, updated_at)
    VALUES ('actual_11', 'contract_1', 'store_1', 'worker_1', '2025-03-11', '20:00', '23:00', 0, 'normal', 'confirmed',
        'manual', 't', 't');
)SQL";

// The report without the moment it was made.
Json figures(store::Database& db)
{
    Json report = payroll::build_welfare_report(db, "store_1", "2025", "2025-05");
    report.erase("generatedAt");
    return report;
}

}

TEST(WelfareReport, KeptPayNeverOutlivesAChangeOfItsRows)
{
    clock::set_clock_for_tests(*clock::parse_moment("2025-06-20T10:00:00+09:00"));
    for (const tolva::testing::RowChange& change : tolva::testing::march_row_changes()) {
        tolva::testing::TempDir folder;
        store::Database db(folder.path / "app.db", store::Access::Write);
        store::apply_schema_steps(db);
        db.exec_script(ROWS);

        payroll::forget_month_pay();
        Json before = figures(db);
        EXPECT_EQ(figures(db), before) << change.what << ": the kept figures give the same report";
        change.apply(db);
        Json kept = figures(db);
        payroll::forget_month_pay();
        Json fresh = figures(db);
        EXPECT_EQ(kept, fresh) << change.what;
        EXPECT_NE(fresh["remuneration"]["total"], before["remuneration"]["total"])
            << change.what << " does not change the pay, so the case proves nothing";
    }
    clock::reset_clock_for_tests();
}
