// Backup files, the restore check, the pre-update backup and the version marker; see backup.h.
#include "store/backup.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/system.h"
#include "common/text.h"
#include "store/db.h"
#include "store/schema.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <vector>

namespace tolva::store {

namespace fs = std::filesystem;

namespace {

const char* const REQUIRED_TABLES[] = { "contracts", "payslips", "stores", "users", "work_entries", "workers" };

const char* NOT_A_DATABASE = "올바른 SQLite 백업 파일이 아닙니다.";

// A read-only connection to a file that must exist; SQLite's own failure text when it cannot.
struct ReadOnlyFile {
    sqlite3* handle = nullptr;
    explicit ReadOnlyFile(const fs::path& path)
    {
        if (sqlite3_open_v2(os::utf8_path(path).c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error(handle ? sqlite3_errmsg(handle) : "cannot open database");
        distrust_schema(handle);
    }
    ~ReadOnlyFile() { sqlite3_close_v2(handle); }

    // The first column of every row, as text.
    std::vector<std::string> column(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) {
            std::string message = sqlite3_errmsg(handle);
            sqlite3_finalize(statement);
            throw std::runtime_error(message);
        }
        std::vector<std::string> values;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(handle);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(message);
        return values;
    }
};

std::set<std::string> table_names(ReadOnlyFile& file)
{
    auto names = file.column("SELECT name FROM sqlite_master WHERE type = 'table'");
    return { names.begin(), names.end() };
}

std::string join(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? separator : "") + parts[i];
    return text;
}

// What a file to be restored holds besides data: triggers and views would run code of the
// file's author inside this program (a trigger fires on the program's own writes, the
// restore's schema update among them), so the file is refused, naming them.
std::vector<std::string> code_in(ReadOnlyFile& file)
{
    std::vector<std::string> found;
    for (const std::string& entry : file.column(
             "SELECT CASE type WHEN 'trigger' THEN '트리거 ' ELSE '뷰 ' END || name FROM sqlite_master "
             "WHERE type IN ('trigger', 'view') ORDER BY type, name"))
        found.push_back(entry);
    return found;
}

// "table(column, column)" for each table of the schema that the file holds without every
// column that every release has had, tables in alphabetical order.
std::vector<std::string> missing_columns_in(ReadOnlyFile& file, const std::set<std::string>& tables)
{
    std::vector<std::string> missing;
    for (const auto& [table, columns] : columns_every_release_has()) {
        if (!tables.count(table))
            continue;
        // The table name is one of the schema's own constants.
        auto present_list = file.column(("SELECT name FROM pragma_table_info('" + table + "')").c_str());
        std::set<std::string> present(present_list.begin(), present_list.end());
        std::vector<std::string> lacking;
        for (const std::string& column : columns) {
            if (!present.count(column))
                lacking.push_back(column);
        }
        if (!lacking.empty())
            missing.push_back(table + "(" + join(lacking, ", ") + ")");
    }
    std::sort(missing.begin(), missing.end());
    return missing;
}

// The check of validate_restore_database against a given list of tables; `whole` adds the
// checks of a file from outside (no code, every column the program reads).
void validate_database_file(const fs::path& path, const std::vector<std::string>& required, bool whole = false)
{
    std::string integrity;
    std::set<std::string> tables;
    std::vector<std::string> code;
    std::vector<std::string> missing_columns;
    try {
        ReadOnlyFile file(path);
        auto results = file.column("PRAGMA integrity_check");
        integrity = results.empty() ? "" : results.front();
        if (integrity == "ok") {
            tables = table_names(file);
            if (whole) {
                code = code_in(file);
                missing_columns = missing_columns_in(file, tables);
            }
        }
    } catch (const std::exception&) {
        // Not a database, a damaged header, pages that cannot be read: the engine gave up.
        throw ValidationError(NOT_A_DATABASE);
    }
    if (integrity != "ok")
        throw ValidationError("데이터베이스 무결성 검사 실패: " + integrity);
    std::vector<std::string> missing;
    for (const std::string& table : required) {
        if (!tables.count(table))
            missing.push_back(table);
    }
    std::sort(missing.begin(), missing.end());
    if (!missing.empty())
        throw ValidationError("Tolva 백업 DB가 아닙니다. 필수 테이블 누락: " + join(missing, ", "));
    if (!code.empty())
        throw ValidationError("복원 파일에 트리거나 뷰가 들어 있어 복원할 수 없습니다: " + join(code, ", "));
    if (!missing_columns.empty())
        throw ValidationError("Tolva 백업 DB가 아닙니다. 필수 열 누락: " + join(missing_columns, "; "));
}

// Local time as YYYYMMDD-HHMMSS.
std::string backup_stamp()
{
    std::string local = clock::local_iso(clock::current()); // YYYY-MM-DDTHH:MM:SS
    return local.substr(0, 4) + local.substr(5, 2) + local.substr(8, 2) + "-" + local.substr(11, 2) + local.substr(14, 2)
        + local.substr(17, 2);
}

std::string utc_with_microseconds()
{
    auto moment = clock::current();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count() % 1000000;
    if (micros < 0)
        micros += 1000000;
    std::string text = clock::utc_iso(std::chrono::floor<std::chrono::seconds>(moment)); // ...SS+00:00
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
    return text.substr(0, 19) + fraction + text.substr(19);
}

}

std::string database_backup_filename(const std::string& prefix) { return prefix + "-" + backup_stamp() + ".db"; }

fs::path unused_backup_path(const fs::path& folder, const std::string& file_name)
{
    fs::path candidate = folder / file_name;
    std::string stem = file_name.ends_with(".db") ? file_name.substr(0, file_name.size() - 3) : file_name;
    for (int n = 2; fs::exists(candidate); ++n)
        candidate = folder / (stem + "-" + std::to_string(n) + ".db");
    return candidate;
}

namespace {

bool is_disk_full(const std::exception& error)
{
    std::string text = error.what();
    return text.find("database or disk is full") != std::string::npos || text.find("No space left") != std::string::npos;
}

// Makes a backup file whole or not at all: a copy that failed half-way (a full disk) is
// removed, never left to look like a backup. A full disk is told as such.
template<typename Source>
fs::path make_backup_file(Source source, const fs::path& destination)
{
    std::error_code ignored;
    try {
        if (destination.has_parent_path())
            fs::create_directories(destination.parent_path());
        // A file of that name is replaced whole, whatever it held.
        fs::remove(destination, ignored);
        copy_database(source, destination);
    } catch (const std::exception& error) {
        remove_database_file(destination);
        if (is_disk_full(error)) {
            LOGGER().error("Database backup failed, the disk is full: {}", destination.string());
            throw ValidationError(DISK_FULL_MESSAGE);
        }
        throw;
    }
    return destination;
}

}

fs::path create_database_backup(sqlite3* source, const fs::path& destination)
{
    return make_backup_file(source, destination);
}

fs::path create_database_backup(const fs::path& source, const fs::path& destination)
{
    return make_backup_file(source, destination);
}

void remove_scratch_files()
{
    const fs::path& folder = settings().tmp_dir;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return;
    uintmax_t removed = 0;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code entry_error;
        removed += fs::remove_all(entry.path(), entry_error);
    }
    if (removed > 0)
        LOGGER().info("Removed {} scratch files left in {}", removed, folder.string());
}

void validate_restore_database(const fs::path& path)
{
    validate_database_file(path, { std::begin(REQUIRED_TABLES), std::end(REQUIRED_TABLES) }, true);
}

std::string backup_version_label(const std::string& version)
{
    if (version.empty())
        return "legacy";
    std::string label;
    bool in_run = false;
    for (char c : version) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
        if (allowed) {
            label += c;
            in_run = false;
        } else if (!in_run) {
            label += '-';
            in_run = true;
        }
    }
    return label;
}

std::string marked_database_version()
{
    std::ifstream in(settings().version_marker_path, std::ios::binary);
    if (!in)
        return "";
    std::stringstream text;
    text << in.rdbuf();
    Json marker = Json::parse(text.str(), nullptr, false);
    if (marker.is_discarded() || !marker.is_object() || !marker.contains("version") || !marker["version"].is_string())
        return "";
    return trim(marker["version"].get<std::string>());
}

namespace {

fs::path unused_update_backup_note() { return settings().data_dir / "unused-update-backup.json"; }

// The backup a failed start put back, when it is still there and has this name's prefix.
std::optional<fs::path> unused_update_backup(const std::string& prefix)
{
    std::ifstream in(unused_update_backup_note(), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    Json note = Json::parse(text.str(), nullptr, false);
    if (!note.is_object() || !note.contains("backup") || !note["backup"].is_string())
        return std::nullopt;
    std::string name = note["backup"].get<std::string>();
    // A name, never a path: the note cannot point outside the backup folder.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || !name.starts_with(prefix + "-"))
        return std::nullopt;
    fs::path path = settings().backup_dir / name;
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

}

void remember_unused_update_backup(const fs::path& backup)
{
    try {
        Json note = Json::object();
        note["backup"] = backup.filename().string();
        fs::path temporary = settings().data_dir / "unused-update-backup.tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << note.dump(2) << "\n";
            if (!out)
                return;
        }
        fs::rename(temporary, unused_update_backup_note());
    } catch (const std::exception&) {
        // Without the note the next start makes a backup of its own, as it always did.
    }
}

std::optional<fs::path> prepare_database_update()
{
    const Settings& s = settings();
    std::error_code error;
    if (!fs::is_regular_file(s.db_path, error) || s.demo_mode)
        return std::nullopt;
    std::string previous = marked_database_version();
    if (previous == APP_VERSION)
        return std::nullopt;
    std::string prefix = "pre-update-" + backup_version_label(previous) + "-to-" + APP_VERSION;
    std::string name = database_backup_filename(prefix);
    fs::create_directories(s.backup_dir);
    fs::path backup;
    if (auto kept = unused_update_backup(prefix)) {
        backup = *kept;
        LOGGER().info("Pre-update database backup of the failed start taken again: {}", backup.string());
    } else {
        backup = create_database_backup(s.db_path, unused_backup_path(s.backup_dir, name));
    }

    // The copy must hold what the live file holds. A live file that lacks some of a Tolva
    // database's tables (one that init_db has yet to complete, an empty file) is not refused
    // for that: its copy is as complete as it is.
    std::vector<std::string> required;
    {
        ReadOnlyFile live(s.db_path);
        std::set<std::string> present = table_names(live);
        for (const char* table : REQUIRED_TABLES) {
            if (present.count(table))
                required.push_back(table);
        }
    }
    validate_database_file(backup, required);
    LOGGER().info("Pre-update database backup created (from={}, to={}, path={})", previous.empty() ? "legacy" : previous,
        APP_VERSION, backup.string());
    return backup;
}

void put_back_database_file(const fs::path& backup)
{
    // Through SQLite, not as a file copy: the live file keeps a write-ahead log beside it, whose
    // committed pages (the failed migration's) would otherwise be laid over the copy again.
    copy_database(backup, settings().db_path);
}

void mark_database_version()
{
    const Settings& s = settings();
    fs::create_directories(s.data_dir);
    Json marker = Json::object();
    marker["version"] = APP_VERSION;
    marker["migratedAt"] = utc_with_microseconds();
    fs::path temporary = s.data_dir / "app-version.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << marker.dump(2) << "\n";
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, s.version_marker_path);
    std::error_code ignored;
    fs::remove(unused_update_backup_note(), ignored);
}

Json list_database_backups()
{
    Json files = Json::array();
    std::error_code error;
    const fs::path& folder = settings().backup_dir;
    if (!fs::is_directory(folder, error))
        return files;
    std::vector<std::pair<fs::file_time_type, Json>> found;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code entry_error;
        // A copy still being written (or one a crash cut short) is no backup.
        if (!entry.is_regular_file(entry_error) || entry.path().filename().string().ends_with(".partial"))
            continue;
        auto modified = entry.last_write_time(entry_error);
        if (entry_error)
            continue;
        auto system_time = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(modified));
        Json file = Json::object();
        file["name"] = entry.path().filename().string();
        file["size"] = static_cast<int64_t>(entry.file_size(entry_error));
        file["modifiedAt"] = clock::local_iso(system_time);
        found.emplace_back(modified, std::move(file));
    }
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second["name"].template get<std::string>() > b.second["name"].template get<std::string>();
    });
    for (auto& [_, file] : found)
        files.push_back(std::move(file));
    return files;
}

}
