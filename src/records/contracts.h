// Labour contracts: the stored contract rows, the snapshot form in which revisions keep and
// compare a contract, and the signed-contract check of delete.
#pragma once

#include "common/json.h"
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

// Refuses a contract body without a store or a worker.
void require_contract_parties(const Json& body);

// The contract row, or null.
Json load_contract(store::Database& db, const std::string& id);

// The contracts of a store (all of them when `store_id` is empty), newest first: snapshots with
// worker and store names, signature state, revision counts, and as of `today` (YYYY-MM-DD)
// `active_hourly_wage`, `active_weekly_pattern` and `next_effective_date`.
Json list_contract_items(store::Database& db, const std::string& store_id, const std::string& today);

// Stores a contract from normalised body values (normalize_contract_body); gives the new id.
std::string insert_contract(store::Database& db, const Json& values);
// Overwrites a contract's columns with normalised body values.
void update_contract_columns(store::Database& db, const std::string& id, const Json& values);

}
