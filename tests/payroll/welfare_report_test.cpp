// The welfare report keeps each contract month's confirmed pay between reports. A kept figure
// must never outlive a change of the rows it was priced from, whichever table the change is in
// and however it was written: each case changes one kind of row of a past month behind the
// report's back, and the report built next (with what the first one kept) must equal one priced
// from nothing, and differ from the report before the change.
#include "common/clock.h"
#include "payroll/confirmed_pay_memo.h"
#include "payroll/welfare_report.h"
#include "records/contracts.h"
#include "records/revisions.h"
#include "store/schema.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolva;

namespace {

// One worker from 2025-01-01 at 10,000 won, weekly holiday pay on Sunday; March 3–7 scheduled
// and worked 09:00–13:00, confirmed; a later evening shift on the 11th.
const char* const ROWS = R"SQL(
INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_1', '본점', 't', 't');
INSERT INTO workers (id, name, created_at) VALUES ('worker_1', '홍길동', 't');
INSERT INTO contracts (id, store_id, worker_id, title, start_date, hourly_wage, weekly_holiday_pay_day, weekly_pattern, created_at)
    VALUES ('contract_1', 'store_1', 'worker_1', '근로계약', '2025-01-01', 10000, 'sun', '{}', 't');
INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, break_minutes) VALUES
    ('entry_3', 'contract_1', 'store_1', 'worker_1', '2025-03-03', '09:00', '13:00', 0),
    ('entry_4', 'contract_1', 'store_1', 'worker_1', '2025-03-04', '09:00', '13:00', 0),
    ('entry_5', 'contract_1', 'store_1', 'worker_1', '2025-03-05', '09:00', '13:00', 0),
    ('entry_6', 'contract_1', 'store_1', 'worker_1', '2025-03-06', '09:00', '13:00', 0),
    ('entry_7', 'contract_1', 'store_1', 'worker_1', '2025-03-07', '09:00', '13:00', 0);
INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, planned_entry_id, work_date, start_time, end_time,
    break_minutes, attendance_status, approval_status, source, created_at, updated_at)
    SELECT 'actual_' || substr(id, 7), contract_id, store_id, worker_id, id, work_date, start_time, end_time, 0, 'normal',
        'confirmed', 'attendance', 't', 't' FROM work_entries;
INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, break_minutes,
    attendance_status, approval_status, source, created_at, updated_at)
    VALUES ('actual_11', 'contract_1', 'store_1', 'worker_1', '2025-03-11', '20:00', '23:00', 0, 'normal', 'confirmed',
        'manual', 't', 't');
)SQL";

struct Change {
    const char* what;
    std::function<void(store::Database&)> apply;
};

void sql(store::Database& db, const char* text) { db.exec_script(text); }

const std::vector<Change> CHANGES = {
    { "a confirmed day's hours", [](store::Database& db) {
         sql(db, "UPDATE actual_work_entries SET end_time = '15:00' WHERE id = 'actual_3'");
     } },
    { "a day no longer confirmed", [](store::Database& db) {
         sql(db, "UPDATE actual_work_entries SET approval_status = 'draft' WHERE id = 'actual_4'");
     } },
    { "the scheduled hours of the paid week", [](store::Database& db) {
         sql(db, "UPDATE work_entries SET end_time = '17:00' WHERE id = 'entry_5'");
     } },
    { "the week's holiday pay denied", [](store::Database& db) {
         sql(db, "INSERT INTO weekly_holiday_decisions (id, store_id, contract_id, worker_id, week_start, decision, reason, "
                 "created_at, updated_at) VALUES ('d1', 'store_1', 'contract_1', 'worker_1', '2025-03-03', 'denied', "
                 "'결근', 't', 't')");
     } },
    { "the contract's wage", [](store::Database& db) {
         sql(db, "UPDATE contracts SET hourly_wage = 12000 WHERE id = 'contract_1'");
     } },
    { "a revision of the wage from March", [](store::Database& db) {
         Json before = contract_snapshot(load_contract(db, "contract_1"));
         Json after = before;
         after["hourly_wage"] = 11000;
         save_contract_revision(db, "contract_1", before, after, "시급 인상", "2025-03-01");
     } },
    { "the store's five or more workers", [](store::Database& db) {
         sql(db, "UPDATE stores SET has_five_or_more = 1 WHERE id = 'store_1'");
     } },
};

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
    for (const Change& change : CHANGES) {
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
