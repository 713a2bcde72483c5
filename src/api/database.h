// The owner's database endpoints: the download of the whole database, the restore from an
// uploaded copy, and the list of the backups kept in the backup folder.
#pragma once

#include "common/http.h"
#include "store/call.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tolva {

Reply api_database_backup(Call& call);       // GET /api/database/backup (owner)
Reply api_list_database_backups(Call& call); // GET /api/database/backups (owner)

// POST /api/database/restore: refused in demo mode, then the owner gate, then the body (the raw
// database file) streamed into DATA/tmp as it arrives. `prepare_schema` is init_db.
Reply api_database_restore(const Request& request, const BodyReader& body, const std::function<void()>& prepare_schema);

// 200 with the file as an SQLite download named `filename`; the file is removed once sent when
// `remove_after` is true.
Reply write_database_file(const std::filesystem::path& path, const std::string& filename, bool remove_after);

}
