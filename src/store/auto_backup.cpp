// The automatic backups; see auto_backup.h.
#include "store/auto_backup.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/system.h"
#include "common/text.h"
#include "store/backup.h"
#include "store/db.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sqlite3.h>
#include <sstream>
#include <thread>

namespace tolva::store {

namespace fs = std::filesystem;

namespace {

// Added after the whole file name while a backup is being written and checked. The rename that
// drops it is the last step, so a file under its final name has passed backup_integrity.
const char* const PARTIAL_SUFFIX = ".partial";
const char* const SECOND_FOLDER_UNWRITABLE = "두 번째 백업 폴더에 쓸 수 없습니다. 폴더가 연결되어 있는지(USB, 네트워크) 확인하세요: ";
const char* const SECOND_FOLDER_FULL = "두 번째 백업 폴더의 공간이 부족해 백업을 복사하지 못했습니다. 폴더의 빈 공간을 확보하세요: ";
// make_checked_backup follows this text with the backup's file name, copy_to_second_folder with
// the folder.
const char* const CHECK_FAILED = "백업 파일 검사(integrity_check)에 실패해 그 백업을 지웠습니다: ";
const char* const BACKUP_FAILED = "자동 백업을 만들지 못했습니다. 로그에 원인이 남았습니다.";

// One backup at a time, and the status file with it.
std::mutex g_work;

// Written under g_work but read without it: readers rely on write_json_file replacing the file
// whole by a rename.
fs::path settings_path() { return settings().data_dir / "backup-settings.json"; }
fs::path status_path() { return settings().data_dir / "backup-status.json"; }

// A file that is missing, cannot be parsed or holds something other than an object gives an empty
// object, so callers fall back to their defaults instead of failing.
Json read_json_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Json::object();
    std::stringstream text;
    text << in.rdbuf();
    Json value = Json::parse(text.str(), nullptr, false);
    return value.is_object() ? value : Json::object();
}

// Writes beside the target and then renames, so a crash half-way leaves the old file in place. The
// temporary name is fixed, so two writers of one path must not overlap; callers hold g_work.
// Throws when the write or the rename fails.
void write_json_file(const fs::path& path, const Json& value)
{
    fs::create_directories(path.parent_path());
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << value.dump(2) << "\n";
        // Pushes the buffered text out first, so that a full disk shows in the stream state tested
        // next. The block then closes the file before it is renamed.
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write " + os::utf8_path(temporary));
    }
    fs::rename(temporary, path);
}

// Names only, as UTF-8 and in whatever order the system lists them. A folder that does not exist
// gives an empty list.
std::vector<std::string> file_names(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return names;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code entry_error;
        if (entry.is_regular_file(entry_error))
            names.push_back(os::utf8_path(entry.path().filename()));
    }
    return names;
}

// One stamp per automatic backup, unsorted; two backups of the same second give the same stamp
// twice.
std::vector<std::string> automatic_stamps(const fs::path& folder)
{
    std::vector<std::string> stamps;
    for (const std::string& name : file_names(folder)) {
        if (auto stamp = automatic_backup_stamp(name))
            stamps.push_back(*stamp);
    }
    return stamps;
}

// "YYYYMMDD-HHMMSS" as the local "YYYY-MM-DDTHH:MM:SS".
std::string stamp_as_local(const std::string& stamp)
{
    // "20240309-141502" becomes "2024-03-09T14:15:02"; position 8 is the hyphen and is skipped.
    // The stamp must have its full 15 characters.
    return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + "T" + stamp.substr(9, 2) + ":"
        + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

// Removes what the rotation no longer keeps, and copies a crash left half-written.
void rotate(const fs::path& folder)
{
    // Listed once, for both loops. The caller must hold g_work and have renamed its own new file
    // already, because the second loop deletes a ".partial" file without asking whether it is
    // still being written.
    std::vector<std::string> names = file_names(folder);
    for (const std::string& name : automatic_backups_to_remove(names)) {
        std::error_code error;
        if (fs::remove(folder / name, error))
            LOGGER().info("Automatic backup rotated out: {}", os::utf8_path(folder / name));
        else if (error)
            LOGGER().warn("Automatic backup could not be removed: {} ({})", os::utf8_path(folder / name), error.message());
    }
    for (const std::string& name : names) {
        // Only a name that is an automatic backup's once the suffix is cut off is removed; other
        // ".partial" files in the folder stay.
        if (name.ends_with(PARTIAL_SUFFIX) && automatic_backup_stamp(name.substr(0, name.size() - std::strlen(PARTIAL_SUFFIX)))) {
            std::error_code error;
            fs::remove(folder / name, error);
        }
    }
}

// Free space a backup leaves on its disk beyond its own size, so that it never fills the disk
// the live database writes to: 64 MiB, or TOLVA_BACKUP_DISK_RESERVE_BYTES.
uint64_t disk_reserve_bytes()
{
    // Read once and kept for the life of the process, so a later change of the variable has no
    // effect.
    static const uint64_t reserve = [] {
        const char* text = std::getenv("TOLVA_BACKUP_DISK_RESERVE_BYTES");
        auto bytes = parse_whole_number(text ? text : "");
        // A negative or unreadable number falls back to 67108864 bytes; 0 is accepted and leaves
        // no reserve.
        return bytes && *bytes >= 0 ? static_cast<uint64_t>(*bytes) : 64ull * 1024 * 1024;
    }();
    return reserve;
}

// Counts the write-ahead log too, since committed pages may still be there and not yet in the main
// file. A file whose size cannot be read counts as 0.
uint64_t database_bytes()
{
    const fs::path& db = settings().db_path;
    std::error_code error;
    uint64_t bytes = fs::file_size(db, error);
    if (error)
        bytes = 0;
    fs::path wal = db;
    wal += "-wal";
    uint64_t wal_bytes = fs::file_size(wal, error);
    return bytes + (error ? 0 : wal_bytes);
}

// Whether `folder` has room for `bytes` and the reserve; false when the free space cannot be told.
bool has_room(const fs::path& folder, uint64_t bytes, uint64_t& available)
{
    std::error_code error;
    fs::space_info space = fs::space(folder, error);
    if (error)
        return false;
    // Set only when the query succeeded; after a failure the caller logs the 0 it started with.
    available = space.available;
    // With the default reserve, a 10 MiB backup needs 74 MiB available.
    return space.available >= bytes + disk_reserve_bytes();
}

// PRAGMA integrity_check's first line, "ok" for an intact file; the engine's failure otherwise.
std::string backup_integrity(const fs::path& path)
{
    sqlite3* handle = nullptr;
    std::string result;
    if (sqlite3_open_v2(os::utf8_path(path).c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close, and the handle still has to be closed.
        result = handle ? sqlite3_errmsg(handle) : "cannot open";
        sqlite3_close_v2(handle);
        return result;
    }
    distrust_schema(handle);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            // The text belongs to the statement and is gone after sqlite3_finalize, hence the copy
            // into a string.
            result = text ? reinterpret_cast<const char*>(text) : "";
        } else {
            result = sqlite3_errmsg(handle);
        }
    } else {
        result = sqlite3_errmsg(handle);
    }
    sqlite3_finalize(statement);
    sqlite3_close_v2(handle);
    return result;
}

// Copies the checked backup into the second folder: a ".partial" file, checked, then renamed.
Json copy_to_second_folder(const fs::path& backup, const std::string& folder_text, const std::string& at)
{
    // Starts out as a failure: the early returns only add their message, and "ok" turns true after
    // the rename. A failed copy leaves the backup in BACKUP_DIR untouched.
    Json result = { { "folder", folder_text }, { "at", at }, { "ok", false }, { "name", "" }, { "message", "" } };
    fs::path folder = os::path_from_utf8(folder_text);
    std::string name = os::utf8_path(backup.filename());
    fs::path partial = folder / (name + PARTIAL_SUFFIX);
    // Never made here: a drive that is not plugged in would have its folder made on this disk.
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        LOGGER().error("Automatic backup not copied, the second folder cannot be written: {}", folder_text);
        result["message"] = SECOND_FOLDER_UNWRITABLE + folder_text;
        return result;
    }
    uint64_t size = fs::file_size(backup, error);
    uint64_t available = 0;
    // When the backup's size cannot be read this test is skipped, and the copy below reports what
    // is wrong.
    if (!error && !has_room(folder, size, available)) {
        LOGGER().error("Automatic backup not copied, the second folder is full: {} (needs {} bytes and the reserve, {} free)",
            folder_text, size, available);
        result["message"] = SECOND_FOLDER_FULL + folder_text;
        return result;
    }
    // Overwrites, so that a ".partial" left by an interrupted copy of the same name does not block
    // this one.
    fs::copy_file(backup, partial, fs::copy_options::overwrite_existing, error);
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        // The disk can still fill up after has_room looked, so the copy's own error is sorted into
        // the same two messages.
        bool full = error == std::errc::no_space_on_device;
        LOGGER().error("Automatic backup not copied to {}: {}", folder_text, error.message());
        result["message"] = (full ? SECOND_FOLDER_FULL : SECOND_FOLDER_UNWRITABLE) + folder_text;
        return result;
    }
    // Checks the copy and not the source again: the transfer or the second disk may have damaged
    // it.
    std::string check = backup_integrity(partial);
    if (check != "ok") {
        std::error_code ignored;
        fs::remove(partial, ignored);
        LOGGER().error("Automatic backup's copy in {} failed its check: {}", folder_text, check);
        result["message"] = CHECK_FAILED + folder_text;
        return result;
    }
    fs::rename(partial, folder / name, error);
    if (error) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        LOGGER().error("Automatic backup's copy in {} could not be named: {}", folder_text, error.message());
        result["message"] = SECOND_FOLDER_UNWRITABLE + folder_text;
        return result;
    }
    // Only after the new copy has its name, so a failed copy never costs the folder an older one.
    rotate(folder);
    LOGGER().info("Automatic backup copied to the second folder: {}", os::utf8_path(folder / name));
    result["ok"] = true;
    result["name"] = name;
    return result;
}

// A name for a new automatic backup that sorts after every one of the same second: the rotation
// keeps the newest of a day, and a freed lower counter must not make a new file the older one.
fs::path next_automatic_path(const fs::path& folder, const std::string& file_name)
{
    // The name must end in ".db"; its three characters are cut here and again from each name
    // compared below.
    std::string stem = file_name.substr(0, file_name.size() - 3); // without ".db"
    auto stamp = automatic_backup_stamp(file_name);
    int highest = 0; // 1 for the name without a counter
    for (const std::string& name : file_names(folder)) {
        // Half-written files count as well, so the counter of a leftover is not given out again.
        std::string base = name.ends_with(PARTIAL_SUFFIX) ? name.substr(0, name.size() - std::strlen(PARTIAL_SUFFIX)) : name;
        if (!stamp || automatic_backup_stamp(base) != stamp)
            continue;
        // With the stem "x-20240309-141502", the file "x-20240309-141502-2.db" leaves "-2", which
        // counts as 2; the plain name leaves nothing and counts as 1.
        std::string rest = base.substr(stem.size(), base.size() - stem.size() - 3); // "" or "-N"
        highest = std::max(highest, rest.empty() ? 1 : std::stoi(rest.substr(1)));
    }
    // No file of this second: the plain name. Only the plain one: "-2". If the plain one is gone
    // but "-2" is there, the new file is "-3", not the freed plain name.
    return folder / (highest == 0 ? file_name : stem + "-" + std::to_string(highest + 1) + ".db");
}

// The backup itself, in BACKUP_DIR. Gives { name, madeAt, size, check } or throws.
Json make_checked_backup(const std::string& made_at)
{
    const Settings& s = settings();
    fs::create_directories(s.backup_dir);
    uint64_t available = 0;
    // An estimate from the live files, taken before anything is written.
    uint64_t bytes = database_bytes();
    if (!has_room(s.backup_dir, bytes, available)) {
        LOGGER().error("Automatic backup not made, the disk is full: {} (needs {} bytes and the reserve, {} free)",
            os::utf8_path(s.backup_dir), bytes, available);
        throw ValidationError(DISK_FULL_MESSAGE);
    }
    // The name is chosen from what the folder holds now, so g_work must stay held until the rename
    // below; otherwise two backups could pick the same one.
    fs::path destination = next_automatic_path(s.backup_dir, database_backup_filename(AUTOMATIC_BACKUP_PREFIX));
    fs::path partial = destination;
    partial += PARTIAL_SUFFIX;
    // Removes a half-written file itself; a full disk is a ValidationError with its message.
    create_database_backup(s.db_path, partial);
    std::string check = backup_integrity(partial);
    if (check != "ok") {
        remove_database_file(partial);
        LOGGER().error("Automatic backup failed its check and was removed: {} ({})", os::utf8_path(destination), check);
        throw ValidationError(CHECK_FAILED + os::utf8_path(destination.filename()));
    }
    // If this throws, the ".partial" file stays behind until the rotation after a later successful
    // backup removes it.
    fs::rename(partial, destination);
    std::error_code error;
    uint64_t size = fs::file_size(destination, error);
    LOGGER().info("Automatic backup created and checked: {}", os::utf8_path(destination));
    return { { "name", os::utf8_path(destination.filename()) }, { "madeAt", made_at }, { "size", static_cast<int64_t>(size) },
        { "check", "ok" } };
}

// The caller must hold g_work; nothing here locks it. Failures of the backup itself are not thrown
// but recorded in "lastAttempt".
Json make_backup_locked()
{
    const Settings& s = settings();
    // Continues from the stored status, so a failed attempt keeps the earlier "lastGood" and
    // "lastCopy".
    Json status = read_json_file(status_path());
    std::string at = clock::local_iso(clock::current());
    Json attempt = { { "at", at }, { "ok", false }, { "message", "" } };
    fs::path made;
    try {
        Json good = make_checked_backup(at);
        // Stays empty when the backup failed, and then neither the rotation nor the second copy
        // runs: old backups are removed only after a new one exists.
        made = s.backup_dir / good["name"].get<std::string>();
        status["lastGood"] = good;
        attempt["ok"] = true;
    } catch (const ValidationError& error) {
        // A ValidationError carries a message meant for the user and is stored as it is; the
        // details of other exceptions go to the log, with a general message in the status.
        attempt["message"] = error.what();
    } catch (const std::exception& error) {
        log_error_with_trace("Automatic backup failed", error);
        attempt["message"] = BACKUP_FAILED;
    }
    status["lastAttempt"] = attempt;
    if (!made.empty()) {
        // Only once the new one is in place.
        rotate(s.backup_dir);
        // Works under g_work because reading the settings takes no lock. Locking g_work in there
        // would deadlock here.
        std::string second = read_automatic_backup_settings().second_folder;
        if (!second.empty())
            status["lastCopy"] = copy_to_second_folder(made, second, at);
    }
    try {
        // The backup counts even if its status cannot be written: the caller still gets the result
        // in memory.
        write_json_file(status_path(), status);
    } catch (const std::exception& error) {
        log_error_with_trace("Automatic backup status not written", error);
    }
    return status;
}

// The scheduler's state.
std::mutex g_lock;
// Goes with g_lock, which also guards the two flags and the thread below. start_automatic_backups
// takes g_work while it holds g_lock, so g_lock must never be taken by code that already holds
// g_work.
std::condition_variable g_wake;
bool g_stopping = false;
bool g_changed = false;
std::thread g_thread;

// After a failed try the next one waits this long (a full disk is not retried each minute).
constexpr std::chrono::minutes RETRY_AFTER_FAILURE { 60 };

// One look at the schedule: the day's backup when it is due. Remembers a failed try, which is
// not repeated before RETRY_AFTER_FAILURE unless the settings changed.
void scheduled_pass(bool changed, std::optional<clock::TimePoint>& failed_at)
{
    try {
        clock::TimePoint now = clock::current();
        // After a failure at 10:00:00 looks are skipped until 11:00:00. The last condition covers
        // a clock set back to before the failure, which would otherwise stretch the wait.
        bool may_try = changed || !failed_at || now - *failed_at >= RETRY_AFTER_FAILURE || now < *failed_at;
        if (!may_try
            || !automatic_backup_due(clock::local_iso(now), automatic_stamps(settings().backup_dir),
                read_automatic_backup_settings().schedule))
            return;
        Json status;
        {
            std::lock_guard work(g_work);
            status = make_backup_locked();
        }
        if (status["lastAttempt"].value("ok", false))
            failed_at.reset();
        else
            failed_at = now;
    } catch (const std::exception& error) {
        // An exception ends this pass only and leaves failed_at as it was; let out of the
        // scheduler's thread, it would end the process.
        log_error_with_trace("Automatic backup scheduler pass failed", error);
    }
}

// Takes over the outcome of the first pass, made by start_automatic_backups, so a backup that
// failed at start-up also waits out its hour.
void run_scheduler(std::optional<clock::TimePoint> failed_at)
{
    os::name_this_thread("tolva-automatic-backup");
    std::unique_lock lock(g_lock);
    while (true) {
        // Until the next full minute of the program's clock.
        auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(clock::current().time_since_epoch()).count();
        // At 45 seconds past the minute this is 15000 + 50 ms; the extra 50 ms land just after the
        // boundary. Worked out anew each round, so a changed clock is noticed within about a
        // minute.
        auto wait = std::chrono::milliseconds(60000 - since_epoch % 60000 + 50);
        // The condition is tested before waiting, so a change or stop signalled during the last
        // pass is acted on at once.
        g_wake.wait_for(lock, wait, [] { return g_stopping || g_changed; });
        if (g_stopping)
            return;
        bool changed = g_changed;
        // Cleared before the pass, so settings saved while it runs set the flag again and get a
        // pass of their own.
        g_changed = false;
        // Released for the length of a backup, so that saving settings is not held up on g_lock
        // and a stop can set its flag.
        lock.unlock();
        scheduled_pass(changed, failed_at);
        lock.lock();
    }
}

}

// Whatever is missing, of the wrong type or out of range keeps its default. A stored hour of 24
// drops the hourly schedule altogether instead of being clamped.
AutomaticBackupSettings read_automatic_backup_settings()
{
    Json stored = read_json_file(settings_path());
    AutomaticBackupSettings choices;
    if (stored.value("schedule", "") == "hour" && stored.contains("hour") && stored["hour"].is_number_integer()) {
        int hour = stored["hour"].get<int>();
        if (hour >= 0 && hour <= 23)
            choices.schedule = { true, hour };
    }
    if (stored.contains("secondFolder") && stored["secondFolder"].is_string())
        choices.second_folder = stored["secondFolder"].get<std::string>();
    return choices;
}

// Checks everything before storing anything, so a rejected choice leaves the old settings in
// force. An empty second folder means no second copy.
void save_automatic_backup_settings(const AutomaticBackupSettings& choices)
{
    if (choices.schedule.at_hour && (choices.schedule.hour < 0 || choices.schedule.hour > 23))
        throw ValidationError("자동 백업 시각(hour)은 0시에서 23시 사이로 정하세요.");
    if (!choices.second_folder.empty()) {
        fs::path folder = os::path_from_utf8(choices.second_folder);
        if (!folder.is_absolute())
            throw ValidationError("두 번째 백업 폴더(secondFolder)는 전체 경로로 적으세요. (예: E:\\Tolva-백업)");
        std::error_code error;
        // The folder is created here, while the user is choosing it; copy_to_second_folder later
        // expects it to exist.
        fs::create_directories(folder, error);
        fs::path probe = folder / ".tolva-write-test";
        bool written = false;
        if (!error && fs::is_directory(folder, error)) {
            // Only a real write shows that the folder accepts files. The stream closes at the end
            // of this block, before the probe is removed.
            std::ofstream out(probe, std::ios::binary | std::ios::trunc);
            out << "tolva";
            out.flush();
            written = static_cast<bool>(out);
        }
        std::error_code ignored;
        fs::remove(probe, ignored);
        if (!written)
            throw ValidationError(std::string("두 번째 백업 폴더(secondFolder)에 쓸 수 없습니다: ") + choices.second_folder);
    }
    Json stored = { { "schedule", choices.schedule.at_hour ? "hour" : "start" }, { "hour", choices.schedule.hour },
        { "secondFolder", choices.second_folder } };
    {
        // Waits for a backup under way to finish. This block ends before g_lock is taken below,
        // which keeps the two locks from nesting in the wrong order.
        std::lock_guard work(g_work);
        write_json_file(settings_path(), stored);
    }
    LOGGER().info("Automatic backup settings saved (schedule={}, hour={}, secondFolder={})",
        choices.schedule.at_hour ? "hour" : "start", choices.schedule.hour,
        choices.second_folder.empty() ? "none" : choices.second_folder);
    {
        std::lock_guard lock(g_lock);
        // Makes the scheduler look at once and lifts the wait after a failed try.
        g_changed = true;
    }
    g_wake.notify_all();
}

Json automatic_backup_status()
{
    Json status;
    {
        // A backup in progress holds g_work throughout, so this call waits for it and then reports
        // its result.
        std::lock_guard work(g_work);
        status = read_json_file(status_path());
    }
    const Settings& s = settings();
    Json answer = Json::object();
    // The newest checked backup still there: every automatic backup in BACKUP_DIR passed its
    // check before it was given its name.
    std::string newest;
    // Stamps have a fixed width with the largest unit first, so comparing them as text compares
    // their times.
    for (const std::string& stamp : automatic_stamps(s.backup_dir))
        newest = std::max(newest, stamp);
    Json good = nullptr;
    if (!newest.empty()) {
        Json recorded = status.contains("lastGood") && status["lastGood"].is_object() ? status["lastGood"] : Json::object();
        std::string name;
        for (const std::string& candidate : file_names(s.backup_dir)) {
            if (automatic_backup_stamp(candidate).value_or("") == newest && candidate > name)
                name = candidate;
        }
        std::error_code error;
        uint64_t size = fs::file_size(s.backup_dir / name, error);
        good = { { "name", name }, { "madeAt", stamp_as_local(newest) }, { "size", static_cast<int64_t>(error ? 0 : size) },
            { "check", "ok" } };
    }
    answer["lastGood"] = good;
    answer["lastAttempt"] = status.contains("lastAttempt") && status["lastAttempt"].is_object() ? status["lastAttempt"] : Json(nullptr);
    answer["lastCopy"] = status.contains("lastCopy") && status["lastCopy"].is_object() ? status["lastCopy"] : Json(nullptr);
    std::string now = clock::local_iso(clock::current());
    // With no backup in the folder, the time passed is empty.
    answer["stale"] = backup_is_stale(good.is_null() ? "" : good["madeAt"].get<std::string>(), now);
    std::string folder = read_automatic_backup_settings().second_folder;
    // Read before the next member is added: a new member moves the others.
    const Json copy = answer["lastCopy"];
    // A failure counts only for the folder configured now: after switching to another folder, the
    // old one's failed copy no longer raises the flag.
    bool copy_failed = !folder.empty() && copy.is_object() && copy.value("folder", "") == folder && !copy.value("ok", true);
    answer["secondFolderFailed"] = copy_failed;
    return answer;
}

// Makes a backup whatever the schedule says. A failure is not thrown; it shows in the
// "lastAttempt" of the answer.
Json make_automatic_backup()
{
    {
        // Must be released before the status is read, because automatic_backup_status locks the
        // same non-recursive mutex.
        std::lock_guard work(g_work);
        make_backup_locked();
    }
    return automatic_backup_status();
}

void start_automatic_backups()
{
    if (settings().demo_mode)
        return;
    std::lock_guard lock(g_lock);
    // A second call while the scheduler exists changes nothing.
    if (g_thread.joinable())
        return;
    // Reset so that the scheduler can be started again after a stop.
    g_stopping = false;
    g_changed = false;
    // The first look before the server takes requests: the first start of a day has its
    // backup before anyone works on the data.
    std::optional<clock::TimePoint> failed_at;
    // Runs on the caller's thread with g_lock held, so this function returns only after a backup
    // that was due has been made or has failed.
    scheduled_pass(false, failed_at);
    g_thread = std::thread(run_scheduler, failed_at);
}

void stop_automatic_backups()
{
    std::thread thread;
    {
        std::lock_guard lock(g_lock);
        g_stopping = true;
        // Moved out under the lock and joined outside it: the scheduler needs g_lock to leave its
        // wait, so joining while holding it would deadlock.
        thread = std::move(g_thread);
    }
    g_wake.notify_all();
    // Not joinable when the scheduler was never started, as in demo mode. Otherwise the join waits
    // until a backup under way is finished.
    if (thread.joinable())
        thread.join();
}

}
