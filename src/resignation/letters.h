// Resignation letters. A worker hands in a signed letter for one of their stores; it waits for
// the owner, who returns it with a note or accepts it by signing through a 30-day link (the
// letter's token). Acceptance fixes the retirement (retirement.h). Until the owner decides the
// worker may withdraw it. Both signatures keep their evidence and a hash of what was signed;
// the owner's hash covers the worker's, so the acceptance seals the letter as submitted.
//
// Status: owner_pending (waiting) -> approved (accepted, date ahead) -> processed (retired);
// owner_pending -> processed (accepted on or after the date), returned, cancelled (withdrawn).
// "pending", the table's default, is set by nothing and counts as open.
#pragma once

#include "common/json.h"
#include "documents/signing_requests.h"
#include "store/db.h"

#include <string>

namespace tolva::resignation {

// A letter's status (retirement_requests.status); see the head of this file.
inline constexpr const char* LETTER_PENDING = "pending";
inline constexpr const char* LETTER_OWNER_PENDING = "owner_pending";
inline constexpr const char* LETTER_APPROVED = "approved";
inline constexpr const char* LETTER_PROCESSED = "processed";
inline constexpr const char* LETTER_RETURNED = "returned";
inline constexpr const char* LETTER_CANCELLED = "cancelled";

inline constexpr int RESIGNATION_LINK_LIFETIME_SECONDS = 30 * 24 * 60 * 60;
inline constexpr const char* WITHDRAWN_NOTE = "근로자가 사직서 제출을 취소함";

// The worker's signed letter. Body: storeId, retirementDate, reason, handoverNotes, signerName,
// signatureDataUrl. Gives {ok, id, status, retirementDate, submittedAt}.
Json submit_resignation(store::Database& db, const std::string& worker_id, const Json& body,
    const SignerEvidence& evidence);

// {worker {id, name}, stores [{id, storeName}] oldest first, requests newest first}.
Json worker_resignations(store::Database& db, const std::string& worker_id);

void withdraw_resignation(store::Database& db, const std::string& worker_id, const std::string& request_id);

// The public view of a letter row (what the owner's screen and the signing page show).
Json retirement_request_public(store::Database& db, const Json& letter);

// The worker's newest letter (its row, token included); refuses when there is none.
Json newest_worker_letter_row(store::Database& db, const std::string& worker_id);

// The owner sends a waiting letter back with a note.
void return_resignation(store::Database& db, const std::string& request_id, const std::string& note);

// The signing page's letter by its token.
Json retirement_signing_page(store::Database& db, const std::string& token);

// The owner's acceptance through the link. Body: signerName, signatureDataUrl. A letter
// accepted before answers 200 with its stored state and changes nothing.
SigningAnswer accept_resignation(store::Database& db, const std::string& token, const Json& body,
    const SignerEvidence& evidence);

}
