// Document upgrades and their resend; see document_upgrades.h.
#include "documents/document_upgrades.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/text.h"
#include "documents/contract_detail.h"
#include "documents/contract_template.h"
#include "documents/signing_requests.h"
#include "documents/template_store.h"

#include <algorithm>

namespace tolva {

namespace {

// Keeps the tail of the array in its order: with 52 entries and a limit of 50, copying starts at
// index 2. The size is compared before subtracting because size_t would wrap around for a shorter
// array, which is copied whole instead.
Json last_entries(const Json& array, size_t limit)
{
    Json kept = Json::array();
    size_t first = array.size() > limit ? array.size() - limit : 0;
    for (size_t i = first; i < array.size(); ++i)
        kept.push_back(array[i]);
    return kept;
}

// Turns a null detail into a ValidationError, so the upgrade and the resend can read the detail
// without testing for null again.
Json require_detail(store::Database& db, const std::string& contract_id)
{
    Json detail = contract_detail(db, contract_id);
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    return detail;
}

}

std::vector<std::string> selected_document_ids(const Json& document_ids)
{
    // Null passes as an empty list here; it is upgrade_contract_documents that refuses an empty
    // selection.
    Json ids = document_ids.is_null() ? Json::array() : document_ids;
    if (!ids.is_array())
        throw ValidationError("추가할 문서 목록을 확인하세요.");
    std::vector<std::string> selected;
    for (const Json& value : ids) {
        // An entry that is no text is compared by its JSON text, so the number 12 selects the id
        // "12".
        std::string id = trim(value.is_string() ? value.get<std::string>() : dump_json(value));
        if (!id.empty() && std::find(selected.begin(), selected.end(), id) == selected.end())
            selected.push_back(id);
    }
    return selected;
}

// Checks the signature, the selection and the availability first, then extends the contract's
// template in memory, stores it and inserts the worker's request.
UpgradeResult upgrade_contract_documents(store::Database& db, const std::string& contract_id, const Json& document_ids)
{
    Json detail = require_detail(db, contract_id);
    if (json_string_or_empty(detail, "ownerSignatureDataUrl").empty())
        throw ValidationError("매장관리에서 사장님 서명을 먼저 등록하세요. 업그레이드 문서에도 등록된 서명이 적용됩니다.");
    std::vector<std::string> selected = selected_document_ids(document_ids);
    if (selected.empty())
        throw ValidationError("업그레이드할 문서를 한 개 이상 선택하세요.");

    Json status = contract_document_upgrade_status(db, detail);
    // Serves as both membership test and title lookup. The pointer leads into status, so it is
    // valid only while status lives unchanged; null means the id is not on offer.
    auto available_title = [&](const std::string& id) -> const Json* {
        for (const Json& document : status["available"])
            if (document["id"] == id)
                return &document["title"];
        return nullptr;
    };
    // The whole selection is checked before the template is touched, so one unavailable id refuses
    // the upgrade for the others too.
    for (const std::string& id : selected) {
        if (!available_title(id))
            throw ValidationError("이미 포함되었거나 업그레이드할 수 없는 문서가 선택되었습니다.");
    }

    // tmpl is the contract's own template, which is changed and stored; latest is only read, as
    // the source of sections and of the version.
    Json tmpl = load_contract_template(db, contract_id, detail);
    Json latest = load_default_saved_template(db, detail);
    if (!tmpl.contains("includeOptions") || !tmpl["includeOptions"].is_object())
        tmpl["includeOptions"] = Json::object();
    UpgradeResult result;
    for (const std::string& id : selected) {
        const Json* section = find_section(latest, id);
        // The title pointer can be dereferenced without a test, because the loop above has already
        // refused ids that have none.
        if (!section)
            throw ValidationError(available_title(id)->get<std::string>() + " 원본 문서를 찾을 수 없습니다.");
        // A section the contract already carries keeps its own wording; only its inclusion changes.
        if (!find_section(tmpl, id))
            tmpl["sections"].push_back(*section);
        // Set for copied and already present sections alike: worker_signature_spot_count skips an
        // optional section whose id has no truthy flag here.
        tmpl["includeOptions"][id] = true;
        std::string title = json_string_or_empty(*section, "title");
        result.documents.push_back(Json {{"id", id}, {"title", title.empty() ? id : title}});
    }

    // 7-10: the history names the new request, the template is stored first so that the
    // request's snapshot holds the extended document.
    result.upgraded_at = now();
    result.request = new_signing_request("sigreq");
    std::string version = json_string_or_empty(latest, "factoryVersion");
    Json history = tmpl.contains("documentUpgradeHistory") && tmpl["documentUpgradeHistory"].is_array()
        ? tmpl["documentUpgradeHistory"]
        : Json::array();
    history.push_back(Json {
        {"upgradedAt", result.upgraded_at},
        {"documents", result.documents},
        {"signatureRequestId", result.request.id},
        {"sourceFactoryVersion", version.empty() ? std::string(APP_VERSION) : version},
    });
    // Cut after appending, so that the new entry survives: 50 stored entries plus this one make
    // 51, and the oldest goes. The resend relies on the newest entry being last.
    tmpl["documentUpgradeHistory"] = last_entries(history, MAX_UPGRADE_HISTORY);
    tmpl["contractTemplateLastUpgradeAt"] = result.upgraded_at;
    store_contract_template(db, contract_id, tmpl, result.upgraded_at);
    insert_worker_signature_request(db, contract_id, clock::now_kst_iso(), result.request);

    result.contract_id = contract_id;
    result.worker_name = json_string_or_empty(detail, "worker_name");
    return result;
}

// Rewrites the last history entry in place instead of appending one, because the documents stay
// the same and only the request that asks for the signature changes.
UpgradeResult resend_contract_document_upgrade_signature(store::Database& db, const std::string& contract_id)
{
    Json detail = require_detail(db, contract_id);
    Json status = contract_document_upgrade_status(db, detail);
    const Json& latest = status["latestUpgrade"];
    std::string old_id = latest.is_object() ? json_string_or_empty(latest, "signatureRequestId") : "";
    if (old_id.empty())
        throw ValidationError("다시 보낼 문서 업그레이드 서명 요청이 없습니다.");
    if (json_string_or_empty(latest, "signatureStatus") == SIGNING_SIGNED)
        throw ValidationError("이 문서 업그레이드는 이미 전자서명이 완료되었습니다.");

    Json tmpl = load_contract_template(db, contract_id, detail);
    if (!tmpl.contains("documentUpgradeHistory") || !tmpl["documentUpgradeHistory"].is_array()
        || tmpl["documentUpgradeHistory"].empty())
        throw ValidationError("문서 업그레이드 이력을 찾을 수 없습니다.");
    // Both references lead into tmpl, so edits through them are what gets stored. Replacing the
    // history array ends the life of the element behind entry, so entry must not be used after
    // that.
    Json& history = tmpl["documentUpgradeHistory"];
    Json& entry = history.back();
    if (!entry.is_object())
        throw ValidationError("문서 업그레이드 이력을 찾을 수 없습니다.");
    std::string current_id = json_string_or_empty(entry, "signatureRequestId");

    // Only a request that is still open is superseded; one in any other status keeps it.
    db.exec("UPDATE signature_requests SET status = ? WHERE id = ? AND contract_id = ? AND status IN (?, ?)",
        {SIGNING_SUPERSEDED, current_id, contract_id, SIGNING_PENDING, SIGNING_AWAITING_PDF});

    UpgradeResult result;
    result.upgraded_at = now();
    result.request = new_signing_request("sigreq");
    Json previous = entry.contains("previousSignatureRequestIds") && entry["previousSignatureRequestIds"].is_array()
        ? entry["previousSignatureRequestIds"]
        : Json::array();
    // The outgoing id has to be saved before signatureRequestId is overwritten below.
    previous.push_back(current_id);
    // The first occurrence of an id keeps its place, so [a, b] followed by another b stays [a, b].
    // Repeats are removed before the limit applies, so they do not push out older distinct ids.
    Json distinct = Json::array();
    for (const Json& id : previous) {
        if (std::find(distinct.begin(), distinct.end(), id) == distinct.end())
            distinct.push_back(id);
    }
    entry["previousSignatureRequestIds"] = last_entries(distinct, MAX_PREVIOUS_UPGRADE_REQUESTS);
    entry["signatureRequestId"] = result.request.id;
    entry["signatureResentAt"] = result.upgraded_at;
    // Copied out before the history is replaced on the next line, while entry is still valid.
    result.documents = entry.contains("documents") && entry["documents"].is_array() ? entry["documents"] : Json::array();
    history = last_entries(history, MAX_UPGRADE_HISTORY);

    store_contract_template(db, contract_id, tmpl, result.upgraded_at);
    insert_worker_signature_request(db, contract_id, clock::now_kst_iso(), result.request);
    result.contract_id = contract_id;
    result.worker_name = json_string_or_empty(detail, "worker_name");
    return result;
}

}
