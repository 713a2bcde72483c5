// The owner's endpoints of contract documents: the global default template, each contract's
// own template, and a contract's document upgrade status.
#pragma once

#include "store/call.h"

namespace tolva {

// GET /api/contract-template-default?storeId= — the global default for the preview contract,
// with its contract map.
Reply api_get_contract_template_default(Call& call);
// POST /api/contract-template-default {template} — stores the global default as received.
Reply api_save_contract_template_default(Call& call);
// POST /api/contract-template-reset {contractId} — the contract's template becomes the current
// global default.
Reply api_reset_contract_template(Call& call);
// GET /api/contracts/{id}/template — the contract's template (frozen now if need be) with the
// contract map of its detail.
Reply api_get_contract_template(Call& call);
// PUT /api/contract-templates/{id} {template} — replaces the contract's template as received.
Reply api_put_contract_template(Call& call);
// GET /api/contracts/{id}/document-upgrades — the upgrade status with the contract's title,
// worker and store names.
Reply api_get_contract_document_upgrades(Call& call);

}
