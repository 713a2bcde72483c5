// Which automatic backups to make and to keep, as rules over file names and local times, with
// no file system or clock inside. An automatic backup is "daily-YYYYMMDD-HHMMSS.db" (a second
// one in the same second "daily-YYYYMMDD-HHMMSS-2.db"); the stamp is the local time it was made.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolva::store {

inline constexpr const char* AUTOMATIC_BACKUP_PREFIX = "daily";
// Kept: the newest backup of each of the last 14 days that have one, and the newest of each of
// the last 12 months that have one (a month's last state: the month whose pay was closed).
inline constexpr int KEPT_DAILY_BACKUPS = 14;
inline constexpr int KEPT_MONTHLY_BACKUPS = 12;
// The start screen warns when no good backup is younger than this.
inline constexpr int STALE_BACKUP_DAYS = 7;

// When the day's automatic backup is made: at the first start of each day the program runs
// (and, when it runs past midnight, soon after midnight), or once the local time has reached a
// set hour (at the start when the program starts later than that hour).
struct BackupSchedule {
    bool at_hour = false;
    int hour = 0; // 0-23, when at_hour
};

// "YYYYMMDD-HHMMSS" of an automatic backup's name; nothing for any other file.
std::optional<std::string> automatic_backup_stamp(const std::string& file_name);

// The automatic backups among `file_names` that the rotation removes; files of other names
// (pre-restore, pre-update, downloads, anything the owner put there) are never among them.
std::vector<std::string> automatic_backups_to_remove(const std::vector<std::string>& file_names,
    int daily = KEPT_DAILY_BACKUPS, int monthly = KEPT_MONTHLY_BACKUPS);

// Whether an automatic backup is due at `now_local` (YYYY-MM-DDTHH:MM:SS) among backups made
// at `stamps` (YYYYMMDD-HHMMSS): one per local day, none before the set hour.
bool automatic_backup_due(const std::string& now_local, const std::vector<std::string>& stamps, const BackupSchedule& schedule);

// Whether a good backup made at `made_local` (YYYY-MM-DDTHH:MM:SS, '' for none) is too old at
// `now_local`: older than STALE_BACKUP_DAYS days, or none at all.
bool backup_is_stale(const std::string& made_local, const std::string& now_local, int days = STALE_BACKUP_DAYS);

}
