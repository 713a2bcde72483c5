// The owner's signing requests; see signing.h. Every answer that makes a link gives it with its
// QR image and expiry, the link built on this request's base address.
#include "api/signing.h"

#include "common/errors.h"
#include "common/qr_image.h"
#include "common/signing_links.h"
#include "documents/document_upgrades.h"
#include "documents/owner_signing.h"
#include "documents/revision_signing.h"
#include "documents/signing_requests.h"

namespace tolva {

namespace {

// signingUrl, qrDataUrl and expiresAt of a link to `page`.
void add_link(Json& answer, const Call& call, const char* page, const NewSigningRequest& request)
{
    // The token is appended as it is, so `page` has to end in its query key: "/sign.html?token="
    // and token "abc" give ".../sign.html?token=abc".
    std::string url = signing_base_url(call.request) + page + request.token;
    answer["signingUrl"] = url;
    // The image encodes the same address as signingUrl, so scanning and clicking open the same
    // page.
    answer["qrDataUrl"] = make_qr_data_url(url);
    answer["expiresAt"] = request.expires_at;
}

Json upgrade_answer(const Call& call, const UpgradeResult& result)
{
    // The part that an upgrade and its resend have in common; each caller then adds the request's
    // id and link itself.
    Json answer = {
        {"ok", true},
        {"contractId", result.contract_id},
        {"workerName", result.worker_name},
        {"documents", result.documents},
    };
    return answer;
}

}

Reply api_create_signature_request(Call& call)
{
    // The request is created first because the link needs its token and expiry.
    NewSigningRequest request = create_worker_signature_request(call.db, call.arg(0));
    Json answer = {{"id", request.id}, {"token", request.token}};
    add_link(answer, call, "/sign.html?token=", request);
    return json_reply(201, answer);
}

Reply api_create_owner_signature_request(Call& call)
{
    NewSigningRequest request = create_contract_owner_signature_request(call.db, call.arg(0));
    Json answer = {{"id", request.id}, {"token", request.token}};
    add_link(answer, call, "/owner-sign.html?token=", request);
    return json_reply(201, answer);
}

Reply api_create_store_owner_signature_request(Call& call)
{
    NewStoreOwnerRequest made = create_store_owner_signature_request(call.db, call.arg(0));
    // Here the token is not a field of its own; the page gets it inside signingUrl only.
    Json answer = {{"id", made.request.id}};
    add_link(answer, call, "/store-owner-sign.html?token=", made.request);
    answer["storeName"] = made.store_name;
    return json_reply(201, answer);
}

Reply api_create_revision_signature_request(Call& call)
{
    NewRevisionRequest made = create_revision_signature_request(call.db, call.arg(0));
    // The revision's details come from the creating call's own result, so no second query is
    // needed to describe what is to be signed.
    Json answer = {
        {"revisionId", made.revision["revisionId"]},
        {"revisionNo", made.revision["revisionNo"]},
        {"workerName", made.revision["workerName"]},
        {"contractTitle", made.revision["contractTitle"]},
    };
    add_link(answer, call, "/revision-sign.html?token=", made.request);
    answer["writtenAt"] = made.revision["writtenAt"];
    answer["effectiveDate"] = made.revision["effectiveDate"];
    return json_reply(201, answer);
}

Reply api_upgrade_contract_documents(Call& call)
{
    // A body without documentIds passes a null on, which keeps a missing choice distinct from an
    // empty list.
    Json ids = call.body.contains("documentIds") ? call.body["documentIds"] : Json();
    UpgradeResult result = upgrade_contract_documents(call.db, call.arg(0), ids);
    Json answer = upgrade_answer(call, result);
    answer["upgradedAt"] = result.upgraded_at;
    // The id goes under signatureRequestId, not plain "id" as in the worker, owner and store owner
    // answers, since this answer also carries contractId.
    answer["signatureRequestId"] = result.request.id;
    add_link(answer, call, "/sign.html?token=", result.request);
    return json_reply(201, answer);
}

Reply api_resend_document_upgrade_signature(Call& call)
{
    // The body is not read here: the contract's id alone decides what is sent again. The answer
    // has no upgradedAt and carries the resent flag instead.
    UpgradeResult result = resend_contract_document_upgrade_signature(call.db, call.arg(0));
    Json answer = upgrade_answer(call, result);
    answer["signatureRequestId"] = result.request.id;
    add_link(answer, call, "/sign.html?token=", result.request);
    answer["resent"] = true;
    return json_reply(201, answer);
}

Reply api_list_signature_requests(Call& call)
{
    // The base address is passed along because the listing function gets the database and the
    // contract's id but not the request.
    return json_reply(200, contract_signature_requests(call.db, call.arg(0), signing_base_url(call.request)));
}

}
