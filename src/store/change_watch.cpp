// Counting the changes of watched rows on the shared write connection; see change_watch.h.
// The hook's interface is declared only under SQLITE_ENABLE_PREUPDATE_HOOK, which the store's
// build defines (CMakeLists.txt).
#include "store/change_watch.h"

#include "store/statements.h"

#include <array>
#include <bitset>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <string_view>

namespace tolva::store {

namespace {

constexpr size_t SLOTS = 4096;

struct Resolved {
    std::string table;
    int column = -1; // -1: watched whole
    int columns = 0; // the table's column count when it was read
};

struct ChangeWatch {
    // Shared with readers taking marks.
    std::mutex mutex;
    std::vector<WatchedTable> watched;
    uint64_t watches = 1;
    uint64_t epoch = 1;
    uint64_t counted = 0;
    std::array<uint64_t, SLOTS> slots {};

    // Used only by the writer whose turn it is.
    std::vector<Resolved> resolved;
    uint64_t resolved_watches = 0; // none yet
    int64_t data_version = -1;     // unknown
    int64_t schema_version = -1;
    std::bitset<SLOTS> touched;
    bool whole_touched = false;
};

ChangeWatch& change_watch()
{
    static ChangeWatch watch;
    return watch;
}

size_t slot_of(std::string_view key) { return std::hash<std::string_view> {}(key) % SLOTS; }

void touch(ChangeWatch& watch, sqlite3_value* value)
{
    const unsigned char* text = value ? sqlite3_value_text(value) : nullptr;
    int bytes = value ? sqlite3_value_bytes(value) : 0;
    std::string_view key = text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)) : "";
    watch.touched.set(slot_of(key));
}

void before_change(void* context, sqlite3* db, int op, const char* database, const char* table, sqlite3_int64,
    sqlite3_int64)
{
    auto& watch = *static_cast<ChangeWatch*>(context);
    if (std::strcmp(database, "main") != 0)
        return;
    for (const Resolved& entry : watch.resolved) {
        if (sqlite3_stricmp(entry.table.c_str(), table) != 0)
            continue;
        // A table whose columns moved since they were read is taken as changed whole.
        if (entry.column < 0 || sqlite3_preupdate_count(db) != entry.columns) {
            watch.whole_touched = true;
            return;
        }
        sqlite3_value* value = nullptr;
        if (op != SQLITE_INSERT) {
            if (sqlite3_preupdate_old(db, entry.column, &value) != SQLITE_OK) {
                watch.whole_touched = true;
                return;
            }
            touch(watch, value);
        }
        if (op != SQLITE_DELETE) {
            if (sqlite3_preupdate_new(db, entry.column, &value) != SQLITE_OK) {
                watch.whole_touched = true;
                return;
            }
            touch(watch, value);
        }
        return;
    }
}

// A number the file's header keeps (its data or schema version), or -1 when it cannot be read:
// taken as a change, never as none.
int64_t pragma_number(sqlite3* db, const std::string& pragma)
{
    int64_t number = -1;
    try {
        internal::run(db, pragma, {}, [&](sqlite3_stmt* statement) {
            number = sqlite3_column_int64(statement, 0);
            return false;
        });
    } catch (const std::exception&) {
        return -1;
    }
    return number;
}

// The watched tables' key columns as the file has them now. A table whose columns cannot be
// read is watched whole.
std::vector<Resolved> resolve(sqlite3* db, const std::vector<WatchedTable>& tables)
{
    std::vector<Resolved> resolved;
    for (const WatchedTable& wanted : tables) {
        Resolved entry;
        entry.table = wanted.table;
        int found = -1;
        try {
            internal::run(db, "SELECT name FROM pragma_table_info(?)", { wanted.table }, [&](sqlite3_stmt* statement) {
                const char* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                if (name && !wanted.key_column.empty() && sqlite3_stricmp(name, wanted.key_column.c_str()) == 0)
                    found = entry.columns;
                ++entry.columns;
                return true;
            });
        } catch (const std::exception&) {
            resolved.push_back(entry);
            continue;
        }
        // A table the file lacks has nothing to watch yet; making it changes the schema,
        // which has the tables read again.
        if (entry.columns == 0)
            continue;
        entry.column = found;
        resolved.push_back(entry);
    }
    return resolved;
}

}

void watch_changes(const std::vector<WatchedTable>& tables)
{
    ChangeWatch& watch = change_watch();
    std::lock_guard guard(watch.mutex);
    bool added = false;
    for (const WatchedTable& table : tables) {
        bool known = false;
        for (const WatchedTable& have : watch.watched)
            known = known || (have.table == table.table && have.key_column == table.key_column);
        if (!known) {
            watch.watched.push_back(table);
            added = true;
        }
    }
    if (added)
        ++watch.watches;
}

namespace internal {

void watch_connection(sqlite3* db)
{
    ChangeWatch& watch = change_watch();
    sqlite3_preupdate_hook(db, before_change, &watch);
    watch.resolved.clear();
    watch.resolved_watches = 0;
    watch.data_version = -1;
    watch.schema_version = -1;
}

void batch_begins(sqlite3* db)
{
    ChangeWatch& watch = change_watch();
    int64_t data_version = pragma_number(db, "PRAGMA data_version");
    int64_t schema_version = pragma_number(db, "PRAGMA schema_version");
    std::vector<WatchedTable> tables;
    uint64_t watches;
    bool foreign;
    {
        std::lock_guard guard(watch.mutex);
        watches = watch.watches;
        // Another process wrote, or nothing is known of what happened before this connection.
        foreign = data_version < 0 || data_version != watch.data_version || schema_version < 0
            || schema_version != watch.schema_version;
        if (foreign)
            ++watch.epoch;
        if (foreign || watches != watch.resolved_watches)
            tables = watch.watched;
    }
    if (foreign || watches != watch.resolved_watches) {
        watch.resolved = resolve(db, tables);
        watch.resolved_watches = watches;
    }
    watch.data_version = data_version;
    watch.schema_version = schema_version;
    watch.touched.reset();
    watch.whole_touched = false;
}

void batch_ends(sqlite3* db)
{
    ChangeWatch& watch = change_watch();
    // A batch that changed the schema (a writer's migration) may have moved any watched
    // column: its tables are read again at the next batch, and nothing marked before holds.
    int64_t schema_version = pragma_number(db, "PRAGMA schema_version");
    if (schema_version != watch.schema_version) {
        watch.whole_touched = true;
        watch.schema_version = schema_version;
        watch.resolved_watches = 0;
    }
    std::lock_guard guard(watch.mutex);
    ++watch.counted;
    if (watch.touched.any())
        for (size_t slot = 0; slot < SLOTS; ++slot)
            if (watch.touched.test(slot))
                watch.slots[slot] = watch.counted;
    if (watch.whole_touched)
        ++watch.epoch;
    watch.touched.reset();
    watch.whole_touched = false;
}

void file_replaced()
{
    ChangeWatch& watch = change_watch();
    std::lock_guard guard(watch.mutex);
    ++watch.epoch;
    watch.data_version = -1;
    watch.schema_version = -1;
}

ChangeMark mark_changes(const std::string& key)
{
    ChangeWatch& watch = change_watch();
    std::lock_guard guard(watch.mutex);
    ChangeMark mark;
    mark.valid = !watch.watched.empty();
    mark.watches = watch.watches;
    mark.epoch = watch.epoch;
    mark.key = watch.slots[slot_of(key)];
    return mark;
}

bool unchanged_since(sqlite3* db, const std::string& key, const ChangeMark& mark)
{
    ChangeWatch& watch = change_watch();
    size_t slot = slot_of(key);
    if (!mark.valid || mark.watches != watch.resolved_watches || watch.whole_touched || watch.touched.test(slot))
        return false;
    // A schema change within this batch (none is made while serving, but the check is cheap
    // with the statement kept).
    if (pragma_number(db, "PRAGMA schema_version") != watch.schema_version)
        return false;
    std::lock_guard guard(watch.mutex);
    return mark.watches == watch.watches && mark.epoch == watch.epoch && mark.key == watch.slots[slot];
}

}

}
