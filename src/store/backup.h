// Database backups: the dated backup files, the check of a database file before it may replace
// the live one, the pre-update backup that start-up takes when a new release is about to migrate
// the data, and the version marker that says which release last brought the data up to date.
#pragma once

#include "common/json.h"

#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace tolva::store {

// "{prefix}-YYYYMMDD-HHMMSS.db" in local time.
std::string database_backup_filename(const std::string& prefix = "Tolva-backup");

// A path in `folder` for `file_name` that no file takes yet: the name itself, or the name with
// "-2", "-3", ... before ".db". Two backups in one second must not overwrite each other, since
// nothing in the backup folder is ever deleted or replaced.
std::filesystem::path unused_backup_path(const std::filesystem::path& folder, const std::string& file_name);

// The answer to a backup that found the disk full; the half-written file is gone.
inline constexpr const char* DISK_FULL_MESSAGE = "디스크 공간이 부족해 백업을 만들지 못했습니다. 디스크의 빈 공간을 확보한 뒤 다시 시도하세요.";

// Copies the whole database behind `source` (an open connection, or a file read through a
// connection of its own) into `destination` with SQLite's online backup, creating the folders;
// an existing file of that name is replaced. Gives the destination. A copy that fails is
// removed; on a full disk the failure is a ValidationError with DISK_FULL_MESSAGE.
std::filesystem::path create_database_backup(sqlite3* source, const std::filesystem::path& destination);
std::filesystem::path create_database_backup(const std::filesystem::path& source, const std::filesystem::path& destination);

// Refuses (ValidationError, Korean message) a file that is not an intact SQLite database holding
// every table a Tolva database has. Opens the file read-only and closes it in every case.
void validate_restore_database(const std::filesystem::path& path);

// The marker's version with every run of characters other than ASCII letters, digits, ".", "_"
// and "-" made one "-"; "legacy" for an empty version.
std::string backup_version_label(const std::string& version);

// The version the marker names, trimmed; '' when the marker is missing, unreadable or has none.
std::string marked_database_version();

// Start-up, before init_db: when the data was last brought up to date by another release (or
// by one before the marker existed), backs it up into BACKUP_DIR and checks the copy. Gives the
// backup's path, or nothing when none was needed (no database yet, demo mode, same release).
std::optional<std::filesystem::path> prepare_database_update();

// After a failed start put `backup` back over DB_PATH: the next start's prepare_database_update
// takes this file again instead of making one more copy of the same data, as long as it is
// there and was made for the same two releases. A successful mark_database_version forgets it.
void remember_unused_update_backup(const std::filesystem::path& backup);

// Puts a pre-update backup back over DB_PATH (contents and file times) after a failed migration.
// Only while nothing has the database open.
void put_back_database_file(const std::filesystem::path& backup);

// Start-up, before anything else uses DATA/tmp: removes what a process that ended without
// cleaning up (a crash, a power cut) left there, partial uploads and download copies.
void remove_scratch_files();

// Writes the marker for APP_VERSION, replacing it whole (a temporary file moved over it).
void mark_database_version();

// The files in BACKUP_DIR, newest first: { name, size, modifiedAt (local time) }.
Json list_database_backups();

}
