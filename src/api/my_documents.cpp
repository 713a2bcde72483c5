// The worker's own signed contracts; see my_documents.h.
#include "api/my_documents.h"

#include "common/errors.h"
#include "common/settings.h"
#include "documents/contract_pdf.h"
#include "documents/signing_requests.h"
#include "records/revisions.h"

namespace tolva {

namespace {

// The newest worker signing request of the contract that the worker has signed (awaiting the
// PDF or complete), or null.
Json newest_signed_request(store::Database& db, const std::string& contract_id)
{
    // Rows created at the same moment are told apart by rowid, so the later insert wins and the
    // answer stays the same from call to call.
    return db.query_one("SELECT * FROM signature_requests WHERE contract_id = ? AND signer_role = 'worker' "
                        "AND status IN (?, ?) ORDER BY created_at DESC, rowid DESC LIMIT 1",
        { contract_id, SIGNING_AWAITING_PDF, SIGNING_SIGNED });
}

Json parsed_array(const std::string& text)
{
    // Parsing runs with exceptions off: empty or broken text becomes a discarded value, which is
    // not an array, so the caller gets an empty list instead of an error.
    Json value = Json::parse(text, nullptr, false);
    return value.is_array() ? value : Json::array();
}

}

// Lists the contracts by start date, latest first, and looks up the signed request of each one
// separately. A contract without such a request is left out, so the list can be shorter than the
// worker's contracts.
Reply api_my_contracts(Call& call)
{
    std::string worker_id = store::row_text(call.user, "worker_id");
    Json contracts = call.db.query(
        "SELECT c.id, c.title, c.start_date, c.end_date, s.store_name FROM contracts c "
        "JOIN stores s ON s.id = c.store_id WHERE c.worker_id = ? ORDER BY c.start_date DESC, c.created_at DESC",
        { worker_id });
    Json answer = Json::array();
    for (const auto& contract : contracts) {
        std::string contract_id = store::row_text(contract, "id");
        Json request = newest_signed_request(call.db, contract_id);
        if (request.is_null())
            continue;
        // The worker's latest submission for this very request; it is needed only for the time
        // fallback below.
        Json submitted = call.db.query_one("SELECT confirmation_json FROM contract_signatures WHERE request_id = ? "
                                           "AND signer_role = 'worker' ORDER BY rowid DESC LIMIT 1",
            { store::row_text(request, "id") });
        // Text that cannot be parsed gives a discarded value here, and the is_object test below
        // then passes over it.
        Json record = Json::parse(store::row_text(submitted, "confirmation_json"), nullptr, false);
        std::string signed_at = store::row_text(request, "signed_at");
        // The request's own signing time has priority. The submission time stands in only while
        // that is empty, and stays empty itself when the submission carries none.
        if (signed_at.empty() && record.is_object())
            signed_at = record.value("submittedAt", "");
        Json revisions = Json::array();
        // Revisions in any other confirmation status are not shown to the worker. The highest
        // revision number comes first.
        for (const auto& revision : call.db.query(
                 "SELECT revision_no, effective_date, change_reason, change_details_json, signed_at FROM contract_revisions "
                 "WHERE contract_id = ? AND confirmation_status = ? ORDER BY revision_no DESC",
                 { contract_id, REVISION_SIGNED })) {
            // The stored change details are text; they are decoded here so that the page receives
            // a real array and not JSON inside a string.
            revisions.push_back({ { "revisionNo", revision["revision_no"] },
                { "effectiveDate", store::row_text(revision, "effective_date") },
                { "changeReason", store::row_text(revision, "change_reason") },
                { "changes", parsed_array(store::row_text(revision, "change_details_json")) },
                { "signedAt", store::row_text(revision, "signed_at") } });
        }
        answer.push_back({ { "id", contract_id }, { "title", store::row_text(contract, "title") },
            { "storeName", store::row_text(contract, "store_name") },
            { "startDate", store::row_text(contract, "start_date") }, { "endDate", store::row_text(contract, "end_date") },
            { "status", store::row_text(request, "status") }, { "signedAt", signed_at }, { "revisions", revisions } });
    }
    return json_reply(200, Json { { "contracts", answer } });
}

// Works in three stages: find the signed request and prepare the job inside the first transaction,
// print with none open, then take a write transaction to record the download.
Reply api_my_contract_pdf(Call& call)
{
    std::string worker_id = store::row_text(call.user, "worker_id");
    // Another worker's contract and a contract that does not exist give the same answer.
    Json contract = call.db.query_one("SELECT id FROM contracts WHERE id = ? AND worker_id = ?", { call.arg(0), worker_id });
    // A contract that is not this worker's never reaches the request lookup, and it ends in the
    // same refusal as one that is not signed yet.
    Json request = contract.is_null() ? Json() : newest_signed_request(call.db, call.arg(0));
    if (request.is_null())
        throw ValidationError("서명한 계약서를 찾을 수 없습니다.");
    PdfJob job = prepare_signed_pdf(call.db, store::row_text(request, "token"));
    // The printing browser reads the signing page from this server: no transaction may stay
    // open meanwhile.
    call.db.commit();
    // The port this request came in on is preferred; the configured one serves when the request
    // carries 0.
    int port = call.request.server_port ? call.request.server_port : settings().port;
    std::string pdf = generate_signed_contract_pdf(job.token, port);
    // The download is recorded only after printing succeeded: if the PDF generation throws, these
    // lines are not reached.
    call.db.upgrade_to_write();
    record_pdf_download(call.db, job);
    return write_pdf_download(pdf, job.filename);
}

}
