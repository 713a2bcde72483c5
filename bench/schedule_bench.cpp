// Measures the schedule and the pay engine against the database they sit on: pricing one
// million work entries, generating (and regenerating) a year of schedule for 100 contracts,
// and how long SQLite takes to read those same rows back.
//
//   build/bench/schedule_bench [folder for the scratch database, default: the system temp dir]
#include "common/calendar.h"
#include "payroll/entry_pay.h"
#include "records/contracts.h"
#include "records/revisions.h"
#include "schedule/schedule.h"
#include "store/db.h"
#include "store/schema.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace tolva;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so an adjustment of the system time during a run does not distort the
// figure.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints the total time and the time per item: 0.5 s for 1,000,000 items is 500 ns each. The label
// column is 58 characters wide, and a longer label pushes its figures to the right.
void report(const char* what, double seconds, long long items)
{
    std::printf("%-58s %9.3f s  %8.0f ns/item  (%lld items)\n", what, seconds, seconds * 1e9 / static_cast<double>(items),
        items);
}

// Minutes since midnight as HH:MM. Values past 24 hours wrap, so 1500 becomes "01:00". The
// argument must not be negative.
std::string time_text(int minutes)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", (minutes / 60) % 24, minutes % 60);
    return buffer;
}

// A thousand different shifts: day, evening, overnight and 24-hour ones, some holidays.
std::vector<Json> sample_entries()
{
    std::vector<Json> entries;
    for (int i = 0; i < 1000; ++i) {
        // 37 shares no factor with 1440, so the 1000 start minutes all differ. Lengths run from 60
        // to 1439 minutes. Entry 35 starts at minute 1295 and lasts 535, which gives 21:35 to
        // 06:30. The date is the same for all, so only an end earlier than the start shows that a
        // shift passes midnight.
        int start = (i * 37) % 1440;
        int length = 60 + (i * 53) % 1380;
        // Breaks cycle through 0, 30, 60 and 90 minutes, and every seventh entry is a holiday, 143
        // of the 1000.
        entries.push_back(Json { { "id", "work_" + std::to_string(i) }, { "contract_id", "contract_1" },
            { "store_id", "store_1" }, { "worker_id", "worker_1" }, { "work_date", "2025-06-02" },
            { "start_time", time_text(start) }, { "end_time", time_text(start + length) },
            { "break_minutes", (i % 4) * 30 }, { "is_holiday", i % 7 == 0 ? 1 : 0 }, { "memo", "" },
            { "store_name", "본점" }, { "worker_name", "김하나" } });
    }
    return entries;
}

void bench_pricing(const std::vector<Json>& entries)
{
    // A hand-made terms object stands where a contract's terms would be, so the loops below price
    // from memory without touching the database.
    const Json terms = { { "hourly_wage", 10320 }, { "overtime_multiplier", 1.5 }, { "night_multiplier", 1.5 },
        { "holiday_multiplier", 2.0 }, { "weekly_holiday_pay_day", "sun" }, { "tax_method", "earned_income" } };
    const long long count = 1'000'000;

    // The sum is printed at the end. Without a use of the results the optimiser could drop work
    // that the timer is meant to measure.
    long long total = 0;
    auto start = Clock::now();
    for (long long i = 0; i < count; ++i)
        total += payroll::calculate_entry_pay(entries[static_cast<size_t>(i % 1000)], terms).total_pay;
    report("price 1,000,000 work entries (calculate_entry_pay)", seconds_since(start), count);

    // size() of a JSON object is its number of keys, so this counts keys, as the printed line
    // says. The loop prices each entry again, so the cost of building the JSON is the difference
    // between the two reported times.
    size_t bytes = 0;
    start = Clock::now();
    for (long long i = 0; i < count; ++i)
        bytes += payroll::pay_detail_json(payroll::calculate_entry_pay(entries[static_cast<size_t>(i % 1000)], terms))
                     .size();
    report("  ... and build each pay detail item as JSON", seconds_since(start), count);
    std::printf("  (checksums %lld won, %zu keys)\n", total, bytes);
}

// Fills stores, workers and contracts but does not commit. The caller has to do that before
// another connection can see the rows.
void seed(store::Database& db, int contracts)
{
    std::string stamp = "2025-01-01T00:00:00";
    db.exec("INSERT INTO stores (id, store_name, created_at, updated_at) VALUES ('store_a', '본점', ?, ?), "
            "('store_b', '2호점', ?, ?)",
        { stamp, stamp, stamp, stamp });
    // Keys "0" to "4" are day shifts of 8 hours after the break. Key "5" runs from 18:00 to 02:00,
    // so each contract also has a shift across midnight, 7 hours after the break.
    Json pattern = Json::object();
    for (int d = 0; d < 6; ++d)
        pattern[std::to_string(d)] = { { "enabled", true }, { "start", d == 5 ? "18:00" : "09:00" },
            { "end", d == 5 ? "02:00" : "18:00" }, { "breakMinutes", 60 } };
    for (int i = 0; i < contracts; ++i) {
        std::string worker = "worker_" + std::to_string(i);
        std::string contract = "contract_" + std::to_string(i);
        db.exec("INSERT INTO workers (id, name, created_at) VALUES (?, ?, ?)", { worker, "근무자" + std::to_string(i), stamp });
        db.exec("INSERT INTO contracts (id, store_id, worker_id, title, start_date, end_date, hourly_wage, weekly_pattern, "
                "created_at) VALUES (?, 'store_a', ?, '근로계약', '2025-01-01', '', 10320, ?, ?)",
            { contract, worker, dump_json(pattern), stamp });
        // Every other contract moves to the second store from July with later hours: the
        // terms resolver then has a revision to replay on every date.
        if (i % 2 == 0) {
            // The snapshot is taken before the UPDATE, so `before` holds the terms as inserted.
            // `after` starts as a copy, and the two differ only in the store and the start time
            // under key "0".
            Json row = db.query_one("SELECT * FROM contracts WHERE id = ?", { contract });
            Json before = contract_snapshot(row);
            Json after = before;
            after["store_id"] = "store_b";
            after["weekly_pattern"]["0"]["start"] = "10:00";
            // The contract row takes the new terms at once. The date from which they apply is kept
            // only in the revision saved next, so leaving that call out would lose the first half
            // year's terms.
            db.exec("UPDATE contracts SET store_id = 'store_b', weekly_pattern = ? WHERE id = ?",
                { dump_json(after["weekly_pattern"]), contract });
            save_contract_revision(db, contract, before, after, "매장 이동", "2025-07-01");
        }
    }
}

void bench_generation(const fs::path& path, int contracts)
{
    store::Database db(path, store::Access::Write);
    store::create_schema(db);
    store::create_indexes(db);
    seed(db, contracts);
    // Other connections see only committed rows, and the contracts are read through one just
    // below.
    db.commit();

    // The contracts are loaded before any timer starts. The inner block closes the reading
    // connection before the write passes begin.
    Json rows;
    {
        store::Database read(path, store::Access::Read);
        rows = read.query("SELECT * FROM contracts ORDER BY id");
    }
    // Both passes make the same calls over the same year. The first finds an empty schedule and
    // the second finds the entries of the first, so the order decides what each label measures.
    for (const char* pass : { "generate a year for 100 contracts (all created)", "regenerate the same year (all updated)" }) {
        auto start = Clock::now();
        store::Database write(path, store::Access::Write);
        long long entries = 0;
        for (const Json& contract : rows) {
            auto counts = schedule::generate_work_entries_with_conn(write, contract, "2025-01-01", "2025-12-31");
            // Created and updated entries are added up, so one expression counts the work of
            // either pass.
            entries += counts.created + counts.updated;
        }
        // The commit lies inside the timed part, so its disk writes are included, as is the
        // opening of the connection.
        write.commit();
        report(pass, seconds_since(start), entries);
    }

    long long count = 0;
    auto start = Clock::now();
    {
        store::Database read(path, store::Access::Read);
        // Left joins keep an entry in the result even when its store or worker row is absent, so
        // the count is that of the work entries themselves.
        Json all = read.query("SELECT e.*, s.store_name, w.name AS worker_name FROM work_entries e "
                              "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
                              "ORDER BY e.contract_id, e.work_date");
        count = static_cast<long long>(all.size());
    }
    report("SQLite: read those rows as JSON rows (Database::query)", seconds_since(start), count);

    start = Clock::now();
    {
        store::Database read(path, store::Access::Read);
        // Twelve queries per contract, 1200 for 100 contracts, instead of the single large one
        // above. The rows are dropped unread.
        for (const Json& contract : rows)
            for (int month = 1; month <= 12; ++month) {
                // Both ends of the range are inclusive, so February asks for 2025-02-01 to
                // 2025-02-28. Comparing the dates as text works because the year-month-day form
                // sorts in date order.
                MonthRange range = month_of(Date { 2025, month, 1 });
                read.query("SELECT e.*, s.store_name, w.name AS worker_name FROM work_entries e "
                           "LEFT JOIN stores s ON s.id = e.store_id LEFT JOIN workers w ON w.id = e.worker_id "
                           "WHERE e.contract_id = ? AND e.work_date >= ? AND e.work_date <= ? ORDER BY e.work_date",
                    { contract["id"], format_date(range.first), format_date(range.last) });
            }
    }
    // Reuses the count of the full read. The schedule was generated for 2025 only, so the twelve
    // months together cover the same rows.
    report("SQLite: the same rows month by month, as the page asks", seconds_since(start), count);
}

// One million work entry rows in a scratch table, read back with and without JSON rows.
void bench_reading_a_million(const fs::path& path, const std::vector<Json>& entries)
{
    const long long count = 1'000'000;
    {
        store::Database db(path, store::Access::Write);
        // The table has no key and no index, so inserting only appends and reading is a plain walk
        // through the table.
        db.exec_script("DROP TABLE IF EXISTS bench_entries; CREATE TABLE bench_entries (id TEXT, contract_id TEXT, "
                       "store_id TEXT, worker_id TEXT, work_date TEXT, start_time TEXT, end_time TEXT, "
                       "break_minutes INTEGER, is_holiday INTEGER, memo TEXT)");
        // One prepared statement serves all the inserts through the raw SQLite handle, so the SQL
        // is parsed once rather than a million times.
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db.handle(), "INSERT INTO bench_entries VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert,
            nullptr);
        for (long long i = 0; i < count; ++i) {
            const Json& e = entries[static_cast<size_t>(i % 1000)];
            std::string id = "work_" + std::to_string(i);
            // SQLITE_TRANSIENT makes SQLite copy the text. Bindings survive sqlite3_reset, so a
            // plain pointer would still be bound after `id` is gone.
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            // The six keys fill parameters 2 to 7, and 8 to 10 are numbered by hand below. The
            // order of the keys has to match the columns of the table.
            int column = 2;
            for (const char* key : { "contract_id", "store_id", "worker_id", "work_date", "start_time", "end_time" })
                sqlite3_bind_text(insert, column++, e[key].get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 8, e["break_minutes"].get<int64_t>());
            sqlite3_bind_int64(insert, 9, e["is_holiday"].get<int64_t>());
            // A literal lives as long as the program, so SQLite may keep the pointer without a
            // copy.
            sqlite3_bind_text(insert, 10, "", -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before it accepts new bindings in
            // the next round.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        db.commit();
    }

    store::Database db(path, store::Access::Read);
    auto start = Clock::now();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT * FROM bench_entries", -1, &select, nullptr);
    long long rows = 0, bytes = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        // Result columns count from 0, while the parameters above count from 1. For an integer
        // column SQLite gives the length of its text form, so a break of 30 adds 2 bytes.
        for (int c = 0; c < 10; ++c)
            bytes += sqlite3_column_bytes(select, c);
        ++rows;
    }
    sqlite3_finalize(select);
    report("SQLite: step through 1,000,000 rows (raw columns)", seconds_since(start), rows);

    start = Clock::now();
    select = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT * FROM bench_entries", -1, &select, nullptr);
    rows = 0;
    long long total = 0;
    // Only the wage is given here, unlike the full terms in bench_pricing, so the two won totals
    // need not match.
    const Json terms = { { "hourly_wage", 10320 } };
    while (sqlite3_step(select) == SQLITE_ROW) {
        Json row = Json::object();
        for (int c = 0; c < 10; ++c) {
            const char* name = sqlite3_column_name(select, c);
            // The stored type decides the JSON type, so the pricing code receives breaks and the
            // holiday flag as numbers. The insert above binds a value to every column, which
            // leaves text as the only other case.
            if (sqlite3_column_type(select, c) == SQLITE_INTEGER)
                row[name] = static_cast<int64_t>(sqlite3_column_int64(select, c));
            else
                row[name] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, c)),
                    static_cast<size_t>(sqlite3_column_bytes(select, c)));
        }
        total += payroll::calculate_entry_pay(row, terms).total_pay;
        ++rows;
    }
    sqlite3_finalize(select);
    report("SQLite: the same rows as JSON rows, each priced", seconds_since(start), rows);
    std::printf("  (checksums %lld bytes, %lld won)\n", bytes, total);
}

}

int main(int argc, char** argv)
{
    fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    // The process id keeps two runs in the same folder from sharing a database.
    fs::path path = folder / ("tolva-schedule-bench-" + std::to_string(::getpid()) + ".db");
    std::printf("scratch database: %s\n", path.c_str());

    // The same thousand entries feed the pricing loops and the million-row table.
    auto entries = sample_entries();
    bench_pricing(entries);
    // The labels in bench_generation say 100 contracts in fixed text, so a change of this number
    // has to be made there too.
    bench_generation(path, 100);
    bench_reading_a_million(path, entries);

    // Besides the database itself, SQLite may leave a journal or the two write-ahead log files.
    // fs::remove only returns false for a file that does not exist, so the names need no check
    // first.
    for (const char* suffix : { "", "-journal", "-wal", "-shm" })
        fs::remove(path.string() + suffix);
    return 0;
}
