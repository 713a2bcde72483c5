// The database schema: every table, column, key, reference and index of app.db, and the
// numbered steps that bring a database of any older release up to date.
//
// The schema only grows. Tables and columns are added, never dropped or renamed, so a database
// of any older release opens once the steps have run. Each change is one numbered step, run in
// the order of its number: 1 creates the missing tables, 2 adds users.worker_id, 3 to 49 add
// the columns later releases gave existing tables, 50 dates revisions without an effective
// date, 51 creates the other indexes. Every step is safe to run any number of times: on a
// database that already has it, it changes nothing. None of them commits; they work inside the
// caller's Database scope, so a failure rolls everything back with it.
//
// init_db runs them with the other subsystems' fix-ups between:
//   apply_schema_steps(db, 1, USERS_WORKER_ID_STEP);
//   ... seed the owner account (needs users.worker_id) ...
//   apply_schema_steps(db, USERS_WORKER_ID_STEP + 1);
//   ... worker accounts, default template, document snapshots, due retirements ...
//
// The functions below apply_schema_steps run one kind of step each, for tests, benchmarks and
// the subsystems that make a scratch database of their own.
#pragma once

#include "store/db.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tolva::store {

// One change of the schema: its number (its place in the order) and what it does.
struct SchemaStep {
    int number;
    std::string description;
};

// The step that adds users.worker_id, after which the owner account can be seeded.
constexpr int USERS_WORKER_ID_STEP = 2;

// Every step, in the order they run.
std::vector<SchemaStep> schema_steps();

// Runs the steps numbered `first` to `last` in order; gives the numbers of those that changed
// the file (none on a database that is up to date).
std::vector<int> apply_schema_steps(Database& db, int first = 1, int last = std::numeric_limits<int>::max());

// Creates every table that does not exist yet, in dependency order, with its columns, defaults,
// keys, unique constraints and cascading references, and the outbox's pending-alert index.
// Existing tables are left exactly as they are (older ones get their columns below). Step 1.
void create_schema(Database& db);

// Adds users.worker_id (TEXT, default '') to a users table of a release that had none (step 2).
void add_users_worker_id_column(Database& db);

// Adds every other column that older releases lacked (steps 3 to 49), in their order, each with
// the same type, NOT NULL rule and default as a freshly created table; existing rows take the
// default.
void add_older_release_columns(Database& db);

// Gives every contract revision without an effective date ('' or null) the date part (the first
// ten characters) of its created_at (step 50).
void backfill_revision_effective_dates(Database& db);

// Creates the remaining indexes when missing, among them the unique index over non-empty
// contract_revisions.signature_token (any number of revisions may have ''). Step 51.
void create_indexes(Database& db);

// The columns of each table that every release has had, and so this program reads without a
// migration adding them: { table, columns } for every table of the schema, in schema order.
// A restored file holding one of these tables without all of them cannot be brought up to
// date and is refused.
std::vector<std::pair<std::string, std::vector<std::string>>> columns_every_release_has();

}
