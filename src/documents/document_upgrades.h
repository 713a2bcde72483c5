// Document upgrades: adding add-on documents of the current global default to a contract that
// was frozen without them, which sends the worker a new signature request for the extended
// document, and sending that request again (the one it replaces, while still open, becomes
// superseded). The contract template keeps the history of upgrades.
#pragma once

#include "common/json.h"
#include "documents/signing_requests.h"
#include "store/db.h"

#include <string>

namespace tolva {

inline constexpr size_t MAX_UPGRADE_HISTORY = 50;
inline constexpr size_t MAX_PREVIOUS_UPGRADE_REQUESTS = 20;

struct UpgradeResult {
    std::string contract_id;
    std::string worker_name;
    Json documents = Json::array(); // {id, title} of the added (or resent) documents
    std::string upgraded_at;        // the upgrade's time; for a resend the new request's
    NewSigningRequest request;
};

// The ids of a `documentIds` value: texts trimmed, empty ones and repeats dropped, the first
// occurrence deciding the order. Not an array (absent counts as empty): "추가할 문서 목록을 확인하세요.".
std::vector<std::string> selected_document_ids(const Json& document_ids);

// POST /api/contracts/{id}/document-upgrades.
UpgradeResult upgrade_contract_documents(store::Database& db, const std::string& contract_id, const Json& document_ids);

// POST /api/contracts/{id}/document-upgrades/signature-request.
UpgradeResult resend_contract_document_upgrade_signature(store::Database& db, const std::string& contract_id);

}
