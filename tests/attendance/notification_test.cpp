// The alert row of a record: one per event, whatever asks for it again, in the caller's own
// transaction, and none while the credentials file has alerts off.
#include "attendance/records.h"
#include "common/settings.h"
#include "store/schema.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tolva;
namespace fs = std::filesystem;

// Works in steps on one scratch database: queue and drop, queue and commit, then switch alerts off
// and try again, with a row count after each step.
TEST(AttendanceNotification, OneRowPerEventInTheCallersTransaction)
{
    fs::path folder = fs::temp_directory_path() / ("tolva-outbox-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path saved_data = settings().data_dir;
    // The settings object is shared by the whole process, so the old folder is kept and put back
    // at the end; otherwise later tests would use a deleted folder.
    settings().data_dir = folder;
    fs::path db_path = folder / "app.db";
    // Opens a connection of its own for each count, so it sees committed rows and not those of a
    // writer still at work.
    auto count = [&] {
        store::Database db(db_path, store::Access::Read);
        return store::row_int(db.query_one("SELECT COUNT(*) AS n FROM attendance_notification_outbox"), "n");
    };
    {
        store::Database db(db_path, store::Access::Write);
        // The schema is committed on its own, because the next block is rolled back and the count
        // after it still needs the table.
        store::create_schema(db);
        db.commit();
    }
    {
        store::Database db(db_path, store::Access::Write);
        EXPECT_TRUE(attendance::enqueue_attendance_notification(db, attendance::attendance_alerts_on(), "att_1",
            "store_gone", "김알바", "clock_in", "2026-05-01T09:00:00+09:00", "mobile", ""));
        // Same record identifier with another action, time and last argument: the identifier alone
        // makes it a duplicate, and the call reports false.
        EXPECT_FALSE(attendance::enqueue_attendance_notification(db, attendance::attendance_alerts_on(), "att_1",
            "store_gone", "김알바", "clock_out", "2026-05-01T18:00:00+09:00", "mobile", "again"));
        // Read on the writing connection, which sees its own row before any commit.
        Json row = db.query_one("SELECT * FROM attendance_notification_outbox");
        Json payload = Json::parse(store::row_text(row, "payload_json"));
        EXPECT_EQ(payload["action"], "clock_in") << "the first row stays as it was";
        EXPECT_EQ(payload["storeName"], "store_gone") << "a store that is not found is named by its identifier";
        // Rolled back with the caller: nothing was queued.
    }
    EXPECT_EQ(count(), 0);
    {
        store::Database db(db_path, store::Access::Write);
        attendance::enqueue_attendance_notification(db, attendance::attendance_alerts_on(), "att_2", "s", "김알바",
            "clock_in", "2026-05-01T09:00:00+09:00", "mobile", "");
        db.commit();
    }
    EXPECT_EQ(count(), 1);

    // The temporary stream closes at the end of this statement, so the file is complete before the
    // alerts setting is read.
    std::ofstream(folder / "gateway-credentials.json") << R"({"attendanceTelegramEnabled": false})";
    {
        store::Database db(db_path, store::Access::Write);
        EXPECT_FALSE(attendance::enqueue_attendance_notification(db, attendance::attendance_alerts_on(), "att_3", "s",
            "김알바", "clock_in", "2026-05-01T09:00:00+09:00", "mobile", ""));
        // Committed on purpose: the count staying at 1 then shows that no row was added, not that
        // one was rolled back.
        db.commit();
    }
    EXPECT_EQ(count(), 1);
    settings().data_dir = saved_data;
    fs::remove_all(folder);
}
