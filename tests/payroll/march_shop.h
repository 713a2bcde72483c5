// The one-worker shop of March 2025 that the payroll tests of kept figures price, and changes of
// one kind of its rows each, every one of which changes the month's pay: a kept figure or a
// month priced ahead must notice each of them.
#pragma once

#include "records/contracts.h"
#include "records/revisions.h"
#include "store/db.h"

#include <functional>
#include <vector>

namespace tolva::testing {

// One worker from 2025-01-01 at 10,000 won, weekly holiday pay on Sunday; March 3–7 scheduled
// and worked 09:00–13:00, confirmed.
inline const char* const MARCH_SHOP_ROWS = R"SQL(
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
)SQL";

// A change carries a function rather than SQL text because one of them has to go through the
// contract revision calls instead of a single statement.
struct RowChange {
    const char* what;
    // Works in place on a database that already holds MARCH_SHOP_ROWS; an UPDATE whose id matches
    // no row succeeds without changing anything.
    std::function<void(store::Database&)> apply;
};

// Rows are addressed by the ids of MARCH_SHOP_ROWS, where substr(id, 7) turns entry_3 into
// actual_3, so renaming an id there means renaming it here. The actual rows copied their times on
// insert: moving entry_5 to 17:00 makes the schedule 8 hours while actual_5 still ends at 13:00.
inline std::vector<RowChange> march_row_changes()
{
    // The returned function keeps only the pointer, which is sound because each argument is a
    // string literal; text from a temporary string would be gone by the time the change is
    // applied.
    auto sql = [](const char* text) { return [text](store::Database& db) { db.exec_script(text); }; };
    return {
        { "a confirmed day's hours", sql("UPDATE actual_work_entries SET end_time = '15:00' WHERE id = 'actual_3'") },
        { "a day no longer confirmed", sql("UPDATE actual_work_entries SET approval_status = 'draft' WHERE id = 'actual_4'") },
        { "the scheduled hours of the paid week", sql("UPDATE work_entries SET end_time = '17:00' WHERE id = 'entry_5'") },
        { "the week's holiday pay denied",
            sql("INSERT INTO weekly_holiday_decisions (id, store_id, contract_id, worker_id, week_start, decision, reason, "
                "created_at, updated_at) VALUES ('d1', 'store_1', 'contract_1', 'worker_1', '2025-03-03', 'denied', "
                "'결근', 't', 't')") },
        { "the contract's wage", sql("UPDATE contracts SET hourly_wage = 12000 WHERE id = 'contract_1'") },
        { "a revision of the wage from March",
            [](store::Database& db) {
                // The snapshot is taken before anything is saved, and the copy below differs from
                // it in the wage alone, so the revision carries no other change.
                Json before = contract_snapshot(load_contract(db, "contract_1"));
                Json after = before;
                // Over the five confirmed days of 4 hours, 1,000 won more an hour is 20,000 won,
                // before any weekly holiday pay.
                after["hourly_wage"] = 11000;
                // The start date lies before the first worked day, March 3, so all five days fall
                // under the revised wage.
                save_contract_revision(db, "contract_1", before, after, "시급 인상", "2025-03-01");
            } },
        { "the store's five or more workers", sql("UPDATE stores SET has_five_or_more = 1 WHERE id = 'store_1'") },
    };
}

}
