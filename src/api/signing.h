// The signing endpoints: the owner's requests for signatures (worker, per-contract owner, store
// owner, revision, document upgrades and their resend, and the list of a contract's requests),
// and the token endpoints the signing pages on phones call (no login; the token in the path is
// the credential), the signed PDF among them.
#pragma once

#include "store/call.h"

namespace tolva {

// signing.cpp: the owner's side
Reply api_create_signature_request(Call& call);          // POST /api/contracts/{id}/signature-request
Reply api_create_owner_signature_request(Call& call);    // POST /api/contracts/{id}/owner-signature-request
Reply api_create_store_owner_signature_request(Call& call); // POST /api/stores/{id}/owner-signature-request
Reply api_create_revision_signature_request(Call& call); // POST /api/contract-revisions/{id}/signature-request
Reply api_upgrade_contract_documents(Call& call);        // POST /api/contracts/{id}/document-upgrades
Reply api_resend_document_upgrade_signature(Call& call); // POST /api/contracts/{id}/document-upgrades/signature-request
Reply api_list_signature_requests(Call& call);           // GET  /api/contracts/{id}/signature-requests

// signing_pages.cpp: the phone's side
Reply api_signing_page(Call& call);              // GET  /api/signing/{token}
Reply api_signing_submit(Call& call);            // POST /api/signing/{token}
Reply api_signing_complete(Call& call);          // POST /api/signing/{token}/complete
Reply api_signing_pdf(Call& call);               // GET  /api/signing/{token}/pdf
Reply api_owner_signing_page(Call& call);        // GET  /api/owner-signing/{token}
Reply api_owner_signing_submit(Call& call);      // POST /api/owner-signing/{token}
Reply api_store_owner_signing_page(Call& call);  // GET  /api/store-owner-signing/{token}
Reply api_store_owner_signing_submit(Call& call); // POST /api/store-owner-signing/{token}
Reply api_revision_signing_page(Call& call);     // GET  /api/revision-signing/{token}
Reply api_revision_signing_submit(Call& call);   // POST /api/revision-signing/{token}

}
