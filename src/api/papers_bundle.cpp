// The inspection bundle; see papers_bundle.h.
#include "api/papers_bundle.h"

#include "api/labour_records.h"
#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/system.h"
#include "common/text.h"
#include "common/zip_archive.h"
#include "documents/contract_pdf.h"
#include "documents/signing_requests.h"
#include "payroll/wage_ledger.h"
#include "payroll/wage_statement.h"
#include "resignation/worker_register.h"

#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tolva {

namespace fs = std::filesystem;

namespace {

// Escapes text for both element content and quoted attributes, which is why the two quote
// characters are covered too: index_html puts file names into links. Each input character is
// looked at once, so an ampersand produced by an escape is not escaped again. Bytes of multi-byte
// UTF-8 characters match no case and pass through unchanged.
std::string html(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

struct Entry {
    std::string name;        // inside the archive
    std::string description; // for the index
};

// The scratch folder of one build and what goes into the archive from it.
class Staging {
public:
    // The folder exists from construction on, so add and the paths given by scratch can be written
    // to at once.
    explicit Staging(fs::path folder)
        : m_folder(std::move(folder))
    {
        fs::create_directories(m_folder);
    }
    // Runs also when a build ends by an exception, so its scratch files go with it. The error code
    // form keeps a failed removal from throwing out of a destructor.
    ~Staging()
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    // Writes the bytes to disk at once and keeps only the names and the path in memory. The disk
    // name comes from the position in the list, so slashes and Korean text in the archive name do
    // not matter to the file system. Entries from add_file count as well: after one add and one
    // add_file, the next add writes f2.
    void add(const std::string& name, const std::string& bytes, const std::string& description)
    {
        fs::path file = m_folder / ("f" + std::to_string(m_files.size()));
        std::ofstream out(file, std::ios::binary);
        out << bytes;
        // The flush brings out write errors, such as a full disk, before the entry is listed, so a
        // file that failed here does not reach the index or the archive.
        if (!out.flush())
            throw std::runtime_error("임시 파일을 쓸 수 없습니다: " + file.string());
        m_files.push_back({ name, description, file });
    }
    // Records the path without copying anything, so the file must stay in place until the archive
    // has been written.
    void add_file(const std::string& name, const fs::path& file, const std::string& description)
    {
        m_files.push_back({ name, description, file });
    }
    // Only hands out a path and creates nothing. The counter is raised first, so the first path is
    // s1 plus the suffix; the letter s keeps these apart from the f files of add.
    fs::path scratch(const std::string& suffix) { return m_folder / ("s" + std::to_string(++m_scratch) + suffix); }
    // One future archive entry: the name is its path inside the archive and may hold folders,
    // while path is where its bytes lie on disk.
    struct File {
        std::string name;
        std::string description;
        fs::path path;
    };
    // This is the live list, which a later add extends and may move in memory; copy it before
    // adding while still using it.
    const std::vector<File>& files() const { return m_files; }

private:
    fs::path m_folder;
    std::vector<File> m_files;
    int m_scratch = 0;
};

// Prints one issued statement as a page of its own with the styles inline, so it opens without any
// other file. Earnings come first, then deductions with a prefix in the name column, then the net
// pay. A missing text key leaves its place blank and a missing amount counts as 0.
std::string wage_statement_html(const Json& s)
{
    std::string out = "<!doctype html><html lang=\"ko\"><meta charset=\"utf-8\"><title>임금명세서</title>"
                      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;width:100%}"
                      "td,th{border:1px solid #999;padding:4px 8px;text-align:left}td.n{text-align:right}</style>";
    out += "<h1>임금명세서 " + html(s.value("month", "")) + "</h1>";
    out += "<p>" + html(s.value("storeName", "")) + " · 성명 " + html(s.value("workerName", "")) + " · 지급일 "
        + html(s.value("payDateText", "")) + " · 교부 " + html(s.value("issuedAt", "")) + "</p>";
    out += "<table><tr><th>항목</th><th>금액</th><th>계산방법</th></tr>";
    for (const Json& line : s.value("earnings", Json::array()))
        out += "<tr><td>" + html(line.value("name", "")) + "</td><td class=\"n\">"
            + html(payroll::won_text(line.value("amount", int64_t(0)))) + "</td><td>" + html(line.value("formula", ""))
            + "</td></tr>";
    for (const Json& line : s.value("deductionLines", Json::array()))
        out += "<tr><td>공제: " + html(line.value("name", "")) + "</td><td class=\"n\">"
            + html(payroll::won_text(line.value("amount", int64_t(0)))) + "</td><td>" + html(line.value("formula", ""))
            + "</td></tr>";
    out += "<tr><th>실지급액</th><th class=\"n\">" + html(payroll::won_text(s.value("netPay", int64_t(0))))
        + "</th><th></th></tr></table></html>";
    return out;
}

// The links are the archive names themselves, relative to the index page, so they work once the
// archive is unpacked with its folders. Notes stand above the table, and the numbering starts at 1
// in the order of the list.
std::string index_html(const Json& store, const std::string& from, const std::string& to,
    const std::vector<Staging::File>& files, const std::vector<std::string>& notes)
{
    std::string out = "<!doctype html><html lang=\"ko\"><meta charset=\"utf-8\"><title>근로감독 제출자료 목록</title>"
                      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;width:100%}"
                      "td,th{border:1px solid #999;padding:4px 8px;text-align:left}@page{size:A4;margin:15mm}</style>";
    out += "<h1>근로감독 제출자료 목록</h1><p>" + html(store.value("store_name", "")) + " · 대표자 "
        + html(store.value("owner_name", "")) + " · 사업자등록번호 " + html(store.value("business_no", "")) + "</p>";
    out += "<p>대상 기간 " + html(from) + " ~ " + html(to) + " · 만든 날 " + html(clock::now_kst_iso()) + "</p>";
    for (const std::string& note : notes)
        out += "<p><strong>참고:</strong> " + html(note) + "</p>";
    out += "<table><tr><th>번호</th><th>파일</th><th>내용</th></tr>";
    int n = 0;
    for (const auto& f : files)
        out += "<tr><td>" + std::to_string(++n) + "</td><td><a href=\"" + html(f.name) + "\">" + html(f.name)
            + "</a></td><td>" + html(f.description) + "</td></tr>";
    out += "</table></html>";
    return out;
}

std::string evidence_csv(const Json& signatures)
{
    SheetTable table;
    table.headers = { "서명자 구분", "서명자", "서명 시각", "문서 수신 시각", "브라우저", "접속 주소", "내용 해시" };
    // The cells follow the order of the headers above. The const lookup needs each key to be
    // present, so the query that fills the signatures must select all seven columns.
    for (const Json& s : signatures)
        table.rows.push_back({ s["signer_role"], s["signer_name"], s["signed_at"], s["document_received_at"],
            s["user_agent"], s["remote_addr"], s["content_hash"] });
    return csv_text(table);
}

}

// Collects the lists of contracts and statements in one short read transaction, prints the
// contracts with none open, then writes the tables in a second one. Everything goes to the staging
// folder first; the index comes last because it names the other files and carries the notes
// gathered on the way, and only then is the archive written.
int build_inspection_bundle(const std::string& store_id, const std::string& today, int port, const fs::path& zip_path,
    const std::function<void(double, const std::string&)>& progress)
{
    const Date day = parse_date(today);
    // The period starts on the first day of the same month three years back: for 2026-05-20 it is
    // 2023-05-01.
    const Date first_day = Date { day.year - 3, day.month, 1 };
    const std::string from = format_date(first_day);
    std::vector<std::string> months;
    // Months are counted as year times 12 plus month minus 1, so crossing a year needs no special
    // case. 2023-05 is 24280, and 24280 / 12 gives 2023 with remainder 4, which is month 5. Both
    // ends are included, so three years make 37 months.
    for (int m = first_day.year * 12 + first_day.month - 1; m <= day.year * 12 + day.month - 1; ++m)
        months.push_back(format_month(m / 12, m % 12 + 1));

    // The random part keeps builds of different stores apart; the prefix is one that
    // remove_forgotten_files recognises.
    Staging staging(settings().tmp_dir / (".bundle-" + random_hex(8)));
    std::vector<std::string> notes;
    Json store, signed_requests, statements;
    {
        store::Database db(store::Access::Read);
        store = db.query_one("SELECT * FROM stores WHERE id = ?", { store_id });
        if (store.is_null())
            throw ValidationError("매장을 찾을 수 없습니다.");
        // The newest signed worker request of each contract of the period.
        signed_requests = db.query(
            "SELECT r.token, r.contract_id, c.title, c.start_date, w.name AS worker_name FROM signature_requests r "
            "JOIN contracts c ON c.id = r.contract_id JOIN workers w ON w.id = c.worker_id "
            "WHERE c.store_id = ? AND r.signer_role = 'worker' AND r.status IN (?, ?) "
            "AND (c.end_date = '' OR c.end_date >= ?) AND r.id = (SELECT r2.id FROM signature_requests r2 WHERE "
            "r2.contract_id = r.contract_id AND r2.signer_role = 'worker' AND r2.status IN (?, ?) "
            "ORDER BY r2.created_at DESC, r2.rowid DESC LIMIT 1) ORDER BY w.name, c.start_date",
            { store_id, SIGNING_AWAITING_PDF, SIGNING_SIGNED, from, SIGNING_AWAITING_PDF, SIGNING_SIGNED });
        // Only the ids are read here; the contents are loaded one by one later. Payslips without
        // an issue time are left out.
        statements = db.query("SELECT p.id FROM payslips p JOIN contracts c ON c.id = p.contract_id WHERE c.store_id = ? "
                              "AND p.issued_at <> '' AND p.month >= ? ORDER BY p.month, p.id",
            { store_id, months.front() });
        db.commit();
    }
    // One step for each contract and each statement, two for each month (ledger and attendance),
    // and two more for the register and the index. With 2 contracts, 3 statements and 37 months
    // that is 2 + 3 + 74 + 2 = 81.
    const double steps = static_cast<double>(signed_requests.size() + statements.size() + months.size() * 2 + 2);
    double done = 0;
    // Collecting fills the first 0.8 of the progress; the remaining 0.2 belongs to the compression
    // at the end.
    auto step = [&](const std::string& what) { progress(0.8 * (++done / steps), what); };

    for (const Json& request : signed_requests) {
        std::string base = "근로계약서/" + request.value("worker_name", "") + "-" + request.value("start_date", "") + "-"
            + request.value("title", "");
        Json signatures;
        {
            // A separate transaction for each contract, committed before the PDF below is printed.
            store::Database db(store::Access::Read);
            signatures = db.query("SELECT signer_role, signer_name, signed_at, document_received_at, user_agent, "
                                  "remote_addr, content_hash FROM contract_signatures WHERE contract_id = ? "
                                  "ORDER BY signed_at, id",
                { request["contract_id"] });
            db.commit();
        }
        // The evidence is staged before the PDF, so it is in the bundle even when the printing
        // fails.
        staging.add(base + "-서명근거.csv", evidence_csv(signatures), "전자서명 근거(서명자, 시각, 접속 정보, 내용 해시)");
        if (port > 0) {
            try {
                staging.add(base + ".pdf", generate_signed_contract_pdf(request["token"], port), "서명 완료된 근로계약서");
            } catch (const std::exception& e) {
                // A contract that cannot be printed does not stop the build: the index names the
                // worker and the reason, and the other papers still go in.
                notes.push_back(request.value("worker_name", "") + " 근로계약서 PDF를 만들지 못했습니다: " + e.what());
            }
        }
        step("근로계약서");
    }
    // One note for the whole bundle when no port is given, and none when there was no contract to
    // print.
    if (port <= 0 && !signed_requests.empty())
        notes.push_back("근로계약서 PDF는 이 묶음에 포함되지 않았습니다.");

    {
        // No PDF is printed from here on, so a single read transaction can cover all the remaining
        // tables.
        store::Database db(store::Access::Read);
        for (const Json& row : statements) {
            Json s = payroll::issued_wage_statement(db, row["id"]);
            // A payslip for which no statement content comes back adds no file, but its step still
            // counts, so the progress adds up.
            if (s.is_object() && !s.empty())
                staging.add("임금명세서/" + s.value("month", "") + "-" + s.value("workerName", "") + ".html",
                    wage_statement_html(s), "교부한 임금명세서 " + s.value("month", "") + " " + s.value("workerName", ""));
            step("임금명세서");
        }
        SheetTable reg = worker_register_table(build_worker_register(db, store_id, today));
        // The workbook is written straight to a path in the staging folder and then registered,
        // instead of passing through memory as bytes.
        fs::path reg_xlsx = staging.scratch(".xlsx");
        write_xlsx(reg_xlsx, { reg });
        staging.add_file("근로자명부.xlsx", reg_xlsx, "근로자명부(근로기준법 제41조)");
        staging.add("근로자명부.csv", csv_text(reg), "근로자명부 CSV");
        step("근로자명부");

        std::vector<SheetTable> ledgers;
        for (const std::string& month : months) {
            Json ledger = payroll::build_wage_ledger(db, store_id, month);
            // A month without rows gets neither a CSV file nor a sheet in the workbook.
            if (!ledger["rows"].empty()) {
                SheetTable table = wage_ledger_table(ledger);
                staging.add("임금대장/임금대장-" + month + ".csv", csv_text(table), "임금대장 " + month);
                // The table is moved away only after its CSV has been written from it.
                ledgers.push_back(std::move(table));
            }
            step("임금대장");
            SheetTable attendance = attendance_month_table(db, store_id, month);
            if (!attendance.rows.empty())
                staging.add("출퇴근기록/출퇴근기록-" + month + ".csv", csv_text(attendance), "출퇴근 기록 " + month);
            step("출퇴근기록");
        }
        // With no ledger in the whole period the workbook is left out, not written without sheets.
        if (!ledgers.empty()) {
            fs::path ledger_xlsx = staging.scratch(".xlsx");
            write_xlsx(ledger_xlsx, ledgers);
            staging.add_file("임금대장/임금대장.xlsx", ledger_xlsx, "임금대장(월별 시트, 근로기준법 제48조)");
        }
        db.commit();
    }
    // A copy, since add below extends the list that files() refers to. The index therefore does
    // not list itself, though it is in the archive and in the returned count.
    std::vector<Staging::File> listed = staging.files();
    staging.add("index.html", index_html(store, from, today, listed, notes), "이 목록");
    step("목록");

    ZipArchive zip(zip_path);
    for (const auto& f : staging.files())
        zip.add_file(f.name, f.path);
    // Maps the archive's own fraction onto the last fifth: half compressed reports 0.9. The
    // staging folder must still exist here, and it does, as it is removed only when the function
    // ends.
    zip.close([&](double fraction) { progress(0.8 + 0.2 * fraction, "압축"); });
    return static_cast<int>(staging.files().size());
}

namespace {

// A bundle job's status as the page polls it.
const char* const JOB_BUILDING = "building";
const char* const JOB_READY = "ready";
const char* const JOB_FAILED = "failed";

// The state of one build, shared between its thread and the request handlers and read or changed
// under JOBS_LOCK. The progress runs from 0 to 1, and the error stays empty unless the build
// failed.
struct Job {
    std::string store_id;
    std::string status = JOB_BUILDING;
    double progress = 0;
    std::string step;
    std::string error;
    fs::path file;
    std::string filename;
    int file_count = 0;
};

// Guards JOBS and the jobs inside it. The map lives in memory only, so after a restart the old ids
// are unknown and their files count as forgotten.
std::mutex JOBS_LOCK;
std::map<std::string, Job> JOBS;

// Archives and scratch folders of builds this process no longer knows (an earlier run, a build
// that was cut short) go when a new build starts. Called with JOBS_LOCK held.
void remove_forgotten_files()
{
    std::error_code error;
    // If the folder cannot be read, the error code form yields an empty range and nothing is
    // removed.
    for (const auto& entry : fs::directory_iterator(settings().tmp_dir, error)) {
        std::string name = entry.path().filename().string();
        bool ours = starts_with(name, ".inspection-") || starts_with(name, ".bundle-");
        if (!ours)
            continue;
        bool known = false;
        // A scratch folder's name is not recorded in its job, so it cannot be matched to one. For
        // that reason a single running build, of whatever store, makes every file count as known;
        // leftovers wait until a start finds none running.
        for (const auto& [id, job] : JOBS)
            known = known || job.file == entry.path() || job.status == JOB_BUILDING;
        if (!known) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

// The caller must hold JOBS_LOCK. The size is looked up only for a finished build, because until
// then the archive is absent or still growing.
Json job_json(const std::string& id, const Job& job)
{
    std::error_code ignored;
    return Json { { "id", id }, { "storeId", job.store_id }, { "status", job.status }, { "progress", job.progress },
        { "step", job.step }, { "error", job.error }, { "fileCount", job.file_count },
        { "sizeBytes", job.status == JOB_READY ? static_cast<int64_t>(fs::file_size(job.file, ignored)) : 0 } };
}

}

Reply api_start_inspection_bundle(Call& call)
{
    std::string store_id = trim(json_text(call.body, "storeId"));
    if (store_id.empty() || call.db.query_one("SELECT id FROM stores WHERE id = ?", { store_id }).is_null())
        throw ValidationError("매장을 찾을 수 없습니다.");
    std::string store_name = store::row_text(call.db.query_one("SELECT store_name FROM stores WHERE id = ?", { store_id }), "store_name");
    int port = call.request.server_port ? call.request.server_port : settings().port;
    // The date is fixed once for the file name and the contents, so a build that runs past
    // midnight stays consistent.
    std::string today = clock::today_kst();
    std::string id = make_id("bundle");
    {
        // Looking for an existing job and entering the new one happen under one lock, so two
        // requests at the same time cannot both start a build for the same store.
        std::lock_guard lock(JOBS_LOCK);
        for (auto it = JOBS.begin(); it != JOBS.end();) {
            if (it->second.store_id != store_id) {
                ++it;
                continue;
            }
            // A second request during a build gets the running job with its id and progress, and
            // no new thread is started.
            if (it->second.status == JOB_BUILDING)
                return json_reply(202, job_json(it->first, it->second));
            std::error_code ignored;
            fs::remove(it->second.file, ignored); // one finished bundle per store is kept
            it = JOBS.erase(it);
        }
        fs::create_directories(settings().tmp_dir);
        // Must come before the new job is entered: a new job starts as building, and with it in
        // the map nothing would be removed.
        remove_forgotten_files();
        Job job;
        job.store_id = store_id;
        job.file = settings().tmp_dir / (".inspection-" + id + ".zip");
        job.filename = "근로감독자료-" + store_name + "-" + today + ".zip";
        JOBS[id] = job;
    }
    fs::path file = settings().tmp_dir / (".inspection-" + id + ".zip");
    // The thread is detached and outlives the request, so it captures copies and nothing of the
    // call; the builder opens its own database connections.
    std::thread([id, store_id, today, port, file]() {
        os::name_this_thread("tolva-inspection-bundle");
        // Finds the job by id for each report and holds the lock just for the update, so status
        // requests get through during the build.
        auto report = [&](double fraction, const std::string& what) {
            std::lock_guard lock(JOBS_LOCK);
            auto it = JOBS.find(id);
            if (it != JOBS.end()) {
                it->second.progress = fraction;
                it->second.step = what;
            }
        };
        std::string error;
        int count = 0;
        try {
            count = build_inspection_bundle(store_id, today, port, file, report);
            LOGGER().info("Inspection bundle built (store={}, files={})", store_id, count);
        } catch (const ValidationError& e) {
            // A validation message is meant for the user and is shown as it is; other failures get
            // a general introduction, and those with a message are logged. Nothing may leave this
            // function, since an exception escaping a thread ends the whole process.
            error = e.what();
        } catch (const std::exception& e) {
            error = std::string("처리 중 오류가 발생했습니다: ") + e.what();
            LOGGER().error("Inspection bundle failed (store={}): {}", store_id, e.what());
        } catch (...) {
            error = "처리 중 오류가 발생했습니다.";
        }
        // Reached only after the builder has returned, so the archive is complete before the
        // status says ready. Status, error and count change together under one lock, and a poll
        // never sees half of them.
        std::lock_guard lock(JOBS_LOCK);
        auto it = JOBS.find(id);
        if (it == JOBS.end())
            return;
        it->second.status = error.empty() ? JOB_READY : JOB_FAILED;
        it->second.error = error;
        it->second.file_count = count;
        // A failed job keeps the progress it had reached.
        if (error.empty())
            it->second.progress = 1;
    }).detach();
    // The lock is taken again because the thread is already running and may have changed the job.
    std::lock_guard lock(JOBS_LOCK);
    return json_reply(202, job_json(id, JOBS[id]));
}

Reply api_inspection_bundle_status(Call& call)
{
    std::lock_guard lock(JOBS_LOCK);
    auto it = JOBS.find(call.arg(0));
    // An id is also unknown after a restart, or once a newer build for the store has replaced the
    // job; hence the advice to build again.
    if (it == JOBS.end())
        throw ValidationError("제출자료 묶음을 찾을 수 없습니다. 다시 만들어 주세요.");
    return json_reply(200, job_json(it->first, it->second));
}

Reply api_inspection_bundle_download(Call& call)
{
    std::lock_guard lock(JOBS_LOCK);
    auto it = JOBS.find(call.arg(0));
    // An unknown id, a running build and a failed one are all refused with the same message.
    if (it == JOBS.end() || it->second.status != JOB_READY)
        throw ValidationError("제출자료 묶음이 아직 준비되지 않았습니다.");
    Reply reply;
    reply.content_type = "application/zip";
    reply.body_file = it->second.file;
    // Header parameters in plain form are limited to ASCII, while the real name holds Korean text.
    // Browsers that understand the encoded form use it, and others fall back to the plain name.
    reply.headers.emplace_back("Content-Disposition",
        "attachment; filename=\"inspection-bundle.zip\"; filename*=UTF-8''" + rfc5987_encode(it->second.filename));
    // Keeps browsers and proxies from storing a copy of the workers' papers.
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

}
