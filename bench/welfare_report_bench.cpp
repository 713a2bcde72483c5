// Measures the welfare report of one store with 30 contracts over a full year against the time
// SQLite needs to read the rows behind it. The report prices a confirmed statement for every
// month each contract counts in (and the selected month of daily workers); the read is the
// contracts with their workers and, per contract, the year's schedule and actual work with their
// store and worker names, its revisions and its weekly holiday decisions. Each figure is the
// median of several runs inside a transaction that is rolled back.
//
//   build/bench/welfare_report_bench [folder for the scratch database, default: the system temp dir]
#include "common/calendar.h"
#include "common/clock.h"
#include "payroll/welfare_report.h"
#include "records/contracts.h"
#include "records/revisions.h"
#include "schedule/schedule.h"
#include "store/db.h"
#include "store/schema.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace tolva;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// The index ranges in seed are written for this count: 0 to 14 run all year, 15 to 19 leave in
// June, 20 to 24 join in July, 25 to 29 are daily. Changing it shifts the mix of contracts.
constexpr int CONTRACTS = 30;
// Odd, so that after sorting, times[9 / 2] = times[4] is the true middle value with four runs on
// each side.
constexpr int RUNS = 9;

// Calls run RUNS times and returns the middle duration, so one slow run, such as the first with
// cold caches, doesn't move the figure. The callable must be repeatable; whatever it writes
// through captured references is left as the last run set it.
double median_ms(const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Zero padding keeps text order equal to number order: worker_02 sorts before worker_10, as the
// ORDER BY on names in the reads needs.
std::string two(int n)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// 30 contracts in 2025: 25 part-time on weekday shifts (five of them leaving at the end of June,
// five joining in July, half with a wage revision from 1 July) and 5 daily workers on Saturday
// night shifts; the year's schedule and a confirmed actual entry for every scheduled day.
void seed(const fs::path& path)
{
    store::Database db(path, store::Access::Write);
    store::create_schema(db);
    store::create_indexes(db);
    std::string stamp = "2025-01-01T00:00:00";
    db.exec("INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_a', '본점', ?, ?)", { stamp, stamp });
    for (int i = 0; i < CONTRACTS; ++i) {
        std::string worker = "worker_" + two(i);
        std::string contract = "contract_" + two(i);
        const bool daily = i >= 25;
        Json pattern = Json::object();
        // Pattern keys are weekday numbers as text, "0" for Monday to "4" for Friday and "5" for
        // Saturday. The Saturday shift ends at 03:00, before its start time, so it crosses
        // midnight: nine hours less a 60 minute break leaves eight.
        if (daily)
            pattern["5"] = { { "enabled", true }, { "start", "18:00" }, { "end", "03:00" }, { "breakMinutes", 60 } };
        else
            for (int d = 0; d < 5; ++d)
                pattern[std::to_string(d)] = { { "enabled", true }, { "start", "09:00" }, { "end", i % 3 ? "15:00" : "18:00" },
                    { "breakMinutes", 30 } };
        // Dates are ISO text throughout, so comparing strings compares days. An empty end means
        // the contract has no end date.
        std::string start = i >= 20 && !daily ? "2025-07-01" : "2025-01-01";
        std::string end = i >= 15 && i < 20 ? "2025-06-30" : "";
        db.exec("INSERT INTO workers (id, name, phone, resident_no, created_at) VALUES (?, ?, ?, '900101-1234567', ?)",
            { worker, "근무자" + two(i), "010-1000-" + std::to_string(1000 + i), stamp });
        db.exec("INSERT INTO worker_store_assignments (worker_id, store_id, created_at) VALUES (?, 'store_a', ?)",
            { worker, stamp });
        db.exec("INSERT INTO contracts (id, store_id, worker_id, title, start_date, end_date, hourly_wage, "
                "weekly_holiday_pay_day, employment_type, weekly_pattern, created_at) "
                "VALUES (?, 'store_a', ?, '근로계약', ?, ?, 10030, ?, ?, ?, ?)",
            { contract, worker, start, end, daily ? "" : "sun", daily ? "daily" : "part_time", dump_json(pattern), stamp });
        // Even indexes from 0 to 24 qualify, which gives 13 of the 25 part-time contracts a wage
        // revision.
        if (i % 2 == 0 && !daily) {
            Json row = db.query_one("SELECT * FROM contracts WHERE id = ?", { contract });
            // The snapshot must be taken from the row read before the UPDATE, so that before still
            // holds 10030 while after differs from it in the wage alone.
            Json before = contract_snapshot(row);
            Json after = before;
            after["hourly_wage"] = 11000;
            db.exec("UPDATE contracts SET hourly_wage = 11000 WHERE id = ?", { contract });
            save_contract_revision(db, contract, before, after, "시급 인상", "2025-07-01");
        }
        // The contract is read again because the row may just have had its wage updated. The range
        // is the contract's own term within 2025, with 31 December standing in for an open end.
        schedule::generate_work_entries_with_conn(db, db.query_one("SELECT * FROM contracts WHERE id = ?", { contract }),
            std::max(start, std::string("2025-01-01")), end.empty() ? "2025-12-31" : end);
    }
    // This has to follow the loop, since it copies every scheduled entry into a confirmed actual
    // one. Prefixing the schedule's id keeps the new ids unique, and planned_entry_id links each
    // pair. Times and breaks are copied, so actual work equals the plan.
    db.exec("INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, planned_entry_id, work_date, start_time, "
            "end_time, break_minutes, is_holiday, attendance_status, approval_status, source, confirmed_at, created_at, "
            "updated_at) SELECT 'actual_' || id, contract_id, store_id, worker_id, id, work_date, start_time, end_time, "
            "break_minutes, is_holiday, 'normal', 'confirmed', 'attendance', ?, ?, ? FROM work_entries",
        { stamp, stamp, stamp });
    // main reads through other connections, and SQLite shows them nothing but committed rows.
    db.commit();
}

}

int main(int argc, char** argv)
{
    fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    // The process id in the name keeps benchmarks running at the same time from sharing a
    // database.
    fs::path path = folder / ("tolva-welfare-bench-" + std::to_string(getpid()) + ".db");
    // As of 1 January 2026: every month of 2025 has begun and counts.
    clock::set_clock_for_tests(*clock::parse_moment("2026-01-02T10:00:00+09:00"));
    seed(path);

    store::Database db(path, store::Access::Write);
    long long rows_work = 0, rows_actual = 0;
    double read = median_ms([&] {
        // Reset on each run, so the printed counts describe one pass and not the sum of nine.
        rows_work = rows_actual = 0;
        Json contracts = db.query("SELECT c.*, w.name AS worker_name, w.phone AS worker_phone, w.resident_no AS "
                                  "worker_resident_no FROM contracts c LEFT JOIN workers w ON w.id = c.worker_id "
                                  "WHERE c.store_id = 'store_a' ORDER BY w.name, c.start_date");
        for (const Json& c : contracts) {
            // The window is wider than the year and made of whole weeks: Monday 9 December 2024 to
            // Sunday 4 January 2026, 56 weeks. The bare read below must use the same bounds, or
            // the two times stop being comparable.
            rows_work += db.query("SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM work_entries e "
                                  "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
                                  "WHERE e.contract_id = ? AND e.work_date >= '2024-12-09' AND e.work_date <= '2026-01-04' "
                                  "ORDER BY e.work_date",
                { c["id"] }).size();
            rows_actual += db.query("SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM actual_work_entries e "
                                    "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
                                    "WHERE e.contract_id = ? AND e.work_date >= '2024-12-09' AND e.work_date <= '2026-01-04' "
                                    "ORDER BY e.work_date",
                { c["id"] }).size();
            // These two results are dropped; the queries are here for their share of the reading
            // time.
            db.query("SELECT * FROM contract_revisions WHERE contract_id = ? ORDER BY revision_no", { c["id"] });
            db.query("SELECT * FROM weekly_holiday_decisions WHERE contract_id = ?", { c["id"] });
        }
    });
    // The same statements stepped with the bare SQLite interface, every column read as text:
    // the floor under any reading that turns rows into objects.
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    long long raw_cells = 0;
    // Works in two ways, chosen by bind. With an empty bind it runs the contract list and returns
    // the first column of every row; otherwise it binds the value to the single parameter and
    // returns an empty list. Preparing the statement is part of the measured time.
    auto step_all = [&](const std::string& sql, const std::string& bind) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr);
        if (!bind.empty())
            sqlite3_bind_text(statement, 1, bind.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::string> ids;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c) {
                // Asking for text makes SQLite convert numeric columns too, and the pointer is
                // null for an SQL NULL.
                const unsigned char* text = sqlite3_column_text(statement, c);
                raw_cells += text ? 1 : 0;
            }
            // The list query starts with c.*, so the contract id has to be the first column of
            // contracts for the per-contract queries to find their rows.
            if (bind.empty())
                ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        // Every statement must be finalized before sqlite3_close, which refuses to close a
        // connection that still has open ones.
        sqlite3_finalize(statement);
        return ids;
    };
    double raw_read = median_ms([&] {
        for (const std::string& id : step_all("SELECT c.*, w.name, w.phone, w.resident_no FROM contracts c LEFT JOIN "
                                              "workers w ON w.id = c.worker_id WHERE c.store_id = 'store_a' "
                                              "ORDER BY w.name, c.start_date",
                 "")) {
            // A table name can't be a bound parameter, so it is spliced into the SQL from this
            // fixed pair.
            for (const char* table : { "work_entries", "actual_work_entries" })
                step_all(std::string("SELECT e.*, s.store_name, w.name FROM ") + table
                        + " e LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
                          "WHERE e.contract_id = ? AND e.work_date >= '2024-12-09' AND e.work_date <= '2026-01-04' "
                          "ORDER BY e.work_date",
                    id);
            step_all("SELECT * FROM contract_revisions WHERE contract_id = ? ORDER BY revision_no", id);
            step_all("SELECT * FROM weekly_holiday_decisions WHERE contract_id = ?", id);
        }
    });
    sqlite3_close(raw);

    Json report;
    // Each run overwrites report, so the row counts and total printed below come from the last
    // one.
    double build = median_ms([&] { report = payroll::build_welfare_report(db, "store_a", "2025", "2025-12"); });
    db.rollback();

    std::printf("welfare report of one store, %d contracts over 2025, selected month 2025-12 (median of %d runs)\n",
        CONTRACTS, RUNS);
    std::printf("  rows: %lld scheduled, %lld confirmed actual; report: %zu remuneration rows, %zu daily rows, total %s won\n",
        rows_work, rows_actual, report["remuneration"]["workers"].size(), report["dailyWork"]["workers"].size(),
        report["remuneration"]["total"].dump().c_str());
    std::printf("  %-58s %8.2f ms\n", "SQLite read of the same rows", read);
    std::printf("  %-58s %8.2f ms\n", "the same rows stepped with the bare SQLite interface", raw_read);
    // The ratios divide medians: a build of 60 ms against a read of 20 ms prints as 3.0x.
    std::printf("  %-58s %8.2f ms  %5.1fx the read, %5.1fx the bare read\n", "build_welfare_report", build,
        build / read, build / raw_read);
    fs::remove(path);
    return 0;
}
