// Signing against the real process: the worker's request, submission with its checks, limits
// and evidence, the content hash recomputed here from the frozen document, completion after the
// PDF, expiry and already signed requests; store-owner and per-contract owner signing; revision
// signing; document upgrades and their resend; and submissions racing for one request. The PDF
// is printed by a stand-in browser here (the real one is tested in contract_pdf_test).
#include "signing_setup.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

using namespace tolva::testing;
using namespace signing_setup;

// The tests share one server process, one database and one owner login for the whole suite, so
// data left by one test is still there for the next. They stay apart because each makes its own
// store, worker and contract and then looks rows up by those ids. A new test must do the same: a
// count over a whole table would depend on which tests ran before it.
class Signing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder comes first because the options below name paths inside it, and
        // printing_standin writes its script there before the server is told where to find it.
        folder = new TempDir();
        ServerOptions options;
        // The expected dates in the tests rest on this start: an expiry on 2026-03-12 is seven
        // days later, and submissions are stamped 2026-03-05. Changing it means changing those
        // dates and the expiry times written by SQL.
        options.env["TOLVA_CLOCK_START"] = "2026-03-05T09:00:00+09:00";
        options.env["TOLVA_PDF_BROWSER"] = printing_standin(folder->path).string();
        options.env["STANDIN_ARGS"] = (folder->path / "args.txt").string();
        server = new TolvaServer(options);
        owner = server->login_owner();
    }
    static void TearDownTestSuite()
    {
        // Reverse order of the set-up: the server's environment names the browser script in the
        // folder, so the process ends before the folder object does.
        delete server;
        delete folder;
    }

    // A worker request of a contract whose store has signed: {contract, request id, token}.
    struct Sent {
        // Holds what a test needs to follow one request: the ids of its store, worker and
        // contract, the request's row id for SQL, and the token for the public signing addresses.
        Parties parties;
        std::string id, token;
    };
    // Builds a fresh set of parties, with the store signature that a worker request requires, and
    // then asks for the request as the owner. Each call makes a new contract, so two calls never
    // compete for the same one.
    Sent send_contract(const std::string& worker_name = "김근로")
    {
        Sent sent {make_parties(*server, owner, worker_name), "", ""};
        Answer made = server->post("/api/contracts/" + sent.parties.contract + "/signature-request", Json::object(), owner);
        // A fatal ASSERT cannot be used in a function that returns a value. On failure the id and
        // token stay empty and the calling test goes on, so the first failure reported here is the
        // one to read.
        EXPECT_EQ(made.status, 201) << made.body;
        sent.id = made.json.value("id", "");
        sent.token = made.json.value("token", "");
        return sent;
    }
    // Posts as the worker does, with the token in the path and no owner login. It uses send and a
    // dumped body rather than post so that a test can set the User-Agent, which the server stores
    // as evidence; with an empty agent no such header is passed.
    Answer submit(const std::string& token, const Json& body, const std::string& agent = "")
    {
        std::map<std::string, std::string> headers;
        if (!agent.empty())
            headers["User-Agent"] = agent;
        return server->send("POST", "/api/signing/" + token, body.dump(), "", headers);
    }
    // The worker's signature spots of the document a request sent.
    size_t spots_of(const std::string& token)
    {
        // A missing count becomes 0. A submission for 0 targets has an empty target list, which
        // the server refuses with 400, so a failed lookup shows up as a failed submission in the
        // caller.
        return server->get("/api/signing/" + token).json.value("signatureSpots", size_t(0));
    }
    // Reads the row straight from the database file while the server runs, to see columns such as
    // document_snapshot_json and pdf_downloaded_at as they are stored.
    Json request_row(const std::string& id)
    {
        return query_one(server->db_path(), "SELECT * FROM signature_requests WHERE id = ?", {id});
    }

    // Static because SetUpTestSuite is static and gtest makes a new fixture object for each test;
    // ordinary members would not survive from one test to the next.
    static TempDir* folder;
    static TolvaServer* server;
    static std::string owner;
};
TempDir* Signing::folder;
TolvaServer* Signing::server;
std::string Signing::owner;

TEST_F(Signing, WorkerRequestNeedsTheEmployerSignatureAndFreezesTheDocument)
{
    // The last argument leaves the store unsigned, so the refusal below can only come from the
    // missing employer signature: the store, worker and contract are all there.
    Parties bare = make_parties(*server, owner, "김근로", false);
    Answer refused = server->post("/api/contracts/" + bare.contract + "/signature-request", Json::object(), owner);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.error(), "매장관리에서 사장님 서명을 먼저 등록하세요. 한 번 등록하면 이 매장의 계약서에 자동 적용됩니다.");
    EXPECT_EQ(server->post("/api/contracts/nope/signature-request", Json::object(), owner).error(), "계약서를 찾을 수 없습니다.");
    EXPECT_EQ(server->post("/api/contracts/" + bare.contract + "/signature-request/x", Json::object(), owner).status, 404);
    EXPECT_EQ(server->post("/api/contracts/" + bare.contract + "/signature-request", Json::object()).status, 401);

    Sent sent = send_contract();
    // A second request for the same contract. The first one stays open: its page is read further
    // down through sent.token and still says pending.
    Answer made = server->post("/api/contracts/" + sent.parties.contract + "/signature-request", Json::object(), owner);
    EXPECT_EQ(made.status, 201);
    EXPECT_EQ(made.json["token"].get<std::string>().size(), 32u);
    // 7 days after now (the clock started at 09:00:00 and has run on since), KST, to the second.
    EXPECT_TRUE(std::regex_match(made.json["expiresAt"].get<std::string>(), std::regex(R"(2026-03-12T09:0\d:\d\d\+09:00)")))
        << made.json["expiresAt"];
    // "/sign.html?token=" has 17 characters and the token 32, together 49. Finding the text
    // exactly 49 characters before the end proves that nothing follows the token in the link.
    EXPECT_EQ(made.json["signingUrl"].get<std::string>().find("/sign.html?token=" + made.json["token"].get<std::string>()),
        made.json["signingUrl"].get<std::string>().size() - 49);
    EXPECT_EQ(made.json["qrDataUrl"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);

    // The page shows what was sent even after the contract changed.
    Json contract = server->get("/api/contracts", owner).json;
    // The list holds the contracts of the other tests too, so the one made here is picked by its
    // id. The rows use names such as store_id, while the PUT below takes storeId, which is why the
    // values are copied one by one.
    Json row;
    for (auto& c : contract)
        if (c["id"] == sent.parties.contract)
            row = c;
    Answer changed = server->put("/api/contracts/" + sent.parties.contract,
        {{"storeId", row["store_id"]}, {"workerId", row["worker_id"]}, {"title", "근로계약"}, {"startDate", "2026-03-01"},
            {"hourlyWage", 12000}, {"weeklyPattern", day_pattern()}, {"changeReason", "인상"}, {"changeEffectiveDate", "2026-04-01"}},
        owner);
    ASSERT_EQ(changed.status, 200) << changed.body;
    Answer page = server->get("/api/signing/" + sent.token);
    ASSERT_EQ(page.status, 200);
    // The worker still sees the wage of 10320 that was sent, while the owner's template view below
    // already gives 12000. The signing page is served from the snapshot, not from the live
    // contract.
    EXPECT_EQ(page.json["contract"]["hourly_wage"], 10320);
    EXPECT_EQ(page.json["status"], "pending");
    EXPECT_EQ(page.json["signerRole"], "worker");
    EXPECT_EQ(page.json["expired"], false);
    EXPECT_EQ(page.json["contract"]["ownerSignatureSignerName"], "박사장");
    EXPECT_EQ(server->get("/api/contracts/" + sent.parties.contract + "/template", owner).json["contract"]["hourly_wage"], 12000);
    EXPECT_EQ(server->get("/api/signing/unknown-token").error(), "서명 요청을 찾을 수 없습니다.");
}

TEST_F(Signing, SubmissionChecksInOrder)
{
    // One request serves all the cases, which works only because a refused submission leaves it
    // open.
    Sent sent = send_contract();
    // Takes the body by value, so each case changes its own copy and the base submission stays
    // valid for the next one.
    auto with = [](Json body, const char* key, Json value) {
        body[key] = value;
        return body;
    };
    // Despite the name this holds DEFAULT_SPOTS, that is four, targets. It is the complete and
    // valid submission from which most cases differ in one point.
    Json three = submission(DEFAULT_SPOTS);
    Json gap = three;
    // Targets and signatures agree with each other here, so the only thing wrong is the jump from
    // sign-1 to sign-3. In braces, a list of plain strings becomes a JSON array and a list of
    // pairs becomes an object.
    gap["requiredTargets"] = {"sign-1", "sign-3"};
    gap["signatures"] = {{"sign-1", PNG}, {"sign-3", PNG}};
    // The reverse of a missing signature: four targets are declared but five images are sent, and
    // the surplus one must not be ignored silently.
    Json extra = three;
    extra["signatures"]["sign-5"] = PNG;
    Json twice = three;
    twice["requiredTargets"] = {"sign-1", "sign-1"};
    Json corrupt = three;
    // The prefix is right, but "-" and "_" belong to the URL form of Base64 and not to the
    // standard one, so this reaches the decoding and is called damaged. The JPEG below fails on
    // its prefix and gets a different message.
    corrupt["signatures"]["sign-2"] = "data:image/png;base64,AA-_";
    Json jpeg = three;
    jpeg["signatures"]["sign-3"] = "data:image/jpeg;base64,AAAA";
    Json one_big = submission(2);
    // 2,097,156 is 2 MiB (2,097,152) plus 4, and still a multiple of four, so the length is a
    // proper Base64 length and only the size is at fault. The submission has just two targets for
    // a document of four spots, yet the size is what is reported: images are checked before the
    // spots are compared with the document.
    one_big["signatures"]["sign-2"] = "data:image/png;base64," + std::string(2097156, 'A');
    // The images are invalid as well, but the expected message is about the target list. A list
    // that is too long is refused before any image is looked at.
    Json many = submission(51, "not even an image");
    // Base64 of bytes that are no PNG, and a PNG that claims 20,000 × 20,000 pixels in 2 MB.
    Json not_png = three;
    // Four letters A are correct Base64 for three zero bytes, so the decoding succeeds and only
    // the check for a PNG can refuse them.
    not_png["signatures"]["sign-2"] = "data:image/png;base64,AAAA";
    Json bomb = three;
    bomb["signatures"]["sign-4"] = png_claiming(20000, 20000, 1500000);
    struct Case { Json body; const char* message; };
    // Each body is paired with the exact message it must get. Some bodies are wrong in more than
    // one way, and there the message also fixes which check comes first, so moving a check in the
    // server can break a case even though the submission is still refused.
    const Case cases[] = {
        {with(three, "signerName", "  "), "서명자 이름이 필요합니다."},
        {with(three, "requiredTargets", Json::array()), "각 서명란의 개별 서명 자료가 필요합니다."},
        {with(three, "signatures", Json::array()), "각 서명란의 개별 서명 자료가 필요합니다."},
        {Json {{"signerName", "김근로"}}, "각 서명란의 개별 서명 자료가 필요합니다."},
        {many, "서명란 목록이 올바르지 않습니다."},
        {twice, "서명란 목록이 올바르지 않습니다."},
        {gap, "모든 서명란에 순서대로 각각 서명해야 합니다."},
        {extra, "모든 서명란에 순서대로 각각 서명해야 합니다."},
        {with(three, "requiredTargets", {"sign-2", "sign-1", "sign-3"}), "모든 서명란에 순서대로 각각 서명해야 합니다."},
        {corrupt, "sign-2 서명 이미지가 손상되었습니다."},
        {jpeg, "sign-3 서명 이미지가 올바르지 않습니다."},
        {one_big, "한 서명 이미지의 크기가 너무 큽니다."},
        {not_png, "sign-2 서명 이미지가 손상되었습니다."},
        {bomb, "sign-4 서명 이미지의 가로세로 크기가 너무 큽니다. (한 변 4,000픽셀, 모두 800만 픽셀까지)"},
        // The document has four spots: all of them, and no more.
        {submission(2), "서명 3, 서명 4 서명란에 서명하지 않았습니다. 모든 서명란에 서명하세요."},
        {submission(DEFAULT_SPOTS + 1), "서명란 목록이 올바르지 않습니다."},
        // The signer is the worker of the contract, blanks ignored and nothing else.
        {with(three, "signerName", "김근"), "계약서에 적힌 근로자 이름과 같게 입력하세요."},
        {with(three, "signerName", "김근로님"), "계약서에 적힌 근로자 이름과 같게 입력하세요."},
    };
    for (const Case& c : cases) {
        Answer answer = submit(sent.token, c.body);
        EXPECT_EQ(answer.status, 400) << c.message;
        EXPECT_EQ(answer.error(), c.message);
    }
    // After all the refusals nothing has been stored and the status has not moved, so a check that
    // fails late does not leave part of a submission behind.
    EXPECT_TRUE(query(server->db_path(), "SELECT 1 FROM contract_signatures WHERE request_id = ?", {sent.id}).empty());
    EXPECT_EQ(request_row(sent.id)["status"], "pending");
}

TEST_F(Signing, TheTotalOfTwentyMebibytes)
{
    Sent sent = send_contract();
    // The total limit is 20 × 1,048,576 = 20,971,520. Eleven images of 2,097,152 make 23,068,672,
    // which is over it; four make 8,388,608, which is well under.
    std::string image = png_of_length(2097152);
    Answer eleven = submit(sent.token, submission(11, image));
    // Eleven targets are also too many for this document, but the total is reported, so it is
    // checked before the number of spots.
    EXPECT_EQ(eleven.error(), "전체 서명 이미지의 크기가 너무 큽니다.");
    // The document's four spots, each image at the limit of one: ten such images together pass
    // the total too (read_worker_submission's own test), but this document has four spots.
    Answer four = submit(sent.token, submission(DEFAULT_SPOTS, image));
    EXPECT_EQ(four.status, 201) << four.error();
}

TEST_F(Signing, EvidenceHashAndReplacedSubmission)
{
    // The slash is in the name on purpose: the database must keep it, while the suggested PDF file
    // name must replace it with an underscore, since a slash would separate folders.
    Sent sent = send_contract("김/근로");
    Json body = submission(DEFAULT_SPOTS);
    body["signerName"] = "  김/근로 ";
    // The first context is longer than the 500 characters that are kept, and sign-3 and sign-4
    // have none, so the record is tested with a partial set.
    body["targetContexts"] = {{"sign-1", std::string(800, 'x')}, {"sign-2", "제4조 · 근로자 서명"}};
    // 32 + 600 + 7 = 639 characters, with " Mobile" at the very end, so a cut anywhere in the
    // stored value would show in the comparison.
    std::string agent = "Mozilla/5.0 (Linux; Android 14) " + std::string(600, 'a') + " Mobile";
    Answer first = submit(sent.token, body, agent);
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(first.json["status"], "awaiting_pdf");
    EXPECT_EQ(first.json["pdfUrl"], "/api/signing/" + sent.token + "/pdf");
    EXPECT_EQ(first.json["filename"], "Tolva-근로계약서-김_근로.pdf");

    Json row = query_one(server->db_path(), "SELECT * FROM contract_signatures WHERE request_id = ?", {sent.id});
    EXPECT_EQ(row["signer_name"], "김/근로");
    EXPECT_EQ(row["user_agent"], agent) << "kept whole";
    EXPECT_EQ(row["remote_addr"], "127.0.0.1");
    EXPECT_EQ(row["signature_data_url"], PNG);
    // A submission alone does not sign the contract. The time stays empty until the complete call,
    // which comes after the PDF.
    EXPECT_EQ(row["signed_at"], "");
    Json record = Json::parse(row["confirmation_json"].get<std::string>());
    EXPECT_EQ(record["requiredTargets"], Json({"sign-1", "sign-2", "sign-3", "sign-4"}));
    EXPECT_EQ(record["targetContexts"]["sign-1"], std::string(500, 'x'));
    EXPECT_EQ(record["pdfReceived"], false);
    // Only the date and the "T" are compared, because the clock runs on and the time of day is not
    // known in advance.
    EXPECT_EQ(record["submittedAt"].get<std::string>().substr(0, 11), "2026-03-05T");

    // The hash covers the frozen document without the worker's signature keys.
    Json snapshot = Json::parse(request_row(sent.id)["document_snapshot_json"].get<std::string>());
    for (const char* key : {"signatureSignedAt", "signatureSignerName", "signatureDataUrl", "signatureDocumentReceivedAt",
             "signatureTargetData"})
        snapshot.erase(key);
    // hash_of parses the snapshot into an object with sorted keys and writes it with its own
    // canonical writer. The key order of the stored text therefore does not matter, and a fault in
    // the server's writer cannot hide by being used on both sides.
    EXPECT_EQ(row["content_hash"], hash_of(snapshot));
    EXPECT_EQ(row["content_hash"].get<std::string>().size(), 64u);

    // The owner's list shows the request with its evidence and its link while it can be signed.
    Json listed = server->get("/api/contracts/" + sent.parties.contract + "/signature-requests", owner).json;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["status"], "awaiting_pdf");
    EXPECT_EQ(listed[0]["evidence"]["userAgent"], agent);
    EXPECT_EQ(listed[0]["evidence"]["contentHash"], row["content_hash"]);
    EXPECT_NE(listed[0]["signingUrl"].get<std::string>().find("/sign.html?token=" + sent.token), std::string::npos);
    EXPECT_EQ(listed[0]["pdfUrl"], "/api/signing/" + sent.token + "/pdf");
    EXPECT_EQ(server->get("/api/contracts/" + sent.parties.contract + "/signature-requests").status, 401);

    // A second submission replaces the first: one row, new images, contexts given as an array.
    body = submission(DEFAULT_SPOTS, PNG2, " 김 /근로");
    body["targetContexts"] = Json::array({"ignored"});
    ASSERT_EQ(submit(sent.token, body).status, 201);
    Json rows = query(server->db_path(), "SELECT * FROM contract_signatures WHERE request_id = ?", {sent.id});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["signature_data_url"], PNG2);
    // Contexts sent as an array are not an error. They are dropped, and each of the four targets
    // gets an empty text, including sign-1 and sign-2, whose texts from the first submission must
    // not remain.
    EXPECT_EQ(Json::parse(rows[0]["confirmation_json"].get<std::string>())["targetContexts"], Json({{"sign-1", ""}, {"sign-2", ""}, {"sign-3", ""}, {"sign-4", ""}}));
    EXPECT_EQ(query(server->db_path(), "SELECT id FROM signature_requests WHERE contract_id = ?", {sent.parties.contract}).size(), 1u);
}

TEST_F(Signing, CompletionNeedsThePdfAndThenStaysSigned)
{
    Sent sent = send_contract();
    // Before any submission both later steps are refused, each with its own message. The order
    // that the server demands is submit, fetch the PDF, complete.
    EXPECT_EQ(server->post("/api/signing/" + sent.token + "/complete", Json::object()).error(), "모든 서명란에 먼저 서명해야 합니다.");
    EXPECT_EQ(server->get("/api/signing/" + sent.token + "/pdf").error(), "모든 서명란에 서명한 뒤 PDF를 내려받을 수 있습니다.");
    ASSERT_EQ(submit(sent.token, submission(DEFAULT_SPOTS)).status, 201);
    EXPECT_EQ(server->post("/api/signing/" + sent.token + "/complete", Json::object()).error(),
        "서명된 계약서 PDF를 내려받아야 최종 완료할 수 있습니다.");

    // This GET changes state: it stamps pdf_downloaded_at on the request, and without that stamp
    // the complete call keeps refusing, as the check just above shows.
    Answer pdf = server->get("/api/signing/" + sent.token + "/pdf");
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    EXPECT_EQ(pdf.body.substr(0, 4), "%PDF");
    std::string downloaded = request_row(sent.id)["pdf_downloaded_at"];
    EXPECT_FALSE(downloaded.empty());

    Answer done = server->post("/api/signing/" + sent.token + "/complete", Json::object());
    ASSERT_EQ(done.status, 201) << done.body;
    std::string signed_at = done.json["signedAt"];
    Json row = query_one(server->db_path(), "SELECT * FROM contract_signatures WHERE request_id = ?", {sent.id});
    EXPECT_EQ(row["signed_at"], signed_at);
    // Completion copies the download time from the request into the evidence, both into the column
    // and into the JSON record. The copy matters because a later download overwrites the stamp on
    // the request.
    EXPECT_EQ(row["document_received_at"], downloaded);
    Json record = Json::parse(row["confirmation_json"].get<std::string>());
    EXPECT_EQ(record["pdfReceived"], true);
    EXPECT_EQ(record["pdfDownloadedAt"], downloaded);
    EXPECT_EQ(record["completedAt"], signed_at);

    // Completing twice is harmless: the second answer is 200 instead of 201 and carries the first
    // signing time, so a repeated click does not move it.
    Answer again = server->post("/api/signing/" + sent.token + "/complete", Json::object());
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json["signedAt"], signed_at);
    EXPECT_EQ(submit(sent.token, submission(DEFAULT_SPOTS)).error(), "이미 서명 완료된 계약서입니다.");
    // A signed request downloads again and gets a new stamp; its evidence stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(server->get("/api/signing/" + sent.token + "/pdf").status, 200);
    EXPECT_NE(request_row(sent.id)["pdf_downloaded_at"], downloaded);
    EXPECT_EQ(query_one(server->db_path(), "SELECT confirmation_json FROM contract_signatures WHERE request_id = ?", {sent.id})
                  ["confirmation_json"],
        row["confirmation_json"]);
    EXPECT_NE(server->log_text().find("Signed contract PDF downloaded (request=" + sent.id + ", contract=" + sent.parties.contract + ")"),
        std::string::npos);
    Answer page = server->get("/api/signing/" + sent.token);
    EXPECT_EQ(page.json["status"], "signed");
    EXPECT_EQ(page.json["contract"]["signatureTargetData"].size(), DEFAULT_SPOTS);
    EXPECT_EQ(page.json["evidence"]["worker"]["userAgent"], row["user_agent"]);
}

TEST_F(Signing, ExpiryIsExactForSubmissionAndDayLevelForThePage)
{
    Sent sent = send_contract();
    // Expired an hour ago, on today's date.
    run_sql(server->db_path(), "UPDATE signature_requests SET expires_at = '2026-03-05T08:00:00+09:00' WHERE id = ?", {sent.id});
    EXPECT_EQ(server->get("/api/signing/" + sent.token).json["expired"], false);
    EXPECT_EQ(submit(sent.token, submission(DEFAULT_SPOTS)).error(), "서명 요청의 유효기간이 지났습니다.");
    // One second before midnight of the day before. The date has now passed, so the page reports
    // the request as expired too.
    run_sql(server->db_path(), "UPDATE signature_requests SET expires_at = '2026-03-04T23:59:59+09:00' WHERE id = ?", {sent.id});
    EXPECT_EQ(server->get("/api/signing/" + sent.token).json["expired"], true);

    // Submitted before expiry: the PDF and completion still work afterwards.
    Sent late = send_contract();
    ASSERT_EQ(submit(late.token, submission(DEFAULT_SPOTS)).status, 201);
    // The expiry is moved back only after the submission, which has already put the request into
    // awaiting_pdf. The limit applies to handing in signatures, not to the steps that finish them.
    run_sql(server->db_path(), "UPDATE signature_requests SET expires_at = '2026-03-01T00:00:00+09:00' WHERE id = ?", {late.id});
    EXPECT_EQ(server->get("/api/signing/" + late.token + "/pdf").status, 200);
    EXPECT_EQ(server->post("/api/signing/" + late.token + "/complete", Json::object()).status, 201);
}

TEST_F(Signing, StoreOwnerSigning)
{
    Parties p = make_parties(*server, owner, "김근로", false);
    EXPECT_EQ(server->post("/api/stores/nope/owner-signature-request", Json::object(), owner).error(), "매장을 찾을 수 없습니다.");
    Answer first = server->post("/api/stores/" + p.store + "/owner-signature-request", Json::object(), owner);
    ASSERT_EQ(first.status, 201);
    EXPECT_EQ(first.json["storeName"], "본점");
    // A second request for the same store does not cancel the first: both tokens are used below,
    // and both signings answer 201.
    Answer second = server->post("/api/stores/" + p.store + "/owner-signature-request", Json::object(), owner);
    std::string t1 = token_of(first), t2 = token_of(second);

    Answer page = server->get("/api/store-owner-signing/" + t1);
    EXPECT_EQ(page.json["store"]["businessNo"], "1234567890");
    EXPECT_EQ(page.json["expired"], false);
    const std::string path = "/api/store-owner-signing/" + t1;
    // Name and image are both wrong, and the name is the one reported, so it is checked first.
    EXPECT_EQ(server->post(path, {{"signerName", " "}, {"signatureDataUrl", "junk"}}).error(), "사장님 성명을 입력하세요.");
    EXPECT_EQ(server->post(path, {{"signerName", "박사장"}, {"signatureDataUrl", "data:image/jpeg;base64,AA"}}).error(),
        "서명 이미지가 올바르지 않습니다.");
    EXPECT_EQ(server->post(path, {{"signerName", "박사장"}, {"signatureDataUrl", "data:image/png;base64,A A="}}).error(),
        "서명 이미지가 손상되었습니다.");
    // One character over 2 MiB. The length is no multiple of four either, but the message is about
    // size, so the size is checked before the decoding.
    EXPECT_EQ(server->post(path, {{"signerName", "박사장"},
                                     {"signatureDataUrl", "data:image/png;base64," + std::string(2097153, 'A')}})
                  .error(),
        "서명 이미지의 크기가 너무 큽니다.");

    Answer signed1 = server->send("POST", path, Json({{"signerName", " 박 사장 "}, {"signatureDataUrl", PNG}}).dump(), "",
        {{"User-Agent", "owner-phone/1"}});
    ASSERT_EQ(signed1.status, 201) << signed1.body;
    Answer signed2 = server->post("/api/store-owner-signing/" + t2, {{"signerName", "박사장"}, {"signatureDataUrl", PNG2}});
    ASSERT_EQ(signed2.status, 201);
    Json rows = query(server->db_path(), "SELECT * FROM store_owner_signatures WHERE store_id = ?", {p.store});
    // A store has one current signature. The second signing takes the place of the first, so the
    // row carries the second request's id and image.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["request_id"], second.json["id"]);
    EXPECT_EQ(rows[0]["signature_data_url"], PNG2);
    // The hash covers four details of the store and neither the signature image nor the signer's
    // name. The order of the keys written here is irrelevant, since hash_of sorts them.
    EXPECT_EQ(rows[0]["content_hash"],
        hash_of({{"storeId", p.store}, {"storeName", "본점"}, {"ownerName", "박사장"}, {"businessNo", "1234567890"}}));

    // Signed: the stored answer, also after expiry; expired and pending: refused before the name.
    run_sql(server->db_path(), "UPDATE store_owner_signature_requests SET expires_at = '2026-03-01T00:00:00+09:00'");
    // Both fields are empty and the request has expired, yet the answer is 200 with the first
    // signing time. A signed request returns its result before expiry or input is checked.
    Answer again = server->post(path, {{"signerName", ""}, {"signatureDataUrl", ""}});
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json["signedAt"], signed1.json["signedAt"]);
    Answer third = server->post("/api/stores/" + p.store + "/owner-signature-request", Json::object(), owner);
    run_sql(server->db_path(), "UPDATE store_owner_signature_requests SET expires_at = '2026-03-01T00:00:00+09:00' WHERE id = ?",
        {third.json["id"]});
    EXPECT_EQ(server->post("/api/store-owner-signing/" + token_of(third), {{"signerName", ""}}).error(),
        "매장 사장님 서명 요청의 유효기간이 지났습니다.");
    EXPECT_EQ(server->get("/api/store-owner-signing/nope").error(), "매장 사장님 서명 요청을 찾을 수 없습니다.");
}

TEST_F(Signing, PerContractOwnerSigningAndTokensThatDoNotCross)
{
    Parties p = make_parties(*server, owner, "김근로", false);
    Answer made = server->post("/api/contracts/" + p.contract + "/owner-signature-request", Json::object(), owner);
    ASSERT_EQ(made.status, 201);
    std::string token = made.json["token"];
    EXPECT_NE(made.json["signingUrl"].get<std::string>().find("/owner-sign.html?token=" + token), std::string::npos);
    // The token exists, but it belongs to an owner request. The worker's addresses answer as if it
    // were unknown, so the owner's link cannot open or sign the worker's part.
    EXPECT_EQ(server->get("/api/signing/" + token).error(), "서명 요청을 찾을 수 없습니다.");
    EXPECT_EQ(submit(token, submission(DEFAULT_SPOTS)).error(), "서명 요청을 찾을 수 없습니다.");

    Answer page = server->get("/api/owner-signing/" + token);
    EXPECT_EQ(page.json["status"], "pending");
    EXPECT_EQ(page.json["contract"]["worker_name"], "김근로");
    // Read before the signing, because the hash is compared with the contract detail as it stood
    // at that point. Reading it afterwards would bring in the owner signature just made.
    Json live = page.json["contract"];
    Answer signed_ = server->post("/api/owner-signing/" + token, {{"signerName", "박사장"}, {"signatureDataUrl", PNG}});
    ASSERT_EQ(signed_.status, 201) << signed_.body;
    EXPECT_EQ(signed_.json["workerName"], "김근로");
    Json row = query_one(server->db_path(), "SELECT * FROM contract_signatures WHERE request_id = ?", {made.json["id"]});
    EXPECT_EQ(row["signer_role"], "owner");
    // Owner signing is a single step without a PDF, so no time of receipt is recorded, and
    // signed_at is set by the same call that submits the image.
    EXPECT_EQ(row["document_received_at"], "");
    EXPECT_EQ(row["content_hash"], hash_of(live)) << "the live contract detail at signing";
    Json record = Json::parse(row["confirmation_json"].get<std::string>());
    // Comparing the dumped text fixes the exact set of keys, so an additional field in the record
    // fails here too.
    EXPECT_EQ(record.dump(), Json({{"submittedAt", signed_.json["signedAt"]}, {"signerRole", "owner"}, {"source", "mobile_owner_link"}}).dump());
    EXPECT_EQ(server->post("/api/owner-signing/" + token, {{"signerName", "x"}}).status, 200);

    // The contract can now be sent; a store signature made later wins over the contract's own.
    Answer sent = server->post("/api/contracts/" + p.contract + "/signature-request", Json::object(), owner);
    ASSERT_EQ(sent.status, 201);
    EXPECT_EQ(server->get("/api/owner-signing/" + sent.json["token"].get<std::string>()).error(), "사장님 서명 요청을 찾을 수 없습니다.");
    Answer store_request = server->post("/api/stores/" + p.store + "/owner-signature-request", Json::object(), owner);
    server->post("/api/store-owner-signing/" + token_of(store_request), {{"signerName", "박대표"}, {"signatureDataUrl", PNG2}});
    // The contract's own signature is made once more, after the store's. The detail still shows
    // the name from the store signature, so the store's takes precedence even when the contract's
    // own is the more recent.
    Answer newer = server->post("/api/contracts/" + p.contract + "/owner-signature-request", Json::object(), owner);
    server->post("/api/owner-signing/" + newer.json["token"].get<std::string>(), {{"signerName", "박사장"}, {"signatureDataUrl", PNG}});
    Json detail = server->get("/api/contracts/" + p.contract + "/template", owner).json["contract"];
    EXPECT_EQ(detail["ownerSignatureSignerName"], "박대표");
    // The request sent before keeps the owner signature it was sent with.
    EXPECT_EQ(server->get("/api/signing/" + sent.json["token"].get<std::string>()).json["contract"]["ownerSignatureSignerName"], "박사장");
}

TEST_F(Signing, RevisionSigning)
{
    Parties p = make_parties(*server, owner, "김근로");
    // Changing the wage from 10320 to 11000 on an existing contract writes a row to
    // contract_revisions. The other values are sent unchanged, so exactly one change is expected
    // in the details below.
    Answer changed = server->put("/api/contracts/" + p.contract,
        {{"storeId", p.store}, {"workerId", p.worker}, {"title", "근로계약"}, {"startDate", "2026-03-01"}, {"hourlyWage", 11000},
            {"weeklyPattern", day_pattern()}, {"changeReason", "시급 인상"}, {"changeEffectiveDate", "2026-04-01"}},
        owner);
    ASSERT_EQ(changed.status, 200) << changed.body;
    Json revision = query_one(server->db_path(), "SELECT * FROM contract_revisions WHERE contract_id = ?", {p.contract});
    std::string id = revision["id"];
    // Stored details emptied and the status of an older release: worked out again, made pending.
    run_sql(server->db_path(), "UPDATE contract_revisions SET change_details_json = '', confirmation_status = 'not_required' WHERE id = ?", {id});

    Answer first = server->post("/api/contract-revisions/" + id + "/signature-request", Json::object(), owner);
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(query_one(server->db_path(), "SELECT confirmation_status FROM contract_revisions WHERE id = ?", {id})["confirmation_status"], "pending");
    // A revision keeps its token in its own row, so a new request overwrites the old one and the
    // first link becomes unknown. Contract requests differ: each has a row of its own and older
    // links stay readable.
    Answer second = server->post("/api/contract-revisions/" + id + "/signature-request", Json::object(), owner);
    EXPECT_EQ(second.json["revisionNo"], 1);
    EXPECT_EQ(second.json["workerName"], "김근로");
    EXPECT_EQ(second.json["effectiveDate"], "2026-04-01");
    EXPECT_EQ(server->get("/api/revision-signing/" + token_of(first)).error(), "근로계약 변경확인서 서명 요청을 찾을 수 없습니다.");

    std::string path = "/api/revision-signing/" + token_of(second);
    Answer page = server->get(path);
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.json["signatureDataUrl"], "");
    EXPECT_EQ(page.json["changeReason"], "시급 인상");
    // Kept from the page the worker sees, and used again for the hash below: what is signed must
    // be the same details that were shown.
    Json details = page.json["changeDetails"];
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0]["key"], "hourly_wage");

    EXPECT_EQ(server->post(path, {{"signerName", " "}}).error(), "근로자 성명을 입력하세요.");
    // Stricter than the contract submission: a blank inside the name is refused here, while blanks
    // around it are trimmed, as the successful call below shows.
    EXPECT_EQ(server->post(path, {{"signerName", "김 근로"}, {"signatureDataUrl", PNG}}).error(), "계약서의 근로자 성명과 일치하게 입력하세요.");
    EXPECT_EQ(server->post(path, {{"signerName", "김근로"}, {"signatureDataUrl", "png"}}).error(), "서명 이미지가 올바르지 않습니다.");
    Answer signed_ = server->send("POST", path, Json({{"signerName", " 김근로 "}, {"signatureDataUrl", PNG}}).dump(), "",
        {{"User-Agent", "revision-phone/2"}});
    ASSERT_EQ(signed_.status, 201) << signed_.body;
    EXPECT_EQ(signed_.json["revisionNo"], 1);
    Json row = query_one(server->db_path(), "SELECT * FROM contract_revisions WHERE id = ?", {id});
    EXPECT_EQ(row["confirmation_status"], "signed");
    EXPECT_EQ(row["signature_user_agent"], "revision-phone/2");
    EXPECT_EQ(row["signature_remote_addr"], "127.0.0.1");
    EXPECT_EQ(row["signature_token"], token_of(second));
    // Here the hash covers the revision's identity, dates, reason and change details, not the
    // whole contract. The time written is taken from the row because it depends on the running
    // clock.
    EXPECT_EQ(row["signature_content_hash"],
        hash_of({{"revisionId", id}, {"revisionNo", 1}, {"writtenAt", row["created_at"]}, {"effectiveDate", "2026-04-01"},
            {"reason", "시급 인상"}, {"details", details}}));
    EXPECT_EQ(server->get(path).json["signatureDataUrl"], PNG);
    EXPECT_EQ(server->post(path, {{"signerName", "x"}}).status, 200);
    EXPECT_EQ(server->post("/api/contract-revisions/" + id + "/signature-request", Json::object(), owner).error(),
        "이미 근로자 서명이 완료된 변경확인서입니다.");
    run_sql(server->db_path(), "UPDATE contract_revisions SET signature_expires_at = '2026-03-01T00:00:00+09:00' WHERE id = ?", {id});
    EXPECT_EQ(server->post(path, {{"signerName", "x"}}).status, 200) << "a signed revision answers its result after expiry";
    EXPECT_EQ(server->post("/api/contract-revisions/nope/signature-request", Json::object(), owner).error(), "계약 변경이력을 찾을 수 없습니다.");
}

TEST_F(Signing, DocumentUpgradesAndResend)
{
    Parties bare = make_parties(*server, owner, "김근로", false);
    const std::string bare_path = "/api/contracts/" + bare.contract + "/document-upgrades";
    EXPECT_EQ(server->post(bare_path, {{"documentIds", "nonsense"}}, owner).error(),
        "매장관리에서 사장님 서명을 먼저 등록하세요. 업그레이드 문서에도 등록된 서명이 적용됩니다.")
        << "the owner signature is tested first";

    Parties p = make_parties(*server, owner, "김근로");
    const std::string path = "/api/contracts/" + p.contract + "/document-upgrades";
    // A single text in place of an array is refused as a malformed list, while a missing list on
    // the next line counts as nothing selected.
    EXPECT_EQ(server->post(path, {{"documentIds", "cctv-consent"}}, owner).error(), "추가할 문서 목록을 확인하세요.");
    EXPECT_EQ(server->post(path, Json::object(), owner).error(), "업그레이드할 문서를 한 개 이상 선택하세요.");
    EXPECT_EQ(server->post(path, {{"documentIds", {"no-such"}}}, owner).error(), "이미 포함되었거나 업그레이드할 수 없는 문서가 선택되었습니다.");
    EXPECT_EQ(server->post(path + "/signature-request", Json::object(), owner).error(), "다시 보낼 문서 업그레이드 서명 요청이 없습니다.");

    // The list holds the same id twice, once with blanks around it, and an empty entry. Ids are
    // trimmed, repeats merged and empty ones dropped, so one document results.
    Answer up = server->post(path, {{"documentIds", {"cctv-consent", " cctv-consent ", ""}}}, owner);
    ASSERT_EQ(up.status, 201) << up.body;
    ASSERT_EQ(up.json["documents"].size(), 1u);
    EXPECT_EQ(up.json["documents"][0]["id"], "cctv-consent");
    std::string first = up.json["signatureRequestId"];
    EXPECT_EQ(server->post(path, {{"documentIds", {"cctv-consent"}}}, owner).error(), "이미 포함되었거나 업그레이드할 수 없는 문서가 선택되었습니다.");
    Json snapshot = Json::parse(request_row(first)["document_snapshot_json"].get<std::string>());
    EXPECT_EQ(snapshot["template"]["includeOptions"]["cctv-consent"], true) << "the request carries the extended document";
    Json status = server->get(path, owner).json;
    for (auto& d : status["available"])
        EXPECT_NE(d["id"], "cctv-consent");

    // Two resends while pending: the earlier ids in order, only the newest is an archived version.
    Answer r1 = server->post(path + "/signature-request", Json::object(), owner);
    ASSERT_EQ(r1.status, 201) << r1.body;
    EXPECT_EQ(r1.json["resent"], true);
    EXPECT_EQ(r1.json["documents"], up.json["documents"]);
    std::string second = r1.json["signatureRequestId"];
    // This moves the resent request to awaiting_pdf, so the next resend meets one that is already
    // submitted. The number of spots is asked from the server because the added document can
    // change it from DEFAULT_SPOTS.
    ASSERT_EQ(submit(token_of(r1), submission(spots_of(token_of(r1)))).status, 201);
    Answer r2 = server->post(path + "/signature-request", Json::object(), owner);
    ASSERT_EQ(r2.status, 201);
    EXPECT_EQ(request_row(first)["status"], "superseded");
    EXPECT_EQ(request_row(second)["status"], "superseded") << "awaiting_pdf is superseded too";
    Json tmpl = server->get("/api/contracts/" + p.contract + "/template", owner).json;
    Json entry = tmpl["documentUpgradeHistory"].back();
    // The history entry collects the replaced requests from oldest to newest and points to the
    // current one. The upgrade itself remains one entry, however often it is resent.
    EXPECT_EQ(entry["previousSignatureRequestIds"], Json({first, second}));
    EXPECT_EQ(entry["signatureRequestId"], r2.json["signatureRequestId"]);
    Json archived = server->get(path, owner).json["archivedVersions"];
    int listed = 0;
    for (auto& v : archived)
        listed += v["signatureRequestId"] == first || v["signatureRequestId"] == second || v["signatureRequestId"] == r2.json["signatureRequestId"];
    EXPECT_EQ(listed, 1);

    // Once signed, no resend.
    std::string token = token_of(r2);
    ASSERT_EQ(submit(token, submission(spots_of(token))).status, 201);
    ASSERT_EQ(server->get("/api/signing/" + token + "/pdf").status, 200);
    ASSERT_EQ(server->post("/api/signing/" + token + "/complete", Json::object()).status, 201);
    EXPECT_EQ(server->post(path + "/signature-request", Json::object(), owner).error(), "이 문서 업그레이드는 이미 전자서명이 완료되었습니다.");
    Json signed_version = server->get(path, owner).json["archivedVersions"][0];
    EXPECT_EQ(signed_version["pdfUrl"], "/api/signing/" + token + "/pdf");

    // A resend needs no owner signature.
    run_sql(server->db_path(), "DELETE FROM store_owner_signatures WHERE store_id = ?", {p.store});
    // The request was signed above, and a signed upgrade refuses a resend, so its status is set
    // back by hand. With the store signature deleted as well, the 201 shows that only the first
    // upgrade asks for that signature.
    run_sql(server->db_path(), "UPDATE signature_requests SET status = 'pending' WHERE id = ?", {r2.json["signatureRequestId"]});
    EXPECT_EQ(server->post(path + "/signature-request", Json::object(), owner).status, 201);
}

TEST_F(Signing, RacingSubmissionsStoreOneSignatureSet)
{
    // Each racer's images are its own (real PNGs of different lengths).
    auto racer_image = [](int i) { return png_of_length(120 + 4 * static_cast<size_t>(i)); };
    Sent sent = send_contract();
    constexpr int RACERS = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only to its own element and needs no
    // lock. The values are read after the joins.
    std::vector<int> statuses(RACERS);
    for (int i = 0; i < RACERS; ++i) {
        // The index is captured by value. By reference, a thread could read it after the loop had
        // already moved on.
        threads.emplace_back([&, i] {
            statuses[i] = submit(sent.token, submission(DEFAULT_SPOTS, racer_image(i))).status;
        });
    }
    for (auto& t : threads)
        t.join();
    for (int s : statuses)
        EXPECT_EQ(s, 201);
    Json rows = query(server->db_path(), "SELECT * FROM contract_signatures WHERE request_id = ?", {sent.id});
    ASSERT_EQ(rows.size(), 1u);
    Json record = Json::parse(rows[0]["confirmation_json"].get<std::string>());
    std::string image = rows[0]["signature_data_url"];
    // The stored image must equal that of exactly one racer, and each target in the record must
    // hold the same image. A set mixed from two submissions would pass the row count above but
    // fail here.
    int winners = 0;
    for (int i = 0; i < RACERS; ++i)
        winners += image == racer_image(i);
    EXPECT_EQ(winners, 1);
    for (auto& [target, value] : record["signatureTargets"].items())
        EXPECT_EQ(value, image) << target;

    // Store-owner signing through one request: the first wins, the rest see its result.
    Parties p = make_parties(*server, owner, "김근로", false);
    std::string token = token_of(server->post("/api/stores/" + p.store + "/owner-signature-request", Json::object(), owner));
    std::vector<Answer> answers(RACERS);
    // The threads have been joined, so they may be destroyed; destroying a thread that is still
    // joinable would end the program.
    threads.clear();
    for (int i = 0; i < RACERS; ++i)
        threads.emplace_back([&, i] {
            answers[i] = server->post("/api/store-owner-signing/" + token, {{"signerName", "사장" + std::to_string(i)}, {"signatureDataUrl", PNG}});
        });
    for (auto& t : threads)
        t.join();
    // Unlike the worker's submission, store signing is final at once. One racer gets 201, and any
    // further 201 would mean that a signature was made twice through the same request.
    int created = 0;
    for (auto& a : answers)
        created += a.status == 201;
    EXPECT_EQ(created, 1);
    EXPECT_EQ(query(server->db_path(), "SELECT * FROM store_owner_signatures WHERE store_id = ?", {p.store}).size(), 1u);
}

// Completing a request supersedes the contract's older open ones: their links say so and cannot
// be signed, and the contract has one signed version.
TEST_F(Signing, ACompletedRequestSupersedesOlderOpenOnes)
{
    // Three requests for one contract are set up in different states: the oldest waits for its
    // PDF, the middle one will be completed, and the newest stays untouched. Making a further
    // request does not close the earlier ones; completing one does.
    Sent older = send_contract();
    Answer submitted_earlier = submit(older.token, submission(DEFAULT_SPOTS));
    ASSERT_EQ(submitted_earlier.status, 201) << submitted_earlier.body;
    Answer made = server->post("/api/contracts/" + older.parties.contract + "/signature-request", Json::object(), owner);
    std::string newer = made.json.value("token", "");
    std::string newer_id = made.json.value("id", "");
    Answer later = server->post("/api/contracts/" + older.parties.contract + "/signature-request", Json::object(), owner);
    std::string newest_id = later.json.value("id", "");

    ASSERT_EQ(submit(newer, submission(DEFAULT_SPOTS)).status, 201);
    ASSERT_EQ(server->get("/api/signing/" + newer + "/pdf").status, 200);
    ASSERT_EQ(server->post("/api/signing/" + newer + "/complete", Json::object()).status, 201);

    EXPECT_EQ(request_row(older.id)["status"], "superseded") << "an older request waiting for its PDF";
    EXPECT_EQ(request_row(newest_id)["status"], "pending") << "a request made after it stays open";
    // The old link still opens and reports its state, so the worker can be told to use the newer
    // one, while submitting, completing and the PDF are all refused.
    EXPECT_EQ(server->get("/api/signing/" + older.token).json["status"], "superseded");
    const std::string SUPERSEDED = "이 서명 요청은 새 서명 요청으로 바뀌어 더 이상 서명할 수 없습니다. 사장님께 받은 최신 링크를 여세요.";
    EXPECT_EQ(submit(older.token, submission(DEFAULT_SPOTS)).error(), SUPERSEDED);
    EXPECT_EQ(server->post("/api/signing/" + older.token + "/complete", Json::object()).error(), SUPERSEDED);
    EXPECT_EQ(server->get("/api/signing/" + older.token + "/pdf").status, 400);
    // The filter on the status leaves out the superseded and pending rows, so this proves that one
    // request alone counts as the signed version of the contract.
    Json signed_rows = query(server->db_path(),
        "SELECT id FROM signature_requests WHERE contract_id = ? AND status = 'signed'", {older.parties.contract});
    ASSERT_EQ(signed_rows.size(), 1u);
    EXPECT_EQ(signed_rows[0]["id"], newer_id);
}
