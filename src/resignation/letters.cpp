// Resignation letters; see letters.h.
#include "resignation/letters.h"

#include "common/calendar.h"
#include "common/canonical_json.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/signing_links.h"
#include "common/text.h"
#include "resignation/retirement.h"

namespace tolva::resignation {

namespace {

using store::row_text;

// Carries a resignation letter from the worker's submission to the owner's decision, with the
// state held in retirement_requests. submit_resignation checks the body and inserts a signed row
// as owner_pending; from there withdraw_resignation, return_resignation or accept_resignation
// moves it on, and each of them works only on a letter still waiting, apart from a repeated
// acceptance, which just gets the stored answer. Acceptance closes the contracts through
// retirement.h and, if the date is past, retires the worker at once. The remaining functions give
// views of the same rows to the worker, the owner and the signing page.
const char* const NO_ACTIVE_WORKER = "재직 중인 근로자 정보를 찾을 수 없습니다.";
const char* const LETTER_NOT_FOUND = "퇴직 승인 요청을 찾을 수 없습니다.";

std::string trimmed_text(const Json& body, const char* key) { return trim(json_text(body, key)); }

// A value that is no text fails the image check's first test with its message.
std::string signature_image(const Json& body)
{
    // The conditional yields a temporary Json, and binding it to the const reference keeps it
    // alive until the function returns.
    const Json& image = body.contains("signatureDataUrl") ? body["signatureDataUrl"] : Json();
    return validate_signature_data_url(image.is_string() ? image.get<std::string>() : "");
}

// An unknown worker and a retired one are refused with the same message, so callers need no
// separate check for retirement.
Json active_worker(store::Database& db, const std::string& worker_id)
{
    Json worker = db.query_one("SELECT * FROM workers WHERE id = ? AND is_retired = 0", { worker_id });
    if (worker.is_null())
        throw ValidationError(NO_ACTIVE_WORKER);
    return worker;
}

// The worker's contracts at every store, as the letter lists them.
Json affected_contracts(store::Database& db, const std::string& worker_id)
{
    // The array is both hashed and stored, so its order and its keys matter. Sorting ends on rowid
    // to settle ties, and the LEFT JOIN keeps a contract whose store row is gone.
    Json contracts = Json::array();
    for (const Json& row : db.query("SELECT c.id, c.title, c.store_id, s.store_name, c.start_date, c.end_date "
                                    "FROM contracts c LEFT JOIN stores s ON s.id = c.store_id WHERE c.worker_id = ? "
                                    "ORDER BY c.start_date, c.created_at, c.rowid",
             { worker_id })) {
        contracts.push_back(Json {
            { "id", row_text(row, "id") },
            { "title", row_text(row, "title") },
            { "store_id", row_text(row, "store_id") },
            { "store_name", row_text(row, "store_name") },
            { "start_date", row_text(row, "start_date") },
            { "end_date", row_text(row, "end_date") },
        });
    }
    return contracts;
}

// The stored contracts array; an unreadable one reads as empty.
Json stored_contracts(const Json& letter)
{
    try {
        Json contracts = Json::parse(row_text(letter, "affected_contracts_json", "[]"));
        // Valid JSON of another kind, such as {}, does not throw, so it needs this test besides
        // the catch.
        return contracts.is_array() ? contracts : Json::array();
    } catch (const Json::exception&) {
        return Json::array();
    }
}

// Built once at submission, then hashed and stored with the letter; later views read the stored
// sentence and do not build it again.
std::string worker_statement(const std::string& retirement_date)
{
    return "본인은 " + retirement_date + "자로 퇴직하고자 하며, 본인의 자유로운 의사에 따라 이 사직서를 제출합니다.";
}

bool link_expired(const Json& letter)
{
    return signing_link_expired(row_text(letter, "expires_at"), clock::current());
}

Json letter_by_token(store::Database& db, const std::string& token)
{
    // An empty token is refused without a query, so it cannot match a row whose token column is
    // empty.
    Json letter = token.empty() ? Json()
                                : db.query_one("SELECT * FROM retirement_requests WHERE token = ? AND "
                                               "document_type = 'resignation'",
                                      { token });
    if (letter.is_null())
        throw ValidationError(LETTER_NOT_FOUND);
    return letter;
}

Json list_item(const Json& row)
{
    // A row without a worker signature time shows its creation time as the submission time.
    std::string submitted = row_text(row, "worker_signed_at");
    return Json {
        { "id", row_text(row, "id") },
        { "storeId", row_text(row, "store_id") },
        { "storeName", row_text(row, "store_name") },
        { "status", row_text(row, "status") },
        { "retirementDate", row_text(row, "retirement_date") },
        { "reason", row_text(row, "reason") },
        { "handoverNotes", row_text(row, "handover_notes") },
        { "workerStatement", row_text(row, "worker_statement") },
        { "submittedAt", submitted.empty() ? row_text(row, "created_at") : submitted },
        { "ownerSignedAt", row_text(row, "signed_at") },
        { "processedAt", row_text(row, "processed_at") },
        { "ownerDecisionNote", row_text(row, "owner_decision_note") },
    };
}

// Shared by a first acceptance and a repeated one, so both answers have the same shape and differ
// in the status code beside them.
Json accepted_answer(const Json& letter, const std::string& worker_name)
{
    return Json {
        { "ok", true },
        { "status", row_text(letter, "status") },
        { "signedAt", row_text(letter, "signed_at") },
        { "processedAt", row_text(letter, "processed_at") },
        { "retirementDate", row_text(letter, "retirement_date") },
        { "workerName", worker_name },
    };
}

}

// Every check runs before the one INSERT, so a refused submission stores nothing. The letter's
// link token is made in that INSERT and left out of the answer to the worker.
Json submit_resignation(store::Database& db, const std::string& worker_id, const Json& body,
    const SignerEvidence& evidence)
{
    Json worker = active_worker(db, worker_id);
    std::string store_id = trimmed_text(body, "storeId");
    // The join lets through only a store the worker is assigned to. An unassigned or unknown store
    // gets the same refusal as a missing storeId.
    Json store = store_id.empty() ? Json()
                                  : db.query_one("SELECT s.* FROM stores s JOIN worker_store_assignments a "
                                                 "ON a.store_id = s.id WHERE a.worker_id = ? AND s.id = ?",
                                        { worker_id, store_id });
    if (store.is_null())
        throw ValidationError("사직서를 제출할 매장을 선택해 주세요.");
    std::string retirement_date = trimmed_text(body, "retirementDate");
    auto parsed = try_parse_date(retirement_date);
    // The date must survive formatting unchanged, so that one spelling is stored. Later steps
    // compare dates as text, which needs the zeros: "2025-9-1" would sort after "2025-10-01".
    if (!parsed || format_date(*parsed) != retirement_date)
        throw ValidationError("올바른 퇴직 희망일을 입력해 주세요.");
    // Today itself is accepted; yesterday is the latest date refused.
    if (retirement_date < clock::today_kst())
        throw ValidationError("퇴직 희망일은 오늘 이후 날짜로 입력해 주세요.");
    std::string reason = trimmed_text(body, "reason");
    if (reason.empty())
        throw ValidationError("사직 사유를 입력해 주세요.");
    std::string handover_notes = trimmed_text(body, "handoverNotes");
    std::string signer_name = trimmed_text(body, "signerName");
    // Both sides are trimmed, but otherwise the match is exact, so a difference in inner spacing
    // is refused.
    if (signer_name != trim(row_text(worker, "name")))
        throw ValidationError("근로자 정보에 등록된 성명과 동일하게 입력해 주세요.");
    std::string image = signature_image(body);
    // One open letter blocks a new one for every store, since the query does not look at store_id.
    // Returned, cancelled and processed letters do not block, so the worker can submit again after
    // a return or a withdrawal.
    Json open = db.query_one("SELECT status, retirement_date FROM retirement_requests WHERE worker_id = ? "
                             "AND document_type = 'resignation' AND status IN (?, ?, ?) "
                             "ORDER BY created_at DESC, rowid DESC LIMIT 1",
        { worker_id, LETTER_OWNER_PENDING, LETTER_APPROVED, LETTER_PENDING });
    if (!open.is_null()) {
        if (row_text(open, "status") == LETTER_APPROVED)
            throw ValidationError("이미 " + row_text(open, "retirement_date") + " 퇴직 예정으로 수리된 사직서가 있습니다.");
        throw ValidationError("이미 대표자 수리 대기 중인 사직서가 있습니다.");
    }

    // Submission, signature and the link's lifetime all count from one moment.
    clock::TimePoint moment = clock::current();
    std::string submitted_at = clock::kst_iso(moment);
    // The lifetime is 2,592,000 seconds: a letter submitted on 1 March at 09:00 has a link that
    // runs to 31 March at 09:00.
    std::string expires_at = clock::kst_iso(moment + std::chrono::seconds(RESIGNATION_LINK_LIFETIME_SECONDS));
    std::string id = make_id("resign");
    std::string statement = worker_statement(retirement_date);
    Json contracts = affected_contracts(db, worker_id);
    // Covers the letter's contents but not the signature image or the signer evidence, which are
    // stored beside it. The values hashed here are the same variables the INSERT binds, so a
    // change to one of them must come before this point.
    std::string hash = content_hash(Json {
        { "requestId", id },
        { "workerId", worker_id },
        { "workerName", row_text(worker, "name") },
        { "storeId", store_id },
        { "storeName", row_text(store, "store_name") },
        { "retirementDate", retirement_date },
        { "reason", reason },
        { "handoverNotes", handover_notes },
        { "statement", statement },
        { "contracts", contracts },
        { "submittedAt", submitted_at },
    });
    db.exec("INSERT INTO retirement_requests (id, worker_id, store_id, token, retirement_date, reason, status, "
            "expires_at, created_at, affected_contracts_json, document_type, worker_statement, handover_notes, "
            "worker_signed_at, worker_signer_name, worker_signature_data_url, worker_signature_user_agent, "
            "worker_signature_remote_addr, worker_content_hash) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'resignation', ?, ?, ?, ?, ?, ?, ?, ?)",
        { id, worker_id, store_id, random_token(24), retirement_date, reason, LETTER_OWNER_PENDING, expires_at, submitted_at,
            dump_json(contracts), statement, handover_notes, submitted_at, signer_name, image, evidence.user_agent,
            evidence.remote_addr, hash });
    LOGGER().info("Resignation submitted (request={}, worker={}, date={})", id, worker_id, retirement_date);
    return Json {
        { "ok", true },
        { "id", id },
        { "status", LETTER_OWNER_PENDING },
        { "retirementDate", retirement_date },
        { "submittedAt", submitted_at },
    };
}

Json worker_resignations(store::Database& db, const std::string& worker_id)
{
    // Throws for a retired worker, so this view closes once the retirement is processed.
    Json worker = active_worker(db, worker_id);
    Json stores = Json::array();
    for (const Json& row : db.query("SELECT s.id, s.store_name FROM stores s JOIN worker_store_assignments a "
                                    "ON a.store_id = s.id WHERE a.worker_id = ? ORDER BY s.created_at, s.rowid",
             { worker_id }))
        stores.push_back(Json { { "id", row_text(row, "id") }, { "storeName", row_text(row, "store_name") } });
    Json requests = Json::array();
    // Letters of every status are listed, and the LEFT JOIN keeps one whose store no longer
    // exists.
    for (const Json& row : db.query("SELECT r.*, s.store_name FROM retirement_requests r "
                                    "LEFT JOIN stores s ON s.id = r.store_id "
                                    "WHERE r.worker_id = ? AND r.document_type = 'resignation' "
                                    "ORDER BY r.created_at DESC, r.rowid DESC",
             { worker_id }))
        requests.push_back(list_item(row));
    return Json {
        { "worker", { { "id", row_text(worker, "id") }, { "name", row_text(worker, "name") } } },
        { "stores", stores },
        { "requests", requests },
    };
}

void withdraw_resignation(store::Database& db, const std::string& worker_id, const std::string& request_id)
{
    // The conditions sit in the UPDATE itself, so check and change are one step and a letter
    // decided in the meantime is not overwritten. Another worker's letter also matches nothing and
    // is refused below.
    int64_t changed = db.exec("UPDATE retirement_requests SET status = ?, owner_decision_note = ? "
                              "WHERE id = ? AND worker_id = ? AND status = ? "
                              "AND document_type = 'resignation'",
        { LETTER_CANCELLED, WITHDRAWN_NOTE, request_id, worker_id, LETTER_OWNER_PENDING });
    if (changed == 0)
        throw ValidationError("대표자 수리 전인 사직서만 제출 취소할 수 있습니다.");
}

// Worker and store details are read as they are now, while the contracts come from the copy stored
// at submission. The expired flag can be true only while the letter waits: one approved in time
// still shows false after its link date.
Json retirement_request_public(store::Database& db, const Json& letter)
{
    // Unlike active_worker this does not filter on is_retired, so a processed letter still shows
    // its worker.
    Json worker = db.query_one("SELECT id, name, phone FROM workers WHERE id = ?", { letter["worker_id"] });
    Json store = db.query_one("SELECT id, store_name, owner_name, business_no, address FROM stores WHERE id = ?",
        { letter["store_id"] });
    std::string status = row_text(letter, "status");
    return Json {
        { "requestId", row_text(letter, "id") },
        { "status", status },
        { "retirementDate", row_text(letter, "retirement_date") },
        { "reason", row_text(letter, "reason") },
        { "documentType", row_text(letter, "document_type") },
        { "workerStatement", row_text(letter, "worker_statement") },
        { "handoverNotes", row_text(letter, "handover_notes") },
        { "createdAt", row_text(letter, "created_at") },
        { "workerSignedAt", row_text(letter, "worker_signed_at") },
        { "workerSignerName", row_text(letter, "worker_signer_name") },
        { "workerSignatureDataUrl", row_text(letter, "worker_signature_data_url") },
        { "signedAt", row_text(letter, "signed_at") },
        { "signerName", row_text(letter, "signer_name") },
        { "ownerSignatureDataUrl", row_text(letter, "signature_data_url") },
        { "ownerDecisionNote", row_text(letter, "owner_decision_note") },
        { "processedAt", row_text(letter, "processed_at") },
        { "expiresAt", row_text(letter, "expires_at") },
        { "expired", status == LETTER_OWNER_PENDING && link_expired(letter) },
        { "contracts", stored_contracts(letter) },
        { "worker",
            { { "id", row_text(worker, "id") }, { "name", row_text(worker, "name") },
                { "phone", row_text(worker, "phone") } } },
        { "store",
            { { "id", row_text(store, "id") }, { "storeName", row_text(store, "store_name") },
                { "ownerName", row_text(store, "owner_name") }, { "businessNo", row_text(store, "business_no") },
                { "address", row_text(store, "address") } } },
    };
}

// Takes the newest letter whatever its status, so a returned or cancelled one may come back. rowid
// decides between letters created at the same moment.
Json newest_worker_letter_row(store::Database& db, const std::string& worker_id)
{
    Json letter = db.query_one("SELECT * FROM retirement_requests WHERE worker_id = ? AND document_type = 'resignation' "
                               "ORDER BY created_at DESC, rowid DESC LIMIT 1",
        { worker_id });
    if (letter.is_null())
        throw ValidationError("근로자가 제출한 사직서가 없습니다.");
    return letter;
}

void return_resignation(store::Database& db, const std::string& request_id, const std::string& note)
{
    // Trimmed before the test, so a note of spaces alone is refused, and the trimmed text is what
    // gets stored.
    std::string text = trim(note);
    if (text.empty())
        throw ValidationError("반려 사유를 입력해 주세요.");
    // Like a withdrawal, this matches only a waiting letter, so a return cannot undo an acceptance
    // or a cancellation.
    int64_t changed = db.exec("UPDATE retirement_requests SET status = ?, owner_decision_note = ? "
                              "WHERE id = ? AND status = ? AND document_type = 'resignation'",
        { LETTER_RETURNED, text, request_id, LETTER_OWNER_PENDING });
    if (changed == 0)
        throw ValidationError("대표자 수리 대기 중인 사직서만 반려할 수 있습니다.");
}

Json retirement_signing_page(store::Database& db, const std::string& token)
{
    // A decided or expired letter is still shown; the view carries its status and expired flag,
    // and only a token without a letter is refused.
    return retirement_request_public(db, letter_by_token(db, token));
}

SigningAnswer accept_resignation(store::Database& db, const std::string& token, const Json& body,
    const SignerEvidence& evidence)
{
    Json letter = letter_by_token(db, token);
    Json worker = db.query_one("SELECT id, name FROM workers WHERE id = ?", { letter["worker_id"] });
    std::string worker_name = row_text(worker, "name");
    std::string status = row_text(letter, "status");
    // Comes before the expiry and body checks, so a repeated call gets its answer even after the
    // link has run out, and the signature already stored is not replaced.
    if (status == LETTER_APPROVED || status == LETTER_PROCESSED)
        return { 200, accepted_answer(letter, worker_name) };
    // This stops returned and cancelled letters, and also "pending" ones, although those count as
    // open at submission.
    if (status != LETTER_OWNER_PENDING)
        throw ValidationError("취소·반려되었거나 사용할 수 없는 사직서입니다.");
    if (row_text(letter, "worker_signed_at").empty() || row_text(letter, "worker_signature_data_url").empty())
        throw ValidationError("근로자 전자서명이 완료되지 않은 사직서입니다.");
    if (link_expired(letter))
        throw ValidationError("퇴직 승인 링크의 유효기간이 지났습니다. Tolva에서 다시 만들어 주세요.");
    Json store = db.query_one("SELECT id, store_name, owner_name FROM stores WHERE id = ?", { letter["store_id"] });
    std::string signer_name = trim(json_text(body, "signerName"));
    if (signer_name.empty())
        throw ValidationError("대표자 성명을 입력해 주세요.");
    // The name is compared with the store's current owner_name. If that is empty, no signer can
    // match, because an empty signer name was refused just above.
    if (signer_name != trim(row_text(store, "owner_name")))
        throw ValidationError("매장정보에 등록된 대표자 성명과 동일하게 입력해 주세요.");
    std::string image = signature_image(body);

    // Taken once, so the hash, the row's signed_at and, for a date already past, processed_at all
    // hold the same time.
    std::string signed_at = clock::now_kst_iso();
    std::string retirement_date = row_text(letter, "retirement_date");
    // Includes the worker's content hash, which ties this signature to the letter as submitted.
    // Worker, store and owner names are those on record at acceptance; the contracts are the
    // stored copy.
    std::string hash = content_hash(Json {
        { "requestId", row_text(letter, "id") },
        { "workerId", row_text(letter, "worker_id") },
        { "workerName", worker_name },
        { "storeId", row_text(store, "id") },
        { "storeName", row_text(store, "store_name") },
        { "ownerName", row_text(store, "owner_name") },
        { "retirementDate", retirement_date },
        { "reason", row_text(letter, "reason") },
        { "handoverNotes", row_text(letter, "handover_notes") },
        { "workerStatement", row_text(letter, "worker_statement") },
        { "workerSignedAt", row_text(letter, "worker_signed_at") },
        { "workerSignerName", row_text(letter, "worker_signer_name") },
        { "workerContentHash", row_text(letter, "worker_content_hash") },
        { "contracts", stored_contracts(letter) },
        { "createdAt", row_text(letter, "created_at") },
        { "signedAt", signed_at },
    });
    // The last day itself is still worked: only a date already past retires at once.
    bool due = retirement_date < clock::today_kst();
    // With a retirement date of 30 June, acceptance on 30 June gives approved, and acceptance on 1
    // July gives processed.
    std::string new_status = due ? LETTER_PROCESSED : LETTER_APPROVED;
    db.exec("UPDATE retirement_requests SET status = ?, signer_name = ?, signature_data_url = ?, "
            "signature_user_agent = ?, signature_remote_addr = ?, signed_at = ?, content_hash = ? WHERE id = ?",
        { new_status, signer_name, image, evidence.user_agent, evidence.remote_addr, signed_at, hash, letter["id"] });
    // Runs even when the date is still ahead, so contracts end and later work entries go at
    // acceptance, not on the last day. For 28 June accepted on 3 July, an entry of 30 June stays
    // and those from 3 July on are deleted.
    apply_retirement_contract_closure(db, row_text(letter, "worker_id"), retirement_date);
    // finalize_retirement marks the worker retired, revokes the attendance devices and ends the
    // sessions. An approved letter gets this later from process_due_retirements. The row passed
    // was read before the update, which is fine because only its id, worker and date are used.
    if (due)
        finalize_retirement(db, letter, signed_at);
    LOGGER().info("Resignation accepted (request={}, worker={}, date={}, status={})", row_text(letter, "id"),
        row_text(letter, "worker_id"), retirement_date, new_status);
    // Read again because letter still holds the old status and no signature time, and
    // finalize_retirement may have set processed_at.
    Json stored = db.query_one("SELECT * FROM retirement_requests WHERE id = ?", { letter["id"] });
    return { 201, accepted_answer(stored, worker_name) };
}

}
