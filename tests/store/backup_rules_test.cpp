// The automatic backups' rules as tables of file names and local times: which names are
// automatic backups, which the rotation removes, when the day's backup is due, when the newest
// good backup is too old.
#include "store/backup_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tolva::store;

namespace {

// The stamp goes in unchecked, so a counter can ride along with it: "20261221-090000-2" becomes
// "daily-20261221-090000-2.db". The rotation table uses this to name backups made in the same
// second.
std::string name_of(const std::string& stamp) { return std::string("daily-") + stamp + ".db"; }

// The automatic backups' names of these stamps.
std::vector<std::string> names(const std::vector<std::string>& stamps)
{
    // Order and duplicates are kept, and an empty list gives an empty list.
    std::vector<std::string> out;
    for (const auto& stamp : stamps)
        out.push_back(name_of(stamp));
    return out;
}

// Takes the names the rotation picks away from the full list and returns the rest. As a set, the
// result can be compared without regard to the order in which the rotation reports its picks.
std::set<std::string> kept_after(const std::vector<std::string>& all, int daily = KEPT_DAILY_BACKUPS,
    int monthly = KEPT_MONTHLY_BACKUPS)
{
    std::set<std::string> kept(all.begin(), all.end());
    for (const auto& name : automatic_backups_to_remove(all, daily, monthly))
        kept.erase(name);
    return kept;
}

// Every day of 2025-01-01 .. 2026-12-21 at 09:30, oldest first.
std::vector<std::string> two_years_of_days()
{
    // February has 28 days here because neither 2025 nor 2026 is a leap year; a range reaching
    // 2028 would need a 29th.
    static const int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    std::vector<std::string> stamps;
    char text[32];
    for (int year = 2025; year <= 2026; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= lengths[month - 1]; ++day) {
                // The break leaves only the day loop, which is enough because December 2026 is the
                // last month visited. The list ends up with 365 + 355 = 720 stamps.
                if (year == 2026 && month == 12 && day > 21)
                    break;
                // Zero padding keeps the fields at fixed widths, so the order of the texts is the
                // order of the times. A stamp takes 15 characters and its terminator, well within
                // the buffer.
                std::snprintf(text, sizeof text, "%04d%02d%02d-093000", year, month, day);
                stamps.push_back(text);
            }
        }
    }
    return stamps;
}

}

TEST(BackupRules, OnlyAutomaticBackupNamesCarryAStamp)
{
    // A counter is accepted but is not part of the stamp: the plain name, "-2" and "-12" all give
    // "20261221-093000". What follows the second dash must be digits, the prefix is matched with
    // its case, and nothing may stand before the prefix or after ".db".
    struct Case {
        const char* name;
        const char* stamp; // '' for none
    } cases[] = {
        { "daily-20261221-093000.db", "20261221-093000" },
        { "daily-20261221-093000-2.db", "20261221-093000" },
        { "daily-20261221-093000-12.db", "20261221-093000" },
        { "daily-20261221-093000-.db", "" },
        { "daily-20261221-093000-x.db", "" },
        { "daily-20261221-093000.db.partial", "" },
        { "daily-20261221-0930.db", "" },
        { "daily-20261232-093000.db", "" },   // no such day
        { "daily-20261221-253000.db", "" },   // no such hour
        { "daily-20261221-096100.db", "" },   // no such minute
        { "pre-restore-20261221-093000.db", "" },
        { "pre-update-1.5.23-to-1.5.24-20261221-093000.db", "" },
        { "Tolva-backup-20261221-093000.db", "" },
        { "Daily-20261221-093000.db", "" },
        { "xdaily-20261221-093000.db", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        auto stamp = automatic_backup_stamp(c.name);
        // A missing stamp is folded into the empty text, so one column of the table can express
        // both outcomes.
        EXPECT_EQ(stamp.value_or(""), c.stamp) << c.name;
    }
}

TEST(BackupRules, RotationKeepsTheLastFourteenDaysAndTheNewestOfTheLastTwelveMonths)
{
    // One backup for each day over almost two years, so both limits are exceeded and the daily and
    // monthly rules each have something to remove.
    std::vector<std::string> all = names(two_years_of_days());
    // No limits are passed, so the default constants are what is measured. The expected dates
    // below are written out by hand, and a change to either constant has to be matched there.
    std::set<std::string> kept = kept_after(all);
    std::set<std::string> expected;
    // The last 14 days: 2026-12-08 .. 2026-12-21.
    for (int day = 8; day <= 21; ++day) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "202612%02d-093000", day);
        expected.insert(name_of(stamp));
    }
    // The newest of each of the last 12 months: December's is today's, then each month's last day.
    for (const char* stamp : { "20261130-093000", "20261031-093000", "20260930-093000", "20260831-093000",
             "20260731-093000", "20260630-093000", "20260531-093000", "20260430-093000", "20260331-093000",
             "20260228-093000", "20260131-093000" })
        expected.insert(name_of(stamp));
    // Equality of the sets catches both a backup wrongly removed and one wrongly kept. 2026-12-21
    // is held by the daily and the monthly rule at once but counts once: 14 + 12 - 1 = 25.
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(kept.size(), 25u); // 14 days, 11 months besides this one
}

TEST(BackupRules, RotationTable)
{
    // A backup stays if either rule holds it. With daily 1 and monthly 12, 20261102 is the last
    // day and November's newest, 20261030 is October's newest, and the other two go. Months count
    // like days, only when they have a backup: with monthly 2, January 2025 is the month before
    // December 2026, so only 20241231 goes. Counters compare as numbers, so "-10" is newer than
    // "-2" although it sorts earlier as text.
    struct Case {
        const char* what;
        std::vector<std::string> stamps;
        int daily, monthly;
        std::vector<std::string> removed;
    } cases[] = {
        { "nothing to remove", {}, 14, 12, {} },
        { "fewer than the limits: all stay", { "20261220-090000", "20261221-090000" }, 14, 12, {} },
        { "two on one day: the newer stays", { "20261221-090000", "20261221-180000" }, 14, 12, { "20261221-090000" } },
        { "the same second: the higher counter stays",
            { "20261221-090000", "20261221-090000-2", "20261221-090000-10" }, 14, 12,
            { "20261221-090000-2", "20261221-090000" } },
        // Days without a backup (the shop was closed) do not count: the last 3 days that have one.
        { "days that have a backup count, not calendar days",
            { "20261201-090000", "20261210-090000", "20261215-090000", "20261221-090000" }, 3, 1, { "20261201-090000" } },
        { "a month's newest outlives the daily window",
            { "20261029-090000", "20261030-090000", "20261101-090000", "20261102-090000" }, 1, 12,
            { "20261029-090000", "20261101-090000" } },
        { "months beyond the last twelve go",
            { "20241231-090000", "20250115-090000", "20261221-090000" }, 1, 2, { "20241231-090000" } },
        { "a year boundary", { "20251231-230000", "20260101-010000" }, 1, 1, { "20251231-230000" } },
    };
    for (const auto& c : cases) {
        // The two names added next are absent from each expected list, so a rotation that picked
        // either of them would fail every row, including the one with no backups at all.
        std::vector<std::string> all = names(c.stamps);
        all.push_back("pre-restore-20200101-000000.db"); // never the rotation's
        all.push_back("notes.txt");
        std::vector<std::string> removed = automatic_backups_to_remove(all, c.daily, c.monthly);
        std::vector<std::string> expected = names(c.removed);
        // The order in which the rotation reports its picks is not part of the rule, so both sides
        // are sorted before they are compared.
        std::sort(removed.begin(), removed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(removed, expected) << c.what;
    }
}

TEST(BackupRules, TheDaysBackupIsDueOncePerLocalDayAndNotBeforeTheSetHour)
{
    // The rows expect the default schedule to be due from the first second of the day, while a set
    // hour holds the backup back until that hour begins: 08:59:59 is too early for nine, 09:00:00
    // is not.
    BackupSchedule at_start;
    BackupSchedule at_nine { true, 9 };
    BackupSchedule at_midnight { true, 0 };
    // The last row gives no current time: nothing is due then, even though no backup exists.
    // Stamps are handed over bare here, not as file names.
    struct Case {
        const char* now;
        std::vector<std::string> stamps;
        BackupSchedule schedule;
        bool due;
    } cases[] = {
        { "2026-12-21T00:00:00", {}, at_start, true },
        { "2026-12-21T08:00:00", { "20261220-233000" }, at_start, true },   // yesterday's only
        { "2026-12-21T08:00:00", { "20261221-000500" }, at_start, false },  // one made today
        { "2026-12-21T23:59:59", { "20261221-000000" }, at_start, false },
        { "2026-12-21T08:59:59", { "20261220-090000" }, at_nine, false },   // before the hour
        { "2026-12-21T09:00:00", { "20261220-090000" }, at_nine, true },
        { "2026-12-21T15:00:00", { "20261220-090000" }, at_nine, true },    // started late: caught up
        { "2026-12-21T15:00:00", { "20261221-090000" }, at_nine, false },
        { "2026-12-21T00:00:00", {}, at_midnight, true },
        // A clock set back: a newer stamp than today does not stand for today.
        { "2026-12-21T10:00:00", { "20270105-090000" }, at_start, true },
        { "2026-12-21T10:00:00", { "20270105-090000", "20261221-093000" }, at_start, false },
        { "", {}, at_start, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(automatic_backup_due(c.now, c.stamps, c.schedule), c.due) << c.now << " hour " << c.schedule.hour;
}

TEST(BackupRules, ABackupIsStaleFromSevenDaysOnOrWhenThereIsNone)
{
    // The limit is inclusive: 604799 seconds of age is still fresh, 604800 is stale. A time that
    // cannot be read counts as no backup, so the doubtful case ends in stale rather than in
    // silence.
    struct Case {
        const char* made;
        const char* now;
        bool stale;
    } cases[] = {
        { "", "2026-12-21T10:00:00", true },
        { "2026-12-21T09:00:00", "2026-12-21T10:00:00", false },
        { "2026-12-14T10:00:01", "2026-12-21T10:00:00", false }, // a second short of seven days
        { "2026-12-14T10:00:00", "2026-12-21T10:00:00", true },
        { "2026-11-30T10:00:00", "2026-12-03T10:00:00", false }, // across a month
        { "2025-12-31T23:00:00", "2026-01-08T00:00:00", true },  // across a year
        { "not a time", "2026-12-21T10:00:00", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(backup_is_stale(c.made, c.now), c.stale) << c.made << " at " << c.now;
}
