// The database schema: every table, column, key, reference and index of app.db, and the
// migrations that bring a database of an older release up to date.
//
// The schema only grows. Tables and columns are added, never dropped or renamed, so a database
// of any older release opens once these have run. Every function here is safe to run any number
// of times: on a database that already matches, it changes nothing. None of them commits; they
// work inside the caller's Database scope, so a failure rolls everything back with it.
//
// init_db runs them in this order, with the other subsystems' fix-ups between:
//   create_schema(db);
//   add_users_worker_id_column(db);
//   ... seed the owner account (needs users.worker_id) ...
//   add_older_release_columns(db);
//   backfill_revision_effective_dates(db);
//   create_indexes(db);
//   ... worker accounts, default template, document snapshots, due retirements ...
#pragma once

#include "store/db.h"

#include <string>
#include <utility>
#include <vector>

namespace tolva::store {

// Creates every table that does not exist yet, in dependency order, with its columns, defaults,
// keys, unique constraints and cascading references, and the outbox's pending-alert index.
// Existing tables are left exactly as they are (older ones get their columns below).
void create_schema(Database& db);

// Adds users.worker_id (TEXT, default '') to a users table of a release that had none. Runs
// before the owner account is seeded, which writes that column.
void add_users_worker_id_column(Database& db);

// Adds every column that older releases lacked, in a fixed order, each with the same type,
// NOT NULL rule and default as a freshly created table; existing rows take the default.
void add_older_release_columns(Database& db);

// Gives every contract revision without an effective date ('' or null) the date part (the first
// ten characters) of its created_at.
void backfill_revision_effective_dates(Database& db);

// Creates the remaining indexes when missing, among them the unique index over non-empty
// contract_revisions.signature_token (any number of revisions may have '').
void create_indexes(Database& db);

// The columns of each table that every release has had, and so this program reads without a
// migration adding them: { table, columns } for every table of the schema, in schema order.
// A restored file holding one of these tables without all of them cannot be brought up to
// date and is refused.
std::vector<std::pair<std::string, std::vector<std::string>>> columns_every_release_has();

}
