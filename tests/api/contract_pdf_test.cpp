// The signed contract PDF against the real process: a real print by Chromium read back with
// pdftotext (the worker's name, Korean clauses as the same Korean text, the evidence page), the
// download headers, the browser's argument list, and the failures: no browser, a browser that
// hangs (the limit shortened by its setting), one that fails and one that writes no PDF. No job
// folder stays behind, no transaction is held while the browser runs, and a submission made while
// it printed is not stamped as received.
#include "signing_setup.h"

#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace tolva::testing;
using namespace signing_setup;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string pdf_text(const std::string& pdf)
{
    TempDir dir;
    std::ofstream(dir.path / "signed.pdf", std::ios::binary) << pdf;
    return command_output("pdftotext -layout '" + (dir.path / "signed.pdf").string() + "' -");
}

bool on_path(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A server with the given browser settings, a signed-up contract and a submitted request.
struct Printing {
    std::unique_ptr<TolvaServer> server;
    std::string owner, token, request_id;
    Parties parties;

    explicit Printing(std::map<std::string, std::string> env, const std::string& worker = "김/근로", size_t targets = 4)
    {
        ServerOptions options;
        options.env = std::move(env);
        options.env["TOLVA_CLOCK_START"] = "2026-03-05T09:00:00+09:00";
        server = std::make_unique<TolvaServer>(options);
        owner = server->login_owner();
        parties = make_parties(*server, owner, worker);
        Answer made = server->post("/api/contracts/" + parties.contract + "/signature-request", Json::object(), owner);
        token = made.json.value("token", "");
        request_id = made.json.value("id", "");
        Json body = submission(targets, PNG, worker);
        server->send("POST", "/api/signing/" + token, body.dump(), "", {{"User-Agent", "Mozilla/5.0 (Phone) 근로자폰"}});
    }
    Answer download() { return server->get("/api/signing/" + token + "/pdf"); }
    std::string stamp()
    {
        return query_one(server->db_path(), "SELECT pdf_downloaded_at FROM signature_requests WHERE id = ?", {request_id})
            ["pdf_downloaded_at"];
    }
};

}

TEST(ContractPdf, RealChromiumPrintsTheSignedContractWithItsEvidencePage)
{
    if (!on_path("chromium") || !on_path("pdftotext"))
        GTEST_SKIP() << "needs Debian's chromium and pdftotext";
    Printing job({});
    Answer pdf = job.download();
    ASSERT_EQ(pdf.status, 200) << pdf.body << job.server->log_text();
    EXPECT_EQ(pdf.content_type, "application/pdf");
    EXPECT_EQ(pdf.headers["cache-control"], "no-store");
    EXPECT_EQ(pdf.headers["content-length"], std::to_string(pdf.body.size()));
    EXPECT_EQ(pdf.body.substr(0, 4), "%PDF");

    std::string text = pdf_text(pdf.body);
    // Korean extracts as the same Korean: no missing glyphs or boxes in place of the text.
    for (const char* expected : {"근로계약서", "김/근로", "박사장", "본점", "10,320원", "제1조 계약의 목적 및 성실의무", "전자서명 증빙",
             "근로자: 김/근로", "사용자: 박사장", "Mozilla/5.0 (Phone) 근로자폰", "127.0.0.1"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text.substr(0, 2000);
    Json row = query_one(job.server->db_path(), "SELECT content_hash FROM contract_signatures WHERE request_id = ?", {job.request_id});
    EXPECT_NE(text.find(row["content_hash"].get<std::string>()), std::string::npos) << "the evidence page names the hash";
    // Nothing of the signing page's controls is printed.
    for (const char* absent : {"PDF 내려받기", "다음 서명란", "서명 완료하기", "불러오는 중"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_FALSE(job.stamp().empty());
    EXPECT_EQ(pdf_job_folders(job.server->data_dir()), 0);
}

// The evidence is in Korean time whatever the zone of the machine: the server and the printing
// browser both run in UTC here, and a moment stored without zone by an older release is read as
// that machine's local time.
TEST(ContractPdf, AServerInUtcPrintsKoreanTimes)
{
    if (!on_path("chromium") || !on_path("pdftotext"))
        GTEST_SKIP() << "needs Debian's chromium and pdftotext";
    Printing job(std::map<std::string, std::string> {{"TZ", "UTC"}});
    Json request = query_one(job.server->db_path(), "SELECT created_at, document_snapshot_json FROM signature_requests WHERE id = ?",
        {job.request_id});
    // The clock runs from 09:00:00 on: the request was made within the set-up's first minute.
    const std::regex KOREAN_NINE("2026-03-05T09:00:\\d\\d\\+09:00");
    EXPECT_TRUE(std::regex_match(request["created_at"].get<std::string>(), KOREAN_NINE)) << request["created_at"];
    std::string snapshot_at = Json::parse(request["document_snapshot_json"].get<std::string>())["documentSnapshotAt"];
    EXPECT_TRUE(std::regex_match(snapshot_at, KOREAN_NINE)) << snapshot_at;
    Answer pdf = job.download();
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    std::string text = pdf_text(pdf.body);
    EXPECT_NE(text.find("2026.03.05 09:00"), std::string::npos) << text;
    EXPECT_EQ(text.find("2026.03.05 00:0"), std::string::npos) << "a UTC time on the evidence page\n" << text;

    // A snapshot of an older release, its moment without zone: the UTC machine's 00:30 is 09:30 in Korea.
    run_sql(job.server->db_path(),
        "UPDATE signature_requests SET document_snapshot_json = json_set(document_snapshot_json, '$.documentSnapshotAt', "
        "'2026-03-05T00:30:00') WHERE id = ?",
        {job.request_id});
    Answer page = job.server->get("/api/signing/" + job.token);
    EXPECT_EQ(page.json["contract"]["documentSnapshotAt"], "2026-03-05T09:30:00+09:00");
    Answer again = job.download();
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_NE(pdf_text(again.body).find("2026.03.05 09:30"), std::string::npos);
}

TEST(ContractPdf, TheBrowserGetsItsArgumentsAndAFolderOfItsOwn)
{
    TempDir dir;
    write_script(dir.path / "browser.sh", PRINTING_STANDIN);
    Printing job({{"TOLVA_PDF_BROWSER", (dir.path / "browser.sh").string()}, {"STANDIN_ARGS", (dir.path / "args.txt").string()}});
    // The name as sent on the wire (the test client would decode it): ASCII name, then RFC 5987.
    std::string raw = raw_http(job.server->port(), "GET /api/signing/" + job.token + "/pdf HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(raw.find("Content-Disposition: attachment; filename=\"Tolva-contract.pdf\"; filename*=UTF-8''Tolva-"
                       "%EA%B7%BC%EB%A1%9C%EA%B3%84%EC%95%BD%EC%84%9C-%EA%B9%80_%EA%B7%BC%EB%A1%9C.pdf\r\n"),
        std::string::npos)
        << raw.substr(0, 600);
    std::vector<std::string> args;
    std::istringstream lines(read_text(dir.path / "args.txt"));
    for (std::string line; std::getline(lines, line);)
        args.push_back(line);
    std::vector<std::string> fixed = {"--headless=new", "--disable-gpu", "--disable-extensions", "--disable-sync", "--no-first-run",
        "--no-pdf-header-footer", "--print-to-pdf-no-header", "--run-all-compositor-stages-before-draw", "--virtual-time-budget=8000"};
    if (geteuid() == 0)
        fixed.push_back("--no-sandbox");
    ASSERT_EQ(args.size(), fixed.size() + 3);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + fixed.size()), fixed);
    std::string job_folder = (fs::canonical(job.server->data_dir()) / "tmp" / "tolva-pdf-").string();
    EXPECT_EQ(args[fixed.size()].rfind("--user-data-dir=" + job_folder, 0), 0u) << args[fixed.size()];
    EXPECT_TRUE(args[fixed.size()].ends_with("/edge-profile"));
    EXPECT_EQ(args[fixed.size() + 1].rfind("--print-to-pdf=" + job_folder, 0), 0u);
    EXPECT_TRUE(args[fixed.size() + 1].ends_with("/contract.pdf"));
    EXPECT_EQ(args.back(), "http://127.0.0.1:" + std::to_string(job.server->port()) + "/sign.html?token=" + job.token + "&print=1");
    EXPECT_EQ(pdf_job_folders(job.server->data_dir()), 0);
}

TEST(ContractPdf, FailuresGiveTheirMessagesSetNoStampAndLeaveNoFolder)
{
    TempDir dir;
    write_script(dir.path / "hang.sh", "sleep 300 &\necho $! > \"$HANG_PID\"\nwait\n");
    // Fails naming the page it was given, as a browser does: the token must not reach the log.
    write_script(dir.path / "fail.sh",
        "for a in \"$@\"; do last=\"$a\"; done\necho \"first line $last\" >&2\necho 'cannot open display: 근로' >&2\nexit 3\n");
    write_script(dir.path / "short.sh",
        "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n"
        "head -c 50 /dev/zero > \"$out\"\n");
    write_script(dir.path / "none.sh", "exit 0\n");
    struct Case {
        std::string browser;
        const char* message;
    };
    const Case cases[] = {
        {(dir.path / "missing-browser").string(), "PDF 생성에 필요한 Microsoft Edge를 찾을 수 없습니다."},
        {(dir.path / "hang.sh").string(), "서명된 PDF 생성 시간이 초과되었습니다."},
        {(dir.path / "fail.sh").string(), "서명된 PDF 파일을 생성하지 못했습니다."},
        {(dir.path / "none.sh").string(), "서명된 PDF 파일을 생성하지 못했습니다."},
        {(dir.path / "short.sh").string(), "생성된 PDF 파일이 올바르지 않습니다."},
    };
    for (const Case& c : cases) {
        Printing job({{"TOLVA_PDF_BROWSER", c.browser}, {"TOLVA_PDF_TIMEOUT_SECONDS", "1"},
            {"HANG_PID", (dir.path / "hang.pid").string()}});
        Answer answer = job.download();
        EXPECT_EQ(answer.status, 400) << c.browser;
        EXPECT_EQ(answer.error(), c.message) << c.browser;
        EXPECT_EQ(job.stamp(), "") << c.browser;
        EXPECT_EQ(pdf_job_folders(job.server->data_dir()), 0) << c.browser;
        EXPECT_EQ(job.server->post("/api/signing/" + job.token + "/complete", Json::object()).error(),
            "서명된 계약서 PDF를 내려받아야 최종 완료할 수 있습니다.");
        if (c.browser.ends_with("fail.sh")) {
            EXPECT_NE(job.server->log_text().find("Edge PDF generation failed (3): first line http://127.0.0.1:"
                                                  + std::to_string(job.server->port()) + "/sign.html?token=***&print=1\n"
                                                  + "cannot open display: 근로"),
                std::string::npos)
                << job.server->log_text();
            EXPECT_EQ(job.server->log_text().find(job.token), std::string::npos);
        }
    }
    // The hanging browser's own child was stopped with it.
    pid_t child = std::stoi(read_text(dir.path / "hang.pid"));
    std::string state = read_text("/proc/" + std::to_string(child) + "/stat");
    EXPECT_TRUE(state.empty() || state.find(") Z") != std::string::npos) << state;
}

TEST(ContractPdf, NoTransactionIsHeldWhileTheBrowserRuns)
{
    TempDir dir;
    // Prints only once the test says so, after it wrote to the database meanwhile.
    write_script(dir.path / "wait.sh",
        "touch \"$PRINT_STARTED\"\n"
        "i=0; while [ ! -e \"$PRINT_GO\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
        + std::string(PRINTING_STANDIN));
    Printing job({{"TOLVA_PDF_BROWSER", (dir.path / "wait.sh").string()}, {"PRINT_STARTED", (dir.path / "started").string()},
        {"PRINT_GO", (dir.path / "go").string()}});
    auto download = std::async(std::launch::async, [&] { return job.download(); });
    for (int i = 0; i < 400 && !fs::exists(dir.path / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(dir.path / "started"));
    // A writer commits and a reader reads while the print is under way.
    Answer write = job.server->post("/api/stores", {{"storeName", "분점"}}, job.owner);
    Answer read = job.server->get("/api/signing/" + job.token);
    bool printing = download.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    std::ofstream(dir.path / "go") << "go";
    Answer pdf = download.get();
    EXPECT_EQ(write.status, 201) << write.body;
    EXPECT_EQ(read.status, 200);
    EXPECT_TRUE(printing) << "the write finished while the browser still ran";
    EXPECT_EQ(pdf.status, 200) << pdf.body;
    EXPECT_FALSE(job.stamp().empty());
}

TEST(ContractPdf, ASubmissionDuringThePrintIsNotTakenAsReceived)
{
    TempDir dir;
    write_script(dir.path / "wait.sh",
        "touch \"$PRINT_STARTED\"\n"
        "i=0; while [ ! -e \"$PRINT_GO\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
        + std::string(PRINTING_STANDIN));
    Printing job({{"TOLVA_PDF_BROWSER", (dir.path / "wait.sh").string()}, {"PRINT_STARTED", (dir.path / "started").string()},
        {"PRINT_GO", (dir.path / "go").string()}});
    auto download = std::async(std::launch::async, [&] { return job.download(); });
    for (int i = 0; i < 400 && !fs::exists(dir.path / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The worker signs again while the earlier signatures are being printed.
    Answer again = job.server->post("/api/signing/" + job.token, submission(4, PNG2, "김/근로"));
    std::ofstream(dir.path / "go") << "go";
    Answer pdf = download.get();
    EXPECT_EQ(again.status, 201) << again.body;
    EXPECT_EQ(pdf.status, 400);
    EXPECT_EQ(pdf.error(), "PDF를 만드는 동안 서명이 다시 제출되었습니다. PDF를 다시 내려받으세요.");
    EXPECT_EQ(job.stamp(), "") << "the file shows the earlier signatures";
    EXPECT_EQ(job.download().status, 200);
    EXPECT_FALSE(job.stamp().empty());
}
