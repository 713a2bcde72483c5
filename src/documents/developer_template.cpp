// The developer editor's reading and saving of the global default; see developer_template.h.
#include "documents/developer_template.h"

#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/system.h"
#include "common/text.h"
#include "documents/contract_template.h"
#include "documents/template_store.h"

#include <fstream>

namespace tolva {

namespace fs = std::filesystem;

namespace {

// The factory version and change note as stored: absent or empty values fall back, then both
// are trimmed and cut to their limits.
std::string factory_version_of(const Json& value)
{
    // Trimming comes before cutting, so leading spaces do not use up the 40 characters. The value
    // may be any JSON type: the number 3 becomes the text "3" through value_as_text.
    return first_characters(trim(json_truthy(value) ? value_as_text(value) : std::string(APP_VERSION)), 40);
}

std::string change_note_of(const Json& value)
{
    return first_characters(trim(json_truthy(value) ? value_as_text(value) : std::string()), 1000);
}

// Turns a missing key and a non-object parent into null, letting callers treat "absent" and "null"
// alike without testing the shape first.
Json member(const Json& object, const char* key) { return object.is_object() && object.contains(key) ? object[key] : Json(); }

void check_developer_template(const Json& tmpl)
{
    // Has to run before normalize_contract_template. That function replaces a document without a
    // section array by the built-in default, so a malformed request would otherwise overwrite the
    // global template with the default instead of being refused.
    if (!tmpl.is_object() || !tmpl.contains("sections") || !tmpl["sections"].is_array())
        throw ValidationError("계약서 원본 내용이 올바르지 않습니다.");
    if (tmpl["sections"].empty())
        throw ValidationError("계약서 조항은 한 개 이상 필요합니다.");
    for (const auto& section : tmpl["sections"]) {
        if (!section.is_object())
            throw ValidationError("계약서 조항 형식을 확인하세요.");
    }
}

// Written under a temporary name and moved into place, so a half-written backup never looks
// like a good one.
fs::path write_backup(const Json& row, const std::string& saved_at)
{
    fs::path folder = settings().data_dir / "developer-template-backups";
    fs::create_directories(folder);
    Json content = Json::object();
    content["backedUpAt"] = saved_at;
    content["previousUpdatedAt"] = row["updated_at"];
    // Parsed back so the backup holds a nested document and not a quoted string. Text that does
    // not parse throws here, which ends the save while the stored row is still in place.
    content["template"] = Json::parse(store::row_text(row, "template_json"));
    fs::path target = folder / developer_backup_file_name(clock::current());
    // The temporary file lies in the same folder as the target, so the rename does not cross file
    // systems. The process id keeps two processes from writing to the same temporary name.
    fs::path temporary = target;
    temporary += ".tmp-" + std::to_string(os::process_id());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content.dump(2) << "\n";
        // Closing flushes the buffer, and a full disk may show up only then, so the stream is
        // tested after the close.
        out.close();
        if (!out) {
            // A failed clean-up is ignored so that the error reported is the failed write.
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error("cannot write the template backup " + target.string());
        }
    }
    fs::rename(temporary, target);
    return target;
}

}

std::string value_as_text(const Json& value)
{
    // Strings are handled first because dumping them as JSON would add quotes.
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "True" : "False";
    return dump_json(value);
}

std::string developer_backup_file_name(clock::TimePoint moment)
{
    std::string iso = clock::kst_iso(moment); // YYYY-MM-DDTHH:MM:SS+09:00
    // Cuts the digits out by fixed position: "2026-03-05T14:07:09+09:00" becomes
    // "20260305-140709".
    std::string digits = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "-" + iso.substr(11, 2)
        + iso.substr(14, 2) + iso.substr(17, 2);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count() % 1000000;
    // The C++ remainder keeps the sign, so a moment before the epoch gives a negative value;
    // adding one second brings it into 0 to 999999.
    if (micros < 0)
        micros += 1000000;
    std::string fraction = std::to_string(micros);
    // Pads to six digits, so 42 becomes "000042" and names sort by time. The value has at most six
    // digits, which keeps the count from going below zero.
    fraction.insert(0, 6 - fraction.size(), '0');
    return "contract-template-before-" + digits + "-" + fraction + ".json";
}

Json developer_contract_template(store::Database& db, const std::string& source)
{
    std::string chosen = source.empty() ? "saved" : source;
    if (chosen != "saved" && chosen != "code")
        throw ValidationError("지원하지 않는 원본 종류입니다.");
    Json preview = contract_template_preview_data(db, "");
    Json document;
    std::string label;
    std::string updated_at;
    // The database is queried for "saved" only. A null row therefore means either the built-in
    // source was chosen or no default has been saved, and the branches below tell the two apart.
    Json row = chosen == "saved"
        ? db.query_one("SELECT template_json, updated_at FROM contract_template_defaults WHERE id = 'global'")
        : Json();
    if (chosen == "code") {
        document = default_contract_template(preview);
        label = "프로그램 내장 원본";
    } else if (!row.is_null()) {
        document = read_stored_template(store::row_text(row, "template_json"), preview, true);
        label = "개발 DB 저장 원본";
        updated_at = store::row_text(row, "updated_at");
    } else {
        document = load_bundled_default_template(preview);
        label = "배포 자산 원본";
    }
    // The stamps are read from the document itself, where save_developer_contract_template puts
    // them. A document without them shows the program's version and an empty note.
    Json version = member(document, "factoryVersion");
    Json note = member(document, "factoryChangeNote");
    Json metadata = Json::object();
    metadata["source"] = label;
    metadata["databasePath"] = settings().db_path.string();
    metadata["updatedAt"] = updated_at;
    metadata["factoryVersion"] = json_truthy(version) ? value_as_text(version) : std::string(APP_VERSION);
    metadata["changeNote"] = json_truthy(note) ? value_as_text(note) : std::string();
    metadata["appVersion"] = APP_VERSION;
    // Any contract already in the document is removed before the preview contract is attached, so
    // the editor sees example data.
    return Json { { "template", attach_contract_to_template(template_without_contract(document), preview) },
        { "metadata", metadata } };
}

Json save_developer_contract_template(store::Database& db, const Json& body)
{
    Json tmpl = member(body, "template");
    check_developer_template(tmpl);
    std::string version = factory_version_of(member(body, "factoryVersion"));
    std::string note = change_note_of(member(body, "changeNote"));
    // One timestamp serves the backup, the document, the stored row and the answer, so the four
    // agree.
    std::string saved_at = now();

    Json preview = contract_template_preview_data(db, "");
    // The editor was given a template with a preview contract attached; removing it first keeps
    // that data out of the stored default. With upgrades on, a closing section deleted in the
    // editor is put back by this save.
    Json document = template_without_contract(normalize_contract_template(
        template_without_contract(tmpl), preview, clock::today_kst(), { .upgrade_defaults = true }));
    document["factoryVersion"] = version;
    document["factoryChangeNote"] = note;
    document["factoryUpdatedAt"] = saved_at;

    // Read before the new default is stored, since this row is what the backup preserves. On a
    // first save there is no row, so no backup is made and backupPath is empty.
    Json row = db.query_one("SELECT template_json, updated_at FROM contract_template_defaults WHERE id = 'global'");
    std::string backup_path;
    if (!row.is_null())
        backup_path = write_backup(row, saved_at).string();
    store_global_default(db, document, saved_at);
    LOGGER().info("Developer contract template saved (version={}, backup={})", version,
        backup_path.empty() ? "none" : backup_path);
    return Json { { "ok", true }, { "updatedAt", saved_at }, { "factoryVersion", version },
        { "backupPath", backup_path }, { "nextStep", DEVELOPER_TEMPLATE_NEXT_STEP } };
}

}
