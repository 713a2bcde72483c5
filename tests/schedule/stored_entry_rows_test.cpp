// What a contract's schedule rows read once a day is stored, foretold from the rows read before:
// a day that is there takes the new times under its own identifier, a new day goes in date
// order under the new identifier, and rows that cannot be foretold are left as they were.
#include "schedule/work_entries.h"

#include <gtest/gtest.h>

using namespace tolva;
using schedule::WorkEntry;

namespace {

Json row(const char* id, const char* date, const char* start, const char* end, const char* worker = "worker_a",
    const char* worker_name = "김하나")
{
    return Json { { "id", id }, { "contract_id", "contract_1" }, { "store_id", "store_a" }, { "worker_id", worker },
        { "work_date", date }, { "start_time", start }, { "end_time", end }, { "break_minutes", 0 }, { "is_holiday", 0 },
        { "memo", "" }, { "store_name", "본점" }, { "worker_name", worker_name } };
}

WorkEntry entry(const char* date, const char* start, const char* end)
{
    WorkEntry e;
    e.id = "work_new";
    e.contract_id = "contract_1";
    e.store_id = "store_a";
    e.worker_id = "worker_a";
    e.work_date = date;
    e.start_time = start;
    e.end_time = end;
    e.break_minutes = 30;
    e.is_holiday = 1;
    e.memo = "대타";
    return e;
}

Json two_days() { return Json::array({ row("work_1", "2025-06-02", "09:00", "13:00"), row("work_3", "2025-06-04", "09:00", "13:00") }); }

}

TEST(StoredEntryRows, ADayThatIsThereOrANewOneReadsAsTheStoreWillGiveIt)
{
    struct Case {
        const char* what;
        const char* date;
        Json expected;
    };
    Json replaced = row("work_1", "2025-06-02", "10:00", "15:00");
    replaced["break_minutes"] = 30, replaced["is_holiday"] = 1, replaced["memo"] = "대타";
    Json between = row("work_new", "2025-06-03", "10:00", "15:00");
    between["break_minutes"] = 30, between["is_holiday"] = 1, between["memo"] = "대타";
    Json first = between, last = between;
    first["work_date"] = "2025-06-01";
    last["work_date"] = "2025-06-05";
    const Case cases[] = {
        { "the day keeps its identifier", "2025-06-02", Json::array({ replaced, two_days()[1] }) },
        { "a new day between", "2025-06-03", Json::array({ two_days()[0], between, two_days()[1] }) },
        { "a new first day", "2025-06-01", Json::array({ first, two_days()[0], two_days()[1] }) },
        { "a new last day", "2025-06-05", Json::array({ two_days()[0], two_days()[1], last }) },
    };
    for (const Case& c : cases) {
        Json rows = two_days();
        ASSERT_TRUE(schedule::put_stored_entry(rows, entry(c.date, "10:00", "15:00"))) << c.what;
        EXPECT_EQ(rows, c.expected) << c.what;
        // Key order too: the rows are compared with what the store reads.
        EXPECT_EQ(rows.dump(), c.expected.dump()) << c.what;
    }
}

TEST(StoredEntryRows, RowsThatCannotBeForetoldStayAsTheyWere)
{
    struct Case {
        const char* what;
        Json rows;
        WorkEntry entry;
    };
    WorkEntry other_worker = entry("2025-06-02", "10:00", "15:00");
    other_worker.worker_id = "worker_b"; // its name is not in any row
    Json unknown_column = two_days();
    unknown_column[0]["approved_by"] = "사장님";
    unknown_column[1]["approved_by"] = "사장님";
    const Case cases[] = {
        { "no rows at all", Json::array(), entry("2025-06-02", "10:00", "15:00") },
        { "no row of that worker", two_days(), other_worker },
        { "a column this save does not write", unknown_column, entry("2025-06-03", "10:00", "15:00") },
        { "not rows", Json(nullptr), entry("2025-06-03", "10:00", "15:00") },
    };
    for (const Case& c : cases) {
        Json rows = c.rows;
        EXPECT_FALSE(schedule::put_stored_entry(rows, c.entry)) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}
