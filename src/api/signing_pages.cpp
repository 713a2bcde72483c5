// The token endpoints of the signing pages; see signing.h. A signing POST keeps the connection's
// User-Agent (whole) and peer address as evidence.
#include "api/signing.h"

#include "common/settings.h"
#include "documents/contract_pdf.h"
#include "documents/owner_signing.h"
#include "documents/revision_signing.h"
#include "documents/signing_requests.h"

namespace tolva {

namespace {

SignerEvidence evidence_of(const Call& call) { return {call.request.header("user-agent"), call.request.peer}; }

Reply answer(const SigningAnswer& result) { return json_reply(result.status, result.body); }

}

Reply api_signing_page(Call& call) { return json_reply(200, worker_signing_page(call.db, call.arg(0))); }

Reply api_signing_submit(Call& call)
{
    return json_reply(201, submit_worker_signatures(call.db, call.arg(0), call.body, evidence_of(call)));
}

Reply api_signing_complete(Call& call) { return answer(complete_worker_signing(call.db, call.arg(0))); }

Reply api_signing_pdf(Call& call)
{
    PdfJob job = prepare_signed_pdf(call.db, call.arg(0));
    // The browser fetches the signing page and its data from this server while it prints: no
    // transaction (not even a reader's shared lock, which would stall writers that then stall
    // the browser's reads) may stay open meanwhile.
    call.db.commit();
    int port = call.request.server_port ? call.request.server_port : settings().port;
    std::string pdf = generate_signed_contract_pdf(job.token, port);
    call.db.upgrade_to_write();
    record_pdf_download(call.db, job);
    return write_pdf_download(pdf, job.filename);
}

Reply api_owner_signing_page(Call& call) { return json_reply(200, contract_owner_signing_page(call.db, call.arg(0))); }

Reply api_owner_signing_submit(Call& call)
{
    return answer(sign_contract_owner(call.db, call.arg(0), call.body, evidence_of(call)));
}

Reply api_store_owner_signing_page(Call& call) { return json_reply(200, store_owner_signing_page(call.db, call.arg(0))); }

Reply api_store_owner_signing_submit(Call& call)
{
    return answer(sign_store_owner(call.db, call.arg(0), call.body, evidence_of(call)));
}

Reply api_revision_signing_page(Call& call) { return json_reply(200, revision_signing_page(call.db, call.arg(0))); }

Reply api_revision_signing_submit(Call& call)
{
    return answer(sign_revision(call.db, call.arg(0), call.body, evidence_of(call)));
}

}
