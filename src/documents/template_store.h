// The stored side of contract templates: the global default (row "global" of
// contract_template_defaults), each contract's own template (contract_templates, frozen from
// the global default the first time the contract's document is needed), the factory default
// file shipped in assets/ and the start-up seeding.
//
// A stored document whose JSON no longer parses fails the reading request as a
// ValidationError carrying the parser's text (answered 400).
#pragma once

#include "common/json.h"
#include "documents/contract_template.h"
#include "store/db.h"

#include <string>

namespace tolva {

// The built-in default for a contract-like record, dated today in Korea.
Json default_contract_template(const Json& contract);

// assets/contract-template-default.json normalised with upgrades for the contract; the
// built-in default when the file is missing or unreadable (the latter is logged).
Json load_bundled_default_template(const Json& contract);

// The global default normalised with upgrades for the contract (not written back); the factory
// default file's template when there is no "global" row.
Json load_default_saved_template(store::Database& db, const Json& contract);

// The contract's own template, normalised without upgrades. The first call for a contract
// freezes it: the global default of that moment is stored as the contract's row with
// contractTemplateFrozenAt and contractTemplateFactoryVersion. Freezing writes; when `db` holds
// only a read transaction it is moved to the write lock first (see Database::upgrade_to_write).
Json load_contract_template(store::Database& db, const std::string& contract_id, const Json& contract);

// Stores a template document (without its contract map) as the contract's own template,
// replacing any earlier one.
void store_contract_template(
    store::Database& db, const std::string& contract_id, const Json& tmpl, const std::string& updated_at);

// The preview contract for a store (empty: the oldest store, if any) and its oldest active
// worker. A store id that names no store: ValidationError "매장을 찾을 수 없습니다.".
Json contract_template_preview_data(store::Database& db, const std::string& store_id);

// init_db's step: when there is no "global" row, seeds it (the built-in default of the preview
// contract on an installation that already holds stores, workers or contracts; the factory
// default file on a new one) and logs "Contract template default initialized (<source>)".
void seed_default_contract_template(store::Database& db);

// The `template` member of an owner's body, when it is a document the pages can work from;
// otherwise a ValidationError with `message`.
Json template_from_body(const Json& body, const char* message);

// Stores a template document (without its contract map) as the global default, stamped
// `updated_at` (empty: now).
void store_global_default(store::Database& db, const Json& tmpl, const std::string& updated_at = "");

// A stored template text parsed (a ValidationError with the parser's text when it no longer
// parses) and normalised for the contract, with or without upgrades.
Json read_stored_template(const std::string& text, const Json& contract, bool upgrades);

// Whether some contract has no document template of its own yet (reading its document will
// freeze one, which writes).
bool any_contract_without_template(store::Database& db);

}
