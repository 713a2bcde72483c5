// The resignation endpoints: the worker's letters (submission, list, withdrawal), the owner's
// view of a worker's letter with its acceptance link, return with a note, the always-refused
// owner-made retirement, and the token endpoints of the acceptance page (no login; the token
// in the path is the credential).
#pragma once

#include "store/call.h"

namespace tolva {

// resignation.cpp: worker and owner
Reply api_submit_worker_resignation(Call& call);   // POST /api/worker-resignations
Reply api_list_worker_resignations(Call& call);    // GET  /api/worker-resignations
Reply api_withdraw_worker_resignation(Call& call); // POST /api/worker-resignations/{id}/withdraw
Reply api_worker_resignation(Call& call);          // GET  /api/workers/{id}/resignation
Reply api_return_retirement_request(Call& call);   // POST /api/retirement-requests/{id}/return
Reply api_owner_retirement_request(Call& call);    // POST /api/workers/{id}/retirement-request

// resignation_signing.cpp: the acceptance page
Reply api_retirement_signing_page(Call& call);   // GET  /api/retirement-signing/{token}
Reply api_retirement_signing_submit(Call& call); // POST /api/retirement-signing/{token}

}
