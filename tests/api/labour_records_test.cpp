// The records an inspector asks for against the real process: the wage ledger equals the
// confirmed statements it is read from, its .xlsx opens with numbers as numbers and one sheet
// per month, the CSV carries its BOM, the register shows the optional worker fields, and a
// worker account is refused. Severance of a worker with three months of confirmed pay, the
// start screen's reminders and marking severance paid.
// The clock stands at 10 July 2025; confirmed work is written straight into the database in
// the form the review of actual work stores it, and the store month is recalculated.
#include "common/calendar.h"
#include "store/db.h"
#include "support/shop_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

using namespace tolva;
using namespace tolva::testing;


// Checks payroll record and severance endpoints over HTTP against one server shared by the whole
// suite. The suite setup creates a store, a worker and a contract, writes confirmed shifts
// straight into the database, then asks the server to compute three monthly statements; the tests
// compare exports and calculations with those statements. The ids of store, worker and contract
// live in static members, and changes made by one test stay visible to the next. Order therefore
// matters: the severance test retires the shared worker and ends the contract, so tests that
// expect an open contract have to run before it.
class Inspection : public SharedServerSuite<Inspection> {
public:
    // A fixed date keeps the time-dependent results stable: nine days left until 19 July, and a
    // payment due on 14 July that is not yet overdue.
    static ServerOptions server_options() { return clock_at("2025-07-10T10:00:00+09:00"); }

protected:
    // Runs once for the suite, not before each test. It hides the base class's static function of
    // the same name, so the base version must be called explicitly, and first, because the lines
    // after it already use the server and the owner's token.
    static void SetUpTestSuite()
    {
        SharedServerSuite::SetUpTestSuite();
        store = add_store(*server, owner, "명부점", { { "ownerName", "박사장" } });
        worker = add_worker(*server, owner, store, "이명부", "010-2222-3333",
            { { "birthDate", "1999-03-04" }, { "address", "서울시 중구 1" }, { "careerNote", "카페 1년" } });
        contract = add_contract(*server, owner,
            { { "storeId", store }, { "workerId", worker }, { "title", "근로계약" }, { "startDate", "2024-06-03" },
                { "hourlyWage", 10000 }, { "job", "매장 관리" }, { "weeklyHolidayPayDay", "sun" },
                { "weeklyPattern", weekdays_pattern("09:00", "13:00") } });
        // Confirmed weekdays 09:00–13:00 from 1 April to 30 June, and one evening to 23:00.
        {
            store::Database db(server->db_path(), store::Access::Write);
            int n = 0;
            // Both ends are included. weekday() counts from Monday as 0, so values above 4 are
            // Saturday and Sunday. That leaves 22 days in April, 22 in May and 21 in June, 65 rows
            // with ids actual_1 to actual_65.
            for (Date d = parse_date("2025-04-01"); d <= parse_date("2025-06-30"); d = add_days(d, 1)) {
                if (weekday(d) > 4)
                    continue;
                std::string day = format_date(d);
                // One shift runs past 22:00 so that June contains exactly one night hour, which
                // the ledger test looks for.
                std::string end = day == "2025-06-10" ? "23:00" : "13:00";
                db.exec("INSERT INTO actual_work_entries (id, contract_id, store_id, worker_id, work_date, start_time, "
                        "end_time, attendance_status, approval_status, source, confirmed_at, created_at, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, '09:00', ?, 'normal', 'confirmed', 'attendance', ?, ?, ?)",
                    { "actual_" + std::to_string(++n), contract, store, worker, day, end, day + "T20:00:00",
                        day + "T20:00:00", day + "T20:00:00" });
            }
            // The rows have to be committed before the statements are requested below, since the
            // server reads them through its own access to the database.
            db.commit();
        }
        // Statements are computed from the rows just written, one request per month. A failure
        // here stops the setup, because the ledger, severance and bundle checks build on these
        // months.
        for (const char* month : { "2025-04", "2025-05", "2025-06" }) {
            auto r = server->post("/api/payroll-statements/auto", { { "storeId", store }, { "month", month } }, owner);
            ASSERT_EQ(r.status, 201) << r.body;
        }
    }
    // Fetches the store's statements afresh on each call and returns a copy of the first confirmed
    // one for the month. When there is none the result is a null Json, so a caller should test
    // is_null() before relying on its fields.
    static Json confirmed(const std::string& month)
    {
        for (const Json& s : server->get("/api/payroll-statements?storeId=" + store, owner).json)
            if (s["month"] == month && s["statement_type"] == "confirmed")
                return s;
        return nullptr;
    }

    static inline std::string store, worker, contract;
};

// Reads the same month through two endpoints and requires equal amounts, then adds up the
// statement's detail lines independently to check how the ledger splits the pay.
TEST_F(Inspection, LedgerEqualsTheConfirmedStatements)
{
    for (const char* month : { "2025-04", "2025-06" }) {
        Json statement = confirmed(month);
        ASSERT_FALSE(statement.is_null()) << month;
        auto answer = server->get("/api/wage-ledger?storeId=" + store + "&month=" + month, owner);
        ASSERT_EQ(answer.status, 200) << answer.body;
        // The only worker with confirmed work in this store is the one from the setup, so a single
        // row is expected and the totals further down must equal that row's figures.
        ASSERT_EQ(answer.json["rows"].size(), 1u);
        const Json& row = answer.json["rows"][0];
        EXPECT_EQ(row["name"], "이명부");
        EXPECT_EQ(row["birthDate"], "1999-03-04");
        EXPECT_EQ(row["hireDate"], "2024-06-03");
        EXPECT_EQ(row["job"], "매장 관리");
        EXPECT_EQ(row["grossPay"], statement["gross_pay"]) << month;
        EXPECT_EQ(row["netPay"], statement["net_pay"]);
        EXPECT_EQ(row["deductions"], statement["deductions"]);
        // Each kind is the sum of that amount over the statement's lines; together the gross pay.
        int64_t kinds = 0;
        for (const Json& kind : answer.json["payKinds"]) {
            std::string key = kind["key"];
            int64_t lines = 0;
            // A line that lacks this kind of pay counts as zero instead of throwing.
            for (const Json& item : statement["detail"])
                lines += item.value(key, int64_t(0));
            // The rounding adjustment is not compared with the sum of the lines, but it is still
            // added to kinds below. Without it the kinds need not add up to the gross pay.
            if (key != "roundingAdjustment") {
                EXPECT_EQ(row["pays"][key].get<int64_t>(), lines) << month << " " << key;
            }
            kinds += row["pays"][key].get<int64_t>();
        }
        EXPECT_EQ(kinds, statement["gross_pay"].get<int64_t>());
        EXPECT_EQ(answer.json["totals"]["grossPay"], statement["gross_pay"]);
    }
    // June's long evening: 10 hours with one of night work.
    auto june = server->get("/api/wage-ledger?storeId=" + store + "&month=2025-06", owner).json["rows"][0];
    // All 21 weekdays of June 2025 were entered in the setup, whether or not one is a public
    // holiday.
    EXPECT_EQ(june["workDays"], 21);
    // The shift of 10 June ends at 23:00, and only 22:00 to 23:00 counts as night.
    EXPECT_DOUBLE_EQ(june["nightHours"].get<double>(), 1.0);
    EXPECT_GT(june["pays"]["nightExtra"].get<int64_t>(), 0);

    // A month without its leading zero, an unknown store and an unsupported format are each
    // refused rather than answered with an empty ledger.
    EXPECT_EQ(server->get("/api/wage-ledger?storeId=" + store + "&month=2025-6", owner).status, 400);
    EXPECT_EQ(server->get("/api/wage-ledger?storeId=store_nothing&month=2025-06", owner).error(), "매장을 찾을 수 없습니다.");
    EXPECT_EQ(server->get("/api/wage-ledger?storeId=" + store + "&month=2025-06&format=pdf", owner).status, 400);
}

// Unpacks the workbook with Python's zipfile, so python3 must be on the path, and looks for text
// in the raw XML instead of loading it with a spreadsheet library.
TEST_F(Inspection, LedgerWorkbookAndCsv)
{
    auto answer = server->get("/api/wage-ledger?storeId=" + store + "&month=2025-05&toMonth=2025-06&format=xlsx", owner);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_NE(answer.headers["content-disposition"].find("wage-ledger.xlsx"), std::string::npos);
    TempDir dir;
    std::string file = (dir.path / "ledger.xlsx").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(file, std::ios::binary) << answer.body;
    std::string listing = command_output("python3 -m zipfile -l '" + file + "'");
    // The range May to June covers two months, so a second sheet must exist; it is June's, and its
    // cells are read further down.
    EXPECT_NE(listing.find("xl/worksheets/sheet2.xml"), std::string::npos) << listing;
    std::string workbook = command_output("python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml').decode())\" '" + file + "'");
    EXPECT_NE(workbook.find("name=\"2025-05\""), std::string::npos) << workbook;
    EXPECT_NE(workbook.find("name=\"2025-06\""), std::string::npos);
    std::string strings = command_output("python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).read('xl/sharedStrings.xml').decode())\" '" + file + "'");
    EXPECT_NE(strings.find("성명"), std::string::npos);
    EXPECT_NE(strings.find("실지급액"), std::string::npos);
    // The gross pay of June is a number cell, not a text.
    std::string gross = std::to_string(confirmed("2025-06")["gross_pay"].get<int64_t>());
    std::string sheet = command_output("python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet2.xml').decode())\" '" + file + "'");
    // A text cell would hold an index into the shared strings inside its v element, not the amount
    // itself, so finding the gross pay there shows a numeric cell.
    EXPECT_NE(sheet.find("><v>" + gross + "</v></c>"), std::string::npos) << sheet.substr(0, 3000);

    auto csv = server->get("/api/wage-ledger?storeId=" + store + "&month=2025-06&format=csv", owner);
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.body.substr(0, 3), "\xEF\xBB\xBF");
    // The byte order mark takes three bytes and find() counts them too, hence the subtraction. The
    // first comma is at byte 9, which leaves the 6 UTF-8 bytes of the first heading.
    EXPECT_EQ(csv.body.substr(3, csv.body.find(',') - 3), "성명");
    EXPECT_NE(csv.body.find("이명부,1999-03-04,2024-06-03"), std::string::npos) << csv.body;
    // Commas directly on both sides mean the amount is written without quotes, currency sign or
    // thousands separators.
    EXPECT_NE(csv.body.find("," + gross + ","), std::string::npos);
}

// Reads entry 0 of the register, so the setup's worker must stay first even after other workers
// are added to the store.
TEST_F(Inspection, RegisterAndWorkerRefusal)
{
    auto answer = server->get("/api/worker-register?storeId=" + store, owner);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json& w = answer.json["workers"][0];
    EXPECT_EQ(w["name"], "이명부");
    EXPECT_EQ(w["birthDate"], "1999-03-04");
    EXPECT_EQ(w["address"], "서울시 중구 1");
    EXPECT_EQ(w["careerNote"], "카페 1년");
    // The contract was created without an end date, which the register words as an open term. The
    // severance test later writes an end date to this contract, so this relies on the tests
    // running in the order they are defined.
    EXPECT_EQ(w["periodsText"], "2024-06-03 ~ 기간의 정함 없음");
    auto xlsx = server->get("/api/worker-register?storeId=" + store + "&format=xlsx", owner);
    EXPECT_EQ(xlsx.status, 200);
    // An .xlsx file is a ZIP archive, and these are the first two bytes of its signature.
    EXPECT_EQ(xlsx.body.substr(0, 2), "PK");

    // Birth date is optional, but a date when given.
    auto bad = server->post("/api/workers", { { "storeId", store }, { "name", "박생일" }, { "birthDate", "99-3-4" } }, owner);
    EXPECT_EQ(bad.error(), "생년월일을 YYYY-MM-DD 형식으로 입력하세요.");
    auto none = server->post("/api/workers", { { "storeId", store }, { "name", "박생일" } }, owner);
    EXPECT_EQ(none.status, 201);

    // The user name is the phone number without hyphens, and the first password is its last four
    // digits plus the suffix: 010-2222-3333 gives 01022223333 and 3333t!.
    std::string token = server->login("01022223333", "3333t!");
    ASSERT_FALSE(token.empty());
    // The token belongs to a logged-in account, so the refusal is 403 for the role, not 401 for a
    // missing login.
    EXPECT_EQ(server->get("/api/worker-register?storeId=" + store, token).status, 403);
    EXPECT_EQ(server->get("/api/wage-ledger?storeId=" + store + "&month=2025-06", token).status, 403);
    EXPECT_EQ(server->get("/api/workers/" + worker + "/severance", token).status, 403);
}

// Goes through severance in order: calculation for a chosen last day, the reminder of a coming
// first anniversary, retirement, and payment. The retirement is written to the shared database and
// is not undone.
TEST_F(Inspection, SeveranceFromConfirmedPayAndReminders)
{
    auto answer = server->get("/api/workers/" + worker + "/severance?storeId=" + store + "&lastDay=2025-06-30", owner);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json& s = answer.json;
    EXPECT_TRUE(s["eligible"].get<bool>());
    EXPECT_EQ(s["hireDate"], "2024-06-03");
    // Both the first and the last day count: 3 June 2024 to 2 June 2025 is 365 days, and 3 to 30
    // June 2025 adds 28, making 393.
    EXPECT_EQ(s["serviceDays"], 393);
    EXPECT_EQ(s["periodFirst"], "2025-04-01");
    // April, May and June have 30 + 31 + 30 = 91 days.
    EXPECT_EQ(s["periodDays"], 91);
    // The four weeks ending 30 June begin on 3 June and so include the long shift of 10 June. The
    // result is still 5 days of 4 hours, so the extra evening hours do not raise it.
    EXPECT_DOUBLE_EQ(s["lastFourWeeksWeeklyHours"].get<double>(), 20);
    // Every confirmed line dated 1 April – 30 June, whatever its kind.
    int64_t wages = 0;
    for (const char* month : { "2025-04", "2025-05", "2025-06" }) {
        Json statement = confirmed(month);
        // Dates in YYYY-MM-DD form sort correctly as plain strings. A line dated outside the
        // window is left out even if its statement belongs to one of the three months.
        for (const Json& item : statement["detail"])
            if (item["date"].get<std::string>() >= "2025-04-01" && item["date"].get<std::string>() <= "2025-06-30")
                wages += item["totalPay"].get<int64_t>();
    }
    EXPECT_EQ(s["periodWages"].get<int64_t>(), wages);
    EXPECT_TRUE(s["isEstimate"].get<bool>());
    // Fourteen days after the last day: 30 June plus 14 is 14 July.
    EXPECT_EQ(s["dueDate"], "2025-07-14");
    EXPECT_FALSE(s["formulas"]["estimate"].get<std::string>().empty());
    EXPECT_EQ(server->get("/api/workers/" + worker + "/severance?lastDay=30-06-2025", owner).status, 400);

    // Anniversaries: a worker hired 20 July 2024 completes a year on 19 July 2025, nine days on.
    std::string second = server->post("/api/workers", { { "storeId", store }, { "name", "최일년" } }, owner).json["id"];
    server->post("/api/contracts",
        { { "storeId", store }, { "workerId", second }, { "title", "근로계약" }, { "startDate", "2024-07-20" },
            { "hourlyWage", 10030 }, { "weeklyPattern", weekdays_pattern("09:00", "13:00") } },
        owner);
    auto reminders = server->get("/api/start-reminders", owner);
    ASSERT_EQ(reminders.status, 200) << reminders.body;
    // The list may contain other workers, so the entry is searched for by id. Without this flag a
    // missing entry would skip every check in the loop and the test would pass.
    bool found = false;
    for (const Json& a : reminders.json["anniversaries"])
        if (a["workerId"] == second) {
            found = true;
            EXPECT_EQ(a["oneYearOn"], "2025-07-19");
            EXPECT_EQ(a["daysLeft"], 9);
            EXPECT_DOUBLE_EQ(a["weeklyHours"].get<double>(), 20);
        }
    EXPECT_TRUE(found);
    // Nobody has retired yet, so nothing is due; the same list gains an entry once the worker is
    // retired below.
    EXPECT_TRUE(reminders.json["severanceDue"].empty());

    // Retired on 30 June: due on 14 July until marked paid.
    EXPECT_EQ(server->post("/api/workers/" + worker + "/severance-paid", Json::object(), owner).status, 400);
    {
        // Worker and contract are changed in one commit, so both carry the same last day. The
        // block ends the database object before the server is asked again.
        store::Database db(server->db_path(), store::Access::Write);
        db.exec("UPDATE workers SET is_retired = 1, retired_date = '2025-06-30' WHERE id = ?", { worker });
        db.exec("UPDATE contracts SET end_date = '2025-06-30' WHERE id = ?", { contract });
        db.commit();
    }
    reminders = server->get("/api/start-reminders", owner);
    ASSERT_EQ(reminders.json["severanceDue"].size(), 1u) << reminders.body;
    EXPECT_EQ(reminders.json["severanceDue"][0]["dueDate"], "2025-07-14");
    EXPECT_EQ(reminders.json["severanceDue"][0]["overdue"], false);
    // s still refers to the first answer, calculated for 30 June before the retirement. The
    // reminder must arrive at the same amount from the stored retirement date.
    EXPECT_EQ(reminders.json["severanceDue"][0]["estimate"], s["estimate"]);
    EXPECT_EQ(server->post("/api/workers/" + worker + "/severance-paid", Json::object(), owner).status, 200);
    EXPECT_TRUE(server->get("/api/start-reminders", owner).json["severanceDue"].empty());
}

// Starts a build, polls until it leaves the building state, then downloads the archive and checks
// its entries and its index page. It uses its own worker for the refusals, since the shared one
// has been retired by then.
TEST_F(Inspection, BundleIsBuiltInTheBackgroundWithAnIndex)
{
    server->post("/api/workers", { { "storeId", store }, { "name", "정직원" }, { "phone", "010-4444-5555" } }, owner);
    std::string token = server->login("01044445555", "5555t!");
    EXPECT_EQ(server->post("/api/inspection-bundles", { { "storeId", store } }, token).status, 403);
    EXPECT_EQ(server->post("/api/inspection-bundles", { { "storeId", "store_nothing" } }, owner).error(),
        "매장을 찾을 수 없습니다.");

    auto started = server->post("/api/inspection-bundles", { { "storeId", store } }, owner);
    ASSERT_EQ(started.status, 202) << started.body;
    std::string id = started.json["id"];
    // Asked right after the start, when the build may still be running, so the refusal must not
    // depend on the bundle being ready.
    EXPECT_EQ(server->get("/api/inspection-bundles/" + id + "/download", token).status, 403);
    Json status;
    // Waits at most about ten seconds, 200 rounds of 50 ms. Any state other than building ends the
    // loop, so a failed build is reported at once by the assertion below, as is one that never
    // finishes.
    for (int i = 0; i < 200; ++i) {
        status = server->get("/api/inspection-bundles/" + id, owner).json;
        if (status["status"] != "building")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(status["status"], "ready") << status.dump();
    EXPECT_DOUBLE_EQ(status["progress"].get<double>(), 1.0);

    auto download = server->get("/api/inspection-bundles/" + id + "/download", owner);
    ASSERT_EQ(download.status, 200);
    EXPECT_EQ(download.content_type, "application/zip");
    // The size announced in the status must match the bytes received, which would reveal a
    // truncated download.
    EXPECT_EQ(static_cast<int64_t>(download.body.size()), status["sizeBytes"].get<int64_t>());
    TempDir dir;
    std::string file = (dir.path / "bundle.zip").string();
    std::ofstream(file, std::ios::binary) << download.body;
    // The doubled backslash leaves \n for Python to interpret, so each archive entry is printed on
    // its own line.
    std::string listing = command_output("python3 -c \"import zipfile,sys; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" '" + file + "'");
    for (const char* name : { "index.html", "근로자명부.xlsx", "근로자명부.csv", "임금대장/임금대장.xlsx",
             "임금대장/임금대장-2025-04.csv", "임금대장/임금대장-2025-06.csv" })
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    std::string index = command_output("python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).read('index.html').decode())\" '" + file + "'");
    EXPECT_NE(index.find("임금대장/임금대장-2025-06.csv"), std::string::npos);
    EXPECT_NE(index.find("명부점"), std::string::npos);
    // An unknown id is answered with 400, like other invalid input here, not with 404.
    EXPECT_EQ(server->get("/api/inspection-bundles/bundle_unknown", owner).status, 400);
}
