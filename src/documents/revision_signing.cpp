// Revision signing; see revision_signing.h.
#include "documents/revision_signing.h"

#include "common/canonical_json.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/signing_links.h"
#include "common/text.h"
#include "records/revisions.h"

namespace tolva {

namespace {

// Ends with a blank so that a WHERE clause can be appended directly. A revision without its
// contract or worker drops out through the inner joins, while one whose contract has no store
// stays, with null store columns.
const char* const REVISION_WITH_PARTIES =
    "SELECT r.*, c.title AS contract_title, w.name AS worker_name, s.store_name, s.owner_name "
    "FROM contract_revisions r JOIN contracts c ON c.id = r.contract_id JOIN workers w ON w.id = c.worker_id "
    "LEFT JOIN stores s ON s.id = c.store_id ";

// The condition on s.id makes the store required for access by token, although the shared query
// joins it optionally. An empty token is refused without a query, so it cannot match a revision
// whose token column is still empty.
Json find_revision_by_token(store::Database& db, const std::string& token)
{
    Json revision = token.empty()
        ? Json()
        : db.query_one(std::string(REVISION_WITH_PARTIES) + "WHERE r.signature_token = ? AND s.id IS NOT NULL", {token});
    if (revision.is_null())
        throw ValidationError("근로계약 변경확인서 서명 요청을 찾을 수 없습니다.");
    return revision;
}

// The stored change details, or those worked out from the two snapshots when none are stored.
Json change_details(const Json& revision)
{
    Json item = revision_list_item(revision);
    // Without change_details in the item, the page and the hash both get an empty array.
    return item.contains("change_details") ? item["change_details"] : Json::array();
}

}

// The caller passes the details in, because they are worked out by change_details and are not
// simply a column of the row. Keys and values feed the content hash, so a change here makes later
// hashes differ for the same revision.
Json revision_confirmed_content(const Json& revision, const Json& details)
{
    return Json {
        {"revisionId", store::row_text(revision, "id")},
        {"revisionNo", store::row_int(revision, "revision_no")},
        {"writtenAt", store::row_text(revision, "created_at")},
        {"effectiveDate", store::row_text(revision, "effective_date")},
        {"reason", store::row_text(revision, "change_reason")},
        {"details", details},
    };
}

// Stores the request on the revision row itself rather than in a table of requests, so a revision
// has one valid link at a time.
NewRevisionRequest create_revision_signature_request(store::Database& db, const std::string& revision_id)
{
    Json revision = db.query_one(std::string(REVISION_WITH_PARTIES) + "WHERE r.id = ?", {revision_id});
    if (revision.is_null())
        throw ValidationError("계약 변경이력을 찾을 수 없습니다.");
    // Must come before the update, which would otherwise set a signed revision back to pending and
    // replace the token it was signed under.
    if (store::row_text(revision, "confirmation_status") == REVISION_SIGNED)
        throw ValidationError("이미 근로자 서명이 완료된 변경확인서입니다.");
    NewRevisionRequest made {new_signing_request("rev"), Json()};
    // Token, expiry and status change in one statement. From then on find_revision_by_token no
    // longer finds the previous token, so the earlier link is answered as not found, not as
    // expired.
    db.exec("UPDATE contract_revisions SET signature_token = ?, signature_expires_at = ?, confirmation_status = ? "
            "WHERE id = ?",
        {made.request.token, made.request.expires_at, REVISION_PENDING, revision_id});
    made.revision = Json {
        {"revisionId", revision_id},
        {"revisionNo", store::row_int(revision, "revision_no")},
        {"workerName", store::row_text(revision, "worker_name")},
        {"contractTitle", store::row_text(revision, "contract_title")},
        {"writtenAt", store::row_text(revision, "created_at")},
        {"effectiveDate", store::row_text(revision, "effective_date")},
    };
    return made;
}

// Answers for pending, signed and expired revisions alike. The signature image is filled in only
// once the status is signed and is an empty text before that; written_at is sent under both
// createdAt and writtenAt.
Json revision_signing_page(store::Database& db, const std::string& token)
{
    Json revision = find_revision_by_token(db, token);
    std::string status = store::row_text(revision, "confirmation_status");
    std::string expires_at = store::row_text(revision, "signature_expires_at");
    std::string written_at = store::row_text(revision, "created_at");
    return Json {
        {"revisionId", store::row_text(revision, "id")},
        {"revisionNo", store::row_int(revision, "revision_no")},
        {"status", status},
        {"signedAt", store::row_text(revision, "signed_at")},
        {"signatureSignerName", store::row_text(revision, "signature_signer_name")},
        {"signatureDataUrl", status == REVISION_SIGNED ? store::row_text(revision, "signature_data_url") : std::string()},
        {"expiresAt", expires_at},
        {"expired", signing_link_expired(expires_at, clock::current())},
        {"changeReason", store::row_text(revision, "change_reason")},
        {"changeDetails", change_details(revision)},
        {"contractTitle", store::row_text(revision, "contract_title")},
        {"workerName", store::row_text(revision, "worker_name")},
        {"storeName", store::row_text(revision, "store_name")},
        {"ownerName", store::row_text(revision, "owner_name")},
        {"createdAt", written_at},
        {"writtenAt", written_at},
        {"effectiveDate", store::row_text(revision, "effective_date")},
    };
}

// Writes nothing until the status, the expiry, the name and the image have been checked in that
// order; the first failure decides the message.
SigningAnswer sign_revision(store::Database& db, const std::string& token, const Json& body, const SignerEvidence& evidence)
{
    Json revision = find_revision_by_token(db, token);
    // Read ahead of the status test because the repeated and the first answer both contain them.
    std::string worker_name = store::row_text(revision, "worker_name");
    int64_t revision_no = store::row_int(revision, "revision_no");
    // Comes before the expiry test, so that signing again after the link has run out still returns
    // the stored time.
    if (store::row_text(revision, "confirmation_status") == REVISION_SIGNED)
        return {200, Json {{"ok", true}, {"signedAt", store::row_text(revision, "signed_at")}, {"workerName", worker_name},
                         {"revisionNo", revision_no}}};
    if (signing_link_expired(store::row_text(revision, "signature_expires_at"), clock::current()))
        throw ValidationError("변경확인서 서명 요청의 유효기간이 지났습니다.");
    const Json& given = body.contains("signerName") ? body["signerName"] : Json();
    std::string name = trim(given.is_string() ? given.get<std::string>() : "");
    if (name.empty())
        throw ValidationError("근로자 성명을 입력하세요.");
    // Only the ends of the typed name were trimmed, so blanks inside it count: "A B" does not
    // match a worker stored as "AB". signer_name_matches, by contrast, ignores blanks on both
    // sides.
    if (name != worker_name)
        throw ValidationError("계약서의 근로자 성명과 일치하게 입력하세요.");
    const Json& image = body.contains("signatureDataUrl") ? body["signatureDataUrl"] : Json();
    std::string image_text = validate_signature_data_url(image.is_string() ? image.get<std::string>() : "");

    std::string signed_at = clock::now_kst_iso();
    // Uses the row read at the start and the same change_details as the signing page, so the hash
    // covers details worked out in the same way as those shown to the worker.
    std::string hash = content_hash(revision_confirmed_content(revision, change_details(revision)));
    // One statement sets the signed status together with the signature, its evidence and the hash,
    // so no row can be marked signed by this call without them.
    db.exec("UPDATE contract_revisions SET confirmation_status = ?, signature_signer_name = ?, "
            "signature_data_url = ?, signed_at = ?, signature_user_agent = ?, signature_remote_addr = ?, "
            "signature_content_hash = ? WHERE id = ?",
        {REVISION_SIGNED, name, image_text, signed_at, evidence.user_agent, evidence.remote_addr, hash, revision["id"]});
    return {201, Json {{"ok", true}, {"signedAt", signed_at}, {"workerName", worker_name}, {"revisionNo", revision_no}}};
}

}
