// A worker's own papers on the worker page: the contracts they signed, with the revisions they
// confirmed, and the signed contract as a PDF. Every answer is limited to the logged-in worker's
// own contracts; the signing links behind them never leave the server.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_my_contracts(Call& call);     // GET /api/my-contracts (worker)
Reply api_my_contract_pdf(Call& call);  // GET /api/my-contracts/{id}/pdf (worker)

}
