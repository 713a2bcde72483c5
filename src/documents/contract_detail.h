// The contract detail: the one object every document page and signing endpoint works from (the
// contract with its worker's and store's data, the latest worker and owner signatures and the
// contract's own template), the document snapshot kept with each worker signing request so the
// worker signs exactly what was sent, and the document upgrade status of a contract.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva {

inline constexpr const char* UPGRADE_DOCUMENT_DESCRIPTION =
    "현재 계약서에는 포함되지 않은 추가문서입니다. 선택하여 추가하면 새 전자서명 요청이 생성됩니다.";

// The contract detail, or null when the contract, its worker or its store does not exist.
// With a signature request id of the contract whose snapshot is intact, the snapshot with that
// request's worker signature; otherwise the live data. Loading the live detail freezes the
// contract's template on first use (and so may write; see load_contract_template).
// Contract creation calls it right after the insert and refuses with
// "계약서 양식을 고정하지 못했습니다." when it gives null.
Json contract_detail(store::Database& db, const std::string& contract_id, const std::string& signature_request_id = "");

// The contract with signatureSignedAt, signatureSignerName, signatureDataUrl,
// signatureDocumentReceivedAt and signatureTargetData set from the request's latest worker
// signature (empty when it has none).
Json apply_contract_signature_evidence(store::Database& db, Json contract, const std::string& request_id);

// A deep copy of a contract detail with the five worker-signature keys emptied and
// documentSnapshotAt set to `taken_at`.
Json contract_document_snapshot(const Json& contract, const std::string& taken_at);
Json contract_document_snapshot(const Json& contract); // taken now

// Builds the live detail, stores its snapshot on the request (when the request belongs to the
// contract) and returns it. No detail: ValidationError "계약서를 찾을 수 없습니다.".
Json save_signature_request_snapshot(store::Database& db, const std::string& request_id, const std::string& contract_id);

// init_db's step after the template seeding: every worker request without a snapshot gets one
// from the contract's current data; one that cannot is logged and skipped.
void backfill_contract_document_snapshots(store::Database& db);

// contractId, available (+ availableCount), history, latestUpgrade, archivedVersions, frozenAt,
// factoryVersion. `contract` is a contract detail or a contract row; freezes when needed.
Json contract_document_upgrade_status(store::Database& db, const Json& contract);

// The four keys the contract list adds to each item, from the upgrade status:
// document_upgrade_count, document_upgrade_titles, document_upgrade_latest,
// document_template_frozen_at. Freezes the contract's template when it has none yet.
Json contract_document_list_fields(store::Database& db, const Json& contract_row);

// The same four keys added to every item of a contract list (contract rows), reading the
// newest default once for the whole list.
void add_contract_document_list_fields(store::Database& db, Json& items);

}
