// Which rows of the live file changed since a moment, told without reading them. A writer that
// composed its work from a reader's snapshot before its turn must know in the turn whether what
// it read still holds; reading the rows again to compare them was most of a schedule save's
// time in the turn every other writer waits for.
//
// SQLite tells the shared write connection (write_group.h) of every row it inserts, updates or
// deletes, before it does. A table is watched either by a key column (a change to a row counts
// for the row's key, before and after the change) or whole (any change counts for every key).
// A key's changes are counted when the batch that holds them ends, committed or not; until then
// they count as changes for any writer of the same batch that asks. Writes of other processes
// are seen at the start of each batch (the file's data version), and so is a schema change; a
// replaced file (a restore) forgets every mark.
//
// Keys are counted in a fixed number of slots: two keys that share one only make a writer read
// again when it need not. A change is never missed, which is all a mark must promise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace tolva::store {

struct WatchedTable {
    std::string table;
    std::string key_column; // empty: the table is watched whole
};

// Adds the tables (those watched already are left as they are). Marks taken before a table was
// added never hold.
void watch_changes(const std::vector<WatchedTable>& tables);

// What a writer compares in its turn. A mark that is not `valid` holds for nothing.
struct ChangeMark {
    bool valid = false;
    uint64_t watches = 0; // the set of watched tables it was taken under
    uint64_t epoch = 0;   // changes to whole tables, other processes, replaced files
    uint64_t key = 0;     // the key's slot's changes
};

namespace internal {

// The write connection's side (write_group.cpp, db.cpp); all but mark_changes run holding the
// write turn.
void watch_connection(sqlite3* db); // a new shared connection: its hook, its tables read again
void batch_begins(sqlite3* db);     // after BEGIN of a batch, before any change in it
void batch_ends(sqlite3* db);       // after its COMMIT or ROLLBACK
void file_replaced();
ChangeMark mark_changes(const std::string& key);
bool unchanged_since(sqlite3* db, const std::string& key, const ChangeMark& mark);

}

}
