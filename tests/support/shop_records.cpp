// The records API tests make; see shop_records.h.
#include "support/shop_records.h"

#include <gtest/gtest.h>

namespace tolva::testing {

namespace {

// Answers with the new id, or "" when the body is not an object or has no "id". EXPECT marks the
// test failed without ending it, so a refused maker still returns and the caller runs on with an
// empty id.
std::string created_id(const Answer& answer)
{
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.json.is_object() ? answer.json.value("id", "") : "";
}

}

Json weekdays_pattern(const std::string& start, const std::string& end, int64_t break_minutes)
{
    // The keys are day numbers as strings, "0" for Monday to "4" for Friday; "5" and "6" stay
    // absent.
    Json pattern = Json::object();
    for (const char* key : { "0", "1", "2", "3", "4" })
        pattern[key] = { { "enabled", true }, { "start", start }, { "end", end }, { "breakMinutes", break_minutes } };
    return pattern;
}

Json with_keys(Json body, const Json& extra)
{
    // Only top-level keys are merged: a nested object in `extra` replaces the whole value in
    // `body`. `body` is a copy, so the caller's object keeps its own keys.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body[it.key()] = it.value();
    return body;
}

std::string add_store(TolvaServer& server, const std::string& owner, const std::string& name, const Json& extra)
{
    // `extra` goes in last, so a storeName in it beats `name`.
    return created_id(server.post("/api/stores", with_keys({ { "storeName", name } }, extra), owner));
}

std::string add_worker(TolvaServer& server, const std::string& owner, const std::string& store, const std::string& name,
    const std::string& phone, const Json& extra)
{
    Json body = { { "storeId", store }, { "name", name } };
    // An empty phone leaves the key out instead of sending an empty string.
    if (!phone.empty())
        body["phone"] = phone;
    return created_id(server.post("/api/workers", with_keys(body, extra), owner));
}

std::string add_worker_of_own_store(TolvaServer& server, const std::string& owner, const std::string& name,
    const std::string& phone)
{
    // Each call makes another store, so two workers made this way never share one.
    return add_worker(server, owner, add_store(server, owner, "본점"), name, phone);
}

std::string add_contract(TolvaServer& server, const std::string& owner, const Json& body)
{
    return created_id(server.post("/api/contracts", body, owner));
}

void generate_schedule(TolvaServer& server, const std::string& owner, const std::string& contract, const std::string& from,
    const std::string& to)
{
    auto answer = server.post("/api/generate-schedule", { { "contractId", contract }, { "fromDate", from }, { "toDate", to } },
        owner);
    // There is no id to give back; a test that needs the generated rows reads them from the
    // database.
    EXPECT_EQ(answer.status, 201) << answer.body;
}

ServerOptions clock_at(const std::string& moment, const std::filesystem::path& data_dir,
    std::map<std::string, std::string> env)
{
    // Set after `env` is passed in, so `moment` replaces a clock value that `env` already holds.
    env["TOLVA_CLOCK_START"] = moment;
    return ServerOptions { .env = env, .data_dir = data_dir };
}

Json query(const std::filesystem::path& db_path, const std::string& sql, const store::Params& params)
{
    store::Database db(db_path, store::Access::Read);
    Json rows = db.query(sql, params);
    // Even a read ends its transaction explicitly, and the database object goes with the call, so
    // nothing stays open between two queries.
    db.commit();
    return rows;
}

Json query_one(const std::filesystem::path& db_path, const std::string& sql, const store::Params& params)
{
    store::Database db(db_path, store::Access::Read);
    Json row = db.query_one(sql, params);
    db.commit();
    return row;
}

void run_sql(const std::filesystem::path& db_path, const std::string& sql, const store::Params& params)
{
    store::Database db(db_path, store::Access::Write);
    db.exec(sql, params);
    // Reached only when the statement did not throw.
    db.commit();
}

void add_confirmed_work(const std::filesystem::path& db_path, const std::string& contract,
    const std::vector<std::string>& dates, const std::string& start, const std::string& end)
{
    store::Database db(db_path, store::Access::Write);
    // The store and worker come from the contract itself, so the inserted rows agree with it.
    Json row = db.query_one("SELECT store_id, worker_id FROM contracts WHERE id = ?", { contract });
    for (const std::string& date : dates)
        db.exec("INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, "
                "attendance_status, approval_status, source, confirmed_at, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, 'normal', 'confirmed', 'attendance', ?, ?, ?)",
            { "actual_" + contract + date, contract, row["store_id"], row["worker_id"], date, start, end,
                date + "T20:00:00", date + "T20:00:00", date + "T20:00:00" });
    // One commit for all dates. Contract "c1" on 2025-06-02 gets the id "actual_c12025-06-02", so
    // a date given twice repeats an id.
    db.commit();
}

}
