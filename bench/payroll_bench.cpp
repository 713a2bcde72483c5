// Measures a store month of 30 contracts from attendance to pay against the time SQLite needs
// to read the rows behind it: the payroll recalculation of the month (forecast and confirmed
// statements of every contract, weekly holiday pay included), the month's attendance results
// with their weekly diagnosis, and the synchronisation of every contract's actual work followed
// by its recalculation. Each figure is the median of several runs inside a transaction that is
// rolled back, so disk flushes of a commit do not enter it.
//
//   build/bench/payroll_bench [folder for the scratch database, default: the system temp dir]
#include "attendance/actual_work.h"
#include "attendance/results.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "payroll/statements.h"
#include "payroll/weekly_holiday.h"
#include "records/contracts.h"
#include "records/revisions.h"
#include "schedule/schedule.h"
#include "store/db.h"
#include "store/schema.h"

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
constexpr int CONTRACTS = 30;
constexpr int RUNS = 15;
const char* const MONTH = "2025-06";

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

std::string two(int n)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// 30 workers on weekday day shifts and a Saturday night shift, half of them with a wage revision
// from 16 June; a schedule from May to early July; clock records for every June weekday up to
// the 19th (some late, some without clock-out) and synchronised, partly confirmed actual work.
void seed(const fs::path& path)
{
    store::Database db(path, store::Access::Write);
    store::create_schema(db);
    store::create_indexes(db);
    std::string stamp = "2025-05-01T00:00:00";
    db.exec("INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_a', '본점', ?, ?)", { stamp, stamp });
    Json pattern = Json::object();
    for (int d = 0; d < 6; ++d)
        pattern[std::to_string(d)] = { { "enabled", true }, { "start", d == 5 ? "18:00" : "09:00" },
            { "end", d == 5 ? "02:00" : "18:00" }, { "breakMinutes", 60 } };
    for (int i = 0; i < CONTRACTS; ++i) {
        std::string worker = "worker_" + two(i);
        std::string contract = "contract_" + two(i);
        db.exec("INSERT INTO workers (id, name, created_at) VALUES (?, ?, ?)", { worker, "근무자" + two(i), stamp });
        db.exec("INSERT INTO worker_store_assignments (worker_id, store_id, created_at) VALUES (?, 'store_a', ?)",
            { worker, stamp });
        db.exec("INSERT INTO contracts (id, store_id, worker_id, title, start_date, end_date, hourly_wage, "
                "weekly_holiday_pay_day, weekly_pattern, created_at) VALUES (?, 'store_a', ?, '근로계약', '2025-05-01', '', "
                "10320, 'sun', ?, ?)",
            { contract, worker, dump_json(pattern), stamp });
        if (i % 2 == 0) {
            Json row = db.query_one("SELECT * FROM contracts WHERE id = ?", { contract });
            Json before = contract_snapshot(row);
            Json after = before;
            after["hourly_wage"] = 11000;
            db.exec("UPDATE contracts SET hourly_wage = 11000 WHERE id = ?", { contract });
            save_contract_revision(db, contract, before, after, "시급 인상", "2025-06-16");
        }
        schedule::generate_work_entries_with_conn(db, db.query_one("SELECT * FROM contracts WHERE id = ?", { contract }),
            "2025-05-01", "2025-07-06");
    }
    db.exec("INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, used_count, created_at) "
            "VALUES ('attqr_bench', 'store_a', 'bench', '2025-06-01T00:00:15+09:00', 0, ?)",
        { stamp });
    long long log_no = 0;
    for (int i = 0; i < CONTRACTS; ++i) {
        std::string worker = "worker_" + two(i);
        std::string contract = "contract_" + two(i);
        for (int day = 1; day <= 19; ++day) {
            Date date { 2025, 6, day };
            if (weekday(date) > 4)
                continue;
            std::string d = format_date(date);
            int late = (i + day) % 7 == 0 ? 12 : 0;
            std::vector<std::pair<std::string, std::string>> records = {
                { "clock_in", d + "T08:5" + std::to_string((i + day) % 10) + ":00+09:00" },
            };
            if (late)
                records[0].second = d + "T09:" + std::to_string(late) + ":00+09:00";
            if ((i + day) % 11 != 0)
                records.push_back({ "clock_out", d + "T18:0" + std::to_string(day % 10) + ":00+09:00" });
            for (const auto& [action, at] : records)
                db.exec("INSERT INTO attendance_logs (id, store_id, worker_id, contract_id, work_date, action, "
                        "recorded_at, qr_session_id, source) VALUES (?, 'store_a', ?, ?, ?, ?, ?, 'attqr_bench', 'mobile')",
                    { "att_" + std::to_string(++log_no), worker, contract, d, action, at });
        }
        attendance::sync_actual_work_entries(db, "store_a", contract, MONTH);
        db.exec("UPDATE actual_work_entries SET approval_status = 'confirmed', confirmed_at = ? "
                "WHERE contract_id = ? AND work_date <= '2025-06-13' AND end_time <> ''",
            { stamp, contract });
    }
    db.commit();
}

}

int main(int argc, char** argv)
{
    fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    fs::path path = folder / ("tolva-payroll-bench-" + std::to_string(getpid()) + ".db");
    clock::set_clock_for_tests(*clock::parse_moment("2025-06-20T10:00:00+09:00"));
    seed(path);

    store::Database db(path, store::Access::Write);
    long long rows_work = 0, rows_actual = 0, rows_logs = 0;
    Json contracts = db.query("SELECT id FROM contracts ORDER BY id");

    // What the recalculation reads: each contract's schedule and actual work from three weeks
    // before the month's first week to its last Sunday, its revisions and decisions.
    double read_pay = median_ms([&] {
        rows_work = rows_actual = 0;
        for (const Json& c : contracts) {
            rows_work += db.query("SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM work_entries e "
                                  "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
                                  "WHERE e.contract_id = ? AND e.work_date >= '2025-05-05' AND e.work_date <= '2025-07-06' "
                                  "ORDER BY e.work_date",
                { c["id"] }).size();
            rows_actual += db.query("SELECT e.*, s.store_name AS store_name, w.name AS worker_name FROM actual_work_entries e "
                                    "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
                                    "WHERE e.contract_id = ? AND e.work_date >= '2025-05-05' AND e.work_date <= '2025-07-06' "
                                    "ORDER BY e.work_date",
                { c["id"] }).size();
            db.query("SELECT * FROM contract_revisions WHERE contract_id = ?", { c["id"] });
            db.query("SELECT * FROM weekly_holiday_decisions WHERE contract_id = ?", { c["id"] });
        }
    });
    // What the attendance results read: the store's schedule, clock records and actual work of
    // the month's whole weeks.
    double read_attendance = median_ms([&] {
        db.query("SELECT e.*, w.name AS worker_name FROM work_entries e LEFT JOIN workers w ON w.id = e.worker_id "
                 "WHERE e.store_id = 'store_a' AND e.work_date >= '2025-05-26' AND e.work_date <= '2025-07-06' "
                 "ORDER BY e.work_date, e.start_time, w.name");
        rows_logs = db.query("SELECT e.*, w.name AS worker_name FROM attendance_logs e LEFT JOIN workers w "
                             "ON w.id = e.worker_id WHERE e.store_id = 'store_a' AND e.work_date >= '2025-05-26' "
                             "AND e.work_date <= '2025-07-06' ORDER BY e.recorded_at, e.rowid")
                        .size();
        db.query("SELECT e.* FROM actual_work_entries e WHERE e.store_id = 'store_a' AND e.work_date >= '2025-05-26' "
                 "AND e.work_date <= '2025-07-06'");
    });

    double recalc = median_ms([&] { payroll::auto_calculate_payroll_month(db, "store_a", MONTH); });
    double results = median_ms([&] {
        attendance::build_attendance_results(db, "store_a", MONTH, "", [&](Json& rows) {
            payroll::annotate_weekly_holiday_attendance(db, rows, clock::today_kst());
        });
    });
    double sync_all = median_ms([&] {
        for (const Json& c : contracts) {
            attendance::sync_actual_work_entries(db, "store_a", c["id"], MONTH);
            payroll::auto_calculate_contract_month(db, c["id"], MONTH);
        }
    });
    db.rollback();

    std::printf("store month of %d contracts, %s (median of %d runs)\n", CONTRACTS, MONTH, RUNS);
    std::printf("  rows: %lld scheduled, %lld actual (recalculation range), %lld clock records\n", rows_work, rows_actual,
        rows_logs);
    std::printf("  %-62s %8.2f ms\n", "SQLite read of the recalculation's rows (per contract)", read_pay);
    std::printf("  %-62s %8.2f ms  %5.1fx the read\n", "auto_calculate_payroll_month (60 statements stored)", recalc,
        recalc / read_pay);
    std::printf("  %-62s %8.2f ms\n", "SQLite read of the attendance results' rows (store, 6 weeks)", read_attendance);
    std::printf("  %-62s %8.2f ms  %5.1fx the read\n", "build_attendance_results with the weekly diagnosis", results,
        results / read_attendance);
    std::printf("  %-62s %8.2f ms  %5.1fx both reads\n", "sync + recalculation of every contract of the month", sync_all,
        sync_all / (read_pay + read_attendance));
    fs::remove(path);
    return 0;
}
