// Contract documents against the real process: the global default and its preview, freezing a
// contract's template at creation and keeping it frozen, reset and replacement, the upgrade
// status and the list keys, stored JSON that no longer parses, and the start-up seeding and
// snapshot back-fill on a new and on an existing installation.
#include "store/db.h"
#include "support/shop_records.h"

#include <fstream>
#include <set>
#include <gtest/gtest.h>
#include "tolva_source_root.h"

using namespace tolva::testing;

namespace {

const std::string FACTORY_FILE = std::string(TOLVA_SOURCE_ROOT) + "/assets/contract-template-default.json";

Json pattern()
{
    return {{"0", {{"enabled", true}, {"start", "09:00"}, {"end", "18:00"}, {"breakMinutes", 60}}}};
}

std::vector<std::string> section_ids(const Json& tmpl)
{
    std::vector<std::string> ids;
    for (const Json& s : tmpl["sections"])
        ids.push_back(s.value("id", ""));
    return ids;
}

Json factory_file()
{
    std::ifstream in(FACTORY_FILE, std::ios::binary);
    return Json::parse(in);
}

}

class Documents : public SharedServerSuite<Documents> {
public:
    static ServerOptions server_options() { return clock_at("2026-03-05T09:00:00+09:00"); }

protected:
    // A store with its worker and one contract; the contract's template is frozen on creation.
    std::string new_contract(const std::string& worker_name = "김근로")
    {
        store = add_store(*server, owner, "본점", {{"ownerName", "박사장"}});
        worker = add_worker(*server, owner, store, worker_name);
        return add_contract(*server, owner,
            {{"storeId", store}, {"workerId", worker}, {"title", "근로계약"}, {"startDate", "2026-03-01"},
                {"hourlyWage", 10320}, {"weeklyPattern", pattern()}});
    }
    Json contract_template(const std::string& id)
    {
        auto answer = server->get("/api/contracts/" + id + "/template", owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json;
    }
    Json stored_default() { return server->get("/api/contract-template-default", owner).json; }
    void restore_default(Json tmpl)
    {
        tmpl.erase("contract");
        ASSERT_EQ(server->post("/api/contract-template-default", {{"template", tmpl}}, owner).status, 200);
    }

    std::string store, worker;
};

// Runs first in the suite's fresh data folder: nothing exists yet but the seeded default.
TEST_F(Documents, NewInstallationSeedsTheFactoryDefaultAndPreviewsTheSample)
{
    EXPECT_NE(server->log_text().find("Contract template default initialized (new-installation-factory-default)"),
        std::string::npos);
    auto answer = server->get("/api/contract-template-default", owner);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json["contract"]["store_name"], "예시 매장");
    EXPECT_EQ(answer.json["contract"]["worker_name"], "홍길동(예시)");
    EXPECT_EQ(answer.json["contract"]["start_date"], "2026-03-05");
    EXPECT_EQ(answer.json["contract"].size(), 36u);
    // The factory file as it is, but for the sample values of the five sections that carried
    // them, which read as placeholders.
    Json without_map = answer.json;
    without_map.erase("contract");
    Json factory = factory_file();
    EXPECT_EQ(section_ids(without_map), section_ids(factory));
    const std::set<std::string> rewritten = {"contract-final", "work-rules", "minor-education", "confirmation", "goods-agreement"};
    for (size_t i = 0; i < factory["sections"].size(); ++i)
        if (!rewritten.count(factory["sections"][i].value("id", ""))) {
            EXPECT_EQ(without_map["sections"][i], factory["sections"][i]);
        }
    without_map.erase("sections");
    factory.erase("sections");
    EXPECT_EQ(without_map, factory);
    EXPECT_EQ(answer.json["sections"].dump().find("홍길동"), std::string::npos);

    EXPECT_EQ(server->get("/api/contract-template-default").status, 401);
    auto unknown = server->get("/api/contract-template-default?storeId=store_gone", owner);
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.error(), "매장을 찾을 수 없습니다.");
}

TEST_F(Documents, OwnerBodiesMustBeTemplateDocuments)
{
    std::string id = new_contract();
    for (const Json& body : {Json::object(), Json {{"template", Json::object()}}, Json {{"template", "text"}},
             Json {{"template", {{"sections", "x"}}}}, Json {{"template", {{"sections", Json::array({1})}}}}}) {
        auto save = server->post("/api/contract-template-default", body, owner);
        EXPECT_EQ(save.status, 400) << body.dump();
        EXPECT_EQ(save.error(), "계약서 기본틀 내용이 올바르지 않습니다.");
        auto put = server->put("/api/contract-templates/" + id, body, owner);
        EXPECT_EQ(put.status, 400) << body.dump();
        EXPECT_EQ(put.error(), "계약서 템플릿 내용이 올바르지 않습니다.");
    }
    // A contract id the database does not know is refused by its foreign key, naming it.
    auto unknown = server->put("/api/contract-templates/contract_gone", {{"template", {{"sections", Json::array()}}}}, owner);
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.error(), "요청이 가리키는 기록을 찾을 수 없습니다: contract_gone") << unknown.body;

    auto missing = server->get("/api/contracts/contract_gone/template", owner);
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.error(), "계약서를 찾을 수 없습니다.");
    EXPECT_EQ(server->get("/api/contracts/" + id + "/template/x", owner).status, 404);
    auto reset = server->post("/api/contract-template-reset", {{"contractId", "contract_gone"}}, owner);
    EXPECT_EQ(reset.error(), "계약서를 찾을 수 없습니다.");
}

TEST_F(Documents, FrozenAtCreationUntilReset)
{
    Json original = stored_default();
    std::string id = new_contract();
    Json frozen = contract_template(id);
    EXPECT_FALSE(frozen.value("contractTemplateFrozenAt", "").empty());
    EXPECT_EQ(frozen["contractTemplateFactoryVersion"], "1.5.24");
    EXPECT_EQ(frozen["contract"]["worker_name"], "김근로");
    EXPECT_EQ(frozen["contract"]["owner_name"], "박사장");
    EXPECT_EQ(frozen["contract"]["hourly_wage"], 10320);

    // The owner rewrites the default: the existing contract keeps its document.
    Json changed = original;
    changed.erase("contract");
    changed["sections"][1]["title"] = "제1조 새 문구";
    changed["sections"].erase(12); // no closing section: restored on reading the default
    ASSERT_EQ(server->post("/api/contract-template-default", {{"template", changed}}, owner).status, 200);
    Json still = contract_template(id);
    EXPECT_EQ(still["sections"][1]["title"], "제1조 계약의 목적 및 성실의무");
    EXPECT_EQ(still["contractTemplateFrozenAt"], frozen["contractTemplateFrozenAt"]);

    auto reset = server->post("/api/contract-template-reset", {{"contractId", id}}, owner);
    ASSERT_EQ(reset.status, 200) << reset.body;
    EXPECT_EQ(reset.json["template"]["sections"][1]["title"], "제1조 새 문구");
    EXPECT_EQ(section_ids(reset.json["template"]).at(12), "contract-final");
    EXPECT_FALSE(reset.json["template"].contains("contractTemplateFrozenAt")); // replaced whole
    EXPECT_EQ(reset.json["template"]["contract"]["worker_name"], "김근로");
    EXPECT_EQ(contract_template(id)["sections"][1]["title"], "제1조 새 문구");
    restore_default(original);
}

// The factory default names the sample worker and a fixed date in the sections after the
// closing one; a real contract's document carries placeholders there, so it shows its own worker.
TEST_F(Documents, RealContractsCarryNoSampleValues)
{
    std::string id = new_contract("이진짜");
    Json tmpl = contract_template(id);
    std::string text = tmpl["sections"].dump();
    EXPECT_EQ(text.find("홍길동"), std::string::npos) << text;
    EXPECT_EQ(text.find("2026 년 12 월 21 일"), std::string::npos);
    EXPECT_EQ(text.find("2026년 최저임금이 시간당 10,320원"), std::string::npos);
    for (const Json& section : tmpl["sections"]) {
        std::string body = section.value("body", "");
        if (body.find("근무자:") != std::string::npos || body.find("참석자:") != std::string::npos
            || body.find("(성명 :") != std::string::npos) {
            EXPECT_NE(body.find("{근로자명}"), std::string::npos) << section.value("id", "");
        }
    }
    Json closing;
    for (const Json& section : tmpl["sections"])
        if (section.value("id", "") == "contract-final")
            closing = section;
    EXPECT_NE(closing.value("body", "").find("{계약일}"), std::string::npos);

    // What was frozen is stored with the placeholders too.
    Json row;
    {
        tolva::store::Database db(server->db_path(), tolva::store::Access::Read);
        row = db.query_one("SELECT template_json FROM contract_templates WHERE contract_id = ?", {id});
    }
    EXPECT_EQ(tolva::store::row_text(row, "template_json").find("홍길동"), std::string::npos);
}

// A default of one section lacks every key that reading it adds; resetting a contract to it
// once ended the process.
TEST_F(Documents, ResetToADefaultOfOneSection)
{
    Json original = stored_default();
    std::string id = new_contract();
    Json small = {{"title", "새 기본틀"}, {"sections", Json::array({{{"id", "article-1"}, {"title", "제1조"}, {"body", "새 본문"}}})}};
    ASSERT_EQ(server->post("/api/contract-template-default", {{"template", small}}, owner).status, 200);

    auto reset = server->post("/api/contract-template-reset", {{"contractId", id}}, owner);
    ASSERT_EQ(reset.status, 200) << reset.body;
    EXPECT_EQ(reset.json["template"]["title"], "새 기본틀");
    EXPECT_EQ(section_ids(reset.json["template"]),
        (std::vector<std::string> {"article-1", "contract-final", "business-breach-special", "cctv-consent"}));
    EXPECT_EQ(reset.json["template"]["sections"][0]["body"], "새 본문");
    EXPECT_EQ(reset.json["template"]["contract"]["worker_name"], "김근로");
    // The server is still there, and the contract reads the document it was reset to.
    EXPECT_EQ(section_ids(contract_template(id)), section_ids(reset.json["template"]));
    EXPECT_EQ(server->get("/api/contract-template-default", owner).json["title"], "새 기본틀");
    restore_default(original);
}

TEST_F(Documents, OwnTemplateReplacedAsReceivedAndReadNormalised)
{
    std::string id = new_contract();
    Json mine = contract_template(id);
    mine.erase("contract");
    mine["sections"].push_back({{"id", "my-note"}, {"title", "별지"}, {"body", "{근로자명} 확인"}, {"optional", true}});
    mine["includeOptions"] = {{"my-note", "yes"}, {"cctv-consent", 1}, {"gone", true}};
    auto put = server->put("/api/contract-templates/" + id, {{"template", mine}}, owner);
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(put.json["id"], id);

    Json read = contract_template(id);
    EXPECT_EQ(read["includeOptions"]["my-note"], true);
    EXPECT_EQ(read["includeOptions"]["cctv-consent"], true);
    EXPECT_EQ(read["includeOptions"]["confirmation"], false);
    EXPECT_FALSE(read["includeOptions"].contains("gone"));
    EXPECT_EQ(section_ids(read).back(), "my-note");

    // The upgrade status and the contract list see the included add-on.
    auto status = server->get("/api/contracts/" + id + "/document-upgrades", owner);
    ASSERT_EQ(status.status, 200) << status.body;
    EXPECT_EQ(status.json["availableCount"], 1);
    EXPECT_EQ(status.json["available"][0]["id"], "business-breach-special");
    EXPECT_EQ(status.json["contractTitle"], "근로계약");
    EXPECT_EQ(status.json["workerName"], "김근로");
    EXPECT_EQ(status.json["storeName"], "본점");
    auto list = server->get("/api/contracts?storeId=" + store, owner);
    ASSERT_EQ(list.status, 200) << list.body;
    ASSERT_EQ(list.json.size(), 1u);
    EXPECT_EQ(list.json[0]["document_upgrade_count"], 1);
    EXPECT_EQ(list.json[0]["document_upgrade_titles"], Json::array({"업무상 배임등 특약사항"}));
    EXPECT_EQ(list.json[0]["document_upgrade_latest"], nullptr);
    EXPECT_EQ(list.json[0]["document_template_frozen_at"], read["contractTemplateFrozenAt"]);

    auto missing = server->get("/api/contracts/contract_gone/document-upgrades", owner);
    EXPECT_EQ(missing.error(), "계약서를 찾을 수 없습니다.");
}

TEST_F(Documents, BrokenStoredJsonAnswersTheParserError)
{
    std::string id = new_contract();
    run_sql(server->db_path(), "UPDATE contract_templates SET template_json = '{\"sections\": [' WHERE contract_id = ?", {id});
    auto broken = server->get("/api/contracts/" + id + "/template", owner);
    EXPECT_EQ(broken.status, 400);
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.body;

    // A stored document without sections is read as the built-in default instead.
    run_sql(server->db_path(), "UPDATE contract_templates SET template_json = '{}' WHERE contract_id = ?", {id});
    EXPECT_EQ(contract_template(id)["sections"].size(), 19u);

    Json original = stored_default();
    run_sql(server->db_path(), "UPDATE contract_template_defaults SET template_json = 'nope' WHERE id = 'global'");
    auto global = server->get("/api/contract-template-default", owner);
    EXPECT_EQ(global.status, 400);
    EXPECT_NE(global.error().find("parse error"), std::string::npos) << global.body;
    restore_default(original);
}

// Start-up on data that an older release left: stores and a signing request, but no default
// template row and no document snapshot.
TEST(DocumentsStartup, ExistingInstallationSeedsTheBuiltInDefaultAndBackfillsSnapshots)
{
    TempDir data;
    std::string contract, store, worker;
    {
        ServerOptions options;
        options.data_dir = data.path;
        options.env["TOLVA_CLOCK_START"] = "2026-03-05T09:00:00+09:00";
        TolvaServer first(options);
        std::string owner = first.login_owner();
        store = add_store(first, owner, "본점", {{"ownerName", "박사장"}});
        worker = add_worker(first, owner, store, "김근로");
        contract = add_contract(first, owner,
            {{"storeId", store}, {"workerId", worker}, {"title", "근로계약"}, {"startDate", "2026-03-01"},
                {"hourlyWage", 10320}, {"weeklyPattern", pattern()}});
        ASSERT_FALSE(contract.empty());
        first.stop();
        run_sql(first.db_path(), "DELETE FROM contract_template_defaults");
        run_sql(first.db_path(),
            "INSERT INTO signature_requests (id, contract_id, token, status, expires_at, created_at, signer_role) "
            "VALUES ('sigreq_old', ?, 'tok-old', 'pending', '2026-03-12T09:00:00+09:00', '2026-03-04T09:00:00', 'worker')",
            {contract});
    }

    ServerOptions options;
    options.data_dir = data.path;
    options.env["TOLVA_CLOCK_START"] = "2026-03-06T09:00:00+09:00";
    TolvaServer second(options);
    std::string log = second.log_text();
    EXPECT_NE(log.find("Contract template default initialized (existing-installation-snapshot)"), std::string::npos) << log;
    EXPECT_NE(log.find("Contract signature snapshots backfilled (1 requests)"), std::string::npos) << log;

    std::string owner = second.login_owner();
    // The seed is stored as the built-in default made it, with the sample's name and the seeding
    // date written in; it is read with those values as the contract's own placeholders again.
    std::string stored;
    {
        tolva::store::Database db(second.db_path(), tolva::store::Access::Read);
        stored = tolva::store::row_text(
            db.query_one("SELECT template_json FROM contract_template_defaults WHERE id = 'global'"), "template_json");
    }
    EXPECT_NE(stored.find("참석자: 김근로 (인)"), std::string::npos);
    EXPECT_NE(stored.find("2026 년 3 월 6 일"), std::string::npos);
    Json seeded = second.get("/api/contract-template-default", owner).json;
    EXPECT_EQ(seeded.dump().find("참석자: 김근로 (인)"), std::string::npos);
    EXPECT_NE(seeded.dump().find("참석자: {근로자명} (인)"), std::string::npos);
    EXPECT_EQ(seeded.dump().find("2026 년 3 월 6 일"), std::string::npos);

    // The terms change after the request was made: the snapshot keeps the old wage.
    auto revised = second.put("/api/contracts/" + contract,
        {{"storeId", store}, {"workerId", worker}, {"title", "근로계약"}, {"startDate", "2026-03-01"},
            {"hourlyWage", 12000}, {"weeklyPattern", pattern()}, {"changeReason", "시급 인상"},
            {"changeEffectiveDate", "2026-03-06"}},
        owner);
    ASSERT_EQ(revised.status, 200) << revised.body;
    EXPECT_EQ(second.get("/api/contracts/" + contract + "/template", owner).json["contract"]["hourly_wage"], 12000);
    Json snapshot;
    {
        tolva::store::Database db(second.db_path(), tolva::store::Access::Read);
        snapshot = Json::parse(tolva::store::row_text(
            db.query_one("SELECT document_snapshot_json FROM signature_requests WHERE id = 'sigreq_old'"), "document_snapshot_json"));
    }
    EXPECT_EQ(snapshot["hourly_wage"], 10320);
    EXPECT_EQ(snapshot["id"], contract);
    EXPECT_EQ(snapshot["signatureDataUrl"], "");
    EXPECT_TRUE(snapshot["template"]["sections"].is_array());
}
