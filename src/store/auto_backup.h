// The backups Tolva makes by itself: one a day (at the first start of the day or once a set hour
// has come), each checked with integrity_check before it counts, copied to a second folder the
// owner chose (a USB drive, a network folder) when there is one, and rotated by the rules of
// backup_rules.h in both folders. The owner's choices live in DATA/backup-settings.json, what
// happened last in DATA/backup-status.json; both are rewritten whole (a temporary file moved
// over the old one).
//
// A backup is made in DATA/tmp and moved into BACKUP_DIR only once it passed its check, and
// copied into the second folder under a ".partial" name that is renamed when the copy passed
// its check: a crash or a full disk never leaves a half-written file that looks like a backup.
// A disk with less free space than the database plus a reserve (64 MiB, or
// TOLVA_BACKUP_DISK_RESERVE_BYTES) is not written at all. Older backups are removed only after a new one is in place.
#pragma once

#include "common/json.h"
#include "store/backup_rules.h"

#include <string>

namespace tolva::store {

struct AutomaticBackupSettings {
    BackupSchedule schedule;
    std::string second_folder; // '' for none; an absolute path
};

AutomaticBackupSettings read_automatic_backup_settings();

// Checks and saves the owner's choices (ValidationError, Korean, naming the field): a second
// folder must be an absolute path that can be written now (a test file is written and removed).
// Wakes the scheduler, so a new hour or folder takes effect at once.
void save_automatic_backup_settings(const AutomaticBackupSettings& choices);

// What happened last:
//   lastGood      { name, madeAt (local), size, check "ok" } of the newest automatic backup that
//                 passed its check and is still in BACKUP_DIR; null for none
//   lastAttempt   { at, ok, message } of the last try; null before the first
//   lastCopy      { folder, at, ok, name, message } of the last copy into a second folder;
//                 null before the first
//   stale         no good backup younger than STALE_BACKUP_DAYS days
//   secondFolderFailed  the last copy into the folder now chosen failed
Json automatic_backup_status();

// Makes one automatic backup now, whatever the schedule says, then rotates. Gives the status;
// a failed backup (a full disk among others) is in lastAttempt and in the log, and the earlier
// backups are all still there.
Json make_automatic_backup();

// The first look at the schedule (the backup of the day's first start, before the server takes
// requests), then the scheduler thread: the day's backup when due, looked at again at every
// full minute of the program's clock and whenever the settings change. Not in demo mode. Safe to stop when it
// never started, and more than once.
void start_automatic_backups();
void stop_automatic_backups();

}
