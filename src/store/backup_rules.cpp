// The automatic backups' rules; see backup_rules.h.
#include "store/backup_rules.h"

#include "common/calendar.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tolva::store {

namespace {

// The bounds check comes first because the iterators below would otherwise run past the end. A
// count of 0 gives true, so callers rule out an empty run themselves. Taking each char as unsigned
// keeps isdigit defined for the bytes of non-ASCII names.
bool digits(const std::string& text, size_t from, size_t count)
{
    if (from + count > text.size())
        return false;
    return std::all_of(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(from + count),
        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Seconds since the calendar's day zero of a local YYYY-MM-DDTHH:MM:SS; nothing when malformed.
std::optional<int64_t> local_seconds(const std::string& local)
{
    if (local.size() < 19 || local[10] != 'T' || !digits(local, 11, 2) || !digits(local, 14, 2) || !digits(local, 17, 2))
        return std::nullopt;
    auto date = try_parse_date(local.substr(0, 10));
    if (!date)
        return std::nullopt;
    // No range check on the time here: 01:02:03 adds 3723, but 99 hours would be added up as well.
    return day_number(*date) * 86400 + std::stoi(local.substr(11, 2)) * 3600 + std::stoi(local.substr(14, 2)) * 60
        + std::stoi(local.substr(17, 2));
}

}

std::optional<std::string> automatic_backup_stamp(const std::string& file_name)
{
    const std::string prefix = std::string(AUTOMATIC_BACKUP_PREFIX) + "-";
    if (!file_name.starts_with(prefix) || !file_name.ends_with(".db"))
        return std::nullopt;
    // The 3 is the length of ".db". The prefix ends in "-", so it cannot overlap that ending and
    // the subtraction cannot wrap below zero.
    std::string rest = file_name.substr(prefix.size(), file_name.size() - prefix.size() - 3);
    // YYYYMMDD-HHMMSS, then nothing or "-" and a counter.
    if (rest.size() < 15 || !digits(rest, 0, 8) || rest[8] != '-' || !digits(rest, 9, 6))
        return std::nullopt;
    // "20240301-093000-2" passes; a bare trailing "-" (size 16) is refused here, since digits
    // accepts an empty run.
    if (rest.size() > 15 && (rest[15] != '-' || rest.size() == 16 || !digits(rest, 16, rest.size() - 16)))
        return std::nullopt;
    std::string stamp = rest.substr(0, 15);
    std::string iso = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + "T" + stamp.substr(9, 2)
        + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
    if (!local_seconds(iso) || std::stoi(stamp.substr(9, 2)) > 23 || std::stoi(stamp.substr(11, 2)) > 59
        || std::stoi(stamp.substr(13, 2)) > 59)
        return std::nullopt;
    // The counter is dropped, so copies made within one second share a stamp. The fixed width
    // makes text order the same as time order.
    return stamp;
}

std::vector<std::string> automatic_backups_to_remove(const std::vector<std::string>& file_names, int daily, int monthly)
{
    struct Backup {
        std::string stamp;
        std::string name;
    };
    std::vector<Backup> backups;
    for (const std::string& name : file_names) {
        // Names that do not parse are skipped here and so can never be returned for removal.
        if (auto stamp = automatic_backup_stamp(name))
            backups.push_back({ *stamp, name });
    }
    // Newest first; within one second the higher counter is the later copy.
    std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
        if (a.stamp != b.stamp)
            return a.stamp > b.stamp;
        // Length before text, so that "-10" ranks above "-9" and "-2" above the name without a
        // counter.
        if (a.name.size() != b.name.size())
            return a.name.size() > b.name.size();
        return a.name > b.name;
    });
    // Either rule is enough to keep a file. With daily 2 and monthly 2, backups of 20240302,
    // 20240301, 20240229 and 20240131 keep the first two as days and 20240229 as February's
    // newest; only 20240131 goes.
    std::set<std::string> kept;
    std::set<std::string> days, months;
    for (const Backup& backup : backups) {
        std::string day = backup.stamp.substr(0, 8);
        std::string month = backup.stamp.substr(0, 6);
        // The first seen of a day or month is its newest.
        if (!days.count(day) && static_cast<int>(days.size()) < daily) {
            days.insert(day);
            kept.insert(backup.name);
        }
        if (!months.count(month) && static_cast<int>(months.size()) < monthly) {
            months.insert(month);
            kept.insert(backup.name);
        }
        days.insert(day);
        months.insert(month);
    }
    std::vector<std::string> removed;
    for (const Backup& backup : backups) {
        if (!kept.count(backup.name))
            removed.push_back(backup.name);
    }
    return removed;
}

bool automatic_backup_due(const std::string& now_local, const std::vector<std::string>& stamps, const BackupSchedule& schedule)
{
    if (now_local.size() < 19)
        return false;
    std::string today = now_local.substr(0, 4) + now_local.substr(5, 2) + now_local.substr(8, 2);
    for (const std::string& stamp : stamps) {
        if (stamp.starts_with(today))
            return false;
    }
    // With hour 9, 08:59 is too early, while any time from 09:00 to midnight is due, so a late
    // start still gets its backup.
    if (schedule.at_hour)
        return std::stoi(now_local.substr(11, 2)) >= schedule.hour;
    return true;
}

// A time that cannot be read counts as stale. The limit itself is stale too: with 3 days, an age
// of 259200 seconds gives true and 259199 false.
bool backup_is_stale(const std::string& made_local, const std::string& now_local, int days)
{
    auto made = local_seconds(made_local);
    auto now = local_seconds(now_local);
    if (!made || !now)
        return true;
    return *now - *made >= static_cast<int64_t>(days) * 86400;
}

}
