// The worker's signing of a contract; see signing_requests.h.
#include "documents/signing_requests.h"

#include "common/canonical_json.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/signing_links.h"
#include "common/text.h"
#include "documents/contract_detail.h"
#include "documents/signature_spots.h"

#include <set>

namespace tolva {

namespace {

// worker_signed_content strips these keys at both levels of the contract detail. A new
// worker-signature field that is left out here would enter the hash, so submitting the same
// document a second time could give a different hash.
const char* const WORKER_SIGNATURE_KEYS[] = {"signatureSignedAt", "signatureSignerName", "signatureDataUrl",
    "signatureDocumentReceivedAt", "signatureTargetData"};

// A null gives "", a string its raw text without quotes, and other types their JSON text, so a
// signerName sent as the number 5 becomes "5" instead of raising a type error.
std::string as_text(const Json& value)
{
    if (value.is_null())
        return "";
    if (value.is_string())
        return value.get<std::string>();
    return dump_json(value);
}

// An empty token is refused without a query. The role is part of the WHERE clause, so an owner's
// token fails here with the same message as an unknown one, and callers can rely on a row that is
// a worker request.
Json find_worker_request(store::Database& db, const std::string& token)
{
    Json request = token.empty() ? Json()
                                 : db.query_one("SELECT * FROM signature_requests WHERE token = ? AND signer_role = 'worker'",
                                       {token});
    if (request.is_null())
        throw ValidationError("서명 요청을 찾을 수 없습니다.");
    return request;
}

// Gives null when the request has no worker signature yet, and callers branch on that. rowid
// follows insertion, so the last inserted row wins if several exist.
Json latest_worker_signature(store::Database& db, const std::string& request_id)
{
    return db.query_one("SELECT * FROM contract_signatures WHERE request_id = ? AND signer_role = 'worker' "
                        "ORDER BY rowid DESC LIMIT 1",
        {request_id});
}

// With exceptions turned off, malformed text parses to a discarded value, which is not an object.
// Empty text, broken JSON and a list such as [1] therefore all come back as {}, and callers can
// look up keys without a type check.
Json parse_object(const std::string& text)
{
    Json value = Json::parse(text, nullptr, false);
    return value.is_object() ? value : Json::object();
}

// The evidence of the owner's signature shown in the frozen document: the stored row that
// carries the same signer and time (the store's, else this contract's), or only the name and
// time when that signature was replaced since the snapshot.
Json owner_evidence(store::Database& db, const Json& detail)
{
    std::string name = json_string_or_empty(detail, "ownerSignatureSignerName");
    std::string signed_at = json_string_or_empty(detail, "ownerSignatureSignedAt");
    // The name and time come from the document itself; the other three stay blank unless a stored
    // row matches both of them exactly.
    Json evidence = {{"signerName", name}, {"signedAt", signed_at}, {"userAgent", ""}, {"remoteAddr", ""},
        {"contentHash", ""}};
    // Without a signing time there is no signature to look up, so the blank record goes back
    // without a query.
    if (signed_at.empty())
        return evidence;
    // Signer name and time together identify the signature. A newer owner signature has another
    // time and does not match, so its address and browser are not shown beside the older
    // signature.
    Json row = db.query_one("SELECT user_agent, remote_addr, content_hash FROM store_owner_signatures "
                            "WHERE store_id = ? AND signer_name = ? AND signed_at = ?",
        {json_string_or_empty(detail, "store_id"), name, signed_at});
    if (row.is_null())
        row = db.query_one("SELECT user_agent, remote_addr, content_hash FROM contract_signatures WHERE contract_id = ? "
                           "AND signer_role = 'owner' AND signer_name = ? AND signed_at = ? ORDER BY rowid DESC LIMIT 1",
            {json_string_or_empty(detail, "id"), name, signed_at});
    if (!row.is_null()) {
        evidence["userAgent"] = store::row_text(row, "user_agent");
        evidence["remoteAddr"] = store::row_text(row, "remote_addr");
        evidence["contentHash"] = store::row_text(row, "content_hash");
    }
    return evidence;
}

// A missing signature gives JSON null rather than an object of blanks; contract_signature_requests
// tests is_object() on the result to tell the two apart. The submission time and the spot count
// come out of confirmation_json, the rest from the row's own columns.
Json worker_evidence(const Json& signature)
{
    if (signature.is_null())
        return nullptr;
    Json record = parse_object(store::row_text(signature, "confirmation_json"));
    // submittedAt is when the images arrived; signedAt and documentReceivedAt stay empty until
    // complete_worker_signing fills them. targetCount falls back to 0 when the stored record holds
    // no target list.
    return Json {
        {"signerName", store::row_text(signature, "signer_name")},
        {"submittedAt", json_string_or_empty(record, "submittedAt")},
        {"signedAt", store::row_text(signature, "signed_at")},
        {"documentReceivedAt", store::row_text(signature, "document_received_at")},
        {"userAgent", store::row_text(signature, "user_agent")},
        {"remoteAddr", store::row_text(signature, "remote_addr")},
        {"contentHash", store::row_text(signature, "content_hash")},
        {"targetCount", record.contains("requiredTargets") && record["requiredTargets"].is_array()
                ? record["requiredTargets"].size()
                : size_t(0)},
    };
}

// Changes when a new submission replaces the stored signatures.
std::string signature_state(const Json& signature)
{
    if (signature.is_null())
        return "";
    Json record = parse_object(store::row_text(signature, "confirmation_json"));
    // A resubmission updates the same row, so the id alone would not change; the submission time
    // and the images make the difference. The fields that completion writes (pdfReceived,
    // pdfDownloadedAt, completedAt, signed_at) are left out, so completing a request does not make
    // a running print look outdated.
    return sha256_hex(store::row_text(signature, "id") + "\n" + store::row_text(signature, "content_hash") + "\n"
        + json_string_or_empty(record, "submittedAt") + "\n"
        + (record.contains("signatureTargets") ? dump_json(record["signatureTargets"]) : std::string()));
}

}

namespace {

// Every worker spot of the document that was sent must be signed; the page's list alone says
// only what the page found.
void refuse_missing_spots(const WorkerSubmission& submission, const Json& contract_template)
{
    // Comparing counts is enough, because read_worker_submission has already proved that the
    // targets are exactly sign-1 to sign-N in order.
    size_t spots = worker_signature_spot_count(contract_template);
    // A document without a marked spot (a template of its own) leaves the list to the page.
    if (spots == 0 || submission.targets.size() == spots)
        return;
    if (submission.targets.size() > spots)
        throw ValidationError("서명란 목록이 올바르지 않습니다.");
    // The targets have no gaps, so the missing ones are the numbers after the last one sent: 2
    // targets against 4 spots names "서명 3, 서명 4".
    std::string missing;
    for (size_t i = submission.targets.size() + 1; i <= spots; ++i)
        missing += (missing.empty() ? "서명 " : ", 서명 ") + std::to_string(i);
    throw ValidationError(missing + " 서명란에 서명하지 않았습니다. 모든 서명란에 서명하세요.");
}

}

// The checks build on each other: the target list is proved first, then the keys of the signatures
// against it, then each image, then the total. Nothing is stored here, so a refusal at any point
// leaves the database as it was.
WorkerSubmission read_worker_submission(const Json& body)
{
    WorkerSubmission submission;
    // A missing name, a null and a name of blanks all end up empty and are refused together.
    submission.signer_name = trim(body.contains("signerName") ? as_text(body["signerName"]) : "");
    if (submission.signer_name.empty())
        throw ValidationError("서명자 이름이 필요합니다.");

    // An absent or null value is replaced by an empty one of the right type, so the check below
    // needs to test only for a wrong type or an empty list.
    Json signatures = body.contains("signatures") && !body["signatures"].is_null() ? body["signatures"] : Json::object();
    Json targets = body.contains("requiredTargets") && !body["requiredTargets"].is_null() ? body["requiredTargets"]
                                                                                           : Json::array();
    if (!signatures.is_object() || !targets.is_array() || targets.empty())
        throw ValidationError("각 서명란의 개별 서명 자료가 필요합니다.");

    if (targets.size() > MAX_SIGNATURE_TARGETS)
        throw ValidationError("서명란 목록이 올바르지 않습니다.");
    // Repeats are compared by their canonical JSON text, so this works before the elements are
    // known to be strings. ["sign-1", "sign-1"] is refused here as a bad list, not by the order
    // check that follows.
    std::set<std::string> seen;
    for (const Json& target : targets) {
        if (!seen.insert(canonical_json(target)).second)
            throw ValidationError("서명란 목록이 올바르지 않습니다.");
    }

    // The name must match its position: index 0 takes "sign-1", index 1 "sign-2". Starting at
    // "sign-2" or skipping a number is refused.
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i].is_string() || targets[i].get<std::string>() != "sign-" + std::to_string(i + 1))
            throw ValidationError("모든 서명란에 순서대로 각각 서명해야 합니다.");
        submission.targets.push_back(targets[i].get<std::string>());
    }
    // Equal sizes plus every target found as a key means the two sets are the same; the size test
    // alone would accept a wrong key, and the lookup alone would accept an extra one.
    if (signatures.size() != targets.size())
        throw ValidationError("모든 서명란에 순서대로 각각 서명해야 합니다.");
    for (const std::string& target : submission.targets) {
        if (!signatures.contains(target))
            throw ValidationError("모든 서명란에 순서대로 각각 서명해야 합니다.");
    }

    size_t total = 0;
    for (const std::string& target : submission.targets) {
        const Json& image = signatures[target];
        // The type test comes first because get_ref throws on a value that is not a string.
        if (!image.is_string() || !starts_with(image.get_ref<const std::string&>(), SIGNATURE_DATA_URL_PREFIX))
            throw ValidationError(target + " 서명 이미지가 올바르지 않습니다.");
        const std::string& value = image.get_ref<const std::string&>();
        // The payload is what follows the first comma. This is a view into the string held by the
        // body, so no copy of a large image is made for measuring it.
        std::string_view encoded = std::string_view(value).substr(value.find(',') + 1);
        total += encoded.size();
        // The length is tested before the decode, so an oversized image is refused without being
        // decoded.
        if (encoded.size() > MAX_SIGNATURE_BASE64_CHARS)
            throw ValidationError("한 서명 이미지의 크기가 너무 큽니다.");
        if (!base64_decode_strict(encoded))
            throw ValidationError(target + " 서명 이미지가 손상되었습니다.");
        submission.signatures[target] = value;
    }
    // Both limits are inclusive. Images that each pass their own limit can still fail here: 11 of
    // 2 MiB make 22 MiB, above the total of 20 MiB.
    if (total > MAX_TOTAL_SIGNATURE_BASE64_CHARS)
        throw ValidationError("전체 서명 이미지의 크기가 너무 큽니다.");
    // Decoded only once the sizes passed: a set of images refused for its size costs no inflating.
    for (const std::string& target : submission.targets) {
        const std::string& value = submission.signatures[target].get_ref<const std::string&>();
        // The result is dereferenced without a test because the loop above already decoded the
        // same text successfully; that loop must stay ahead of this one.
        check_signature_image(*base64_decode_strict(std::string_view(value).substr(value.find(',') + 1)), target);
    }

    // Contexts are optional: a value that is not an object is treated as absent, not refused.
    const Json* contexts = body.contains("targetContexts") && body["targetContexts"].is_object() ? &body["targetContexts"]
                                                                                                 : nullptr;
    for (const std::string& target : submission.targets) {
        // A target without a context gets "", so the stored contexts have an entry for each
        // target. Keys that name no target are dropped.
        std::string context = contexts && contexts->contains(target) ? as_text((*contexts)[target]) : "";
        submission.contexts[target] = first_characters(context, MAX_TARGET_CONTEXT_CHARS);
    }
    return submission;
}

// Works byte by byte, which suits UTF-8 names: the bytes of a Hangul syllable are all above the
// ASCII range and cannot equal one of the listed characters.
std::string signed_contract_pdf_filename(const std::string& worker_name)
{
    static const std::string unsafe = "\\/:*?\"<>|";
    std::string cleaned;
    bool in_run = false;
    for (char c : worker_name) {
        if (unsafe.find(c) != std::string::npos) {
            // Only the first character of a run writes "_", so "a/:b" becomes "a_b". A blank ends
            // the run, so "a/ /b" becomes "a_ _b".
            if (!in_run)
                cleaned += '_';
            in_run = true;
        } else {
            cleaned += c;
            in_run = false;
        }
    }
    cleaned = trim(cleaned);
    return "Tolva-근로계약서-" + (cleaned.empty() ? std::string("근로자") : cleaned) + ".pdf";
}

// Takes the detail by value, so the erasing does not touch the caller's copy;
// submit_worker_signatures still reads the worker's name from its own afterwards. Erasing a key
// that is absent does nothing.
Json worker_signed_content(Json detail)
{
    for (const char* key : WORKER_SIGNATURE_KEYS)
        detail.erase(key);
    if (detail.contains("template") && detail["template"].is_object() && detail["template"].contains("contract")
        && detail["template"]["contract"].is_object()) {
        for (const char* key : WORKER_SIGNATURE_KEYS)
            detail["template"]["contract"].erase(key);
    }
    return detail;
}

NewSigningRequest new_signing_request(const char* id_prefix)
{
    return {make_id(id_prefix), random_token(24), signing_expires_at(SIGNING_LINK_LIFETIME_SECONDS)};
}

// The row starts as pending with empty times and an empty snapshot; the call after the insert
// stores the document. A request without that second step would not be tied to the document as it
// was sent.
void insert_worker_signature_request(
    store::Database& db, const std::string& contract_id, const std::string& created_at, const NewSigningRequest& request)
{
    db.exec("INSERT INTO signature_requests (id, contract_id, token, status, expires_at, created_at, signed_at, "
            "pdf_downloaded_at, signer_role, document_snapshot_json) VALUES (?, ?, ?, ?, ?, ?, '', '', 'worker', '')",
        {request.id, contract_id, request.token, SIGNING_PENDING, request.expires_at, created_at});
    save_signature_request_snapshot(db, request.id, contract_id);
}

NewSigningRequest create_worker_signature_request(store::Database& db, const std::string& contract_id)
{
    Json detail = contract_detail(db, contract_id);
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    // The owner's signature has to be there before the snapshot is taken, since the worker is
    // shown and signs the frozen document.
    if (json_string_or_empty(detail, "ownerSignatureDataUrl").empty())
        throw ValidationError("매장관리에서 사장님 서명을 먼저 등록하세요. 한 번 등록하면 이 매장의 계약서에 자동 적용됩니다.");
    NewSigningRequest request = new_signing_request("sigreq");
    // The moment a request was made is evidence: written with its zone.
    insert_worker_signature_request(db, contract_id, clock::now_kst_iso(), request);
    return request;
}

Json worker_signing_page(store::Database& db, const std::string& token)
{
    Json request = find_worker_request(db, token);
    std::string request_id = store::row_text(request, "id");
    // Passing the request id selects the document of this request; submit_worker_signatures and
    // prepare_signed_pdf load it the same way, so the page, the hash and the PDF start from the
    // same detail.
    Json detail = contract_detail(db, store::row_text(request, "contract_id"), request_id);
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    if (detail.contains("documentSnapshotAt") && detail["documentSnapshotAt"].is_string())
        detail["documentSnapshotAt"] = clock::zoned_written_moment(detail["documentSnapshotAt"].get<std::string>());
    // The first ten characters are the date part, compared as text with today's date. An equal
    // date is not yet expired.
    std::string expires_at = store::row_text(request, "expires_at");
    // Day-level: the page shows the link as valid through its whole expiry day.
    bool expired = expires_at.substr(0, 10) < clock::today_kst();
    return Json {
        {"requestId", request_id},
        {"status", store::row_text(request, "status")},
        {"signedAt", store::row_text(request, "signed_at")},
        {"expiresAt", expires_at},
        {"expired", expired},
        {"pdfDownloadedAt", store::row_text(request, "pdf_downloaded_at")},
        {"signerRole", SIGNER_WORKER},
        // What a submission must sign: the worker's spots of the document that was sent.
        {"signatureSpots", worker_signature_spot_count(detail.contains("template") ? detail["template"] : Json(nullptr))},
        {"contract", detail},
        {"evidence",
            {
                {"worker", worker_evidence(latest_worker_signature(db, request_id))},
                {"owner", owner_evidence(db, detail)},
            }},
    };
}

// Checks run from the request to the body to the document, and the writes come after all of them,
// so a refused submission keeps the earlier signature set. A request in awaiting_pdf passes the
// status checks, which is how a worker replaces images before completion.
Json submit_worker_signatures(
    store::Database& db, const std::string& token, const Json& body, const SignerEvidence& evidence)
{
    Json request = find_worker_request(db, token);
    std::string status = store::row_text(request, "status");
    if (status == SIGNING_SIGNED)
        throw ValidationError("이미 서명 완료된 계약서입니다.");
    if (status == SIGNING_SUPERSEDED)
        throw ValidationError(SUPERSEDED_REQUEST_MESSAGE);
    // Uses the current moment, unlike the "expired" flag of worker_signing_page, which compares
    // days.
    if (signing_link_expired(store::row_text(request, "expires_at"), clock::current()))
        throw ValidationError("서명 요청의 유효기간이 지났습니다.");
    WorkerSubmission submission = read_worker_submission(body);

    std::string request_id = store::row_text(request, "id");
    std::string contract_id = store::row_text(request, "contract_id");
    Json detail = contract_detail(db, contract_id, request_id);
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    if (!signer_name_matches(submission.signer_name, json_string_or_empty(detail, "worker_name")))
        throw ValidationError("계약서에 적힌 근로자 이름과 같게 입력하세요.");
    refuse_missing_spots(submission, detail.contains("template") ? detail["template"] : Json(nullptr));
    // The hash covers the document without the worker's signature, so it does not depend on
    // whether an earlier submission already put one into the detail.
    std::string hash = content_hash(worker_signed_content(detail));

    std::string submitted_at = clock::now_kst_iso();
    // The full set of images lives in this record; the signature_data_url column holds just the
    // first one. pdfReceived turns true in complete_worker_signing.
    Json record = {
        {"requiredTargets", submission.targets},
        {"signatureTargets", submission.signatures},
        {"targetContexts", submission.contexts},
        {"pdfReceived", false},
        {"submittedAt", submitted_at},
    };
    // The key is certain to exist: read_worker_submission refuses an empty list and requires the
    // first target to be "sign-1".
    const std::string& first_image = submission.signatures["sign-1"].get_ref<const std::string&>();
    Json existing = latest_worker_signature(db, request_id);
    if (!existing.is_null()) {
        // Replaces the row in place and blanks its completion times, so the request keeps one
        // worker signature.
        db.exec("UPDATE contract_signatures SET signer_name = ?, signature_data_url = ?, signed_at = '', "
                "document_received_at = '', confirmation_json = ?, user_agent = ?, remote_addr = ?, content_hash = ? "
                "WHERE id = ?",
            {submission.signer_name, first_image, dump_json(record), evidence.user_agent, evidence.remote_addr, hash,
                existing["id"]});
    } else {
        db.exec("INSERT INTO contract_signatures (id, request_id, contract_id, signer_role, signer_name, "
                "signature_data_url, signed_at, document_received_at, confirmation_json, user_agent, remote_addr, "
                "content_hash) VALUES (?, ?, ?, 'worker', ?, ?, '', '', ?, ?, ?, ?)",
            {make_id("sign"), request_id, contract_id, submission.signer_name, first_image, dump_json(record),
                evidence.user_agent, evidence.remote_addr, hash});
    }
    // Clearing pdf_downloaded_at cancels a download of the previous images. Without it the worker
    // could complete with a PDF that does not show the new signatures.
    db.exec("UPDATE signature_requests SET status = ?, signed_at = '', pdf_downloaded_at = '' WHERE id = ?",
        {SIGNING_AWAITING_PDF, request_id});
    // The filename uses the name in the contract, not the typed one, which may differ in blanks.
    return Json {
        {"ok", true},
        {"status", SIGNING_AWAITING_PDF},
        {"pdfUrl", "/api/signing/" + token + "/pdf"},
        {"filename", signed_contract_pdf_filename(json_string_or_empty(detail, "worker_name"))},
    };
}

SigningAnswer complete_worker_signing(store::Database& db, const std::string& token)
{
    Json request = find_worker_request(db, token);
    std::string status = store::row_text(request, "status");
    // A repeated call, for instance after a lost response, gets the stored time with 200 and
    // writes nothing.
    if (status == SIGNING_SIGNED)
        return {200, Json {{"ok", true}, {"signedAt", store::row_text(request, "signed_at")}}};
    if (status == SIGNING_SUPERSEDED)
        throw ValidationError(SUPERSEDED_REQUEST_MESSAGE);
    if (status != SIGNING_AWAITING_PDF)
        throw ValidationError("모든 서명란에 먼저 서명해야 합니다.");
    // record_pdf_download sets this stamp and a new submission clears it, so a value here belongs
    // to the signatures now stored.
    std::string downloaded_at = store::row_text(request, "pdf_downloaded_at");
    if (downloaded_at.empty())
        throw ValidationError("서명된 계약서 PDF를 내려받아야 최종 완료할 수 있습니다.");
    std::string request_id = store::row_text(request, "id");
    Json signature = latest_worker_signature(db, request_id);
    if (signature.is_null())
        throw ValidationError("저장된 개별 서명 자료를 찾을 수 없습니다.");

    std::string completed_at = clock::now_kst_iso();
    Json record = parse_object(store::row_text(signature, "confirmation_json"));
    // The record is extended rather than rebuilt, which keeps the images, contexts and submission
    // time. The same completion time goes into the record, the signature row and the request.
    record["pdfReceived"] = true;
    record["pdfDownloadedAt"] = downloaded_at;
    record["completedAt"] = completed_at;
    db.exec("UPDATE contract_signatures SET signed_at = ?, document_received_at = ?, confirmation_json = ? WHERE id = ?",
        {completed_at, downloaded_at, dump_json(record), signature["id"]});
    db.exec("UPDATE signature_requests SET status = ?, signed_at = ? WHERE id = ?", {SIGNING_SIGNED, completed_at, request_id});
    // One contract has one signed version at a time: links sent before this one can no longer
    // be signed after it (insertion order is creation order).
    db.exec("UPDATE signature_requests SET status = ? WHERE contract_id = ? AND signer_role = 'worker' "
            "AND status IN (?, ?) AND rowid < (SELECT rowid FROM signature_requests WHERE id = ?)",
        {SIGNING_SUPERSEDED, store::row_text(request, "contract_id"), SIGNING_PENDING, SIGNING_AWAITING_PDF, request_id});
    return {201, Json {{"ok", true}, {"signedAt", completed_at}}};
}

Json contract_signature_requests(store::Database& db, const std::string& contract_id, const std::string& link_base)
{
    Json items = Json::array();
    Json rows = db.query("SELECT id, token, status, expires_at, created_at, signed_at, pdf_downloaded_at, signer_role "
                         "FROM signature_requests WHERE contract_id = ? ORDER BY created_at DESC, rowid DESC",
        {contract_id});
    auto now = clock::current();
    for (const Json& row : rows) {
        std::string id = store::row_text(row, "id");
        std::string role = store::row_text(row, "signer_role");
        std::string status = store::row_text(row, "status");
        std::string token = store::row_text(row, "token");
        bool expired = signing_link_expired(store::row_text(row, "expires_at"), now);
        // An owner request can be signed only while pending; a worker request also while
        // awaiting_pdf, because its images may still be replaced. An expired request gets no link
        // in either case.
        bool open = !expired && (status == SIGNING_PENDING || (role == SIGNER_WORKER && status == SIGNING_AWAITING_PDF));
        std::string page = role == SIGNER_OWNER ? "/owner-sign.html?token=" : "/sign.html?token=";
        // Expiry plays no part here: a worker request that has been signed keeps its PDF address
        // after the link has run out.
        bool printable = role == SIGNER_WORKER && (status == SIGNING_AWAITING_PDF || status == SIGNING_SIGNED);
        Json signature = db.query_one("SELECT * FROM contract_signatures WHERE request_id = ? ORDER BY rowid DESC LIMIT 1", {id});
        Json evidence = worker_evidence(signature);
        // worker_evidence reads submittedAt from the confirmation record; for an owner's signature
        // the signing time is used in its place.
        if (evidence.is_object() && role == SIGNER_OWNER)
            evidence["submittedAt"] = store::row_text(signature, "signed_at");
        items.push_back(Json {
            {"id", id},
            {"signerRole", role},
            {"status", status},
            {"createdAt", clock::zoned_written_moment(store::row_text(row, "created_at"))},
            {"expiresAt", store::row_text(row, "expires_at")},
            {"expired", expired},
            {"signedAt", store::row_text(row, "signed_at")},
            {"pdfDownloadedAt", store::row_text(row, "pdf_downloaded_at")},
            {"signingUrl", open ? link_base + page + token : std::string()},
            {"pdfUrl", printable ? "/api/signing/" + token + "/pdf" : std::string()},
            {"evidence", evidence},
        });
    }
    return items;
}

// Reads without writing, so a print that fails afterwards leaves the request unchanged. The caller
// passes the returned job to record_pdf_download once the print has succeeded.
PdfJob prepare_signed_pdf(store::Database& db, const std::string& token)
{
    Json request = find_worker_request(db, token);
    std::string status = store::row_text(request, "status");
    if (status != SIGNING_AWAITING_PDF && status != SIGNING_SIGNED)
        throw ValidationError("모든 서명란에 서명한 뒤 PDF를 내려받을 수 있습니다.");
    PdfJob job;
    job.request_id = store::row_text(request, "id");
    job.contract_id = store::row_text(request, "contract_id");
    job.token = token;
    Json detail = contract_detail(db, job.contract_id, job.request_id);
    if (detail.is_null())
        throw ValidationError("계약서를 찾을 수 없습니다.");
    job.filename = signed_contract_pdf_filename(json_string_or_empty(detail, "worker_name"));
    // Remembers which signature set the print starts from; record_pdf_download computes the same
    // value again and compares.
    job.signature_state = signature_state(latest_worker_signature(db, job.request_id));
    return job;
}

void record_pdf_download(store::Database& db, const PdfJob& job)
{
    // Status and signatures are read again because both may have changed during the print. A
    // request superseded meanwhile is refused, as is one whose images were replaced; one completed
    // meanwhile still passes and gets a newer download time.
    Json request = db.query_one("SELECT status FROM signature_requests WHERE id = ?", {job.request_id});
    std::string status = store::row_text(request, "status");
    if (request.is_null() || (status != SIGNING_AWAITING_PDF && status != SIGNING_SIGNED)
        || signature_state(latest_worker_signature(db, job.request_id)) != job.signature_state)
        throw ValidationError("PDF를 만드는 동안 서명이 다시 제출되었습니다. PDF를 다시 내려받으세요.");
    db.exec("UPDATE signature_requests SET pdf_downloaded_at = ? WHERE id = ?", {clock::now_kst_iso(), job.request_id});
    LOGGER().info("Signed contract PDF downloaded (request={}, contract={})", job.request_id, job.contract_id);
}

}
