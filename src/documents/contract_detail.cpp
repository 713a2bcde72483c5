// The contract detail, document snapshots of signing requests and the document upgrade status.
#include "documents/contract_detail.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/log.h"
#include "documents/contract_template.h"
#include "documents/signing_requests.h"
#include "documents/template_store.h"
#include "records/contracts.h"

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tolva {

namespace {

const char* const WORKER_SIGNATURE_KEYS[] = {
    "signatureSignedAt", "signatureSignerName", "signatureDataUrl", "signatureDocumentReceivedAt"};

// Sets the five worker-signature keys from a contract_signatures row (null: none). `subject`
// names what the warning is about when the confirmation record is broken.
void set_worker_signature(Json& target, const Json& signature, const std::string& subject)
{
    target["signatureSignedAt"] = store::row_text(signature, "signed_at");
    target["signatureSignerName"] = store::row_text(signature, "signer_name");
    target["signatureDataUrl"] = store::row_text(signature, "signature_data_url");
    target["signatureDocumentReceivedAt"] = store::row_text(signature, "document_received_at");
    Json targets = Json::object();
    std::string confirmation = store::row_text(signature, "confirmation_json");
    if (!confirmation.empty()) {
        Json record = Json::parse(confirmation, nullptr, false);
        if (record.is_discarded())
            LOGGER().warn("Invalid signature confirmation JSON for {}", subject);
        else if (record.is_object() && record.contains("signatureTargets") && record["signatureTargets"].is_object())
            targets = record["signatureTargets"];
    }
    target["signatureTargetData"] = targets;
}

const char* const LATEST_WORKER_SIGNATURE =
    "SELECT signed_at, signer_name, signature_data_url, document_received_at, confirmation_json "
    "FROM contract_signatures WHERE contract_id = ? AND signer_role = 'worker'";

bool included(const Json& tmpl, const std::string& id)
{
    return tmpl.is_object() && tmpl.contains("includeOptions") && tmpl["includeOptions"].is_object()
        && tmpl["includeOptions"].contains(id) && json_truthy(tmpl["includeOptions"][id]);
}

bool upgrade_eligible(const Json& section)
{
    return section.is_object() && section.contains("upgradeEligible") && json_truthy(section["upgradeEligible"]);
}

Json history_items(store::Database& db, const std::string& contract_id, const Json& tmpl)
{
    Json items = Json::array();
    if (!tmpl.contains("documentUpgradeHistory") || !tmpl["documentUpgradeHistory"].is_array())
        return items;
    const Json& history = tmpl["documentUpgradeHistory"];
    size_t first = history.size() > 20 ? history.size() - 20 : 0;
    for (size_t i = first; i < history.size(); ++i) {
        const Json& entry = history[i];
        if (!entry.is_object())
            continue;
        std::string request_id = json_string_or_empty(entry, "signatureRequestId");
        Json request = request_id.empty()
            ? Json()
            : db.query_one("SELECT status, signed_at FROM signature_requests WHERE id = ? AND contract_id = ?",
                  {request_id, contract_id});
        items.push_back(Json {
            {"upgradedAt", json_string_or_empty(entry, "upgradedAt")},
            {"documents", entry.contains("documents") && entry["documents"].is_array() ? entry["documents"] : Json::array()},
            {"signatureRequestId", request_id},
            {"signatureStatus", store::row_text(request, "status")},
            {"signedAt", store::row_text(request, "signed_at")},
        });
    }
    return items;
}

Json archived_versions(store::Database& db, const std::string& contract_id)
{
    Json versions = Json::array();
    Json rows = db.query("SELECT id, token, status, created_at, signed_at, document_snapshot_json FROM signature_requests "
                         "WHERE contract_id = ? AND signer_role = 'worker' AND status != ? "
                         "AND document_snapshot_json IS NOT NULL AND document_snapshot_json != '' "
                         "ORDER BY created_at DESC, rowid DESC LIMIT 20",
        {contract_id, SIGNING_SUPERSEDED});
    for (const Json& row : rows) {
        Json snapshot = Json::parse(store::row_text(row, "document_snapshot_json"), nullptr, false);
        if (snapshot.is_discarded())
            continue;
        Json tmpl = snapshot.is_object() && snapshot.contains("template") ? snapshot["template"] : Json();
        Json documents = Json::array();
        if (tmpl.is_object() && tmpl.contains("sections") && tmpl["sections"].is_array()) {
            for (const Json& section : tmpl["sections"]) {
                std::string id = json_string_or_empty(section, "id");
                if (!upgrade_eligible(section) || id.empty() || !included(tmpl, id))
                    continue;
                std::string title = json_string_or_empty(section, "title");
                documents.push_back(Json {{"id", id}, {"title", !title.empty() ? title : id}});
            }
        }
        std::string status = store::row_text(row, "status");
        versions.push_back(Json {
            {"signatureRequestId", store::row_text(row, "id")},
            {"createdAt", clock::zoned_written_moment(store::row_text(row, "created_at"))},
            {"signedAt", store::row_text(row, "signed_at")},
            {"status", status},
            {"documents", documents},
            {"pdfUrl", status == SIGNING_SIGNED ? "/api/signing/" + store::row_text(row, "token") + "/pdf" : std::string()},
        });
    }
    return versions;
}

}

Json apply_contract_signature_evidence(store::Database& db, Json contract, const std::string& request_id)
{
    Json signature = db.query_one("SELECT signed_at, signer_name, signature_data_url, document_received_at, "
                                  "confirmation_json FROM contract_signatures WHERE request_id = ? "
                                  "AND signer_role = 'worker' ORDER BY rowid DESC LIMIT 1",
        {request_id});
    set_worker_signature(contract, signature, "request " + request_id);
    return contract;
}

Json contract_detail(store::Database& db, const std::string& contract_id, const std::string& signature_request_id)
{
    // 1. What the request was sent with, as long as its snapshot is intact.
    if (!signature_request_id.empty()) {
        Json request = db.query_one("SELECT document_snapshot_json FROM signature_requests WHERE id = ? AND contract_id = ?",
            {signature_request_id, contract_id});
        std::string text = store::row_text(request, "document_snapshot_json");
        if (!text.empty()) {
            Json snapshot = Json::parse(text, nullptr, false);
            if (snapshot.is_discarded())
                LOGGER().warn("Invalid contract snapshot JSON for signature request {}", signature_request_id);
            else if (snapshot.is_object() && snapshot.contains("id") && snapshot["id"] == contract_id)
                return apply_contract_signature_evidence(db, std::move(snapshot), signature_request_id);
        }
    }

    // 2. The live contract with its worker and store.
    Json row = db.query_one("SELECT c.*, w.name AS worker_name, w.phone AS worker_phone, w.resident_no, "
                            "w.address AS worker_address, s.store_name, s.business_no, s.owner_name, "
                            "s.phone AS store_phone, s.address AS store_address, s.business_type, s.business_item "
                            "FROM contracts c JOIN workers w ON w.id = c.worker_id JOIN stores s ON s.id = c.store_id "
                            "WHERE c.id = ?",
        {contract_id});
    if (row.is_null())
        return nullptr;
    Json detail = contract_snapshot(row);

    // 3. The latest worker signature (of the request, when one is named).
    Json signature = signature_request_id.empty()
        ? db.query_one(std::string(LATEST_WORKER_SIGNATURE) + " ORDER BY rowid DESC LIMIT 1", {contract_id})
        : db.query_one(std::string(LATEST_WORKER_SIGNATURE) + " AND request_id = ? ORDER BY rowid DESC LIMIT 1",
              {contract_id, signature_request_id});
    set_worker_signature(detail, signature, "contract " + contract_id);

    // 4. The store's standing owner signature, else the latest one given on this contract.
    Json owner = db.query_one("SELECT signed_at, signer_name, signature_data_url FROM store_owner_signatures WHERE store_id = ?",
        {row["store_id"]});
    if (owner.is_null())
        owner = db.query_one("SELECT signed_at, signer_name, signature_data_url FROM contract_signatures "
                             "WHERE contract_id = ? AND signer_role = 'owner' ORDER BY rowid DESC LIMIT 1",
            {contract_id});
    detail["ownerSignatureSignedAt"] = store::row_text(owner, "signed_at");
    detail["ownerSignatureSignerName"] = store::row_text(owner, "signer_name");
    detail["ownerSignatureDataUrl"] = store::row_text(owner, "signature_data_url");

    // 5. The contract's own template, frozen on first use.
    detail["template"] = template_without_contract(load_contract_template(db, contract_id, detail));
    return detail;
}

Json contract_document_snapshot(const Json& contract, const std::string& taken_at)
{
    Json snapshot = contract;
    for (const char* key : WORKER_SIGNATURE_KEYS)
        snapshot[key] = "";
    snapshot["signatureTargetData"] = Json::object();
    snapshot["documentSnapshotAt"] = taken_at;
    return snapshot;
}

// The snapshot's moment is evidence of what was sent when: written with its zone.
Json contract_document_snapshot(const Json& contract) { return contract_document_snapshot(contract, clock::now_kst_iso()); }

Json save_signature_request_snapshot(store::Database& db, const std::string& request_id, const std::string& contract_id)
{
    Json detail = contract_detail(db, contract_id);
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    Json snapshot = contract_document_snapshot(detail);
    db.exec("UPDATE signature_requests SET document_snapshot_json = ? WHERE id = ? AND contract_id = ?",
        {dump_json(snapshot), request_id, contract_id});
    return snapshot;
}

void backfill_contract_document_snapshots(store::Database& db)
{
    Json requests = db.query("SELECT id, contract_id FROM signature_requests WHERE signer_role = 'worker' "
                             "AND (document_snapshot_json IS NULL OR document_snapshot_json = '') "
                             "ORDER BY created_at, rowid");
    for (const Json& request : requests) {
        std::string id = store::row_text(request, "id");
        // Any failure of one request (its contract gone, a stored template that no longer
        // parses, a database error) skips that request: it must never stop start-up.
        try {
            save_signature_request_snapshot(db, id, store::row_text(request, "contract_id"));
        } catch (const std::exception& error) {
            log_error_with_trace("Unable to backfill contract snapshot for signature request " + id, error);
        }
    }
    if (!requests.empty())
        LOGGER().info("Contract signature snapshots backfilled ({} requests)", requests.size());
}

namespace {

// The newest default's sections that may be offered as upgrades, as {id, title}, in order.
Json upgrade_offers(const Json& latest)
{
    Json offers = Json::array();
    for (const Json& section : latest["sections"]) {
        std::string id = json_string_or_empty(section, "id");
        if (id.empty() || !upgrade_eligible(section))
            continue;
        std::string title = json_string_or_empty(section, "title");
        offers.push_back(Json {{"id", id}, {"title", title.empty() ? id : title}, {"description", UPGRADE_DOCUMENT_DESCRIPTION}});
    }
    return offers;
}

Json available_upgrades(const Json& offers, const Json& current)
{
    Json available = Json::array();
    for (const Json& offer : offers) {
        const std::string& id = offer["id"].get_ref<const std::string&>();
        if (find_section(current, id) && included(current, id))
            continue;
        available.push_back(offer);
    }
    return available;
}

// Of a contract's own template, what its upgrade status reads: the section ids, the include
// options, the upgrade history and the freezing stamps. The section bodies, the bulk of the
// document, are left out.
Json template_outline(const Json& tmpl)
{
    Json outline = Json::object();
    Json sections = Json::array();
    if (tmpl.contains("sections") && tmpl["sections"].is_array()) {
        for (const Json& section : tmpl["sections"]) {
            if (section.is_object() && section.contains("id"))
                sections.push_back(Json {{"id", section["id"]}});
            else
                sections.push_back(Json::object());
        }
    }
    outline["sections"] = sections;
    for (const char* key : {"includeOptions", "documentUpgradeHistory", "contractTemplateFrozenAt",
             "contractTemplateFactoryVersion", "factoryVersion"}) {
        if (tmpl.contains(key))
            outline[key] = tmpl[key];
    }
    return outline;
}

// Outlines of contract templates by contract and stored text. A contract list reads every
// listed contract's template; parsing and normalising each document again on every listing
// cost far more than reading the rows. The outline depends only on the stored text, so an
// entry holds as long as the text it was made from (kept with it) is the stored one.
class OutlineCache {
public:
    // Shared, not copied: a list reads an outline of every contract it shows.
    std::shared_ptr<const Json> find(const std::string& contract_id, const std::string& text)
    {
        std::lock_guard guard(m_lock);
        auto it = m_entries.find(contract_id);
        if (it == m_entries.end() || it->second.text != text)
            return nullptr;
        return it->second.outline;
    }
    void keep(const std::string& contract_id, const std::string& text, std::shared_ptr<const Json> outline)
    {
        std::lock_guard guard(m_lock);
        if (m_entries.size() >= 5000)
            m_entries.clear();
        m_entries[contract_id] = Entry {text, std::move(outline)};
    }

private:
    struct Entry {
        std::string text;
        std::shared_ptr<const Json> outline;
    };
    std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_entries;
};

OutlineCache& outline_cache()
{
    static OutlineCache cache;
    return cache;
}

// The outline of the contract's own template (its stored text when the caller read it
// already), freezing the template first when it has none.
std::shared_ptr<const Json> contract_template_outline(
    store::Database& db, const std::string& contract_id, const Json& contract, const std::string* stored = nullptr)
{
    std::string read;
    if (!stored) {
        Json row = db.query_one("SELECT template_json FROM contract_templates WHERE contract_id = ?", {contract_id});
        if (row.is_null())
            return std::make_shared<const Json>(template_outline(load_contract_template(db, contract_id, contract)));
        read = store::row_text(row, "template_json");
    }
    const std::string& text = stored ? *stored : read;
    if (auto known = outline_cache().find(contract_id, text))
        return known;
    auto outline = std::make_shared<const Json>(template_outline(load_contract_template(db, contract_id, contract)));
    outline_cache().keep(contract_id, text, outline);
    return outline;
}

// The upgrade offers of the newest default for a list. Normalising the default document for
// them cost more than a list's own rows; they follow from the stored default and the day
// alone, so they are kept for the text and the day they were made from.
Json default_offers_for_list(store::Database& db, const Json& contract)
{
    Json row = db.query_one("SELECT template_json FROM contract_template_defaults WHERE id = 'global'");
    if (row.is_null())
        return upgrade_offers(load_default_saved_template(db, contract));
    std::string key = clock::today_kst() + "\n" + store::row_text(row, "template_json");
    static std::mutex lock;
    static std::string known_key;
    static Json known_offers;
    {
        std::lock_guard guard(lock);
        if (key == known_key)
            return known_offers;
    }
    Json offers = upgrade_offers(load_default_saved_template(db, contract));
    std::lock_guard guard(lock);
    known_key = std::move(key);
    known_offers = offers;
    return offers;
}

Json list_fields(store::Database& db, const Json& contract_row, const Json& offers, const std::string* stored = nullptr)
{
    std::string contract_id = json_string_or_empty(contract_row, "id");
    std::shared_ptr<const Json> outline = contract_template_outline(db, contract_id, contract_row, stored);
    const Json& current = *outline;
    Json titles = Json::array();
    for (const Json& document : available_upgrades(offers, current))
        titles.push_back(document["title"]);
    Json history = history_items(db, contract_id, current);
    return Json {
        {"document_upgrade_count", titles.size()},
        {"document_upgrade_titles", titles},
        {"document_upgrade_latest", history.empty() ? Json() : history.back()},
        {"document_template_frozen_at", json_string_or_empty(current, "contractTemplateFrozenAt")},
    };
}

}

Json contract_document_upgrade_status(store::Database& db, const Json& contract)
{
    std::string contract_id = json_string_or_empty(contract, "id");
    Json current = load_contract_template(db, contract_id, contract);
    Json available = available_upgrades(upgrade_offers(load_default_saved_template(db, contract)), current);
    Json history = history_items(db, contract_id, current);
    std::string factory_version = json_string_or_empty(current, "contractTemplateFactoryVersion");
    if (factory_version.empty())
        factory_version = json_string_or_empty(current, "factoryVersion");
    return Json {
        {"contractId", contract_id},
        {"available", available},
        {"availableCount", available.size()},
        {"history", history},
        {"latestUpgrade", history.empty() ? Json() : history.back()},
        {"archivedVersions", archived_versions(db, contract_id)},
        {"frozenAt", json_string_or_empty(current, "contractTemplateFrozenAt")},
        {"factoryVersion", factory_version},
    };
}

Json contract_document_list_fields(store::Database& db, const Json& contract_row)
{
    return list_fields(db, contract_row, upgrade_offers(load_default_saved_template(db, contract_row)));
}

void add_contract_document_list_fields(store::Database& db, Json& items)
{
    if (items.empty())
        return;
    // The offers of the newest default do not depend on the contract: its ids, titles and
    // upgrade flags are the same whichever contract it is normalised for.
    Json offers = default_offers_for_list(db, items.front());
    // The listed contracts' stored templates in one reading.
    std::string placeholders;
    store::Params ids;
    for (const Json& item : items) {
        placeholders += placeholders.empty() ? "?" : ", ?";
        ids.push_back(json_string_or_empty(item, "id"));
    }
    std::unordered_map<std::string, std::string> stored;
    for (Json& row : db.query(
             "SELECT contract_id, template_json FROM contract_templates WHERE contract_id IN (" + placeholders + ")", ids)) {
        if (row["template_json"].is_string())
            stored[store::row_text(row, "contract_id")] = std::move(row["template_json"].get_ref<std::string&>());
    }
    for (Json& item : items) {
        auto known = stored.find(json_string_or_empty(item, "id"));
        Json fields = list_fields(db, item, offers, known == stored.end() ? nullptr : &known->second);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            item[it.key()] = std::move(it.value());
    }
}

}
