// Templates and contract details against a real schema in a temporary database: freezing, the
// global default and the factory file, seeding, the preview contract, signatures in the detail,
// document snapshots, the start-up back-fill and the upgrade status.
#include "documents/contract_detail.h"
#include "documents/sample_values.h"
#include "documents/template_store.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "store/schema.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>
#include "tolva_source_root.h"

using namespace tolva;

namespace {

// `now` is local wall-clock time; the tests compare with what the clock gives for it.
std::string test_now() { return clock::local_iso(*clock::parse_moment("2026-03-05T10:00:00+09:00")); }

// The tests read the real asset from the source tree, so expected values taken from it follow
// changes to that file. Expected wording written out as literals does not.
const std::string FACTORY_FILE = std::string(TOLVA_SOURCE_ROOT) + "/assets/contract-template-default.json";

// Fixture that gives a test its own database file with the real schema, a clock pinned to one
// moment and a copy of the log in memory. The clock, the settings and the logger are global to the
// process: SetUp sets the template file path again for the next test, and TearDown puts back the
// clock and the logger.
class DocumentStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same instant that test_now() is built from. test_now() parses its own literal, so it
        // keeps giving 5 March even after a test moves the clock.
        clock::set_clock_for_tests(*clock::parse_moment("2026-03-05T10:00:00+09:00"));
        settings().default_template_file = FACTORY_FILE;
        db = std::make_unique<store::Database>(temp.path / "app.db", store::Access::Write);
        store::create_schema(*db);
        // The sink writes into log_lines by reference, which is why TearDown has to take it off
        // the global logger before this fixture is destroyed.
        log_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_lines);
        LOGGER().sinks().push_back(log_sink);
    }
    void TearDown() override
    {
        auto& sinks = LOGGER().sinks();
        // Takes out this fixture's sink and leaves the logger's other sinks in place. Left behind,
        // it would write to a destroyed stream on the next log call.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), log_sink), sinks.end());
        // Closes the database before temp, which holds its file, is destroyed.
        db.reset();
        clock::reset_clock_for_tests();
    }

    // The store name and phone are derived from the id ("s1" gives "매장 s1" and "02-000-s1"), and
    // tests compare with these strings. The preview test relies on created_at to decide which
    // store is the oldest.
    void add_store(const std::string& id, const std::string& owner_name, const std::string& created_at = "2026-01-01T09:00:00")
    {
        db->exec("INSERT INTO stores (id, store_name, owner_name, phone, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            {id, "매장 " + id, owner_name, "02-000-" + id, created_at, created_at});
    }
    void add_worker(const std::string& id, const std::string& name, const std::string& store_id,
        const std::string& created_at = "2026-01-01T09:00:00", int retired = 0)
    {
        db->exec("INSERT INTO workers (id, name, phone, is_retired, created_at) VALUES (?, ?, '010-1111-2222', ?, ?)",
            {id, name, retired, created_at});
        // An empty store_id leaves the worker without an assignment to a store.
        if (!store_id.empty())
            db->exec("INSERT INTO worker_store_assignments (worker_id, store_id, created_at) VALUES (?, ?, ?)",
                {id, store_id, created_at});
    }
    // The wage is a parameter with a default, 10320, which the snapshot test later tells apart
    // from the changed 12000. The weekly pattern fills in a single day, under the key "0".
    void add_contract(const std::string& id, const std::string& store_id, const std::string& worker_id, int wage = 10320)
    {
        db->exec("INSERT INTO contracts (id, store_id, worker_id, title, start_date, hourly_wage, weekly_pattern, created_at) "
                 "VALUES (?, ?, ?, '근로계약', '2026-03-01', ?, ?, '2026-03-01T09:00:00')",
            {id, store_id, worker_id, wage, R"({"0":{"enabled":true,"start":"09:00","end":"18:00","breakMinutes":60}})"});
    }
    // The usual cast: a store, its worker and one contract.
    void add_contract_with_parties()
    {
        add_store("s1", "박사장");
        add_worker("w1", "김근로", "s1");
        add_contract("c1", "s1", "w1");
    }
    // The token is "tok-" plus the id, so a test can predict a signing URL. An empty snapshot
    // stands for a request that has no document stored yet, which is what the back-fill looks for.
    void add_request(const std::string& id, const std::string& contract_id, const std::string& created_at,
        const std::string& status = "pending", const std::string& role = "worker", const std::string& snapshot = "")
    {
        db->exec("INSERT INTO signature_requests (id, contract_id, token, status, expires_at, created_at, signer_role, "
                 "document_snapshot_json) VALUES (?, ?, ?, ?, '2026-03-12T10:00:00+09:00', ?, ?, ?)",
            {id, contract_id, "tok-" + id, status, created_at, role, snapshot});
    }
    // All signatures get the same signed_at, so a test with two of them can tell the later one
    // only by insertion order, id or request. The request's status is left as it was.
    void add_signature(const std::string& id, const std::string& request_id, const std::string& contract_id,
        const std::string& role, const std::string& name, const std::string& confirmation = "")
    {
        db->exec("INSERT INTO contract_signatures (id, request_id, contract_id, signer_role, signer_name, "
                 "signature_data_url, signed_at, document_received_at, confirmation_json, content_hash) "
                 "VALUES (?, ?, ?, ?, ?, ?, '2026-03-05T10:00:00+09:00', '2026-03-05T10:01:00+09:00', ?, 'h')",
            {id, request_id, contract_id, role, name, "data:image/png;base64,"+ id, confirmation});
    }
    void set_global(const Json& tmpl) { set_global_text(dump_json(tmpl)); }
    // Stores the text unparsed, so a test can put broken JSON in place. The row has the fixed id
    // 'global'; a second call replaces its template_json and leaves updated_at alone.
    void set_global_text(const std::string& text)
    {
        db->exec("INSERT INTO contract_template_defaults (id, template_json, updated_at) VALUES ('global', ?, 'x') "
                 "ON CONFLICT(id) DO UPDATE SET template_json = excluded.template_json",
            {text});
    }
    // Reads the row itself rather than going through the template functions, so a test sees what
    // was really stored. The contract must have been frozen by an earlier call.
    Json stored_template(const std::string& contract_id)
    {
        return Json::parse(store::row_text(
            db->query_one("SELECT template_json FROM contract_templates WHERE contract_id = ?", {contract_id}), "template_json"));
    }
    // Everything logged since SetUp or since the test last emptied log_lines. A check that nothing
    // was logged needs that reset first if earlier steps wrote something.
    std::string logged() { return log_lines.str(); }

    // Members are destroyed in reverse order, so temp, declared first, outlives the database
    // inside it.
    tolva::testing::TempDir temp;
    std::unique_ptr<store::Database> db;
    std::ostringstream log_lines;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> log_sink;
};

Json factory_file()
{
    std::ifstream in(FACTORY_FILE, std::ios::binary);
    return Json::parse(in);
}

// A section without an id yields an empty string instead of being dropped, so positions in the
// result match positions in the template.
std::vector<std::string> section_ids(const Json& tmpl)
{
    std::vector<std::string> ids;
    for (const Json& s : tmpl["sections"])
        ids.push_back(s.value("id", ""));
    return ids;
}

}

TEST_F(DocumentStore, FreezesOnceAndStaysFrozenWhenTheDefaultChanges)
{
    add_contract_with_parties();
    // contract_detail runs first, as the argument, and freezes the template by itself. The load
    // that follows must find that copy and not make a second one.
    Json first = load_contract_template(*db, "c1", contract_detail(*db, "c1"));
    EXPECT_EQ(first["contractTemplateFrozenAt"], test_now());
    EXPECT_EQ(first["contractTemplateFactoryVersion"], APP_VERSION);
    EXPECT_EQ(section_ids(first), section_ids(factory_file()));
    // The contract's data is not stored along with its frozen wording.
    EXPECT_FALSE(stored_template("c1").contains("contract"));

    Json changed = default_contract_template(Json::object());
    changed["sections"][1]["title"] = "제1조 바뀐 제목";
    changed["factoryVersion"] = "2027.1";
    set_global(changed);
    // Moving the clock makes a second freeze visible: it would carry 1 April, while test_now()
    // still gives 5 March.
    clock::set_clock_for_tests(*clock::parse_moment("2026-04-01T10:00:00+09:00"));

    Json again = contract_detail(*db, "c1")["template"];
    EXPECT_EQ(again["contractTemplateFrozenAt"], test_now());
    EXPECT_EQ(again["sections"][1]["title"], "제1조 계약의 목적 및 성실의무");
    // Three reads of the same contract have left a single row.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM contract_templates"), 1);

    // A contract frozen now takes the new default and its version label.
    add_contract("c2", "s1", "w1");
    Json later = contract_detail(*db, "c2")["template"];
    EXPECT_EQ(later["sections"][1]["title"], "제1조 바뀐 제목");
    EXPECT_EQ(later["contractTemplateFactoryVersion"], "2027.1");
    // now() follows the moved clock and gives 1 April here, unlike test_now() above.
    EXPECT_EQ(later["contractTemplateFrozenAt"], now());
}

TEST_F(DocumentStore, ContractTemplateIsReadWithoutUpgrades)
{
    add_contract_with_parties();
    Json tmpl = default_contract_template(Json::object());
    tmpl["sections"].erase(12); // contract-final
    // Guards the index used for the erase: had the built-in order changed, another section would
    // be gone and the rest of the test would prove nothing.
    ASSERT_EQ(section_ids(tmpl).at(12), "work-rules");
    store_contract_template(*db, "c1", tmpl, test_now());
    set_global(tmpl);
    std::vector<std::string> own = section_ids(contract_detail(*db, "c1")["template"]);
    EXPECT_EQ(std::count(own.begin(), own.end(), "contract-final"), 0);
    // The same document read as the global default gets its closing section back.
    std::vector<std::string> global = section_ids(load_default_saved_template(*db, Json::object()));
    // The section is back at index 12, where work-rules stood after the erase, so it is inserted
    // at its old place and not appended.
    EXPECT_EQ(global.at(12), "contract-final");
}

TEST_F(DocumentStore, BrokenStoredJsonFailsAsValidation)
{
    add_contract_with_parties();
    // Cut off inside the array, so the failure comes from the JSON parser. Its message has to
    // survive inside the ValidationError.
    set_global_text("{\"sections\": [");
    try {
        load_default_saved_template(*db, Json::object());
        FAIL() << "no failure";
    } catch (const ValidationError& error) {
        EXPECT_NE(std::string(error.what()).find("parse error"), std::string::npos) << error.what();
    }
    EXPECT_THROW(contract_detail(*db, "c1"), ValidationError); // freezing reads the default

    db->exec("INSERT INTO contract_templates (contract_id, template_json, updated_at) VALUES ('c1', 'not json', 'x')");
    EXPECT_THROW(contract_detail(*db, "c1"), ValidationError);

    // Parses but is no template: the built-in default, silently.
    db->exec("UPDATE contract_templates SET template_json = '{\"title\": \"x\"}'");
    log_lines.str("");
    // The global default is still the broken text from above, and reading it would throw. The
    // fallback therefore comes from the built-in template and not from the global row.
    Json read = contract_detail(*db, "c1")["template"];
    EXPECT_EQ(read["title"], "근로계약서");
    EXPECT_EQ(read["sections"].size(), 19u);
    EXPECT_EQ(logged(), "");
}

TEST_F(DocumentStore, FactoryFileMissingOrBroken)
{
    Json contract = {{"worker_name", "김근로"}};
    // A missing file is an accepted state and logs nothing, while the unreadable one further down
    // leaves a message with its path. Both end in the built-in template with placeholders.
    settings().default_template_file = temp.path / "none.json";
    EXPECT_EQ(load_bundled_default_template(contract), with_contract_placeholders(default_contract_template(contract)));
    EXPECT_EQ(logged(), "");

    auto broken = temp.path / "broken.json";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the loader opens the file. The same holds for partial.json below.
    std::ofstream(broken) << "{ nope";
    settings().default_template_file = broken;
    EXPECT_EQ(load_bundled_default_template(contract), with_contract_placeholders(default_contract_template(contract)));
    EXPECT_NE(logged().find("Failed to load bundled default contract template: " + broken.string()), std::string::npos)
        << logged();

    // A file without add-ons gets them on reading.
    Json older = factory_file();
    older["sections"].erase(18);
    // The list names one add-on as already migrated. The section expected at the end after
    // reading, cctv-consent, is the one it does not name.
    older["builtinAddonsMigrated"] = Json::array({"business-breach-special"});
    auto partial = temp.path / "partial.json";
    std::ofstream(partial) << older.dump();
    settings().default_template_file = partial;
    EXPECT_EQ(section_ids(load_bundled_default_template(contract)).back(), "cctv-consent");
}

TEST_F(DocumentStore, SeedingNewAndExistingInstallations)
{
    seed_default_contract_template(*db);
    EXPECT_NE(logged().find("Contract template default initialized (new-installation-factory-default)"), std::string::npos);
    // No WHERE is needed, because seeding an empty database leaves one row.
    Json seeded = Json::parse(store::row_text(db->query_one("SELECT template_json FROM contract_template_defaults"), "template_json"));
    // Stored as read: the factory file with its sample values as placeholders.
    EXPECT_EQ(seeded, with_contract_placeholders(factory_file()));

    // Seeding again finds the row and does nothing.
    log_lines.str("");
    seed_default_contract_template(*db);
    EXPECT_EQ(logged(), "");

    // An installation with data but no default keeps the built-in wording, with its own names.
    db->exec("DELETE FROM contract_template_defaults");
    // A store and a worker are what make this an existing installation; the seeding then takes
    // another path and logs another reason.
    add_store("s1", "박사장");
    add_worker("w1", "김근로", "s1");
    seed_default_contract_template(*db);
    EXPECT_NE(logged().find("Contract template default initialized (existing-installation-snapshot)"), std::string::npos);
    Json snapshot = Json::parse(store::row_text(db->query_one("SELECT template_json FROM contract_template_defaults"), "template_json"));
    // The expected text is built from the preview contract for an empty store id, dated with the
    // day of the pinned clock. Unlike the seeding from the factory file, the real names stay in
    // the text and are not turned into placeholders.
    EXPECT_EQ(snapshot, default_contract_template(contract_template_preview_data(*db, ""), "2026-03-05"));
    EXPECT_NE(dump_json(snapshot).find("참석자: 김근로 (인)"), std::string::npos);
    EXPECT_FALSE(snapshot.contains("contract"));
}

TEST_F(DocumentStore, PreviewContractChoosesStoreAndWorker)
{
    // Without any store in the database the preview falls back to sample data instead of failing.
    EXPECT_EQ(contract_template_preview_data(*db, "")["store_name"], "예시 매장");
    // Inserted before s1 but created a month later, so choosing by insertion order would give the
    // wrong store.
    add_store("s2", "나중", "2026-02-01T09:00:00");
    add_store("s1", "처음", "2026-01-01T09:00:00");
    // The workers are set up so that each wrong rule picks someone else: w-retired is the oldest
    // but retired, w-other is the oldest active one but belongs to s2, and w-late is inserted
    // before w-early though created later.
    add_worker("w-retired", "퇴사자", "s1", "2025-01-01T09:00:00", 1);
    add_worker("w-other", "다른매장", "s2", "2025-06-01T09:00:00");
    add_worker("w-late", "늦게", "s1", "2026-02-01T09:00:00");
    add_worker("w-early", "일찍", "s1", "2026-01-15T09:00:00");

    Json preview = contract_template_preview_data(*db, "");
    EXPECT_EQ(preview["owner_name"], "처음");
    EXPECT_EQ(preview["worker_name"], "일찍");
    EXPECT_EQ(preview["start_date"], "2026-03-05");
    // The sample term is one year including its first day: from 5 March 2026 it ends on 4 March
    // 2027.
    EXPECT_EQ(preview["end_date"], "2027-03-04");
    EXPECT_EQ(contract_template_preview_data(*db, "s2")["worker_name"], "다른매장");

    // A store without workers of its own takes the oldest active worker anywhere.
    add_store("s3", "빈매장");
    // w-other, created on 2025-06-01, is the oldest active worker. w-retired, from 2025-01-01, is
    // older and still passed over.
    EXPECT_EQ(contract_template_preview_data(*db, "s3")["worker_name"], "다른매장");
    try {
        // An empty id means that the function chooses a store, but a given id that does not exist
        // is an error.
        contract_template_preview_data(*db, "gone");
        FAIL();
    } catch (const ValidationError& error) {
        EXPECT_STREQ(error.what(), "매장을 찾을 수 없습니다.");
    }
}

TEST_F(DocumentStore, DetailCarriesPartiesSignaturesAndTemplate)
{
    // An unknown contract gives null here, whereas saving a snapshot for one throws.
    EXPECT_TRUE(contract_detail(*db, "none").is_null());
    add_contract_with_parties();
    Json bare = contract_detail(*db, "c1");
    EXPECT_EQ(bare["worker_name"], "김근로");
    EXPECT_EQ(bare["owner_name"], "박사장");
    EXPECT_EQ(bare["store_phone"], "02-000-s1");
    EXPECT_EQ(bare["weekly_pattern"]["0"]["breakMinutes"], 60);
    // Unsigned contracts still carry the signature fields, as empty values. A missing key would
    // read as null and fail these comparisons.
    EXPECT_EQ(bare["signatureSignedAt"], "");
    EXPECT_EQ(bare["signatureTargetData"], Json::object());
    EXPECT_EQ(bare["ownerSignatureDataUrl"], "");
    EXPECT_TRUE(bare["template"].is_object());

    add_request("r1", "c1", "2026-03-05T09:00:00");
    add_request("r2", "c1", "2026-03-05T09:30:00");
    add_signature("sig-a", "r1", "c1", "worker", "김근로", R"({"signatureTargets": {"sign-1": "data:a", "sign-2": "data:b"}})");
    add_signature("sig-b", "r2", "c1", "worker", "김근로2", "{broken");
    // On the same request as sig-a, so the checks below also show that owner and worker signatures
    // are kept apart by role.
    add_signature("sig-owner", "r1", "c1", "owner", "박사장");
    Json signed_detail = contract_detail(*db, "c1");
    EXPECT_EQ(signed_detail["signatureSignerName"], "김근로2"); // the latest row counts
    // The broken confirmation of the latest signature gives an empty object and a log line. The
    // readable targets of the older sig-a are not used in its place.
    EXPECT_EQ(signed_detail["signatureTargetData"], Json::object());
    EXPECT_NE(logged().find("Invalid signature confirmation JSON for contract c1"), std::string::npos);
    EXPECT_EQ(signed_detail["ownerSignatureDataUrl"], "data:image/png;base64,sig-owner");

    // Starts from a detail that already holds the values of r2's signature, so the evidence of r1
    // has to replace them, targets included.
    Json of_r1 = apply_contract_signature_evidence(*db, signed_detail, "r1");
    EXPECT_EQ(of_r1["signatureSignerName"], "김근로");
    EXPECT_EQ(of_r1["signatureDocumentReceivedAt"], "2026-03-05T10:01:00+09:00");
    EXPECT_EQ(of_r1["signatureTargetData"], (Json {{"sign-1", "data:a"}, {"sign-2", "data:b"}}));

    // The store's standing signature comes before one given on the contract.
    db->exec("INSERT INTO store_owner_signature_requests (id, store_id, token, status, expires_at, created_at) "
             "VALUES ('sr1', 's1', 'st1', 'signed', 'x', 'x')");
    db->exec("INSERT INTO store_owner_signatures (store_id, request_id, signer_name, signature_data_url, signed_at, content_hash) "
             "VALUES ('s1', 'sr1', '박대표', 'data:image/png;base64,store', '2026-03-01T09:00:00+09:00', 'h')");
    Json with_store = contract_detail(*db, "c1");
    // The standing signature has a different name from the one given on the contract, which shows
    // that the signer's name is taken from the same source as the image.
    EXPECT_EQ(with_store["ownerSignatureSignerName"], "박대표");
    EXPECT_EQ(with_store["ownerSignatureDataUrl"], "data:image/png;base64,store");
}

TEST_F(DocumentStore, SnapshotKeepsOldTermsAfterTheContractChanges)
{
    add_contract_with_parties();
    add_request("r1", "c1", "2026-03-05T09:00:00");
    // Saving also freezes the contract's template, which is why stored_template("c1") finds a row
    // below.
    Json snapshot = save_signature_request_snapshot(*db, "r1", "c1");
    EXPECT_EQ(snapshot["documentSnapshotAt"], "2026-03-05T10:00:00+09:00") << "a moment of evidence keeps its zone";
    EXPECT_EQ(snapshot["signatureTargetData"], Json::object());

    // The contract, the store, the owner signature and the template all change afterwards.
    db->exec("UPDATE contracts SET hourly_wage = 12000 WHERE id = 'c1'");
    db->exec("UPDATE stores SET store_name = '새 이름' WHERE id = 's1'");
    add_signature("sig-owner", "r1", "c1", "owner", "박사장");
    Json tmpl = stored_template("c1");
    tmpl["sections"][0]["title"] = "바뀐 당사자";
    store_contract_template(*db, "c1", tmpl, "2026-03-06T10:00:00");
    add_signature("sig-w", "r1", "c1", "worker", "김근로", R"({"signatureTargets": {"sign-1": "data:x"}})");

    // With a request id the detail comes from that request's snapshot. The worker's signature,
    // given after the snapshot was taken, is laid over it, while the later owner signature stays
    // out.
    Json sent = contract_detail(*db, "c1", "r1");
    EXPECT_EQ(sent["hourly_wage"], 10320);
    EXPECT_EQ(sent["store_name"], "매장 s1");
    EXPECT_EQ(sent["ownerSignatureDataUrl"], "");
    EXPECT_EQ(sent["template"]["sections"][0]["title"], "근로계약서 - 당사자");
    EXPECT_EQ(sent["signatureSignerName"], "김근로"); // the request's own signature is applied
    EXPECT_EQ(sent["signatureTargetData"], (Json {{"sign-1", "data:x"}}));

    // Without a request id the same contract shows its present state.
    Json live = contract_detail(*db, "c1");
    EXPECT_EQ(live["hourly_wage"], 12000);
    EXPECT_EQ(live["template"]["sections"][0]["title"], "바뀐 당사자");

    // Broken or foreign snapshots fall back to the live data; only the broken one is logged.
    db->exec("UPDATE signature_requests SET document_snapshot_json = '{oops' WHERE id = 'r1'");
    EXPECT_EQ(contract_detail(*db, "c1", "r1")["hourly_wage"], 12000);
    EXPECT_NE(logged().find("Invalid contract snapshot JSON for signature request r1"), std::string::npos);
    log_lines.str("");
    // Valid JSON, but with the id of another contract. The wage of 1 would show up below if the
    // snapshot were used anyway.
    db->exec("UPDATE signature_requests SET document_snapshot_json = '{\"id\": \"c9\", \"hourly_wage\": 1}' WHERE id = 'r1'");
    EXPECT_EQ(contract_detail(*db, "c1", "r1")["hourly_wage"], 12000);
    EXPECT_EQ(logged(), "");

    try {
        save_signature_request_snapshot(*db, "r1", "nothing");
        FAIL();
    } catch (const ValidationError& error) {
        EXPECT_STREQ(error.what(), "계약서를 찾을 수 없습니다.");
    }
}

TEST_F(DocumentStore, BackfillGivesSnapshotsAndSkipsWhatCannotBeRead)
{
    add_contract_with_parties();
    add_worker("w2", "이근로", "s1");
    add_contract("c2", "s1", "w2");
    // The unreadable template makes the detail of c2 fail, so r-broken cannot get a snapshot. Its
    // failure must not stop the other requests from getting theirs.
    db->exec("INSERT INTO contract_templates (contract_id, template_json, updated_at) VALUES ('c2', '{bad', 'x')");
    add_request("r-late", "c1", "2026-03-02T09:00:00");
    add_request("r-early", "c1", "2026-03-01T09:00:00");
    add_request("r-broken", "c2", "2026-03-01T10:00:00");
    add_request("r-owner", "c1", "2026-03-01T09:00:00", "pending", "owner");
    add_request("r-done", "c1", "2026-02-01T09:00:00", "signed", "worker", R"({"id": "c1", "kept": true})");

    backfill_contract_document_snapshots(*db);
    // Returns the raw column text: an empty string means no snapshot, and a stored one can be
    // compared character by character.
    auto snapshot_of = [&](const char* id) {
        return store::row_text(db->query_one("SELECT document_snapshot_json FROM signature_requests WHERE id = ?", {id}),
            "document_snapshot_json");
    };
    // The time is that of the back-fill, from the pinned clock, and not the request's own
    // created_at.
    EXPECT_EQ(Json::parse(snapshot_of("r-early"))["documentSnapshotAt"], "2026-03-05T10:00:00+09:00");
    EXPECT_EQ(Json::parse(snapshot_of("r-late"))["worker_name"], "김근로");
    EXPECT_EQ(snapshot_of("r-broken"), "");
    EXPECT_EQ(snapshot_of("r-owner"), "");
    // The spacing is unchanged too, so an existing snapshot is not even parsed and written again.
    EXPECT_EQ(snapshot_of("r-done"), R"({"id": "c1", "kept": true})");
    EXPECT_NE(logged().find("Unable to backfill contract snapshot for signature request r-broken"), std::string::npos);
    // The three are r-early, r-late and r-broken: the failed request is counted as well. r-owner,
    // which asks the owner to sign, and r-done, which has a snapshot, are not.
    EXPECT_NE(logged().find("Contract signature snapshots backfilled (3 requests)"), std::string::npos);

    log_lines.str("");
    // r-broken still has no snapshot and would be tried and logged again on the next run. r-owner
    // has none either, yet the second run stays silent.
    db->exec("DELETE FROM signature_requests WHERE id = 'r-broken'");
    backfill_contract_document_snapshots(*db);
    EXPECT_EQ(logged(), "");
}

TEST_F(DocumentStore, UpgradeStatusListsAddonsHistoryAndArchivedVersions)
{
    add_contract_with_parties();
    // The status call freezes the template as well, so the frozen time and version are filled in
    // although nothing read the contract before.
    Json status = contract_document_upgrade_status(*db, Json {{"id", "c1"}});
    EXPECT_EQ(status["contractId"], "c1");
    EXPECT_EQ(status["availableCount"], 2);
    EXPECT_EQ(status["available"][1], (Json {{"id", "cctv-consent"}, {"title", "CCTV 촬영 및 이용동의서"},
                                          {"description", UPGRADE_DOCUMENT_DESCRIPTION}}));
    EXPECT_EQ(status["frozenAt"], test_now());
    EXPECT_EQ(status["factoryVersion"], APP_VERSION);
    EXPECT_EQ(status["latestUpgrade"], nullptr);
    EXPECT_EQ(status["history"], Json::array());

    // Included add-ons are no longer offered; requests of the upgrades show in the history.
    Json tmpl = stored_template("c1");
    tmpl["includeOptions"]["cctv-consent"] = true;
    Json history = Json::array();
    // Makes 23 entries: r0 to r19, the stray string, r20 and r21. The last 20 begin at r3, and
    // without the string 19 remain, which is the size and first id checked below.
    for (int i = 0; i < 22; ++i) {
        if (i == 20)
            history.push_back("not an entry"); // within the last 20, skipped
        history.push_back(Json {{"upgradedAt", "2026-03-0" + std::to_string(i % 9 + 1) + "T00:00:00"},
            {"documents", Json::array({Json {{"id", "cctv-consent"}, {"title", "CCTV"}}})}, {"signatureRequestId", "r" + std::to_string(i)}});
    }
    // The last entry, r21, now points to a request that is added below. Its missing documents must
    // read as an empty list.
    history.back()["signatureRequestId"] = "r-up";
    history.back().erase("documents");
    tmpl["documentUpgradeHistory"] = history;
    // The "x" passed as the time does not become the frozen time; the list fields at the end still
    // report test_now().
    store_contract_template(*db, "c1", tmpl, "x");
    Json included = tmpl;
    add_request("r-up", "c1", "2026-03-05T08:00:00", "signed", "worker", dump_json(Json {{"id", "c1"}, {"template", included}}));
    // add_request does not fill signed_at, and the latest upgrade has to show it.
    db->exec("UPDATE signature_requests SET signed_at = '2026-03-05T09:00:00+09:00' WHERE id = 'r-up'");
    add_request("r-old", "c1", "2026-03-01T08:00:00", "superseded", "worker", R"({"id": "c1"})");
    add_request("r-bad", "c1", "2026-03-02T08:00:00", "pending", "worker", "{bad");
    add_request("r-first", "c1", "2026-02-01T08:00:00", "pending", "worker", dump_json(Json {{"id", "c1"}, {"template", stored_template("c1")}}));
    add_request("r-none", "c1", "2026-03-04T08:00:00", "pending", "worker", "");

    status = contract_document_upgrade_status(*db, Json {{"id", "c1"}});
    EXPECT_EQ(status["availableCount"], 1);
    EXPECT_EQ(status["available"][0]["id"], "business-breach-special");
    ASSERT_EQ(status["history"].size(), 19u);
    EXPECT_EQ(status["history"][0]["signatureRequestId"], "r3");
    // No request r3 exists in the database, so its status is empty and the entry is still listed.
    EXPECT_EQ(status["history"][0]["signatureStatus"], "");
    // The latest upgrade is the last entry, not the one with the newest date: r21 has day 21 % 9 +
    // 1 = 4, while r17 carries 9 March.
    EXPECT_EQ(status["latestUpgrade"], (Json {{"upgradedAt", "2026-03-04T00:00:00"}, {"documents", Json::array()},
                                           {"signatureRequestId", "r-up"}, {"signatureStatus", "signed"},
                                           {"signedAt", "2026-03-05T09:00:00+09:00"}}));

    Json archived = status["archivedVersions"];
    // Left are r-up and r-first, newest first. r-old is superseded and its snapshot has no
    // template, r-bad cannot be parsed and r-none has no snapshot.
    ASSERT_EQ(archived.size(), 2u);
    EXPECT_EQ(archived[0]["signatureRequestId"], "r-up");
    EXPECT_EQ(archived[0]["pdfUrl"], "/api/signing/tok-r-up/pdf");
    // The title comes from the template in the snapshot; the history entries called the same
    // document just "CCTV".
    EXPECT_EQ(archived[0]["documents"], Json::array({Json {{"id", "cctv-consent"}, {"title", "CCTV 촬영 및 이용동의서"}}}));
    EXPECT_EQ(archived[1]["signatureRequestId"], "r-first");
    // The request is still pending, so there is no link to a signed PDF, unlike the signed r-up
    // above.
    EXPECT_EQ(archived[1]["pdfUrl"], "");
    EXPECT_EQ(archived[1]["status"], "pending");

    Json fields = contract_document_list_fields(*db, Json {{"id", "c1"}});
    EXPECT_EQ(fields, (Json {{"document_upgrade_count", 1}, {"document_upgrade_titles", Json::array({"업무상 배임등 특약사항"})},
                          {"document_upgrade_latest", status["latestUpgrade"]},
                          {"document_template_frozen_at", test_now()}}));

    // A default without upgrade-eligible sections (add-ons offered once and removed) offers nothing.
    Json plain = default_contract_template(Json::object());
    // The higher index goes first. Erasing 17 first would leave 18 sections, and index 18 would
    // then be out of range.
    plain["sections"].erase(18);
    plain["sections"].erase(17);
    set_global(plain);
    // The contract's own frozen template has not changed since it was offered one add-on, so what
    // is on offer depends on the current global default.
    EXPECT_EQ(contract_document_upgrade_status(*db, Json {{"id", "c1"}})["availableCount"], 0);
}
