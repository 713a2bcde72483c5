// The inspection bundle of a store with a signed contract: the PDF (printed by a stand-in
// browser through the server, as the real one does) and the signature evidence go into the
// archive beside the register, and a worker's name that reads like a path stays a file name.
#include "signing_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace tolva;
using namespace tolva::testing;
using namespace signing_setup;


// Takes one contract through signing on a live server, has the inspection bundle built, and opens
// the downloaded archive with python3. The steps depend on each other: the signature request
// yields the token for the signing post, and the bundle is requested once that post has succeeded.
// The archive is then checked for its entry names, the signed content hash and a readable PDF.
TEST(InspectionBundle, SignedContractsGoInWithTheirEvidence)
{
    TempDir dir;
    ServerOptions options;
    options.env["TOLVA_PDF_BROWSER"] = printing_standin(dir.path).string();
    options.env["TOLVA_CLOCK_START"] = "2026-03-05T09:00:00+09:00";
    TolvaServer server(options);
    std::string owner = server.login_owner();
    Parties parties = make_parties(server, owner, "../김근로");
    Answer made = server.post("/api/contracts/" + parties.contract + "/signature-request", Json::object(), owner);
    ASSERT_EQ(made.status, 201) << made.body;
    Answer signed_ = server.post("/api/signing/" + made.json.value("token", ""), submission(4, PNG, "../김근로"));
    ASSERT_LT(signed_.status, 300) << signed_.body;

    Answer started = server.post("/api/inspection-bundles", { { "storeId", parties.store } }, owner);
    ASSERT_EQ(started.status, 202) << started.body;
    std::string id = started.json["id"];
    Json status;
    // The 202 answer comes before the archive is ready, so the state is polled, with at most 400 ×
    // 50 ms = 20 seconds of waiting. Any state other than "building" ends the loop.
    for (int i = 0; i < 400; ++i) {
        status = server.get("/api/inspection-bundles/" + id, owner).json;
        if (status["status"] != "building")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(status["status"], "ready") << status.dump() << server.log_text();
    Answer zip = server.get("/api/inspection-bundles/" + id + "/download", owner);
    ASSERT_EQ(zip.status, 200);
    std::string file = (dir.path / "bundle.zip").string();
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // python3 opens the file.
    std::ofstream(file, std::ios::binary) << zip.body;
    std::string names = command_output("python3 -c \"import zipfile,sys; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" '" + file + "'");
    EXPECT_NE(names.find("근로계약서/김근로-2026-03-01-근로계약.pdf"), std::string::npos) << names;
    EXPECT_NE(names.find("근로계약서/김근로-2026-03-01-근로계약-서명근거.csv"), std::string::npos) << names;
    EXPECT_EQ(names.find(".."), std::string::npos) << names;
    std::string evidence = command_output("python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())\" '"
        + file + "' '근로계약서/김근로-2026-03-01-근로계약-서명근거.csv'");
    Json signature = query_one(server.db_path(), "SELECT content_hash FROM contract_signatures WHERE contract_id = ?",
        { parties.contract });
    EXPECT_NE(evidence.find(signature["content_hash"].get<std::string>()), std::string::npos) << evidence;
    // Only five bytes are decoded, because the rest of a PDF need not be valid UTF-8.
    std::string pdf = command_output("python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2])[:5].decode())\" '"
        + file + "' '근로계약서/김근로-2026-03-01-근로계약.pdf'");
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
}
