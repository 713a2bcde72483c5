// Running SQL on a connection; see statements.h.
#include "store/statements.h"

#include "common/system.h"
#include "store/database_files.h"

#include <cstring>
#include <string_view>

namespace tolva::store::internal {

[[noreturn]] void fail(sqlite3* db)
{
    throw SqliteError(sqlite3_errmsg(db));
}

void bind_all(sqlite3* db, sqlite3_stmt* statement, const Params& params)
{
    int index = 1;
    for (const Json& value : params) {
        int rc;
        switch (value.type()) {
        case Json::value_t::null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case Json::value_t::boolean:
            rc = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            rc = sqlite3_bind_int64(statement, index, value.get<int64_t>());
            break;
        case Json::value_t::number_float:
            rc = sqlite3_bind_double(statement, index, value.get<double>());
            break;
        case Json::value_t::string: {
            const std::string& text = value.get_ref<const std::string&>();
            rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
            rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK)
            fail(db);
        ++index;
    }
}

Json column_value(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        return nullptr;
    default: {
        const unsigned char* text = sqlite3_column_text(statement, column);
        int length = sqlite3_column_bytes(statement, column);
        return std::string(reinterpret_cast<const char*>(text), length);
    }
    }
}

StatementCache& statement_cache()
{
    static StatementCache cache;
    return cache;
}

void close_connection(sqlite3* db)
{
    if (!db)
        return;
    statement_cache().forget(db);
    sqlite3_close_v2(db);
}

// Whether no statement of the connection is part-way through.
bool statements_idle(sqlite3* db)
{
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement; statement = sqlite3_next_stmt(db, statement)) {
        if (sqlite3_stmt_busy(statement))
            return false;
    }
    return true;
}

// Whether two columns of the result share a name (a join's "*").
bool names_repeat(sqlite3_stmt* statement)
{
    int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
        for (int d = 0; d < c; ++d) {
            if (std::strcmp(sqlite3_column_name(statement, c), sqlite3_column_name(statement, d)) == 0)
                return true;
        }
    }
    return false;
}

bool row_is(sqlite3_stmt* statement, const Json& row)
{
    if (!row.is_object())
        return false;
    const auto& members = row.get_ref<const Json::object_t&>();
    int columns = sqlite3_column_count(statement);
    if (members.size() != static_cast<size_t>(columns))
        return false;
    auto member = members.begin();
    for (int c = 0; c < columns; ++c, ++member) {
        const Json& value = member->second;
        if (member->first != sqlite3_column_name(statement, c))
            return false;
        // As column_value reads it, compared as the two rows' values would be.
        switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER:
            if (value != Json(static_cast<int64_t>(sqlite3_column_int64(statement, c))))
                return false;
            break;
        case SQLITE_FLOAT:
            if (value != Json(sqlite3_column_double(statement, c)))
                return false;
            break;
        case SQLITE_NULL:
            if (!value.is_null())
                return false;
            break;
        default: {
            if (!value.is_string())
                return false;
            const unsigned char* text = sqlite3_column_text(statement, c);
            size_t length = static_cast<size_t>(sqlite3_column_bytes(statement, c));
            if (value.get_ref<const std::string&>() != std::string_view(reinterpret_cast<const char*>(text), length))
                return false;
        }
        }
    }
    return true;
}

// Members go straight to the end of the object; setting them by name would search the
// members so far for each one. Only a result whose column names repeat needs that search,
// where the later value of a name replaces the earlier one.
Json row_object(sqlite3_stmt* statement, bool repeated)
{
    Json row = Json::object();
    int columns = sqlite3_column_count(statement);
    if (repeated) {
        for (int c = 0; c < columns; ++c)
            row[sqlite3_column_name(statement, c)] = column_value(statement, c);
        return row;
    }
    auto& members = row.get_ref<Json::object_t&>();
    members.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        members.Container::emplace_back(sqlite3_column_name(statement, c), column_value(statement, c));
    return row;
}

// Each request opens its own connection and parses the schema again. SQLite's memory
// statistics put one process-wide mutex around every allocation of that work, which made
// concurrent requests queue on it; nothing here reads those statistics.
void configure_sqlite_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
    });
}

sqlite3* open_connection(const std::filesystem::path& path, int flags)
{
    configure_sqlite_once();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(os::utf8_path(path).c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "cannot open database";
        sqlite3_close(db);
        throw SqliteError(message);
    }
    distrust_schema(db);
    return db;
}

}
