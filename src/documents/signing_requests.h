// The worker's signing of a contract: the request the owner sends (a link with a 7-day token,
// frozen with a snapshot of the document), the page data the phone reads, the submission of one
// signature image per signature spot with the signer's evidence and the hash of exactly what
// was signed, the PDF download stamp, and completion once the worker has the signed PDF.
//
// Status of a worker request: pending -> awaiting_pdf (all spots signed; a new submission may
// replace the images until completion) -> signed; a resent document upgrade marks the request it
// replaces superseded, and so does the completion of a later request of the same contract for
// every earlier one still open. A superseded request can no longer be signed or completed.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>
#include <vector>

namespace tolva {

// The status of a signing request (signature_requests, store_owner_signature_requests); see
// the head of this file for how a worker's request moves.
inline constexpr const char* SIGNING_PENDING = "pending";
inline constexpr const char* SIGNING_AWAITING_PDF = "awaiting_pdf";
inline constexpr const char* SIGNING_SIGNED = "signed";
inline constexpr const char* SIGNING_SUPERSEDED = "superseded";

// Who signs through a request (signer_role).
inline constexpr const char* SIGNER_WORKER = "worker";
inline constexpr const char* SIGNER_OWNER = "owner";

// Every signing link of contracts, owners, stores and revisions lives this long.
inline constexpr int SIGNING_LINK_LIFETIME_SECONDS = 7 * 24 * 60 * 60;

inline constexpr size_t MAX_SIGNATURE_TARGETS = 50;
inline constexpr size_t MAX_TOTAL_SIGNATURE_BASE64_CHARS = 20971520;
inline constexpr size_t MAX_TARGET_CONTEXT_CHARS = 500;

// The answer to a link whose request a later one replaced: a newer request of the contract was
// completed, or a document upgrade was sent again.
inline constexpr const char* SUPERSEDED_REQUEST_MESSAGE =
    "이 서명 요청은 새 서명 요청으로 바뀌어 더 이상 서명할 수 없습니다. 사장님께 받은 최신 링크를 여세요.";

// What a signing request keeps of the connection it came through.
struct SignerEvidence {
    std::string user_agent;  // the User-Agent header whole, "" when absent
    std::string remote_addr; // the peer's address, "" when unknown
};

// The answer of a signing POST: 201 for a new signature, 200 for the stored result of a request
// that was signed before.
struct SigningAnswer {
    int status = 201;
    Json body;
};

struct NewSigningRequest {
    std::string id;
    std::string token;
    std::string expires_at;
};

// The checked body of a worker's submission.
struct WorkerSubmission {
    std::string signer_name;         // trimmed
    std::vector<std::string> targets; // sign-1 ... sign-N
    Json signatures = Json::object(); // target -> image, in target order
    Json contexts = Json::object();   // target -> text of at most 500 characters, in target order
};

// Steps 4 to 10 of a submission, in their order, each failing with its own message (a
// ValidationError): the name, the target list (1 to 50, no repeats, exactly sign-1 ... sign-N
// with the same keys in `signatures`), each image (PNG data URL, its Base64 at most 2 MiB and
// strict), the 20 MiB total, and the contexts cut to 500 characters.
WorkerSubmission read_worker_submission(const Json& body);

// "Tolva-근로계약서-{name}.pdf": runs of \ / : * ? " < > | in the name become one "_", the
// result is trimmed, and an empty name is "근로자".
std::string signed_contract_pdf_filename(const std::string& worker_name);

// The object a worker's signature is hashed over: the request's contract detail without the five
// worker-signature keys (at the top and inside the template's contract map, when it has one).
Json worker_signed_content(Json contract_detail);

// A new identifier with the given prefix, a signing token and an expiry 7 days from now.
NewSigningRequest new_signing_request(const char* id_prefix);

// Inserts the pending worker request of the contract created at `created_at` and stores its
// document snapshot (the contract's document as it is at this moment).
void insert_worker_signature_request(
    store::Database& db, const std::string& contract_id, const std::string& created_at, const NewSigningRequest& request);

// The owner's request for the worker's signature: the contract must exist and carry an owner
// signature.
NewSigningRequest create_worker_signature_request(store::Database& db, const std::string& contract_id);

// GET /api/signing/{token}: the request, its day-level expiry, its frozen document with the
// worker's signature, and the evidence of the worker's and the owner's signatures (for the
// evidence page of the print).
Json worker_signing_page(store::Database& db, const std::string& token);

// POST /api/signing/{token}: stores one signature set (replacing an earlier one of the request)
// and sets the request to awaiting_pdf.
Json submit_worker_signatures(
    store::Database& db, const std::string& token, const Json& body, const SignerEvidence& evidence);

// POST /api/signing/{token}/complete.
SigningAnswer complete_worker_signing(store::Database& db, const std::string& token);

// The owner's view of a contract's signing requests (worker and owner), newest first: state,
// times, the link (`link_base` + the page of its kind) while it can still be signed, the PDF
// address once signed, and the evidence of each stored signature.
Json contract_signature_requests(store::Database& db, const std::string& contract_id, const std::string& link_base);

// What the PDF download needs, read before the browser prints (no transaction is held while it
// runs); `signature_state` tells whether a new submission came in meanwhile.
struct PdfJob {
    std::string request_id;
    std::string contract_id;
    std::string token;
    std::string filename;
    std::string signature_state;
};

// Steps 1 to 3 of the download: a worker request in awaiting_pdf or signed with its contract.
PdfJob prepare_signed_pdf(store::Database& db, const std::string& token);

// Stamps pdf_downloaded_at after a successful print and logs the download. When the request was
// submitted again while the browser printed, the file shows the earlier signatures: nothing is
// stamped and the worker is asked to download again.
void record_pdf_download(store::Database& db, const PdfJob& job);

}
