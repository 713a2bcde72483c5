// The developer template editor on the real process: who reaches it (developer mode, this PC,
// not relayed), what it shows, and the save with its stamps and backups.
#include "common/network.h"
#include "store/db.h"
#include "support/server_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <regex>

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

const char* ENDPOINT = "/api/developer/contract-template";
const char* EDITOR_PAGES[] = { "/developer-contract-template.html", "/developer-contract-template.js",
    "/developer-contract-template.css" };

ServerOptions developer_mode(std::string host = "127.0.0.1")
{
    return ServerOptions { .env = { { "TOLVA_DEVELOPER_MODE", "1" } }, .host = std::move(host) };
}

// The smallest document the editor accepts here: one section. The title is the mark by which the
// tests tell one save from another, both in the editor's answer and in the backup files.
Json a_template(const std::string& title)
{
    return Json { { "title", "근로계약서" },
        { "sections", Json::array({ Json { { "id", "custom-one" }, { "title", title }, { "body", "{근로자명} 님" } } }) } };
}

// Lists the backup files in name order, since a directory is read in no particular order. Before
// the first backup there is no folder, and the list is empty.
std::vector<fs::path> backups(const TolvaServer& server)
{
    std::vector<fs::path> files;
    fs::path folder = server.data_dir() / "developer-template-backups";
    // The iterator throws on a missing folder, so its existence is checked first.
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void expect_plain_404(const Answer& answer, const std::string& what)
{
    EXPECT_EQ(answer.status, 404) << what;
    // Tells this answer from the editor's own refusals, which are JSON with an error text.
    EXPECT_TRUE(answer.json.is_null()) << what << ": a plain page, no JSON";
}

TEST(DeveloperEditor, HiddenOutsideDeveloperMode)
{
    TolvaServer server;
    expect_plain_404(server.get(ENDPOINT), "GET");
    expect_plain_404(server.post(ENDPOINT, Json { { "template", a_template("x") } }), "POST");
    for (const char* page : EDITOR_PAGES)
        expect_plain_404(server.get(page), page);
    // Not even the owner opens it.
    std::string owner = server.login_owner();
    expect_plain_404(server.get(ENDPOINT, owner), "GET as owner");
}

TEST(DeveloperEditor, HiddenFromRelayedAndOtherComputersInDeveloperMode)
{
    TolvaServer server(developer_mode("0.0.0.0"));
    std::map<std::string, std::string> relayed { { "X-Tolva-Public-Base", "https://shop.example.kr" } };
    expect_plain_404(server.get(ENDPOINT, "", relayed), "relayed GET");
    expect_plain_404(server.send("POST", ENDPOINT, a_template("x").dump(), "", relayed), "relayed POST");
    for (const char* page : EDITOR_PAGES) {
        expect_plain_404(server.get(page, "", relayed), page);
        // The same page without the relay header is served, so the 404 above comes from the header
        // and not from a missing file or from the mode being off.
        EXPECT_EQ(server.get(page).status, 200) << page << " from this PC";
    }

    std::string lan = tolva::local_ip();
    if (lan == "127.0.0.1")
        GTEST_SKIP() << "this machine has no network address besides loopback";
    // Connects to the network address without the relay header, so here the caller's address alone
    // must lead to the 404.
    httplib::Client other(lan, server.port());
    for (const char* path : { ENDPOINT, EDITOR_PAGES[0] }) {
        auto answer = other.Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << path;
    }
    auto post = other.Post(ENDPOINT, Json { { "template", a_template("x") } }.dump(), "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 404);
}

TEST(DeveloperEditor, ShowsEachSourceWithItsMetadata)
{
    TolvaServer server(developer_mode());
    // The source parameter picks the document: "code" is the one built into the program, "saved"
    // the stored default. Without the parameter the stored default is shown, as the next request
    // relies on.
    Answer code = server.get(std::string(ENDPOINT) + "?source=code");
    ASSERT_EQ(code.status, 200) << code.body;
    EXPECT_EQ(code.json["metadata"]["source"], "프로그램 내장 원본");
    // The built-in document was never saved, so it has no time of change; the answer gives an
    // empty text rather than leaving the key out.
    EXPECT_EQ(code.json["metadata"]["updatedAt"], "");
    EXPECT_EQ(code.json["metadata"]["appVersion"], "1.5.24");
    EXPECT_EQ(code.json["metadata"]["factoryVersion"], "1.5.24");
    // The server reports the resolved path, so the expected one is resolved as well; the two could
    // differ if the data folder is reached through a link.
    EXPECT_EQ(code.json["metadata"]["databasePath"], fs::canonical(server.db_path()).string());
    EXPECT_TRUE(code.json["template"]["contract"].is_object()) << "the preview contract's map is attached";
    EXPECT_FALSE(code.json["template"]["sections"].empty());

    // Start-up seeded the saved default.
    Answer saved = server.get(ENDPOINT);
    EXPECT_EQ(saved.json["metadata"]["source"], "개발 DB 저장 원본");
    EXPECT_NE(saved.json["metadata"]["updatedAt"], "");

    {
        // Changes the database behind the running server. The inner scope ends the connection
        // before the next request, and the deletion needs its explicit commit to be seen.
        tolva::store::Database db(server.db_path(), tolva::store::Access::Write);
        db.exec("DELETE FROM contract_template_defaults WHERE id = 'global'");
        db.commit();
    }
    // Asking for the saved document with no row stored falls back to the bundled asset, and the
    // metadata says so instead of claiming a saved one.
    Answer bundled = server.get(std::string(ENDPOINT) + "?source=saved");
    EXPECT_EQ(bundled.json["metadata"]["source"], "배포 자산 원본");
    EXPECT_EQ(bundled.json["metadata"]["updatedAt"], "");

    Answer unknown = server.get(std::string(ENDPOINT) + "?source=file");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.error(), "지원하지 않는 원본 종류입니다.");
}

TEST(DeveloperEditor, SaveStampsTheVersionAndBacksUpWhatItReplaces)
{
    TolvaServer server(developer_mode());
    {
        // Start-up has already stored a default, which the first save would back up. Deleting it
        // creates the case of a save with nothing to replace.
        tolva::store::Database db(server.db_path(), tolva::store::Access::Write);
        db.exec("DELETE FROM contract_template_defaults WHERE id = 'global'");
        db.commit();
    }
    // The version and the note carry blanks at both ends on purpose: " 2026.1 " must come back as
    // "2026.1", and the note likewise without them.
    Answer first = server.post(ENDPOINT, Json { { "template", a_template("첫 조항") }, { "factoryVersion", " 2026.1 " },
                                             { "changeNote", "  첫 원본  " } });
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json["ok"], true);
    EXPECT_EQ(first.json["factoryVersion"], "2026.1");
    EXPECT_EQ(first.json["backupPath"], "") << "nothing to back up without a saved default";
    EXPECT_EQ(first.json["nextStep"], "build-release.ps1 실행 시 다음 신규 설치 배포본에 포함됩니다.");
    EXPECT_TRUE(backups(server).empty());

    Answer shown = server.get(ENDPOINT);
    EXPECT_EQ(shown.json["metadata"]["source"], "개발 DB 저장 원본");
    EXPECT_EQ(shown.json["metadata"]["factoryVersion"], "2026.1");
    EXPECT_EQ(shown.json["metadata"]["changeNote"], "첫 원본");
    // One save uses one moment throughout: its answer, the metadata and the stamp inside the
    // template must agree to the letter.
    EXPECT_EQ(shown.json["metadata"]["updatedAt"], first.json["updatedAt"]);
    EXPECT_EQ(shown.json["template"]["factoryUpdatedAt"], first.json["updatedAt"]);
    EXPECT_EQ(shown.json["template"]["sections"][0]["title"], "첫 조항");
    // Saving changes the stored default only; the built-in document stays available under its own
    // name.
    EXPECT_EQ(server.get(std::string(ENDPOINT) + "?source=code").json["metadata"]["source"], "프로그램 내장 원본");

    // Leaves the version out altogether, unlike the later save that sends only blanks. The first
    // gets the program's version, the second an empty one.
    Answer second = server.post(ENDPOINT, Json { { "template", a_template("둘째 조항") } });
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(second.json["factoryVersion"], "1.5.24") << "an absent version is the program's";
    auto files = backups(server);
    // Stops the test unless there is exactly one file, since files[0] is read below.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(second.json["backupPath"], files[0].string());
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
        std::regex(R"(contract-template-before-\d{8}-\d{6}-\d{6}\.json)")))
        << files[0];
    // The raw text is checked before it is parsed, because parsing would lose both the indentation
    // and the difference between plain and escaped Korean.
    std::string text = read_file(files[0]);
    EXPECT_NE(text.find("\n  \"backedUpAt\": "), std::string::npos) << "indented by two blanks";
    EXPECT_NE(text.find("첫 조항"), std::string::npos) << "Korean as it is, not escaped";
    Json backup = Json::parse(text);
    // The backup holds two times: backedUpAt is that of the save which replaced the document,
    // previousUpdatedAt that of the save which had made it.
    EXPECT_EQ(backup["backedUpAt"], second.json["updatedAt"]);
    EXPECT_EQ(backup["previousUpdatedAt"], first.json["updatedAt"]);
    EXPECT_EQ(backup["template"]["factoryVersion"], "2026.1");
    EXPECT_EQ(backup["template"]["sections"][0]["title"], "첫 조항");
    // The contract map is attached when the template is shown; it is not part of the stored
    // document, so it must not turn up in the backup.
    EXPECT_FALSE(backup["template"].contains("contract"));

    Answer blank = server.post(ENDPOINT, Json { { "template", a_template("셋째") }, { "factoryVersion", "   " } });
    EXPECT_EQ(blank.json["factoryVersion"], "") << "only blanks: stored empty";
    std::string long_version(50, 'v');
    Answer cut = server.post(ENDPOINT, Json { { "template", a_template("넷째") }, { "factoryVersion", "버전" + long_version },
                                           { "changeNote", std::string(1200, 'n') } });
    // The input is 2 Korean characters and 50 letters, 52 in all; cutting to 40 leaves 38 letters.
    // A cut at 40 bytes would leave 34, as the two Korean characters take 6 bytes in UTF-8.
    EXPECT_EQ(cut.json["factoryVersion"], "버전" + std::string(38, 'v')) << "cut to 40 characters, not bytes";
    // The note of 1200 letters is cut to 1000. It is plain ASCII, so size() in bytes equals the
    // number of characters.
    EXPECT_EQ(server.get(ENDPOINT).json["metadata"]["changeNote"].get<std::string>().size(), 1000u);
    // Four saves but three backups: the first had nothing to replace, and each later one backed up
    // the document before it.
    EXPECT_EQ(backups(server).size(), 3u);
    EXPECT_NE(server.log_text().find("Developer contract template saved (version=2026.1, backup=none)"), std::string::npos);
}

TEST(DeveloperEditor, RefusesDocumentsWithoutUsableSections)
{
    TolvaServer server(developer_mode());
    // The cases go from the outside in: no template, a template that is no object, sections that
    // are no array, an empty array, and a text after a proper section. The first three share one
    // message, and a single bad section refuses the whole document.
    struct Case {
        Json body;
        const char* error;
    } cases[] = {
        { Json::object(), "계약서 원본 내용이 올바르지 않습니다." },
        { Json { { "template", "text" } }, "계약서 원본 내용이 올바르지 않습니다." },
        { Json { { "template", Json { { "sections", Json::object() } } } }, "계약서 원본 내용이 올바르지 않습니다." },
        { Json { { "template", Json { { "sections", Json::array() } } } }, "계약서 조항은 한 개 이상 필요합니다." },
        { Json { { "template", Json { { "sections", Json::array({ Json::object(), "조항" }) } } } },
            "계약서 조항 형식을 확인하세요." },
    };
    std::string before = server.get(ENDPOINT).json["metadata"]["updatedAt"];
    for (const auto& c : cases) {
        Answer answer = server.post(ENDPOINT, c.body);
        EXPECT_EQ(answer.status, 400) << c.body.dump();
        EXPECT_EQ(answer.error(), c.error) << c.body.dump();
    }
    EXPECT_EQ(server.get(ENDPOINT).json["metadata"]["updatedAt"], before) << "nothing was written";
    // A refused document must not leave a backup either, so the check has to come before the
    // backup is made.
    EXPECT_TRUE(backups(server).empty());
}

TEST(DeveloperEditor, ABackupThatCannotBeWrittenLeavesTheDefaultAsItWas)
{
    TolvaServer server(developer_mode());
    // A plain file under the folder's name makes the backup fail whatever the user's rights, where
    // a read-only folder would not stop root.
    std::ofstream(server.data_dir() / "developer-template-backups") << "a file where the folder belongs";
    Json before = server.get(ENDPOINT).json;
    Answer answer = server.post(ENDPOINT, Json { { "template", a_template("바뀌면 안 됨") } });
    EXPECT_EQ(answer.status, 500) << answer.body;
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the message and leaves the system's detail after it open.
    EXPECT_EQ(answer.error().rfind("처리 중 오류가 발생했습니다. ", 0), 0u);
    // Compares the template and its metadata as a whole: a failed backup must change neither the
    // text nor its stamps.
    EXPECT_EQ(server.get(ENDPOINT).json, before);
}

}
