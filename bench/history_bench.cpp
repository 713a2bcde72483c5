// What years of history and a big chain cost: builds a file of several stores with a year of
// schedule, clock records and actual work (a 30-worker and a 100-worker store, a filler store
// of other years' rows, a 300- and a 3,000-contract store for one busy month) and a file that
// holds only the 30-worker store, serves each with its own tolva, and prints every figure beside
// what SQLite needs to read the same rows (a plain connection, every column stepped) and beside a
// bare cpp-httplib server answering the same number of bytes, measured in the same run:
//
//   - the counter board, a month of attendance results and one synchronisation of the 30-worker
//     store, on the big file and on the file of that store alone;
//   - month attendance results and the store-month recalculation at 30, 300 and 3,000 contracts,
//     and the year's welfare report of the 3,000-contract store;
//   - the 100-worker store's stored statements and payslips, whole and of one month;
//   - schedule entry saves and clock-ins from 32 clients on the big file;
//   - the server's resident size idle, after the write load and after the largest answer, and
//     a few seconds later.
//
// The server's clock stands at 17 June 2026; the months measured lie before it.
//
//   ./build/bench/history_bench [scratch folder (default: system temp)] [seconds per write case (5)] [clients (32)]
//   BENCH_TOLVA_BINARY=... runs another build of tolva against the same files; BENCH_WRITES_ONLY=1
//   measures only the writes and the resident size.
#include "support/bench_server.h"
#include "support/server_fixture.h"
#include "common/json.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using tolva::testing::free_port;
using tolva::testing::start_bench_server;
using tolva::testing::stop_bench_server;

namespace {

// Has to agree with the TOLVA_CLOCK_START passed in `start_tolva`. `fill_store` compares days with
// it as text and gives days from this one on a schedule entry but no clock records or actual work.
const char* const TODAY = "2026-06-17";
const char* const MONTH = "2026-05";
// The weeks around the month that the attendance and pay rules read.
const char* const WINDOW_FIRST = "2026-04-06";
// Nine whole weeks, from Monday 6 April to Sunday 7 June, around `MONTH`. The two busy-month
// stores also begin on the first of these days, so their window is filled.
const char* const WINDOW_LAST = "2026-06-07";

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Sorts its own copy. An even count gives the upper of the two middle values: index 2 of 4. No
// values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One running server with its data folder and the owner's token. `main` holds two, which differ in
// what else their files contain.
struct Tolva {
    pid_t pid = 0;
    int port = 0;
    fs::path data;
    std::string owner;
    httplib::Headers as_owner() const { return { { "Authorization", "Bearer " + owner } }; }
};

// Gives each server its own port and folder, then logs the owner in once; the token serves `must`,
// `time_request` and the saves for the whole run.
Tolva start_tolva(const fs::path& binary, const fs::path& folder)
{
    Tolva t;
    t.port = free_port();
    t.data = folder / "data";
    // Fixes the server's day to `TODAY`, so the rows built here keep the same distance from "now"
    // whenever the benchmark is run.
    t.pid = start_bench_server(binary, folder, t.port, { { "TOLVA_CLOCK_START", "2026-06-17T10:00:00+09:00" },
        // The phones below log in with their first password, which ends in this suffix.
        { "TOLVA_WORKER_PASSWORD_SUFFIX", "t!" } });
    httplib::Client login("127.0.0.1", t.port);
    auto reply = login.Post("/api/auth/login", R"({"username":"사장님","password":"7315"})", "application/json");
    t.owner = Json::parse(reply->body)["token"];
    return t;
}

void stop_tolva(Tolva& t)
{
    // The pid is cleared afterwards, so the struct no longer names a process that has ended.
    stop_bench_server(t.pid);
    t.pid = 0;
}

// Reads the VmRSS line of the process's status file, which is in kB. `atol` skips the blanks after
// the 6 characters of the label and stops at the unit. Without such a line, or without the
// process, the result is 0.
long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// A status of 0 means no answer came, so it fails the 2xx checks and the comparison in `load` like
// any refusal.
struct Answer {
    int status = 0;
    std::string body;
};

// Opens a new connection for each request, which the bare server's figures include as well. A
// method other than GET is sent as POST, and `body` goes unused for GET.
Answer call(int port, const std::string& method, const std::string& path, const Json& body, const httplib::Headers& headers)
{
    httplib::Client client("127.0.0.1", port);
    // Ten minutes, so that a slow answer for the largest store is measured instead of being cut
    // off as a failure.
    client.set_read_timeout(600, 0);
    httplib::Result result = method == "GET" ? client.Get(path, headers)
                                             : client.Post(path, headers, body.dump(), "application/json");
    if (!result)
        return {};
    return { result->status, result->body };
}

// For steps the rest depends on: sends as the owner and turns anything but a 2xx into an
// exception, which ends the run in `main`'s handler. The server's text is cut at 300 characters to
// keep the message readable.
Json must(const Tolva& t, const std::string& method, const std::string& path, const Json& body = nullptr)
{
    Answer answer = call(t.port, method, path, body, t.as_owner());
    if (answer.status < 200 || answer.status >= 300)
        throw std::runtime_error(method + " " + path + " answered " + std::to_string(answer.status) + " " + answer.body.substr(0, 300));
    return Json::parse(answer.body);
}

// The median time of a request, and the size of its answer.
struct Timed {
    double ms = 0;
    size_t bytes = 0;
};

// Sends the same request `runs` times in a row, each timed from before the connect until the whole
// body is read. `bytes` is the size of the last answer, and callers ask the bare server for that
// size.
Timed time_request(const Tolva& t, const std::string& method, const std::string& path, const Json& body, int runs)
{
    std::vector<double> times;
    size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        Answer answer = call(t.port, method, path, body, t.as_owner());
        times.push_back(ms_since(start));
        // One refusal ends the benchmark, since the time of an error answer would pass for a fast
        // result.
        if (answer.status < 200 || answer.status >= 300)
            throw std::runtime_error(method + " " + path + " answered " + std::to_string(answer.status) + " " + answer.body.substr(0, 300));
        bytes = answer.body.size();
    }
    return { median(times), bytes };
}

// ---- Building the files -------------------------------------------------------------------

struct Sql {
    // A connection of this program's own to a file that a running tolva also has open.
    sqlite3* db = nullptr;
    explicit Sql(const fs::path& path)
    {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
        // The server may hold a lock on the same file; waiting up to 60 seconds replaces an
        // immediate "database is locked".
        sqlite3_busy_timeout(db, 60000);
    }
    // A close with unfinalised statements fails, so `Insert` objects are declared after their
    // `Sql` and thereby destroyed before it.
    ~Sql() { sqlite3_close(db); }
    void exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // Copied first, because SQLite owns the message and it is freed on the next line.
            std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(text + " in " + sql);
        }
    }
};

// A statement prepared once and run for many rows, which spares parsing the SQL for each of the
// rows `fill_store` writes.
struct Insert {
    sqlite3_stmt* statement = nullptr;
    Insert(Sql& sql, const char* text)
    {
        if (sqlite3_prepare_v2(sql.db, text, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(sql.db)) + " in " + text);
    }
    ~Insert() { sqlite3_finalize(statement); }
    // Binds by position, with SQLite counting from 1. Bindings survive the reset below, so each
    // call has to pass as many values as the statement has question marks, or an old value would
    // be written again.
    void run(std::initializer_list<std::string> values)
    {
        int i = 0;
        for (const std::string& v : values)
            sqlite3_bind_text(statement, ++i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        // An insert returns no rows, so anything but "done" is an error, a duplicate id for
        // example. The exception leaves `fill_store` before its COMMIT, and closing the connection
        // rolls the store's rows back.
        if (sqlite3_step(statement) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(statement)));
        // Needed before the statement can be bound and run for the next row.
        sqlite3_reset(statement);
    }
};

// The zero padding makes the order of the texts the order of the dates, which the comparisons with
// `last` and `TODAY` rely on.
std::string date_text(int y, int m, int d)
{
    char buffer[40]; // room for any int the compiler cannot rule out
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
    return buffer;
}

// Weekdays from `first` to `last` (YYYY-MM-DD).
std::vector<std::string> weekdays(const std::string& first, const std::string& last)
{
    // Both ends are included. From 2026-05-29 to 2026-06-02 the result is 29 May, 1 June and 2
    // June, as the 30th and 31st are a weekend.
    std::vector<std::string> days;
    std::tm tm {};
    tm.tm_year = std::stoi(first.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(first.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(first.substr(8, 2));
    // At noon, an hour's shift for summer time cannot move the date to a neighbouring day.
    tm.tm_hour = 12;
    for (;;) {
        // Normalises the fields and works out the weekday: the 32nd of May, left by the increment
        // below, becomes the 1st of June. Both the text and the weekend test need this first.
        std::mktime(&tm);
        std::string day = date_text(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        if (day > last)
            break;
        if (tm.tm_wday != 0 && tm.tm_wday != 6)
            days.push_back(day);
        ++tm.tm_mday;
    }
    return days;
}

// What `fill_store` wrote, added up for the summary line. A worked day adds two to `logs` and one
// each to `entries` and `actuals`.
struct Rows {
    long contracts = 0, entries = 0, logs = 0, actuals = 0;
};

// `contracts` workers of the store on weekday 09:00–13:00 shifts from `first` to `last`, each day
// scheduled, clocked in and out, and, before today, synchronised and confirmed.
Rows fill_store(const fs::path& file, const std::string& store, const std::string& tag, int contracts,
    const std::string& first, const std::string& last)
{
    // Writes straight into the file, past the server, because a year of rows through the API would
    // take far longer. The store itself has to exist already; `main` creates it through the API.
    Sql sql(file);
    // One transaction for the whole store: a commit per row would dominate the build time, and a
    // failure leaves none of its rows behind.
    sql.exec("BEGIN");
    Insert worker(sql, "INSERT INTO workers (id, name, created_at) VALUES (?, ?, '2025-01-01T00:00:00')");
    Insert assignment(sql, "INSERT INTO worker_store_assignments (worker_id, store_id, created_at) VALUES (?, ?, '2025-01-01T00:00:00')");
    Insert contract(sql, "INSERT INTO contracts (id, store_id, worker_id, title, start_date, hourly_wage, weekly_pattern, "
                         "weekly_holiday_pay_day, created_at) VALUES (?, ?, ?, '근로계약', ?, 10320, ?, 'sun', '2025-01-01T00:00:00')");
    Insert entry(sql, "INSERT INTO work_entries (id, contract_id, store_id, worker_id, work_date, start_time, end_time, "
                      "break_minutes) VALUES (?, ?, ?, ?, ?, '09:00', '13:00', 0)");
    Insert log(sql, "INSERT INTO attendance_logs (id, store_id, worker_id, contract_id, work_date, action, recorded_at, "
                    "qr_session_id, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'mobile')");
    Insert actual(sql, "INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, planned_entry_id, work_date, "
                       "start_time, end_time, break_minutes, attendance_status, approval_status, source, clock_in_at, "
                       "clock_out_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, '09:00', '13:00', 0, 'normal', "
                       "'confirmed', 'attendance', ?, ?, '2026-01-01T00:00:00', '2026-01-01T00:00:00')");
    // One code session per store, which its clock records all refer to, so it is inserted before
    // them.
    std::string session = "attqr_" + tag;
    sql.exec("INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, created_at) VALUES ('" + session + "', '"
        + store + "', 'token_" + tag + "', '2025-01-01T00:00:15', '2025-01-01T00:00:00')");
    std::string pattern = R"({"0":{"enabled":true,"start":"09:00","end":"13:00","breakMinutes":0},"1":{"enabled":true,"start":"09:00","end":"13:00","breakMinutes":0},"2":{"enabled":true,"start":"09:00","end":"13:00","breakMinutes":0},"3":{"enabled":true,"start":"09:00","end":"13:00","breakMinutes":0},"4":{"enabled":true,"start":"09:00","end":"13:00","breakMinutes":0}})";
    std::vector<std::string> days = weekdays(first, last);
    Rows rows;
    for (int c = 0; c < contracts; ++c) {
        // Ids are built from the tag and numbers: tag a, worker 7, first day gives contract_a_7
        // and entry_a_7_0. Tags must therefore differ within a file, and `main` counts on these
        // names when it asks for contract_a_7 or contract_b_0.
        std::string n = tag + "_" + std::to_string(c);
        std::string w = "worker_" + n, k = "contract_" + n;
        char name[32];
        std::snprintf(name, sizeof name, "근무자%05d", c);
        worker.run({ w, std::string(tag) + name });
        assignment.run({ w, store });
        contract.run({ k, store, w, first, pattern });
        ++rows.contracts;
        int e = 0;
        for (const std::string& day : days) {
            std::string id = n + "_" + std::to_string(e++);
            entry.run({ "entry_" + id, k, store, w, day });
            ++rows.entries;
            // Later days are schedule only: a day that has not been worked has no clock records
            // and no actual work.
            if (day >= TODAY)
                continue;
            // The worker's number sets the minute, so arrivals spread from 08:50 to 08:59 and
            // departures from 13:00 to 13:09. Worker 17 has 08:57 and 13:07; the remainder keeps
            // it to one digit.
            std::string in = day + "T08:5" + std::to_string(c % 10) + ":00+09:00";
            std::string out = day + "T13:0" + std::to_string(c % 10) + ":00+09:00";
            log.run({ "att_i" + id, store, w, k, day, "clock_in", in, session });
            log.run({ "att_o" + id, store, w, k, day, "clock_out", out, session });
            rows.logs += 2;
            // Points at the schedule entry of the same day, inserted above under the same `id`.
            actual.run({ "actual_" + id, k, store, w, "entry_" + id, day, in, out });
            ++rows.actuals;
        }
    }
    sql.exec("COMMIT");
    return rows;
}

// ---- SQLite's own read of the same rows ---------------------------------------------------

// The median time a plain connection needs to step through the rows of `queries` (each with
// every column read as SQLite gives it).
double sqlite_read_ms(const fs::path& file, const std::vector<std::pair<std::string, std::vector<std::string>>>& queries,
    long* row_count = nullptr, int runs = 7)
{
    // Opened outside the timing, so the figure is the reading alone. The connection is kept for
    // all runs, and the median plays down a first run that still has to fill its page cache.
    Sql sql(file);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        long rows = 0;
        auto start = Clock::now();
        // One transaction around the queries gives them a single view of the file and takes the
        // read lock once instead of once per query.
        sql.exec("BEGIN");
        for (const auto& [text, params] : queries) {
            // Preparing is inside the timing, so each run also pays for parsing and planning its
            // queries.
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(sql.db, text.c_str(), -1, &statement, nullptr);
            int i = 0;
            for (const std::string& p : params)
                sqlite3_bind_text(statement, ++i, p.c_str(), -1, SQLITE_TRANSIENT);
            // Stepping alone would leave text columns undecoded. Fetching them makes SQLite load
            // the value, including any overflow pages a long one occupies.
            while (sqlite3_step(statement) == SQLITE_ROW) {
                ++rows;
                for (int col = 0; col < sqlite3_column_count(statement); ++col)
                    if (sqlite3_column_type(statement, col) == SQLITE_TEXT)
                        sqlite3_column_text(statement, col);
            }
            sqlite3_finalize(statement);
        }
        sql.exec("COMMIT");
        times.push_back(ms_since(start));
        // Overwritten by each run and not summed, so the caller gets the rows of one pass,
        // whatever `runs` is.
        if (row_count)
            *row_count = rows;
    }
    return median(times);
}

// The rows a store's month of attendance results or pay is made of, read as a plain reader would
// with the indexes the file has (or a scan where it has none).
std::vector<std::pair<std::string, std::vector<std::string>>> store_month_rows(const std::string& store)
{
    // The dated tables are bounded by the window and not by the month, while the contracts are
    // taken whole. The placeholders are filled in the order of the values beside them.
    return {
        { "SELECT * FROM contracts WHERE store_id = ?", { store } },
        { "SELECT * FROM work_entries WHERE store_id = ? AND work_date >= ? AND work_date <= ?", { store, WINDOW_FIRST, WINDOW_LAST } },
        { "SELECT * FROM attendance_logs WHERE store_id = ? AND work_date >= ? AND work_date <= ?", { store, WINDOW_FIRST, WINDOW_LAST } },
        { "SELECT * FROM actual_work_entries WHERE store_id = ? AND work_date >= ? AND work_date <= ?", { store, WINDOW_FIRST, WINDOW_LAST } },
    };
}

// The year's work and actual work of a store, as the welfare report prices it (from the Monday
// weeks before January on).
std::vector<std::pair<std::string, std::vector<std::string>>> store_year_work_rows(const std::string& store)
{
    // Runs to the end of the year, past `TODAY`, so planned entries of later days are read too.
    return {
        { "SELECT * FROM work_entries WHERE store_id = ? AND work_date >= ? AND work_date <= ?", { store, "2025-12-01", "2026-12-31" } },
        { "SELECT * FROM actual_work_entries WHERE store_id = ? AND work_date >= ? AND work_date <= ?", { store, "2025-12-01", "2026-12-31" } },
    };
}

// What a store's first recalculation of a month reads in all: the month's rows above and the
// year's that the welfare report it keeps prices.
std::vector<std::pair<std::string, std::vector<std::string>>> store_year_rows(const std::string& store)
{
    // The two lists overlap: work and actual work inside the window appear in both, so the row
    // count printed for this figure includes them twice.
    auto rows = store_month_rows(store);
    for (auto& query : store_year_work_rows(store))
        rows.push_back(std::move(query));
    return rows;
}

// ---- A bare server: the floor of one request ------------------------------------------------

struct Bare {
    // The handler captures `this`, so a `Bare` has to stay where it was built; `main` keeps it as
    // a local for the whole run.
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string body;
    Bare()
    {
        // With one request per connection, a bare request pays for its own connect just as `call`
        // makes a tolva request do.
        server.set_keep_alive_max_count(1);
        server.set_tcp_nodelay(true);
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            // The body is this many blanks and "{}": ?bytes=500 gives 502 bytes, and a request
            // without the parameter gives 102.
            size_t size = request.has_param("bytes") ? std::stoul(request.get_param_value("bytes")) : 100;
            // The 201 for POST is the status the bare write case in `main` passes to `load` as
            // expected.
            response.status = request.method == "POST" ? 201 : 200;
            response.set_content(std::string(size, ' ') + "{}", "application/json; charset=utf-8");
        };
        server.Get(".*", answer);
        server.Post(".*", answer);
        // The port is settled before the thread starts, so it can be read as soon as the
        // constructor is done.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~Bare()
    {
        // `stop` makes the accept loop return, which the join waits for. Destroying a thread that
        // was not joined would end the program.
        server.stop();
        thread.join();
    }
    // The floor for an answer of `bytes`: the same client code, connect and transfer, with next to
    // no work on the server's side.
    double get_ms(size_t bytes, int runs)
    {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            call(port, "GET", "/x?bytes=" + std::to_string(bytes), nullptr, {});
            times.push_back(ms_since(start));
        }
        return median(times);
    }
};

// ---- Load from many clients ---------------------------------------------------------------

struct Load {
    // Rate and percentiles come from requests that got the expected status; the others appear only
    // in `failed`.
    double per_second = 0, p50 = 0, p99 = 0;
    long failed = 0;
    std::string first_failure; // status and the start of the answer of the first refused request
};

// Runs `clients` threads until the time is up, each sending its next POST once the last is
// answered. `request_of` and `headers_of` are called from all threads at once, so shared state
// they read needs a lock, as the attendance code has.
Load load(int port, int clients, double seconds, const std::function<std::pair<std::string, Json>(int, long)>& request_of,
    const std::function<httplib::Headers(int)>& headers_of, int expected)
{
    // Each thread appends only to its own list, so recording a latency takes no lock.
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<long> failed { 0 };
    std::mutex failure_lock;
    std::string first_failure;
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // `n` counts attempts, refused ones included, because `continue` still passes through
            // the increment. Callers derive the action or the day from it.
            for (long n = 0; Clock::now() < deadline; ++n) {
                // Made before the clock starts, so building the body and waiting for a lock in
                // `request_of` stay out of the latency.
                auto [path, body] = request_of(c, n);
                auto start = Clock::now();
                Answer answer = call(port, "POST", path, body, headers_of(c));
                if (answer.status != expected) {
                    // The increment returns the old value, so a single thread sees 0 and stores
                    // its text. Later refusals are counted but not kept.
                    if (failed++ == 0) {
                        std::lock_guard guard(failure_lock);
                        first_failure = std::to_string(answer.status) + " " + answer.body.substr(0, 120);
                    }
                    continue;
                }
                latencies[c].push_back(ms_since(start));
            }
        });
    for (auto& t : threads)
        t.join();
    // Measured after the joins, so requests that ran past the deadline have both their count and
    // their time in the rate.
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Load result;
    result.failed = failed;
    result.first_failure = first_failure;
    // Keeps the indexing below off an empty list; the failures are already in the result.
    if (all.empty())
        return result;
    result.per_second = all.size() / elapsed;
    result.p50 = all[all.size() / 2];
    // With 250 samples, p50 is index 125 and p99 is 250 * 99 / 100 = 247.
    result.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return result;
}

// The factor in brackets is tolva's time over SQLite's: 12 ms beside 3 ms prints 4.0x. A read time
// of 0 prints 0.0 instead of dividing by it.
void line(const char* what, const Timed& tolva, double sqlite_ms, double bare_ms, const char* extra = "")
{
    std::printf("%-46s %9.1f ms %9zu B   sqlite read %8.2f ms (%5.1fx)   bare %6.2f ms %s\n", what, tolva.ms, tolva.bytes,
        sqlite_ms, sqlite_ms > 0 ? tolva.ms / sqlite_ms : 0.0, bare_ms, extra);
}

}

int main(int argc, char** argv)
{
    fs::path scratch_root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    int clients = argc > 3 ? std::atoi(argv[3]) : 32;
    // The environment variable wins over the path built in, so two builds can be compared with the
    // same benchmark.
    fs::path binary = getenv("BENCH_TOLVA_BINARY") ? fs::path(getenv("BENCH_TOLVA_BINARY")) : fs::path(TOLVA_BINARY);
    fs::path scratch = scratch_root / ("tolva-history-bench-" + std::to_string(getpid()));
    // Declared outside the `try`, so that the end of `main` can stop both servers whichever step
    // failed.
    Tolva big, small;
    int status = 0;
    try {
        auto setup = Clock::now();
        big = start_tolva(binary, scratch / "big");
        small = start_tolva(binary, scratch / "small");
        // Taken before any store or row exists, as the base for the later sizes.
        long idle_kib = resident_kib(big.pid);
        auto store = [](const Tolva& t, const char* name) { return must(t, "POST", "/api/stores", { { "storeName", name } })["id"].get<std::string>(); };
        std::string s30 = store(big, "삼십점"), s100 = store(big, "백점"), s300 = store(big, "삼백점"),
                    s3000 = store(big, "삼천점"), filler = store(big, "지난해점");
        std::string alone = store(small, "삼십점");
        // The database inside each server's data folder. `fill_store` writes to it and
        // `sqlite_read_ms` reads from it while tolva has it open.
        fs::path big_file = big.data / "app.db", small_file = small.data / "app.db";
        Rows total;
        auto add = [&](const Rows& r) {
            total.contracts += r.contracts, total.entries += r.entries, total.logs += r.logs, total.actuals += r.actuals;
        };
        add(fill_store(big_file, s30, "a", 30, "2025-06-02", "2026-06-30"));
        add(fill_store(big_file, s100, "b", 100, "2025-06-02", "2026-06-30"));
        // Ends on 30 May 2025, before the other stores begin. Its rows make the tables larger
        // without falling in a month that is measured.
        add(fill_store(big_file, filler, "f", 500, "2024-06-03", "2025-05-30"));
        add(fill_store(big_file, s300, "c", 300, WINDOW_FIRST, "2026-06-30"));
        add(fill_store(big_file, s3000, "d", 3000, WINDOW_FIRST, "2026-06-30"));
        // The same tag and dates as the first store of the big file, so both files hold the same
        // rows and ids for it. It is left out of `total`, which describes the big file only.
        fill_store(small_file, alone, "a", 30, "2025-06-02", "2026-06-30");
        // The 100-worker store's statements and payslips of 13 months, as a year of use leaves them.
        for (int m = 0; m < 13; ++m) {
            // Counts on from June 2025: m = 0 gives 2025-06, m = 7 gives 12 / 12 = 1 year more and
            // month 1, so 2026-01, and m = 12 gives 2026-06.
            int y = 2025 + (5 + m) / 12, mo = (5 + m) % 12 + 1;
            char month[8];
            std::snprintf(month, sizeof month, "%04d-%02d", y, mo);
            // One request covers the store's statements of the month, while payslips are asked for
            // contract by contract: 101 requests a month, 1313 in all, and part of the set-up time
            // printed below.
            must(big, "POST", "/api/payroll-statements/auto", { { "storeId", s100 }, { "month", month } });
            for (int c = 0; c < 100; ++c)
                must(big, "POST", "/api/payslips", { { "contractId", "contract_b_" + std::to_string(c) }, { "month", month } });
        }
        double setup_s = ms_since(setup) / 1000;
        std::printf("big file: %ld contracts, %ld work entries, %ld clock records, %ld actual entries, %.0f MB; built in %.0f s\n",
            total.contracts, total.entries, total.logs, total.actuals,
            (fs::file_size(big_file) + (fs::exists(big_file.string() + "-wal") ? fs::file_size(big_file.string() + "-wal") : 0)) / 1e6,
            setup_s);
        std::printf("tolva %s; %u hardware threads\n\n", binary.c_str(), std::thread::hardware_concurrency());

        Bare bare;
        const int RUNS = 7;

        // Defined outside the block that BENCH_WRITES_ONLY skips, because the memory measurement
        // at the end uses it too.
        auto results = [&](const Tolva& t, const std::string& s, int runs) {
            return time_request(t, "GET", "/api/attendance-results?storeId=" + s + "&month=" + MONTH, nullptr, runs);
        };
        // BENCH_WRITES_ONLY=1 goes straight to the writes and the memory they leave.
        if (!getenv("BENCH_WRITES_ONLY")) {
        // The 30-worker store on both files.
        std::string today = TODAY;
        auto counter = [&](const Tolva& t, const std::string& s) {
            return time_request(t, "GET", "/api/counter-status?storeId=" + s, nullptr, RUNS);
        };
        // The board shows one day, so its comparison reads that day's schedule and clock records
        // and not the window.
        auto counter_rows = [&](const std::string& s) {
            return std::vector<std::pair<std::string, std::vector<std::string>>> {
                { "SELECT * FROM work_entries WHERE store_id = ? AND work_date = ?", { s, today } },
                { "SELECT * FROM attendance_logs WHERE store_id = ? AND work_date = ?", { s, today } },
            };
        };
        // The same request on both files: the store's own rows are alike, so a gap between the two
        // figures comes from the other stores' rows.
        Timed board_big = counter(big, s30), board_small = counter(small, alone);
        line("counter board, 30 workers, big file", board_big, sqlite_read_ms(big_file, counter_rows(s30)), bare.get_ms(board_big.bytes, RUNS));
        line("counter board, 30 workers, that store alone", board_small, sqlite_read_ms(small_file, counter_rows(alone)),
            bare.get_ms(board_small.bytes, RUNS));

        Timed results_big = results(big, s30, RUNS), results_small = results(small, alone, RUNS);
        line("month results, 30 contracts, big file", results_big, sqlite_read_ms(big_file, store_month_rows(s30)),
            bare.get_ms(results_big.bytes, RUNS));
        line("month results, 30 contracts, store alone", results_small, sqlite_read_ms(small_file, store_month_rows(alone)),
            bare.get_ms(results_small.bytes, RUNS));

        // One contract's month, which exists as contract_a_7 in both files. `fill_store` has
        // already written its actual work, so the runs meet rows that are there.
        auto sync = [&](const Tolva& t, const std::string& s) {
            return time_request(t, "POST", "/api/actual-work-entries/sync",
                { { "storeId", s }, { "contractId", "contract_a_7" }, { "month", MONTH } }, RUNS);
        };
        // Narrowed to the one contract, but over the whole window, since the recalculation looks
        // at the weeks around the month.
        auto sync_rows = [&](const std::string& s) {
            return std::vector<std::pair<std::string, std::vector<std::string>>> {
                { "SELECT * FROM work_entries WHERE store_id = ? AND contract_id = ? AND work_date >= ? AND work_date <= ?",
                    { s, "contract_a_7", WINDOW_FIRST, WINDOW_LAST } },
                { "SELECT * FROM attendance_logs WHERE store_id = ? AND contract_id = ? AND work_date >= ? AND work_date <= ?",
                    { s, "contract_a_7", WINDOW_FIRST, WINDOW_LAST } },
                { "SELECT * FROM actual_work_entries WHERE store_id = ? AND contract_id = ? AND work_date >= ? AND work_date <= ?",
                    { s, "contract_a_7", WINDOW_FIRST, WINDOW_LAST } },
            };
        };
        Timed sync_big = sync(big, s30), sync_small = sync(small, alone);
        line("one sync and its recalculation, big file", sync_big, sqlite_read_ms(big_file, sync_rows(s30)), bare.get_ms(sync_big.bytes, RUNS));
        line("one sync and its recalculation, store alone", sync_small, sqlite_read_ms(small_file, sync_rows(alone)),
            bare.get_ms(sync_small.bytes, RUNS));
        std::printf("\n");

        // Growth with the store.
        struct Sized {
            const char* name;
            std::string store;
            int runs;
        };
        // Fewer runs as the store grows, to keep the total time bounded. The figure for 3,000
        // contracts is therefore a single request and not a median.
        for (const Sized& s : { Sized { "30", s30, RUNS }, Sized { "300", s300, 3 }, Sized { "3,000", s3000, 1 } }) {
            long rows = 0;
            // Read once here and reused as the comparison for the results and for both
            // recalculations of this store.
            double read = sqlite_read_ms(big_file, store_month_rows(s.store), &rows, 3);
            Timed r = results(big, s.store, s.runs);
            std::string label = std::string("month results, ") + s.name + " contracts";
            char extra[64];
            std::snprintf(extra, sizeof extra, "(%ld rows)", rows);
            line(label.c_str(), r, read, bare.get_ms(r.bytes, 3), extra);
            // The first recalculation of a day prices the year's other months for the welfare
            // report; the ones after it reuse those figures while their rows are unchanged.
            Timed first = time_request(big, "POST", "/api/payroll-statements/auto", { { "storeId", s.store }, { "month", MONTH } }, 1);
            label = std::string("first store-month recalculation, ") + s.name;
            line(label.c_str(), first, read, bare.get_ms(first.bytes, 3), extra);
            long year_rows = 0;
            // No new request: the time of `first` is printed a second time, beside the larger set
            // of rows.
            double read_year = sqlite_read_ms(big_file, store_year_rows(s.store), &year_rows, 3);
            char year_extra[64];
            std::snprintf(year_extra, sizeof year_extra, "(%ld rows: the year's too)", year_rows);
            label = std::string("  the same beside all it reads, ") + s.name;
            line(label.c_str(), first, read_year, bare.get_ms(first.bytes, 3), year_extra);
            // Has to come after `first`, whose kept figures it is meant to find.
            Timed recalc = time_request(big, "POST", "/api/payroll-statements/auto", { { "storeId", s.store }, { "month", MONTH } }, s.runs);
            label = std::string("store-month recalculation, ") + s.name + " contracts";
            line(label.c_str(), recalc, read, bare.get_ms(recalc.bytes, 3), extra);
        }
        {
            long rows = 0;
            // The contracts and the year's work, without the clock records that the month's list
            // has.
            std::vector<std::pair<std::string, std::vector<std::string>>> year_rows = {
                { "SELECT * FROM contracts WHERE store_id = ?", { s3000 } },
            };
            for (auto& query : store_year_work_rows(s3000))
                year_rows.push_back(std::move(query));
            double read = sqlite_read_ms(big_file, year_rows, &rows, 3);
            Timed report = time_request(big, "GET", std::string("/api/welfare-report?storeId=") + s3000 + "&year=2026&month=" + MONTH, nullptr, 1);
            char extra[64];
            std::snprintf(extra, sizeof extra, "(%ld rows)", rows);
            line("welfare report of the year, 3,000 contracts", report, read, bare.get_ms(report.bytes, 3), extra);
        }
        std::printf("\n");

        // What the payroll and payslip pages load.
        for (const char* list : { "/api/payroll-statements", "/api/payslips" }) {
            std::string whole_path = std::string(list) + "?storeId=" + s100;
            Timed whole = time_request(big, "GET", whole_path, nullptr, 3);
            Timed month = time_request(big, "GET", whole_path + "&month=" + MONTH, nullptr, 3);
            // A table name cannot be bound as a parameter, so it is put into the text; it is one
            // of two fixed names chosen by the path.
            std::string table = std::string(list) == "/api/payslips" ? "payslips" : "payroll_statements";
            // These tables are reached through the contract, which is where the store is recorded;
            // hence the join.
            double read_whole = sqlite_read_ms(big_file,
                { { "SELECT p.* FROM " + table + " p JOIN contracts c ON c.id = p.contract_id WHERE c.store_id = ?", { s100 } } });
            double read_month = sqlite_read_ms(big_file,
                { { "SELECT p.* FROM " + table + " p JOIN contracts c ON c.id = p.contract_id WHERE c.store_id = ? AND p.month = ?",
                    { s100, MONTH } } });
            line((std::string(list) + ", 100 workers, 13 months").c_str(), whole, read_whole, bare.get_ms(whole.bytes, 3));
            line((std::string(list) + ", 100 workers, month=").c_str(), month, read_month, bare.get_ms(month.bytes, 3));
        }
        std::printf("\n");

        }

        // Writes from many clients on the big file.
        {
            // Filled in client order, so client `c` of the clock-in load finds its own device at
            // index `c`.
            std::vector<httplib::Headers> phones;
            std::string token;
            for (int p = 0; p < clients; ++p) {
                char phone[32]; // room for any int the compiler cannot rule out
                // p = 5 gives 010-7005-2005. The digits are cut out by position below, so the
                // widths have to hold, which they do for up to 1000 clients.
                std::snprintf(phone, sizeof phone, "010-7%03d-%04d", p, 2000 + p);
                std::string worker = must(big, "POST", "/api/workers", { { "storeId", s3000 }, { "name", "단말" + std::to_string(p) }, { "phone", phone } })["id"];
                // Gives the new worker a contract in the store, begun before the server's day, for
                // the clock-ins to be recorded under.
                must(big, "POST", "/api/contracts", { { "storeId", s3000 }, { "workerId", worker }, { "title", "근로계약" },
                    { "startDate", "2026-01-01" }, { "hourlyWage", 10320 }, { "weeklyPattern", Json::object() } });
                std::string digits = std::string("010") + std::string(phone).substr(4, 4) + std::string(phone).substr(9);
                // A first password only lets the worker choose a new one.
                std::string first = digits.substr(7) + "t!", own = first + "-own";
                // Sent with `call` and no headers, because `must` would send it as the owner.
                Answer login = call(big.port, "POST", "/api/auth/login", { { "username", digits }, { "password", first } }, {});
                std::string worker_token = Json::parse(login.body, nullptr, false).value("token", "");
                call(big.port, "POST", "/api/auth/change-password",
                    { { "currentPassword", first }, { "newPassword", own }, { "confirmPassword", own } },
                    { { "Authorization", "Bearer " + worker_token } });
                // A code lives 15 seconds, and a password change is slow on purpose: one code per phone.
                token = must(big, "POST", "/api/attendance-qr", { { "storeId", s3000 } })["attendanceUrl"];
                token = token.substr(token.find("token=") + 6);
                Answer registered = call(big.port, "POST", "/api/attendance/" + token + "/device",
                    { { "username", digits }, { "password", own } }, {});
                // Parsed without exceptions, so that a refusal whose body is not JSON still
                // reaches the status check below and is reported with its text.
                Json device = Json::parse(registered.body, nullptr, false);
                if (registered.status != 201 && registered.status != 200)
                    throw std::runtime_error("phone registration answered " + std::to_string(registered.status) + " "
                        + registered.body.substr(0, 300));
                phones.push_back({ { "X-Tolva-Device", device["deviceToken"].get<std::string>() }, { "User-Agent", "history-bench" } });
            }
            // Runs before the code is made, so its seconds do not use up the code's life.
            Load bare_load = load(bare.port, clients, seconds, [](int, long) { return std::pair<std::string, Json>("/x", Json::object()); },
                [](int) { return httplib::Headers {}; }, 201);
            // A code lives 15 seconds: the one made before the phones were set up may be gone.
            token = must(big, "POST", "/api/attendance-qr", { { "storeId", s3000 } })["attendanceUrl"];
            token = token.substr(token.find("token=") + 6);
            // Guards `token`: the renewing thread replaces it while the clients build their paths
            // from it.
            std::mutex lock;
            std::atomic<bool> running { true };
            std::thread renew([&] {
                auto next = Clock::now() + std::chrono::seconds(8);
                while (running) {
                    // Waking every 50 ms lets the thread notice the end soon, instead of after up
                    // to 8 seconds.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (Clock::now() < next)
                        continue;
                    // Fetched before the lock is taken, so clients are held up only while the
                    // string is replaced.
                    std::string fresh = must(big, "POST", "/api/attendance-qr", { { "storeId", s3000 } })["attendanceUrl"];
                    std::lock_guard guard(lock);
                    token = fresh.substr(fresh.find("token=") + 6);
                    next = Clock::now() + std::chrono::seconds(8);
                }
            });
            // Each client alternates by its own `n`: clock_in on even attempts, clock_out on odd
            // ones. The path is copied under the lock, so a renewal cannot change it halfway.
            Load clock_ins = load(big.port, clients, seconds,
                [&](int, long n) {
                    std::lock_guard guard(lock);
                    return std::pair<std::string, Json>("/api/attendance/" + token, { { "action", n % 2 ? "clock_out" : "clock_in" } });
                },
                [&](int c) { return phones[c]; }, 201);
            // Ended before the saves, so that renewals do not add writes to the next case.
            running = false;
            renew.join();
            // Each client writes its own contract's June days over and over.
            std::vector<std::string> june = weekdays("2026-06-01", "2026-06-30");
            Load saves = load(big.port, clients, seconds,
                [&](int c, long n) {
                    // The store has 30 contracts, so client 30 shares contract 0 with client 0.
                    // June has 22 weekdays, and the shift of c / 30 * 11 starts client 30 at index
                    // 11, 16 June, while client 0 starts on 1 June.
                    std::string k = "contract_a_" + std::to_string(c % 30);
                    return std::pair<std::string, Json>("/api/work-entries",
                        { { "contractId", k }, { "storeId", s30 }, { "workerId", "worker_a_" + std::to_string(c % 30) },
                            { "workDate", june[(n + c / 30 * 11) % june.size()] }, { "startTime", "09:00" },
                            { "endTime", n % 2 ? "14:00" : "13:00" } });
                },
                [&](int) { return big.as_owner(); }, 200);
            // Read at once, before the printing and the pause, to catch the size the writes left.
            long after_writes = resident_kib(big.pid);
            auto print_load = [&](const char* what, const Load& l) {
                std::printf("%-46s %9.0f /s   p50 %6.2f ms   p99 %7.2f ms   failed %ld %s\n", what, l.per_second, l.p50, l.p99,
                    l.failed, l.first_failure.c_str());
            };
            print_load("bare server, POST", bare_load);
            print_load("clock-in/out, big file", clock_ins);
            print_load("schedule entry save, big file", saves);
            // Time for the server to hand memory back; the second reading shows whether it does.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            long settled = resident_kib(big.pid);
            std::printf("\nresident: idle %ld MiB, after the write load %ld MiB, 3 s later %ld MiB\n", idle_kib / 1024,
                after_writes / 1024, settled / 1024);
        }
        {
            // The largest answer: a month of results for the 3,000-contract store, read by several at once.
            long peak = 0;
            std::atomic<bool> watching { true };
            std::thread watch([&] {
                while (watching) {
                    // A sample every 20 ms, so a shorter peak between two samples can go unseen.
                    peak = std::max(peak, resident_kib(big.pid));
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            std::vector<std::thread> readers;
            // Atomic because the four readers each store their answer's size here; the request is
            // the same, so one value is enough.
            std::atomic<size_t> bytes { 0 };
            for (int r = 0; r < 4; ++r)
                readers.emplace_back([&] { bytes = results(big, s3000, 1).bytes; });
            for (auto& t : readers)
                t.join();
            // Cleared once the readers are done, and joined before `peak` is read.
            watching = false;
            watch.join();
            long after = resident_kib(big.pid);
            std::this_thread::sleep_for(std::chrono::seconds(3));
            std::printf("4 at once, month results of 3,000 contracts (%zu MB each): peak %ld MiB, after %ld MiB, 3 s later %ld MiB\n",
                bytes.load() / 1000000, peak / 1024, after / 1024, resident_kib(big.pid) / 1024);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        status = 1;
    }
    // Reached after a failure too. The servers are stopped before their folder is deleted, so
    // neither is still writing into it.
    stop_tolva(big);
    stop_tolva(small);
    std::error_code ignored;
    // Takes an error code, so a folder that cannot be removed does not turn a finished run into an
    // exception.
    fs::remove_all(scratch, ignored);
    return status;
}
