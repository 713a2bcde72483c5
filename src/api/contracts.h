// The owner's contract endpoints: the list, create, update (a change of terms becomes a
// revision and carries into the schedule already made) and the revision history.
#pragma once

#include "store/call.h"

namespace tolva {

// GET /api/contracts (query storeId): the contracts, newest first, with names, signature
// state, revision counts, the wage and pattern in force today and the document status.
Reply api_list_contracts(Call& call);
// POST /api/contracts: creates a contract and freezes its document template; 201 with id.
Reply api_create_contract(Call& call);
// PUT /api/contracts/{id}: overwrites the terms and records the change as a revision.
Reply api_update_contract(Call& call);
// GET /api/contracts/{id}/revisions.
Reply api_list_contract_revisions(Call& call);

}
