// Labour contracts: the snapshot form in which revisions keep and compare a contract, and the
// owner's contract endpoints (list, create, update, and the signed-contract check of delete).
#pragma once

#include "common/http.h"
#include "common/json.h"
#include "store/call.h"
#include "store/db.h"

#include <string>

namespace tolva {

// Every column of a contract row with `weekly_pattern` read from its JSON text (text that does
// not parse gives {}). A null row gives {}.
Json contract_snapshot(const Json& contract_row);

// Equality of JSON values as snapshots need it: numbers by numeric value (60 == 60.0), texts
// exactly, objects key by key whatever their key order, arrays item by item; values of
// different kinds (a number and a text, a boolean and a number) are never equal.
bool json_values_equal(const Json& a, const Json& b);

// Refuses ("서명 완료된 근로계약서는 삭제할 수 없습니다.") to delete a contract that has any
// stored contract signature. The generic delete calls it before deleting a contract.
void ensure_contract_deletable(store::Database& db, const std::string& contract_id);

// GET /api/contracts (query storeId): the contracts, newest first, with names, signature
// state, revision counts and the wage and pattern in force today.
Reply api_list_contracts(Call& call);
// POST /api/contracts: creates a contract; 201 with id.
Reply api_create_contract(Call& call);
// PUT /api/contracts/{id}: overwrites the terms and records the change as a revision.
Reply api_update_contract(Call& call);

}
