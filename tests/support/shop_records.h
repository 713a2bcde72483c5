// The records an API test makes before it checks anything -- stores, workers, contracts and
// their schedule -- made through the real server's API as the owner's screens make them, and
// direct access to the server's database file: for reading what a request left behind, and for
// the few states no request makes (a clock record at a past moment, work confirmed on a past
// date). Each maker fails the running test when the server refuses it and gives the new id.
//
//   std::string store = add_store(server, owner, "본점");
//   std::string worker = add_worker(server, owner, store, "김근로", "010-1234-5678");
//   std::string contract = add_contract(server, owner, { { "storeId", store }, { "workerId", worker }, ... });
#pragma once

#include "common/json.h"
#include "store/db.h"
#include "support/server_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolva::testing {

// Monday to Friday from `start` to `end`, as a contract's weeklyPattern holds it; the weekend
// has no key.
Json weekdays_pattern(const std::string& start, const std::string& end, int64_t break_minutes = 0);
// `body` with the keys of `extra` added, or put in place of its own.
Json with_keys(Json body, const Json& extra);

// `extra` adds store fields beside the name (ownerName, businessNo, ...).
std::string add_store(TolvaServer& server, const std::string& owner, const std::string& name,
    const Json& extra = Json::object());
// An empty `phone` sends none; `extra` adds worker fields (birthDate, address, ...).
std::string add_worker(TolvaServer& server, const std::string& owner, const std::string& store, const std::string& name,
    const std::string& phone = "", const Json& extra = Json::object());
// A worker of a store of its own, named "본점".
std::string add_worker_of_own_store(TolvaServer& server, const std::string& owner, const std::string& name,
    const std::string& phone);
std::string add_contract(TolvaServer& server, const std::string& owner, const Json& body);
// The contract's schedule from its terms, `from` to `to` (YYYY-MM-DD, both included).
void generate_schedule(TolvaServer& server, const std::string& owner, const std::string& contract, const std::string& from,
    const std::string& to);

// Each in its own transaction on the database file, as another process would.
Json query(const std::filesystem::path& db_path, const std::string& sql, const store::Params& params = {});
Json query_one(const std::filesystem::path& db_path, const std::string& sql, const store::Params& params = {});
void run_sql(const std::filesystem::path& db_path, const std::string& sql, const store::Params& params = {});

// A server whose clock runs on from `moment` (TOLVA_CLOCK_START), on `data_dir` (empty: a fresh
// folder), with `env` beside it.
ServerOptions clock_at(const std::string& moment, const std::filesystem::path& data_dir = {},
    std::map<std::string, std::string> env = {});

// A suite of tests that share one server and its owner's token: the server starts before the
// suite's first test and stops after its last, and each test makes records of its own.
//
//   class Payslips : public SharedServerSuite<Payslips> {
//   public:
//       static ServerOptions server_options() { return clock_at("2025-06-20T10:00:00+09:00"); }
//   };
//
// A suite that needs more before its tests calls SharedServerSuite::SetUpTestSuite() first.
template <typename Suite>
class SharedServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new TolvaServer(Suite::server_options());
        owner = server->login_owner();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

public:
    // What the server starts with; a suite gives its own (public, for this class to call).
    static ServerOptions server_options() { return {}; }

protected:
    static inline TolvaServer* server = nullptr;
    static inline std::string owner;
};

// Confirmed actual work of `start`-`end` on each date of the contract, as the review endpoint
// leaves it (confirmed at 20:00 of the day); ids "actual_" + contract + date.
void add_confirmed_work(const std::filesystem::path& db_path, const std::string& contract,
    const std::vector<std::string>& dates, const std::string& start = "09:00", const std::string& end = "13:00");

}
