// Store-owner and per-contract owner signing; see owner_signing.h.
#include "documents/owner_signing.h"

#include "common/canonical_json.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/signing_links.h"
#include "common/text.h"
#include "documents/contract_detail.h"
#include "documents/signing_requests.h"

namespace tolva {

namespace {

// A missing name, a value that is no text and a text of blanks end up as the same empty string, so
// the callers need only one test.
std::string signer_name_of(const Json& body)
{
    // The contains test must come first, since reading an absent key of a const Json is not
    // allowed. The conditional yields a temporary, which the const reference keeps alive to the
    // end of the function.
    const Json& name = body.contains("signerName") ? body["signerName"] : Json();
    return trim(name.is_string() ? name.get<std::string>() : "");
}

// Returns what the validation returns, and the callers store that result rather than the submitted
// value.
std::string image_of(const Json& body)
{
    const Json& image = body.contains("signatureDataUrl") ? body["signatureDataUrl"] : Json();
    // A value that is no text fails the first image test with its message.
    return validate_signature_data_url(image.is_string() ? image.get<std::string>() : "");
}

// The row serves as request and store at once: id, status and expires_at belong to the request,
// while store_id and the joined columns describe the store. Because of the inner join, a request
// whose store row is gone counts as not found. An empty token is refused without a query.
Json find_store_request(store::Database& db, const std::string& token)
{
    Json request = token.empty()
        ? Json()
        : db.query_one("SELECT r.*, s.store_name, s.owner_name, s.business_no, s.address AS store_address "
                       "FROM store_owner_signature_requests r JOIN stores s ON s.id = r.store_id WHERE r.token = ?",
              {token});
    if (request.is_null())
        throw ValidationError("매장 사장님 서명 요청을 찾을 수 없습니다.");
    return request;
}

// The role condition matters because signature_requests also holds requests for other signers: a
// token issued for another role is answered as not found here.
Json find_owner_request(store::Database& db, const std::string& token)
{
    Json request = token.empty()
        ? Json()
        : db.query_one("SELECT * FROM signature_requests WHERE token = ? AND signer_role = 'owner'", {token});
    if (request.is_null())
        throw ValidationError("사장님 서명 요청을 찾을 수 없습니다.");
    return request;
}

}

// Inserts a further request without touching earlier ones of the store, so several links can be
// open at once. Whichever is signed last supplies the store's signature, since sign_store_owner
// replaces the row.
NewStoreOwnerRequest create_store_owner_signature_request(store::Database& db, const std::string& store_id)
{
    Json store = db.query_one("SELECT store_name FROM stores WHERE id = ?", {store_id});
    if (store.is_null())
        throw ValidationError("매장을 찾을 수 없습니다.");
    NewStoreOwnerRequest made {new_signing_request("storesigreq"), store::row_text(store, "store_name")};
    db.exec("INSERT INTO store_owner_signature_requests (id, store_id, token, status, expires_at, created_at, signed_at) "
            "VALUES (?, ?, ?, ?, ?, ?, '')",
        {made.request.id, store_id, made.request.token, SIGNING_PENDING, made.request.expires_at, now()});
    return made;
}

// Looks the contract up only to refuse an unknown id; nothing of its content is kept with the
// request. The signing page and the signing each load the contract detail anew.
NewSigningRequest create_contract_owner_signature_request(store::Database& db, const std::string& contract_id)
{
    if (contract_detail(db, contract_id).is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    NewSigningRequest request = new_signing_request("sigreq");
    // The role written here is what find_owner_request filters on, so the two literals must stay
    // the same.
    db.exec("INSERT INTO signature_requests (id, contract_id, token, status, expires_at, created_at, signed_at, "
            "pdf_downloaded_at, signer_role, document_snapshot_json) VALUES (?, ?, ?, ?, ?, ?, '', '', 'owner', '')",
        {request.id, contract_id, request.token, SIGNING_PENDING, request.expires_at, now()});
    return request;
}

// Expects the joined row of find_store_request, where the store's id is under store_id; in a plain
// stores row that column is named id. Changing a key or a value here changes the hash of
// signatures made from then on.
Json store_owner_signed_content(const Json& store_row)
{
    return Json {
        {"storeId", store::row_text(store_row, "store_id")},
        {"storeName", store::row_text(store_row, "store_name")},
        {"ownerName", store::row_text(store_row, "owner_name")},
        {"businessNo", store::row_text(store_row, "business_no")},
    };
}

// Signed and expired requests still get a page; only an unknown token throws. Expiry is worked out
// on each call and reported beside the stored status, so a request can be pending and expired at
// once.
Json store_owner_signing_page(store::Database& db, const std::string& token)
{
    Json request = find_store_request(db, token);
    std::string expires_at = store::row_text(request, "expires_at");
    return Json {
        {"status", store::row_text(request, "status")},
        {"signedAt", store::row_text(request, "signed_at")},
        {"expiresAt", expires_at},
        {"expired", signing_link_expired(expires_at, clock::current())},
        {"store",
            {
                {"id", store::row_text(request, "store_id")},
                {"storeName", store::row_text(request, "store_name")},
                {"ownerName", store::row_text(request, "owner_name")},
                {"businessNo", store::row_text(request, "business_no")},
                {"address", store::row_text(request, "store_address")},
            }},
    };
}

// Tests in the order signed, expired, name, image, and writes nothing until they have passed. Then
// the signature row is written and the request marked as signed.
SigningAnswer sign_store_owner(store::Database& db, const std::string& token, const Json& body, const SignerEvidence& evidence)
{
    Json request = find_store_request(db, token);
    std::string store_name = store::row_text(request, "store_name");
    // Tested before the expiry, so a repeated submission gets the stored time with 200 even after
    // the link has run out. A first signing answers 201.
    if (store::row_text(request, "status") == SIGNING_SIGNED)
        return {200, Json {{"ok", true}, {"signedAt", store::row_text(request, "signed_at")}, {"storeName", store_name}}};
    if (signing_link_expired(store::row_text(request, "expires_at"), clock::current()))
        throw ValidationError("매장 사장님 서명 요청의 유효기간이 지났습니다.");
    std::string name = signer_name_of(body);
    if (name.empty())
        throw ValidationError("사장님 성명을 입력하세요.");
    std::string image = image_of(body);

    // One time is taken for the signature row, the request row and the answer, so the three agree.
    std::string signed_at = clock::now_kst_iso();
    // Covers the store data as read at the start of this call; the signer's name and the image are
    // not part of it.
    std::string hash = content_hash(store_owner_signed_content(request));
    // Needs a unique constraint on store_id for the conflict clause to apply. On a second signing
    // every other column is replaced, request_id included, so the row describes a single signing
    // and never a mixture of two.
    db.exec("INSERT INTO store_owner_signatures (store_id, request_id, signer_name, signature_data_url, signed_at, "
            "user_agent, remote_addr, content_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(store_id) DO UPDATE SET request_id = excluded.request_id, signer_name = excluded.signer_name, "
            "signature_data_url = excluded.signature_data_url, signed_at = excluded.signed_at, "
            "user_agent = excluded.user_agent, remote_addr = excluded.remote_addr, content_hash = excluded.content_hash",
        {request["store_id"], request["id"], name, image, signed_at, evidence.user_agent, evidence.remote_addr, hash});
    db.exec("UPDATE store_owner_signature_requests SET status = ?, signed_at = ? WHERE id = ?",
        {SIGNING_SIGNED, signed_at, request["id"]});
    return {201, Json {{"ok", true}, {"signedAt", signed_at}, {"storeName", store_name}}};
}

// Shows the contract as it stands at the time of the call, and fails when the contract can no
// longer be loaded even though the request still exists.
Json contract_owner_signing_page(store::Database& db, const std::string& token)
{
    Json request = find_owner_request(db, token);
    Json detail = contract_detail(db, store::row_text(request, "contract_id"));
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    std::string expires_at = store::row_text(request, "expires_at");
    return Json {
        {"requestId", store::row_text(request, "id")},
        {"status", store::row_text(request, "status")},
        {"signedAt", store::row_text(request, "signed_at")},
        {"expiresAt", expires_at},
        {"expired", signing_link_expired(expires_at, clock::current())},
        {"contract", detail},
    };
}

// Follows the same order of checks as sign_store_owner, but keeps one signature per request in
// contract_signatures instead of one per store.
SigningAnswer sign_contract_owner(store::Database& db, const std::string& token, const Json& body, const SignerEvidence& evidence)
{
    Json request = find_owner_request(db, token);
    // The contract has not been loaded at this point, so this answer carries no workerName, unlike
    // the one for a first signing.
    if (store::row_text(request, "status") == SIGNING_SIGNED)
        return {200, Json {{"ok", true}, {"signedAt", store::row_text(request, "signed_at")}}};
    if (signing_link_expired(store::row_text(request, "expires_at"), clock::current()))
        throw ValidationError("사장님 서명 요청의 유효기간이 지났습니다.");
    std::string name = signer_name_of(body);
    if (name.empty())
        throw ValidationError("사장님 성명을 입력하세요.");
    std::string image = image_of(body);
    std::string request_id = store::row_text(request, "id");
    std::string contract_id = store::row_text(request, "contract_id");
    Json detail = contract_detail(db, contract_id);
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");

    std::string signed_at = clock::now_kst_iso();
    // Taken over the whole contract detail as loaded above, before the signature is written.
    std::string hash = content_hash(detail);
    Json record = {{"submittedAt", signed_at}, {"signerRole", SIGNER_OWNER}, {"source", "mobile_owner_link"}};
    // Looks for a signature already stored under this request, so that it is updated rather than
    // doubled; of several, the one inserted last is taken.
    Json existing = db.query_one("SELECT id FROM contract_signatures WHERE request_id = ? AND signer_role = 'owner' "
                                 "ORDER BY rowid DESC LIMIT 1",
        {request_id});
    if (!existing.is_null()) {
        // The row keeps its id, its contract and its document_received_at; only what belongs to
        // this signing is replaced.
        db.exec("UPDATE contract_signatures SET signer_name = ?, signature_data_url = ?, signed_at = ?, "
                "confirmation_json = ?, user_agent = ?, remote_addr = ?, content_hash = ? WHERE id = ?",
            {name, image, signed_at, dump_json(record), evidence.user_agent, evidence.remote_addr, hash, existing["id"]});
    } else {
        db.exec("INSERT INTO contract_signatures (id, request_id, contract_id, signer_role, signer_name, "
                "signature_data_url, signed_at, document_received_at, confirmation_json, user_agent, remote_addr, "
                "content_hash) VALUES (?, ?, ?, 'owner', ?, ?, ?, '', ?, ?, ?, ?)",
            {make_id("sign"), request_id, contract_id, name, image, signed_at, dump_json(record), evidence.user_agent,
                evidence.remote_addr, hash});
    }
    // Comes after the signature is stored, because from here on a repeated call stops at the
    // signed test and writes nothing.
    db.exec("UPDATE signature_requests SET status = ?, signed_at = ? WHERE id = ?", {SIGNING_SIGNED, signed_at, request_id});
    return {201, Json {{"ok", true}, {"signedAt", signed_at}, {"workerName", json_string_or_empty(detail, "worker_name")}}};
}

}
