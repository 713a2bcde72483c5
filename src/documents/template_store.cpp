// The global default, contract templates and their freezing, the factory default file, the
// start-up seeding.
#include "documents/template_store.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "documents/contract_detail.h"
#include "documents/sample_values.h"

#include <fstream>
#include <sstream>

namespace tolva {

namespace {

// A stored document that no longer parses is the owner's problem to see, not a crash: the
// request fails as a validation failure with the parser's own text.
Json parse_stored_template(const std::string& text)
{
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& error) {
        throw ValidationError(error.what());
    }
}

// The template comes in by value so callers can hand over a temporary or a moved document without
// a copy. Normalising runs first and the contract's placeholders are applied to its result. The
// global default and the bundled file come through with upgrades on; a contract's own frozen row
// comes through with them off.
Json normalized(Json tmpl, const Json& contract, bool upgrades)
{
    return with_contract_placeholders(
        normalize_contract_template(std::move(tmpl), contract, clock::today_kst(), {.upgrade_defaults = upgrades}));
}

// Gives a null Json when the contract has no row, which load_contract_template reads as "not
// frozen yet".
Json contract_template_row(store::Database& db, const std::string& contract_id)
{
    return db.query_one("SELECT template_json FROM contract_templates WHERE contract_id = ?", {contract_id});
}

}

Json default_contract_template(const Json& contract) { return default_contract_template(contract, clock::today_kst()); }

Json load_bundled_default_template(const Json& contract)
{
    const auto& path = settings().default_template_file;
    // The error_code overload keeps exists() from throwing. A path that cannot be examined counts
    // as absent and leads to the built-in default without a log entry.
    std::error_code missing;
    if (!path.empty() && std::filesystem::exists(path, missing)) {
        // A failure to open, parse or normalise the file is logged and then falls through to the
        // built-in default below, so a broken file does not fail the caller.
        try {
            std::ifstream in(path, std::ios::binary);
            if (!in)
                throw std::runtime_error("cannot open the file");
            std::ostringstream text;
            text << in.rdbuf();
            return normalized(Json::parse(text.str()), contract, true);
        } catch (const std::exception& error) {
            log_error_with_trace("Failed to load bundled default contract template: " + path.string(), error);
        }
    }
    return with_contract_placeholders(default_contract_template(contract));
}

Json load_default_saved_template(store::Database& db, const Json& contract)
{
    Json row = db.query_one("SELECT template_json FROM contract_template_defaults WHERE id = 'global'");
    // Only an absent row falls back to the factory file. A row that is there but no longer parses
    // throws from parse_stored_template instead, so a damaged default is not silently replaced by
    // the factory wording.
    if (row.is_null())
        return load_bundled_default_template(contract);
    return normalized(parse_stored_template(store::row_text(row, "template_json")), contract, true);
}

Json load_contract_template(store::Database& db, const std::string& contract_id, const Json& contract)
{
    Json row = contract_template_row(db, contract_id);
    if (row.is_null() && !db.is_write()) {
        // Freezing is a write: take the write lock, then look again, since another request may
        // have frozen the contract meanwhile.
        db.upgrade_to_write();
        row = contract_template_row(db, contract_id);
    }
    // Upgrades stay off here, unlike for the global default, because a frozen document has to keep
    // the defaults it was stored with.
    if (!row.is_null())
        return normalized(parse_stored_template(store::row_text(row, "template_json")), contract, false);

    // The default was just normalised for this contract, so its contract map is taken out before
    // the row is written. The closing normalized() call works from `contract` again.
    Json tmpl = template_without_contract(load_default_saved_template(db, contract));
    std::string frozen_at = now();
    // A default without a factoryVersion, or with an empty one, is recorded under the running
    // APP_VERSION, so the frozen document has a version mark either way.
    std::string version = json_string_or_empty(tmpl, "factoryVersion");
    // The same moment goes into the document and into updated_at, so the two agree on when the
    // freeze happened.
    tmpl["contractTemplateFrozenAt"] = frozen_at;
    tmpl["contractTemplateFactoryVersion"] = version.empty() ? std::string(APP_VERSION) : version;
    // A plain INSERT with no conflict clause: it relies on the look-up above having found no row
    // while this connection held the write lock. A second row for the same contract would be
    // refused, since contract_id is unique.
    db.exec("INSERT INTO contract_templates (contract_id, template_json, updated_at) VALUES (?, ?, ?)",
        {contract_id, dump_json(tmpl), frozen_at});
    return normalized(std::move(tmpl), contract, false);
}

void store_contract_template(store::Database& db, const std::string& contract_id, const Json& tmpl, const std::string& updated_at)
{
    // Replaces the document and its time when the contract already has a row, including one made
    // by freezing. No freeze marks are added here; the row holds what `tmpl` brings.
    db.exec("INSERT INTO contract_templates (contract_id, template_json, updated_at) VALUES (?, ?, ?) "
            "ON CONFLICT(contract_id) DO UPDATE SET template_json = excluded.template_json, "
            "updated_at = excluded.updated_at",
        {contract_id, dump_json(template_without_contract(tmpl)), updated_at});
}

Json contract_template_preview_data(store::Database& db, const std::string& store_id)
{
    Json store;
    if (!store_id.empty()) {
        store = db.query_one("SELECT * FROM stores WHERE id = ?", {store_id});
        if (store.is_null())
            throw ValidationError("매장을 찾을 수 없습니다.");
    } else {
        // rowid settles ties between equal created_at values, so the same store is picked on each
        // call. With no stores at all the record stays null, which is not an error here.
        store = db.query_one("SELECT * FROM stores ORDER BY created_at, rowid LIMIT 1");
    }
    Json worker;
    // A worker assigned to the chosen store is preferred. is_retired may be NULL, and such a
    // worker counts as active.
    if (!store.is_null())
        worker = db.query_one("SELECT w.* FROM workers w JOIN worker_store_assignments a ON a.worker_id = w.id "
                              "WHERE a.store_id = ? AND (w.is_retired = 0 OR w.is_retired IS NULL) "
                              "ORDER BY w.created_at, w.rowid LIMIT 1",
            {store["id"]});
    // Reached when there is no store or the store has no active worker: the oldest active worker
    // of the whole installation stands in. The record can still be null after this, and
    // preview_contract_record then gets a null worker.
    if (worker.is_null())
        worker = db.query_one(
            "SELECT * FROM workers WHERE is_retired = 0 OR is_retired IS NULL ORDER BY created_at, rowid LIMIT 1");
    return preview_contract_record(store, worker, clock::today_kst());
}

void seed_default_contract_template(store::Database& db)
{
    // An existing row ends the step at once, so repeated starts leave an owner's edited default
    // untouched.
    if (!db.scalar("SELECT 1 FROM contract_template_defaults WHERE id = 'global'").is_null())
        return;
    // The empty id takes the "oldest store" branch, so an installation without stores does not
    // raise the unknown-store error here.
    Json preview = contract_template_preview_data(db, "");
    // One row in any of the three tables is enough to count as an existing installation. A single
    // registered store with no contracts therefore already selects the built-in default over the
    // bundled file.
    bool existing = !db.scalar("SELECT 1 FROM stores LIMIT 1").is_null()
        || !db.scalar("SELECT 1 FROM workers LIMIT 1").is_null()
        || !db.scalar("SELECT 1 FROM contracts LIMIT 1").is_null();
    // An installation that already has contracts keeps the wording its contracts were made with;
    // a new one starts from the file the release ships.
    Json seed = existing ? default_contract_template(preview) : load_bundled_default_template(preview);
    const char* source = existing ? "existing-installation-snapshot" : "new-installation-factory-default";
    store_global_default(db, seed);
    LOGGER().info("Contract template default initialized ({})", source);
}

Json template_from_body(const Json& body, const char* message)
{
    // A body that is not an object, or has no `template`, becomes null and goes through the same
    // check as a malformed template, so the caller's one message covers these cases. Testing
    // contains() first matters because operator[] on a const object requires the key to exist.
    Json tmpl = body.is_object() && body.contains("template") ? body["template"] : Json();
    if (!is_template_document(tmpl))
        throw ValidationError(message);
    return tmpl;
}

void store_global_default(store::Database& db, const Json& tmpl, const std::string& updated_at)
{
    // The id is fixed to 'global', so the table's conflict rule turns each later save into a
    // replacement of that one row.
    db.exec("INSERT INTO contract_template_defaults (id, template_json, updated_at) VALUES ('global', ?, ?) "
            "ON CONFLICT(id) DO UPDATE SET template_json = excluded.template_json, updated_at = excluded.updated_at",
        {dump_json(template_without_contract(tmpl)), updated_at.empty() ? now() : updated_at});
}

Json read_stored_template(const std::string& text, const Json& contract, bool upgrades)
{
    return normalized(parse_stored_template(text), contract, upgrades);
}

bool any_contract_without_template(store::Database& db)
{
    // Looks for a single contract without a matching template row and stops at the first. With no
    // contracts at all the answer is false.
    return !db.scalar("SELECT 1 FROM contracts c WHERE NOT EXISTS "
                      "(SELECT 1 FROM contract_templates t WHERE t.contract_id = c.id) LIMIT 1")
                .is_null();
}

}
