// The employer's signature: once per store (the store-owner signature, shown on every contract
// of the store) or for one contract (used while its store has none). Each is drawn through a
// link the owner opens on a phone; a request goes from pending to signed and never back, and
// signing a signed request again answers its stored result.
#pragma once

#include "common/json.h"
#include "documents/signing_requests.h"
#include "store/db.h"

#include <string>

namespace tolva {

struct NewStoreOwnerRequest {
    NewSigningRequest request;
    std::string store_name;
};

// POST /api/stores/{id}/owner-signature-request. No store: "매장을 찾을 수 없습니다.".
NewStoreOwnerRequest create_store_owner_signature_request(store::Database& db, const std::string& store_id);

// POST /api/contracts/{id}/owner-signature-request. No contract: "계약서를 찾을 수 없습니다.".
NewSigningRequest create_contract_owner_signature_request(store::Database& db, const std::string& contract_id);

// The object a store-owner signature is hashed over.
Json store_owner_signed_content(const Json& store_row);

// GET /api/store-owner-signing/{token}.
Json store_owner_signing_page(store::Database& db, const std::string& token);
// POST /api/store-owner-signing/{token}: the store's one signature row is written or replaced.
SigningAnswer sign_store_owner(store::Database& db, const std::string& token, const Json& body, const SignerEvidence& evidence);

// GET /api/owner-signing/{token}.
Json contract_owner_signing_page(store::Database& db, const std::string& token);
// POST /api/owner-signing/{token}.
SigningAnswer sign_contract_owner(store::Database& db, const std::string& token, const Json& body, const SignerEvidence& evidence);

}
