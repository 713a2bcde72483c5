// Measures the inspection bundle of one store of 30 workers: its time and the builder's peak
// memory for one year of records and for three, so that a bundle twice or three times the size
// shows whether memory stays flat. Each year has a schedule, confirmed actual work and its
// confirmed statements, and two clock records for every working day. The bundle is built by a
// fresh process of this program (its peak resident memory is its own), without the contract
// PDFs, which the browser prints outside this process.
//
//   build/bench/papers_bundle_bench [folder for the scratch files, default: the system temp dir]
#include "api/papers_bundle.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "common/settings.h"
#include "payroll/statements.h"
#include "schedule/schedule.h"
#include "store/db.h"
#include "store/schema.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

// POSIX leaves this declaration to the program. main passes it on to posix_spawn, so the child
// builds its bundle under the same environment as the parent.
extern char** environ;

using namespace tolva;
namespace fs = std::filesystem;

namespace {

constexpr int WORKERS = 30;
// Parent and child each set their clock to this moment, because a spawned process inherits none of
// the parent's memory. It lies ten days after the last seeded day, 2025-12-31.
const char* const TODAY_MOMENT = "2026-01-10T10:00:00+09:00";

// Pads to two digits, so 7 gives "07" and the worker and contract ids sort as text in number order
// up to 99.
std::string two(int n)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// `years` years of records ending with 2025.
void seed(const fs::path& path, int years)
{
    store::Database db(path, store::Access::Write);
    store::create_schema(db);
    store::add_older_release_columns(db);
    store::create_indexes(db);
    // Only the start moves with `years`: 1 gives 2025-01-01 and 3 gives 2023-01-01, while the
    // schedule below ends on 2025-12-31 in both cases.
    const std::string first = std::to_string(2026 - years) + "-01-01";
    std::string stamp = first + "T00:00:00";
    db.exec("INSERT INTO stores (id, store_name, owner_name, created_at, updated_at) VALUES ('store_a', '본점', '김사장', ?, ?)",
        { stamp, stamp });
    db.exec("INSERT INTO attendance_qr_sessions (id, store_id, token, expires_at, used_count, created_at) "
            "VALUES ('attqr_bench', 'store_a', 'token_bench', ?, 0, ?)",
        { stamp, stamp });
    for (int i = 0; i < WORKERS; ++i) {
        std::string worker = "worker_" + two(i);
        std::string contract = "contract_" + two(i);
        // Keys "0" to "4" are the five working days. Workers whose number divides by 3 work until
        // 18:00 and the others until 15:00, which makes 10 long and 20 short shifts among 30
        // workers.
        Json pattern = Json::object();
        for (int d = 0; d < 5; ++d)
            pattern[std::to_string(d)] = { { "enabled", true }, { "start", "09:00" }, { "end", i % 3 ? "15:00" : "18:00" },
                { "breakMinutes", 30 } };
        db.exec("INSERT INTO workers (id, name, phone, birth_date, address, created_at) VALUES (?, ?, ?, '1995-01-01', "
                "'서울시 중구', ?)",
            { worker, "근무자" + two(i), "010-1000-" + std::to_string(1000 + i), stamp });
        db.exec("INSERT INTO worker_store_assignments (worker_id, store_id, created_at) VALUES (?, 'store_a', ?)",
            { worker, stamp });
        db.exec("INSERT INTO contracts (id, store_id, worker_id, title, start_date, end_date, hourly_wage, "
                "weekly_holiday_pay_day, employment_type, weekly_pattern, created_at) "
                "VALUES (?, 'store_a', ?, '근로계약', ?, '', 10030, 'sun', 'part_time', ?, ?)",
            { contract, worker, first, dump_json(pattern), stamp });
        // The contract is read back from the table, so the generator gets a full row, including
        // the columns that the insert above leaves to their defaults.
        schedule::generate_work_entries_with_conn(db, db.query_one("SELECT * FROM contracts WHERE id = ?", { contract }),
            first, "2025-12-31");
    }
    // Copies the schedule in one statement, so it has to follow the loop that generates the
    // entries. The prefixed id stays unique and planned_entry_id points back to the source row.
    // Times equal the plan.
    db.exec("INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, planned_entry_id, work_date, start_time, "
            "end_time, break_minutes, is_holiday, attendance_status, approval_status, source, confirmed_at, created_at, "
            "updated_at) SELECT 'actual_' || id, contract_id, store_id, worker_id, id, work_date, start_time, end_time, "
            "break_minutes, is_holiday, 'normal', 'confirmed', 'attendance', ?, ?, ? FROM work_entries",
        { stamp, stamp, stamp });
    // The action is pasted into the SQL text, which works because it comes only from the two
    // literals here. It also picks the time column: an entry of 2025-06-02 starting at 09:00 gets
    // a clock-in at 2025-06-02T09:00:00+09:00. The action inside the id keeps the two records of
    // one entry apart.
    for (const char* action : { "clock_in", "clock_out" })
        db.exec(std::string("INSERT INTO attendance_logs (id, store_id, worker_id, contract_id, work_date, action, recorded_at, "
                            "qr_session_id, source, user_agent, remote_addr) SELECT 'att_") + action
                + "_' || id, store_id, worker_id, contract_id, work_date, '" + action + "', work_date || 'T' || "
                + (std::string(action) == "clock_in" ? "start_time" : "end_time")
                + " || ':00+09:00', 'attqr_bench', 'mobile', 'bench', '127.0.0.1' FROM work_entries");
    // Runs last, when schedule and confirmed work are both in place. It makes 360 calls for one
    // year and 1080 for three.
    for (int i = 0; i < WORKERS; ++i)
        for (int y = 2026 - years; y <= 2025; ++y)
            for (int m = 1; m <= 12; ++m)
                payroll::auto_calculate_contract_month(db, "contract_" + two(i), format_month(y, m));
    db.commit();
}

// The child: builds the bundle of the database into the archive.
int build(const fs::path& db_path, const fs::path& zip_path)
{
    // settings() gives a reference, so these assignments change the settings of the whole process.
    // They must come before the build call, which is given no database path. The temporary folder
    // is the archive's own, which main removes at the end.
    Settings& s = settings();
    s.db_path = db_path;
    s.tmp_dir = zip_path.parent_path();
    clock::set_clock_for_tests(*clock::parse_moment(TODAY_MOMENT));
    // The callback does nothing. An exception from the build is not caught in this process, so it
    // aborts and the parent sees an abnormal exit.
    build_inspection_bundle("store_a", clock::today_kst(), 0, zip_path, [](double, const std::string&) {});
    return 0;
}

}

int main(int argc, char** argv)
{
    // The argument count must be exactly 4, so a single folder argument still leads to the
    // measuring path below.
    if (argc == 4 && std::string(argv[1]) == "--build")
        return build(argv[2], argv[3]);
    fs::path folder = (argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path())
        / ("tolva-bundle-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    clock::set_clock_for_tests(*clock::parse_moment(TODAY_MOMENT));

    std::printf("inspection bundle of one store, %d workers on weekday shifts, without contract PDFs\n", WORKERS);
    std::fflush(stdout);
    for (int years : { 1, 3 }) {
        fs::path db_path = folder / ("store-" + std::to_string(years) + ".db");
        fs::path zip_path = folder / ("bundle-" + std::to_string(years) + ".zip");
        seed(db_path, years);
        // On Linux this link names the running executable, so the child is the same build however
        // the program was called. posix_spawn does not search PATH and needs a real path.
        std::string self = fs::read_symlink("/proc/self/exe").string();
        // child_argv points into these strings, so they have to stay alive and unchanged until the
        // spawn has returned.
        std::string db_arg = db_path.string(), zip_arg = zip_path.string();
        char* child_argv[] = { self.data(), const_cast<char*>("--build"), db_arg.data(), zip_arg.data(), nullptr };
        auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, child_argv, environ) != 0) {
            std::perror("posix_spawn");
            return 1;
        }
        int status = 0;
        rusage usage {};
        // wait4 fills in the resource usage of this one child. RUSAGE_CHILDREN would give the
        // largest peak of all children so far, and the three-year run could not be told from the
        // one-year run.
        wait4(pid, &status, 0, &usage);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "the bundle build failed\n");
            return 1;
        }
        // Linux reports ru_maxrss in KiB and file_size gives bytes, hence the two divisors. A peak
        // of 204800 prints as 200.0 MiB.
        std::printf("  %d year%s of records: %7.2f s, peak memory %6.1f MiB, archive %6.1f MiB\n", years,
            years == 1 ? " " : "s", seconds, usage.ru_maxrss / 1024.0, fs::file_size(zip_path) / 1048576.0);
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    return 0;
}
