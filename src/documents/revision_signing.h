// The worker's confirmation of a change of contract terms (변경확인서): the owner makes a link
// for a revision, the worker types the own name as the contract states it and signs; the
// signature and its evidence stay on the revision row. A new link replaces the old token.
#pragma once

#include "common/json.h"
#include "documents/signing_requests.h"
#include "store/db.h"

#include <string>

namespace tolva {

struct NewRevisionRequest {
    NewSigningRequest request;
    Json revision; // revisionId, revisionNo, workerName, contractTitle, writtenAt, effectiveDate
};

// POST /api/contract-revisions/{id}/signature-request.
NewRevisionRequest create_revision_signature_request(store::Database& db, const std::string& revision_id);

// The content a revision signature is hashed over: revisionId, revisionNo, writtenAt,
// effectiveDate, reason and details.
Json revision_confirmed_content(const Json& revision_row, const Json& details);

// GET /api/revision-signing/{token}.
Json revision_signing_page(store::Database& db, const std::string& token);

// POST /api/revision-signing/{token}.
SigningAnswer sign_revision(store::Database& db, const std::string& token, const Json& body, const SignerEvidence& evidence);

}
