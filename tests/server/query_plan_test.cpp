// The plans of what a store's screens and its busy writes ask of the database. Each case runs the
// real domain functions of one route against a small file, records every statement they run
// (SQLite's statement trace), and asks SQLite how it would run each one: a plan that walks the
// whole of attendance_logs, work_entries, contracts or actual_work_entries fails the case, for
// such a plan costs every store and every year the file holds, not the store being asked about.
#include "api/recalculation.h"
#include "attendance/actual_work.h"
#include "attendance/records.h"
#include "attendance/results.h"
#include "payroll/payslips.h"
#include "payroll/statements.h"
#include "payroll/welfare_report.h"
#include "schedule/work_entries.h"
#include "store/db.h"
#include "store/schema.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>

using namespace tolva;

namespace {

// Both plan checks look only at these tables. A walk through another one, such as workers or
// stores, is not reported.
const std::set<std::string> STORE_SIZED_TABLES = { "attendance_logs", "work_entries", "contracts", "actual_work_entries" };

// Parents go in before the rows that refer to them. The second store has its own worker, contract
// and shift, but only the first has clock records, and the routes all ask about the first.
const char* const ROWS = R"SQL(
INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_1', '본점', 't', 't'), ('store_2', '2호점', 't', 't');
INSERT INTO workers (id, name, created_at) VALUES ('worker_1', '홍길동', 't'), ('worker_2', '김철수', 't');
INSERT INTO worker_store_assignments VALUES ('worker_1', 'store_1', 't'), ('worker_2', 'store_2', 't');
INSERT INTO contracts (id, store_id, worker_id, title, start_date, hourly_wage, weekly_pattern, created_at)
    VALUES ('contract_1', 'store_1', 'worker_1', '근로계약', '2024-01-01', 10030, '{}', 't'),
           ('contract_2', 'store_2', 'worker_2', '근로계약', '2024-01-01', 10030, '{}', 't');
INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, break_minutes)
    VALUES ('entry_1', 'contract_1', 'store_1', 'worker_1', '2024-06-03', '09:00', '13:00', 0),
           ('entry_2', 'contract_2', 'store_2', 'worker_2', '2024-06-03', '09:00', '13:00', 0);
INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, created_at)
    VALUES ('attqr_1', 'store_1', 'qr1', '2024-06-03T09:00:15', '2024-06-03T09:00:00');
INSERT INTO attendance_logs (id, store_id, worker_id, contract_id, work_date, action, recorded_at, qr_session_id)
    VALUES ('att_1', 'store_1', 'worker_1', 'contract_1', '2024-06-03', 'clock_in', '2024-06-03T08:58:00+09:00', 'attqr_1'),
           ('att_2', 'store_1', 'worker_1', 'contract_1', '2024-06-03', 'clock_out', '2024-06-03T13:02:00+09:00', 'attqr_1');
)SQL";

// Every statement a prepared connection starts, by its text as written (parameters unbound).
int record_statement(unsigned, void* context, void*, void* text)
{
    // The context is the caller's set, so a statement run many times in a loop is kept, and later
    // explained, once. SQLite announces a trigger as text starting with "--", which is no
    // statement to explain and is passed over.
    const char* sql = static_cast<const char*>(text);
    if (sql && std::string_view(sql).substr(0, 2) != "--")
        static_cast<std::set<std::string>*>(context)->insert(sql);
    return 0;
}

// The tables a statement names, by the name or alias its plan uses for them.
std::map<std::string, std::string> tables_by_plan_name(const std::string& sql)
{
    // The first group is the table and the second an optional alias, with or without AS. "FROM
    // work_entries AS e JOIN workers w" gives four keys: work_entries and e, both leading to
    // work_entries, and workers and w, both leading to workers.
    static const std::regex named(R"((?:FROM|JOIN|UPDATE|INTO)\s+(\w+)(?:\s+(?:AS\s+)?(\w+))?)", std::regex::icase);
    // Where a table has no alias, the pattern takes the next word for one: "FROM workers WHERE"
    // yields "WHERE". These words are therefore not accepted as aliases.
    static const std::set<std::string> keywords = { "where", "join", "left", "inner", "on", "order", "group", "set",
        "values", "limit", "using", "natural", "cross", "select", "as" };
    std::map<std::string, std::string> names;
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), named); it != std::sregex_iterator(); ++it) {
        std::string table = (*it)[1], alias = (*it)[2];
        names[table] = table;
        std::string lower = alias;
        // Only the copy is lowered, to match the keyword list; the alias is stored as the
        // statement spells it. The cast matters because tolower is undefined for negative char
        // values.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!alias.empty() && !keywords.count(lower))
            names[alias] = table;
    }
    return names;
}

// The plan lines of `sql` that walk a whole store-sized table.
std::vector<std::string> whole_table_walks(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* plan = nullptr;
    std::string explain = "EXPLAIN QUERY PLAN " + sql;
    // The plan is settled when the statement is prepared, so the parameters can stay unbound and
    // the statement itself is never run a second time. One that cannot be explained fails the test
    // instead of passing unchecked.
    if (sqlite3_prepare_v2(db, explain.c_str(), -1, &plan, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot explain: " << sql << ": " << sqlite3_errmsg(db);
        return {};
    }
    auto names = tables_by_plan_name(sql);
    std::vector<std::string> walks;
    // The name must follow SCAN directly. A line that goes on with "USING INDEX" matches as well,
    // because walking a whole index also grows with the table.
    static const std::regex scan(R"(^SCAN (\w+))");
    while (sqlite3_step(plan) == SQLITE_ROW) {
        // Column 3 holds the readable text of the plan line; the columns before it are numbers.
        std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
        std::smatch match;
        if (!std::regex_search(detail, match, scan))
            continue;
        auto table = names.find(match[1]);
        // A name the map does not know stands for itself, so a table missed by the pattern above
        // is still recognised when the plan shows it under its own name.
        std::string name = table == names.end() ? std::string(match[1]) : table->second;
        if (STORE_SIZED_TABLES.count(name))
            walks.push_back(detail);
    }
    sqlite3_finalize(plan);
    return walks;
}

// The name labels failures, and the clock-in test also finds its route by it.
struct Route {
    const char* name;
    std::function<void(store::Database&)> run;
};

const Json OWNER = { { "id", "user_owner" }, { "role", "owner" }, { "worker_id", "" } };

// The routes run in this order on one database with nothing reset between them, so what an earlier
// route stores is there for the later ones. A new route has to cope with those rows.
const std::vector<Route> ROUTES = {
    { "counter board", [](store::Database& db) { attendance::counter_status(db, OWNER, "store_1"); } },
    { "latest clock records of a store", [](store::Database& db) { attendance::latest_attendance_logs(db, "store_1"); } },
    { "month attendance results",
        [](store::Database& db) { annotated_attendance_results(db, "store_1", "2024-06", ""); } },
    { "one contract's attendance results",
        [](store::Database& db) { annotated_attendance_results(db, "store_1", "2024-06", "contract_1"); } },
    { "actual work synchronisation",
        [](store::Database& db) {
            attendance::sync_actual_work_entries(db, "store_1", "contract_1", "2024-06");
            recalculate_contract_months(db, "contract_1", "2024-06", "2024-06");
        } },
    { "clock-in's contract",
        [](store::Database& db) {
            // The lookup runs without a contract and with one named, so that both ways through it
            // are recorded.
            attendance::active_contract_id_for_worker(db, "store_1", "worker_1", "");
            attendance::active_contract_id_for_worker(db, "store_1", "worker_1", "contract_1");
            attendance::contracts_in_force_today(db, "store_1", "worker_1");
            attendance::AttendanceRecord record;
            record.store_id = "store_1";
            record.worker_id = "worker_1";
            record.contract_id = "contract_1";
            record.action = "clock_in";
            // This is the day after the clock-in and clock-out in ROWS, so the new record does not
            // follow an open shift. The session it names is also one of those rows.
            record.recorded_at = "2024-06-04T08:59:00+09:00";
            record.qr_session_id = "attqr_1";
            record.source = "mobile";
            attendance::insert_attendance_log(db, record);
        } },
    { "schedule entry save",
        [](store::Database& db) {
            // ROWS gives this contract a shift on 3 June only, so the save adds a day instead of
            // changing one.
            schedule::save_work_entry(db,
                { { "contractId", "contract_1" }, { "storeId", "store_1" }, { "workerId", "worker_1" },
                    { "workDate", "2024-06-04" }, { "startTime", "09:00" }, { "endTime", "13:00" } });
            recalculate_contract_months(db, "contract_1", "2024-06-04", "2024-06-04");
        } },
    { "store month recalculation", [](store::Database& db) { payroll::auto_calculate_payroll_month(db, "store_1", "2024-06"); } },
    { "bulk statements", [](store::Database& db) { payroll::save_store_month_statements(db, "store_1", "2024-06", "forecast"); } },
    { "welfare report", [](store::Database& db) { payroll::build_welfare_report(db, "store_1", "2024", "2024-06"); } },
    { "a store's statements",
        [](store::Database& db) {
            // Each further filter can change the text of the statement, and each text has its own
            // plan, so every combination is called.
            payroll::list_payroll_statements(db, "store_1");
            payroll::list_payroll_statements(db, "store_1", "2024-06");
            payroll::list_payroll_statements(db, "store_1", "2024-06", "contract_1");
        } },
    { "a store's payslips",
        [](store::Database& db) {
            // Saving first gives the lists below a payslip for the very contract and month they
            // ask about.
            payroll::save_payslip(db, { { "contractId", "contract_1" }, { "month", "2024-06" } });
            payroll::list_payslips(db, "store_1");
            payroll::list_payslips(db, "store_1", "2024-06");
            payroll::list_payslips(db, "store_1", "2024-06", "contract_1");
        } },
};

}

TEST(QueryPlans, StoreRoutesReachOnlyTheirStoresRows)
{
    // The folder is declared before the database, so it is destroyed after it, once the file is no
    // longer in use.
    tolva::testing::TempDir folder;
    store::Database db(folder.path / "app.db", store::Access::Write);
    store::apply_schema_steps(db);
    db.exec_script(ROWS);

    for (const Route& route : ROUTES) {
        // A fresh set for each route lets a failure name the route that ran the statement; one
        // shared by two routes is checked under both.
        std::set<std::string> statements;
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, record_statement, &statements);
        route.run(db);
        // SQLite holds the address of the set, which dies at the end of this turn of the loop, so
        // tracing has to stop before then. It also keeps the checks below from being traced
        // themselves.
        sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
        // With nothing recorded, the loop below would have nothing to check and the route would
        // pass unseen.
        EXPECT_FALSE(statements.empty()) << route.name;
        for (const std::string& sql : statements)
            for (const std::string& walk : whole_table_walks(db.handle(), sql))
                ADD_FAILURE() << route.name << ": " << walk << "\n    in " << sql;
    }
}

// A clock-in reads one worker's records and shifts inside the write turn, where every other
// clock-in waits for it: a statement that names the worker must reach the rows by the worker,
// not walk the whole store's records in an index's order (as the store-and-time index offered
// for "ORDER BY recorded_at") and test each row.
std::vector<std::string> store_wide_searches(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* plan = nullptr;
    std::string explain = "EXPLAIN QUERY PLAN " + sql;
    if (sqlite3_prepare_v2(db, explain.c_str(), -1, &plan, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot explain: " << sql << ": " << sqlite3_errmsg(db);
        return {};
    }
    auto names = tables_by_plan_name(sql);
    std::vector<std::string> searches;
    // From "SEARCH l USING INDEX some_index (store_id=? AND worker_id=?)" this takes the name l
    // and the constraints between the brackets. SCAN lines do not match; the test over all routes
    // covers those, this route included.
    static const std::regex search(R"(^SEARCH (\w+) USING .*\((.*)\))");
    while (sqlite3_step(plan) == SQLITE_ROW) {
        std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
        std::smatch match;
        if (!std::regex_search(detail, match, search))
            continue;
        auto table = names.find(match[1]);
        std::string name = table == names.end() ? std::string(match[1]) : table->second;
        std::string constraints = match[2];
        // The match must be at the very start of the constraints. Found anywhere, "id=" would also
        // fit "store_id=", and a search through a whole store would count as reaching a single
        // row.
        bool by_row = constraints.rfind("id=", 0) == 0 || constraints.rfind("rowid=", 0) == 0;
        // A contract counts as narrow too, since it belongs to one worker. "(store_id=? AND
        // worker_id=?)" is accepted, while "(store_id=?)" or "(store_id=? AND recorded_at>?)" is
        // reported.
        bool narrow = constraints.find("worker_id=") != std::string::npos
            || constraints.find("contract_id=") != std::string::npos;
        if (STORE_SIZED_TABLES.count(name) && !by_row && !narrow)
            searches.push_back(detail);
    }
    sqlite3_finalize(plan);
    return searches;
}

TEST(QueryPlans, AClockInReachesItsWorkersRowsByTheWorker)
{
    tolva::testing::TempDir folder;
    store::Database db(folder.path / "app.db", store::Access::Write);
    store::apply_schema_steps(db);
    db.exec_script(ROWS);

    // One side is made a std::string because comparing two char pointers would compare addresses.
    // Renaming the route in ROUTES without changing this text stops the test at the next line,
    // before the iterator is used.
    auto clock_in = std::find_if(ROUTES.begin(), ROUTES.end(), [](const Route& r) { return r.name == std::string("clock-in's contract"); });
    ASSERT_NE(clock_in, ROUTES.end());
    std::set<std::string> statements;
    sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, record_statement, &statements);
    clock_in->run(db);
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    size_t by_worker = 0;
    for (const std::string& sql : statements) {
        // Only statements that filter by worker are held to this rule; others may rightly search
        // by store. The text is matched with exactly this spacing, and "l.worker_id = ?" fits too.
        if (sql.find("worker_id = ?") == std::string::npos)
            continue;
        ++by_worker;
        for (const std::string& search : store_wide_searches(db.handle(), sql))
            ADD_FAILURE() << search << "\n    in " << sql;
    }
    // If the statements came to spell the filter another way, each would be skipped above; this
    // count turns that into a failure.
    EXPECT_GT(by_worker, 0u);
}

// The test itself must see a walk where there is one, or it would pass whatever the indexes.
TEST(QueryPlans, AWalkIsSeen)
{
    // No rows are loaded, because the statements below are only explained and never run.
    tolva::testing::TempDir folder;
    store::Database db(folder.path / "app.db", store::Access::Write);
    store::create_schema(db);
    store::add_users_worker_id_column(db);
    store::add_older_release_columns(db);
    struct Case {
        const char* sql;
        size_t walks;
    };
    // No index serves a filter on memo, so the first two must show one walk each, and only if
    // their aliases, with and without AS, lead back to the table. The third is reached by contract
    // and date. The fourth gives 0 however it is run, since workers is not among the tables
    // watched.
    for (const Case& c : std::vector<Case> {
             { "SELECT l.* FROM attendance_logs l WHERE l.memo = ?", 1 },
             { "SELECT e.* FROM work_entries AS e JOIN workers w ON w.id = e.worker_id WHERE e.memo = ?", 1 },
             { "SELECT * FROM work_entries WHERE contract_id = ? AND work_date = ?", 0 },
             { "SELECT * FROM workers WHERE name = ?", 0 },
         })
        EXPECT_EQ(whole_table_walks(db.handle(), c.sql).size(), c.walks) << c.sql;
}
