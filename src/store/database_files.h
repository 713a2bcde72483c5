// Whole database files, apart from the live connection scopes: copies through SQLite's online
// backup, the page size of a file, removing a file with the files SQLite keeps beside it, and
// the setting every connection of this program opens with.
#pragma once

#include <filesystem>

struct sqlite3;

namespace tolva::store {

// Every connection of this program runs with trusted_schema off: a function that a file's own
// schema names (in a default, an index, a trigger or a view) runs only when SQLite counts it
// harmless, so a database from outside cannot make this program call what its author chose.
void distrust_schema(sqlite3* db);

// Rewrites a database file that nothing else has open (a restore upload) with pages of
// `page_size` bytes, leaving it in rollback-journal mode. The online backup cannot change the
// page size of a file in write-ahead mode, so an upload is brought to the live file's size
// before it is copied over it.
void set_page_size(const std::filesystem::path& path, int page_size);
// The page size of a database file.
int page_size_of(const std::filesystem::path& path);

// Removes a database file that nothing has open, with the log, index and journal files SQLite
// may have left beside it (a copy of a database kept in write-ahead mode gets them when read).
void remove_database_file(const std::filesystem::path& path);

// Copies the whole database `source` into `destination` with SQLite's online backup, which
// takes the locks it needs as it goes (waiting for other processes up to the lock timeout).
// The destination is rewritten in place: its file keeps its name and identity.
void copy_database(const std::filesystem::path& source, const std::filesystem::path& destination);
// The same from an open connection (a request's own transaction sees a consistent copy).
void copy_database(sqlite3* source, const std::filesystem::path& destination);

}
