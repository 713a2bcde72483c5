// Contract revisions, their texts and the terms resolver; see revisions.h.
#include "records/revisions.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/calendar.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/text.h"
#include "records/contract_terms.h"
#include "records/contracts.h"

#include <algorithm>
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <cmath>
#include <cstdio>

namespace tolva {

namespace {

// Records how a contract changes and replays those records to tell which terms held on a date.
// Saving compares two snapshots field by field along REVISION_FIELDS, words the differences in
// Korean and stores them with both full snapshots. Reading goes two ways: the listing turns stored
// rows into items, while the resolver takes the earliest revision's previous snapshot as its
// baseline and lays later changes over it in key-date order. Both rely on the same comparison, so
// a field that counts as changed when saved also counts as changed when replayed. Parsed snapshot
// texts used for replaying are shared through one locked, process-wide cache.
const char* const DAY_LETTERS[] = { "월", "화", "수", "목", "금", "토", "일" };

// Gives a reference into the object, or to one static null when the key or the object is missing,
// so lookups neither throw nor add keys. The object must outlive the reference; do not pass a
// temporary and keep the result.
const Json& member(const Json& object, std::string_view key)
{
    static const Json null_value;
    if (!object.is_object())
        return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// Null and "" count alike as unset. Zero, false and a text of blanks do not.
bool is_empty_value(const Json& value)
{
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// A value read as a whole number for the texts: empty gives 0, fractions are cut; nothing for
// a value that does not read as a number.
std::optional<int64_t> whole_of(const Json& value)
{
    // An unset amount reads as 0, which is why an empty wage is shown as "0원" and not as "미지정".
    if (is_empty_value(value))
        return 0;
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<int64_t>();
    double real = 0;
    if (value.is_number_float())
        real = value.get<double>();
    else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // Whole-number texts are tried first so that they do not pass through a double, which
        // cannot hold every integer above 2^53.
        if (auto whole = parse_whole_number(text))
            return whole;
        auto parsed = parse_real_number(text);
        if (!parsed)
            return std::nullopt;
        real = *parsed;
    } else
        return std::nullopt;
    // Converting a double outside the int64_t range (about 9.22e18) is undefined behaviour, so
    // NaN, infinities and magnitudes from 9.2e18 up give nothing and the caller shows the value's
    // own text.
    if (!std::isfinite(real) || std::fabs(real) >= 9.2e18)
        return std::nullopt;
    // Cuts toward zero: 10320.9 gives 10320 and -1.5 gives -1.
    return static_cast<int64_t>(std::trunc(real));
}

// Booleans are not read as numbers here, unlike in whole_of; they give nothing, as arrays and
// objects do.
std::optional<double> real_of(const Json& value)
{
    if (is_empty_value(value))
        return 0.0;
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return parse_real_number(value.get_ref<const std::string&>());
    return std::nullopt;
}

// The value as plain text: texts as they are, numbers and other values in JSON notation.
std::string plain_text(const Json& value)
{
    // A text is returned directly because its JSON notation would carry quotes. Null would come
    // out as JSON null, so callers deal with null before they get here.
    if (value.is_string())
        return value.get<std::string>();
    return dump_json(value);
}

std::string with_thousands(int64_t number)
{
    // The negation is done in unsigned arithmetic because the lowest int64_t has no positive
    // counterpart and negating it directly would overflow.
    uint64_t magnitude = number < 0 ? 0ULL - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    std::string digits = std::to_string(magnitude);
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // Digits are placed from the right, with a comma before every third one except at the
        // start: 10320 grows as 0, 20, 320, then 0,320 and 10,320.
        if (count && count % 3 == 0)
            out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++count;
    }
    return number < 0 ? "-" + out : out;
}

std::string general_notation(double value)
{
    char buffer[64];
    // %g keeps six significant digits and drops trailing zeros: 1.5 stays "1.5" and 2.0 becomes
    // "2".
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Parsed snapshot texts, shared. Snapshots are written once and read on every contract list
// (two per revision, for the terms in force today); parsing them again each time cost more
// than reading their rows. Keyed by the text itself, so an entry can only ever give what that
// text parses to.
class SnapshotCache {
public:
    // Hands out shared ownership, so a caller can go on using a snapshot after another thread has
    // emptied the cache. The shared value is const because several readers may hold it at once.
    std::shared_ptr<const Json> find(const std::string& text)
    {
        std::lock_guard guard(m_lock);
        auto it = m_entries.find(text);
        return it == m_entries.end() ? nullptr : it->second;
    }
    void keep(const std::string& text, std::shared_ptr<const Json> parsed)
    {
        std::lock_guard guard(m_lock);
        // Bounds memory by dropping everything at 20000 entries. Snapshots still held elsewhere
        // stay alive through their shared_ptr; the others are parsed again when next asked for.
        if (m_entries.size() >= 20000)
            m_entries.clear();
        // When two threads parse the same text at once, the first entry stays and the second is
        // ignored; both hold equal values.
        m_entries.emplace(text, std::move(parsed));
    }

private:
    std::mutex m_lock;
    std::unordered_map<std::string, std::shared_ptr<const Json>> m_entries;
};

SnapshotCache& snapshot_cache()
{
    static SnapshotCache cache;
    return cache;
}

// The stored snapshot as a parsed object, shared; null when it does not read as an object.
std::shared_ptr<const Json> shared_snapshot(const Json& stored)
{
    // An object has no text to serve as a key, so it is copied and bypasses the cache.
    if (stored.is_object())
        return std::make_shared<const Json>(stored);
    if (!stored.is_string())
        return nullptr;
    const std::string& text = stored.get_ref<const std::string&>();
    if (auto known = snapshot_cache().find(text))
        return known;
    // The false argument makes bad JSON come back as a discarded value instead of an exception.
    // Such texts, and JSON that is not an object, are not cached.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return nullptr;
    auto shared = std::make_shared<const Json>(std::move(parsed));
    snapshot_cache().keep(text, shared);
    return shared;
}

// A snapshot read from its stored text (or given as an object already); nothing when it does
// not read as an object.
std::optional<Json> read_snapshot(const Json& stored)
{
    // Gives the caller a value of its own and does not go through the snapshot cache.
    if (stored.is_object())
        return stored;
    if (!stored.is_string())
        return std::nullopt;
    Json parsed = Json::parse(stored.get_ref<const std::string&>(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// A JSON column's text read as a value, or the fallback when it does not parse.
Json read_json_column(const Json& stored, const Json& fallback)
{
    if (!stored.is_string())
        return fallback;
    Json parsed = Json::parse(stored.get_ref<const std::string&>(), nullptr, false);
    // Only text that fails to parse gives the fallback. Valid JSON of another kind than expected
    // is returned as it is, so callers that need an array must check for one.
    return parsed.is_discarded() ? fallback : parsed;
}

std::optional<std::string> party_name(store::Database& db, std::string_view field, const Json& identifier)
{
    if (!identifier.is_string() || identifier.get_ref<const std::string&>().empty())
        return std::nullopt;
    // Any field other than worker_id is looked up as a store, so call this for worker_id and
    // store_id only.
    Json name = field == "worker_id"
        ? db.scalar("SELECT name FROM workers WHERE id = ?", { identifier })
        : db.scalar("SELECT store_name FROM stores WHERE id = ?", { identifier });
    if (name.is_null())
        return std::nullopt;
    return plain_text(name);
}

}

Json revision_raw_changes(const Json& previous, const Json& current)
{
    Json changes = Json::object();
    for (const RevisionField& field : REVISION_FIELDS) {
        const Json& after = member(current, field.key);
        // A field that is missing from the current snapshot is recorded as null, so replaying the
        // change clears the old value instead of leaving it. A wage going from 10000 to 10320
        // gives {"hourly_wage": 10320}, while 60 against 60.0 gives nothing.
        if (!json_values_equal(member(previous, field.key), after))
            changes[std::string(field.key)] = after;
    }
    return changes;
}

Json revision_change_details(const Json& before, const Json& after)
{
    Json details = Json::array();
    for (const RevisionField& field : REVISION_FIELDS) {
        const Json& old_value = member(before, field.key);
        const Json& new_value = member(after, field.key);
        // The values are compared, not their texts. Null against "" is therefore a change,
        // although both sides then read "미지정".
        if (json_values_equal(old_value, new_value))
            continue;
        details.push_back({
            { "key", field.key },
            { "label", field.label },
            { "flag", field.flag },
            { "before", revision_value_text(field.key, old_value) },
            { "after", revision_value_text(field.key, new_value) },
        });
    }
    return details;
}

Json revision_change_flags(const Json& change_details)
{
    Json flags = Json::array();
    for (const Json& detail : change_details) {
        const Json& flag = member(detail, "flag");
        // Several fields share a flag, so repeats are dropped: changes of hourly_wage, break_type
        // and break_minutes give ["wage", "break"].
        if (std::find(flags.begin(), flags.end(), flag) == flags.end())
            flags.push_back(flag);
    }
    return flags;
}

// The order of the tests matters: wage, break minutes and multipliers come before the empty test,
// so unset values read "0원", "0분" and "0배", whereas fields after it read "미지정". A value that does
// not read as a number keeps its own text before the unit.
std::string revision_value_text(std::string_view field, const Json& value)
{
    if (field == "weekly_pattern")
        return revision_weekly_pattern_text(value);
    if (field == "hourly_wage") {
        auto whole = whole_of(value);
        return (whole ? with_thousands(*whole) : plain_text(value)) + "원";
    }
    if (field == "break_minutes") {
        auto whole = whole_of(value);
        return (whole ? std::to_string(*whole) : plain_text(value)) + "분";
    }
    if (field == "break_type")
        return break_type_label(value.is_null() ? std::string() : plain_text(value));
    if (field == "overtime_multiplier" || field == "night_multiplier" || field == "holiday_multiplier") {
        auto real = real_of(value);
        return (real ? general_notation(*real) : plain_text(value)) + "배";
    }
    if (is_empty_value(value))
        return "미지정";
    if (field == "pay_type" || field == "pay_day_type" || field == "weekly_holiday_pay_day" || field == "employment_type"
        || field == "tax_method" || field == "schedule_source") {
        std::string text = plain_text(value);
        // A code without a known text is shown as the code itself.
        return term_revision_text(field, text).value_or(text);
    }
    return plain_text(value);
}

std::string revision_weekly_pattern_text(const Json& value)
{
    if (!value.is_object())
        return "근무시간 없음";
    std::string text;
    for (int day = 0; day < 7; ++day) {
        // Days are keyed "0" to "6", Monday to Sunday, matching DAY_LETTERS. Missing and disabled
        // days are left out, and if none remains the text says there are no working hours.
        const Json& entry = member(value, std::to_string(day));
        if (!entry.is_object() || !json_truthy(member(entry, "enabled")))
            continue;
        if (!text.empty())
            text += ", ";
        const Json& minutes = member(entry, "breakMinutes");
        auto whole = whole_of(minutes);
        // An enabled day "0" from "09:00" to "18:00" with 60 break minutes gives "월 09:00~18:00
        // (휴게 60분)". A missing start or end leaves its side of the tilde blank, and missing break
        // minutes read as 0.
        text += std::string(DAY_LETTERS[day]) + " " + (member(entry, "start").is_null() ? "" : plain_text(member(entry, "start")))
            + "~" + (member(entry, "end").is_null() ? "" : plain_text(member(entry, "end"))) + " (휴게 "
            + (whole ? std::to_string(*whole) : plain_text(minutes)) + "분)";
    }
    return text.empty() ? "근무시간 없음" : text;
}

std::string revision_party_text(const Json& identifier, const std::optional<std::string>& name)
{
    // The empty field name matches none of the special fields, so an unset identifier reads "미지정"
    // and another one is shown as plain text.
    return name ? *name : revision_value_text("", identifier);
}

Json revision_list_item(const Json& row)
{
    Json item = Json::object();
    // Both snapshots are read before the columns are walked, because recomputing the change
    // details needs them whatever the column order. Unreadable ones become empty objects.
    Json previous = read_snapshot(member(row, "previous_snapshot")).value_or(Json::object());
    Json current = read_snapshot(member(row, "current_snapshot")).value_or(Json::object());
    for (auto it = row.begin(); it != row.end(); ++it) {
        const std::string& key = it.key();
        // Neither column is copied under its own name: the token is left out altogether and the
        // image is added below only for a signed revision.
        if (key == "signature_token" || key == "signature_data_url")
            continue;
        if (key == "change_flags")
            item[key] = read_json_column(*it, Json::array());
        else if (key == "previous_snapshot")
            item[key] = previous;
        else if (key == "current_snapshot")
            item[key] = current;
        else if (key == "change_details_json") {
            Json details = read_json_column(*it, Json::array());
            // Recomputed details show worker and store changes by identifier, since names are
            // looked up only when a revision is saved.
            if (!details.is_array() || details.empty())
                details = revision_change_details(previous, current);
            item["change_details"] = details;
        } else
            item[key] = *it;
    }
    std::string signed_at = member(row, "signed_at").is_string() ? member(row, "signed_at").get<std::string>() : "";
    const Json& image = member(row, "signature_data_url");
    std::string image_text = image.is_string() ? image.get<std::string>() : "";
    // Both a signing time and an image are required; with only one of them the item counts as
    // unsigned and its image text is empty.
    bool has_signature = !signed_at.empty() && !image_text.empty();
    item["has_signature"] = has_signature;
    item["signatureDataUrl"] = has_signature ? image_text : "";
    return item;
}

Json TermsResolver::operator()(std::string_view date) const
{
    std::string day(date.substr(0, 10));
    Json terms = baseline;
    for (const TermsChange& change : changes) {
        // YYYY-MM-DD texts sort as dates, so a plain text comparison is enough, and a change
        // applies from its key date itself. If the wage becomes 10320 on 2025-03-01, 2025-02-28
        // still gives the old wage. A change without a key date is not applied.
        if (change.key_date.empty() || change.key_date > day)
            continue;
        // Later changes overwrite earlier ones, so the result depends on `changes` being in
        // application order.
        for (auto it = change.values.begin(); it != change.values.end(); ++it)
            terms[it.key()] = it.value();
    }
    return terms;
}

const Json& TermsResolver::on(std::string_view date) const
{
    std::string day(date.substr(0, 10));
    std::vector<bool> applied(changes.size());
    // Terms are kept per set of applied changes, not per date, so all days between two
    // neighbouring key dates share one entry.
    for (size_t i = 0; i < changes.size(); ++i)
        applied[i] = !changes[i].key_date.empty() && changes[i].key_date <= day;
    // Copies of the resolver made after this point share the kept terms. Finish `baseline` and
    // `changes` before the first call, since terms already kept are not rebuilt when those are
    // altered.
    if (!m_kept)
        m_kept = std::make_shared<std::vector<Kept>>();
    for (const Kept& kept : *m_kept)
        if (kept.applied == applied)
            return *kept.terms;
    // Each Json sits behind its own pointer, so references given out earlier stay valid when the
    // vector grows and moves its elements.
    m_kept->push_back({ applied, std::make_unique<Json>((*this)(date)) });
    return *m_kept->back().terms;
}

TermsResolver build_terms_resolver(const Json& snapshot, const Json& revision_rows)
{
    TermsResolver resolver;
    resolver.baseline = snapshot.is_object() ? snapshot : Json::object();
    if (!revision_rows.is_array() || revision_rows.empty())
        return resolver;

    std::vector<const Json*> rows;
    for (const Json& row : revision_rows)
        rows.push_back(&row);
    // Sorts pointers, not rows, to avoid copying them. The lowest revision number must come first
    // because its previous snapshot becomes the baseline.
    std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) {
        return store::row_int(*a, "revision_no") < store::row_int(*b, "revision_no");
    });

    if (auto first = shared_snapshot(member(*rows.front(), "previous_snapshot")))
        resolver.baseline = *first;

    for (const Json* row : rows) {
        auto previous = shared_snapshot(member(*row, "previous_snapshot"));
        auto current = shared_snapshot(member(*row, "current_snapshot"));
        // Without both sides there is nothing to compare, so the revision adds no change.
        if (!previous || !current)
            continue;
        std::string key_date = store::row_text(*row, "effective_date");
        if (key_date.empty())
            key_date = store::row_text(*row, "created_at");
        // Keeping ten characters drops the time of day from a created_at value, so it compares
        // with plain dates.
        resolver.changes.push_back({ key_date.substr(0, std::min<size_t>(10, key_date.size())),
            store::row_int(*row, "revision_no"), revision_raw_changes(*previous, *current) });
    }
    // Application order can differ from numbering: if revision 2 takes effect on 2025-03-01 and
    // revision 3 on 2025-02-01, revision 3 is applied first and revision 2 wins from March on for
    // fields both changed.
    std::stable_sort(resolver.changes.begin(), resolver.changes.end(), [](const TermsChange& a, const TermsChange& b) {
        if (a.key_date != b.key_date)
            return a.key_date < b.key_date;
        return a.revision_no < b.revision_no;
    });
    return resolver;
}

// Works with pointers into shared snapshots and copies only the requested values at the end. Its
// ordering, date and skipping rules must stay in step with build_terms_resolver and TermsResolver,
// or a list would show other terms than the resolver gives.
std::vector<Json> terms_fields_on(const Json& snapshot, const Json& revision_rows, std::string_view date,
    std::initializer_list<std::string_view> keys)
{
    static const Json no_terms = Json::object();
    const Json* baseline = snapshot.is_object() ? &snapshot : &no_terms;
    // The same order and the same readings as build_terms_resolver; a change holds, per key,
    // the new value when the revision changed it.
    struct Change {
        std::string key_date;
        int64_t revision_no = 0;
        std::vector<const Json*> values;
    };
    // The cache may be emptied by another thread during this call, so these shared_ptrs keep the
    // pointed-to snapshots alive until the values are copied.
    std::vector<std::shared_ptr<const Json>> held; // what the pointers point into
    std::vector<Change> changes;
    if (revision_rows.is_array() && !revision_rows.empty()) {
        std::vector<const Json*> rows;
        for (const Json& row : revision_rows)
            rows.push_back(&row);
        std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) {
            return store::row_int(*a, "revision_no") < store::row_int(*b, "revision_no");
        });
        if (auto first = shared_snapshot(member(*rows.front(), "previous_snapshot"))) {
            // The pointer is taken before `first` is moved away; moving the shared_ptr does not
            // move the Json it owns.
            baseline = first.get();
            held.push_back(std::move(first));
        }
        for (const Json* row : rows) {
            auto previous = shared_snapshot(member(*row, "previous_snapshot"));
            auto current = shared_snapshot(member(*row, "current_snapshot"));
            if (!previous || !current)
                continue;
            std::string key_date = store::row_text(*row, "effective_date");
            if (key_date.empty())
                key_date = store::row_text(*row, "created_at");
            Change change { key_date.substr(0, std::min<size_t>(10, key_date.size())), store::row_int(*row, "revision_no"), {} };
            for (std::string_view key : keys) {
                const Json* changed = nullptr;
                // Replaying changes tracked fields only, so a key outside REVISION_FIELDS keeps
                // its baseline value here too.
                bool compared = std::any_of(std::begin(REVISION_FIELDS), std::end(REVISION_FIELDS),
                    [&](const RevisionField& field) { return field.key == key; });
                // A null pointer means the revision left the key alone, while a pointer to a JSON
                // null means it cleared the value. For a missing key it points at the static null
                // in member, which outlives the call.
                if (compared && !json_values_equal(member(*previous, key), member(*current, key)))
                    changed = &member(*current, key);
                // One slot per key, in the order of `keys`, even when unchanged; the final loop
                // finds its slot by position.
                change.values.push_back(changed);
            }
            changes.push_back(std::move(change));
            // Only the current snapshot needs holding, as no pointer leads into the previous one.
            held.push_back(std::move(current));
        }
        std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
            if (a.key_date != b.key_date)
                return a.key_date < b.key_date;
            return a.revision_no < b.revision_no;
        });
    }
    std::string day(date.substr(0, 10));
    std::vector<Json> values;
    size_t index = 0;
    for (std::string_view key : keys) {
        auto found = baseline->find(key);
        const Json* value = found == baseline->end() ? nullptr : &*found;
        for (const Change& change : changes) {
            // The changes are sorted, so the last one that applies decides the value.
            if (!change.key_date.empty() && change.key_date <= day && change.values[index])
                value = change.values[index];
        }
        values.push_back(value ? *value : Json());
        ++index;
    }
    return values;
}

TermsResolver contract_terms_resolver(store::Database& db, const Json& contract_row)
{
    Json revisions = db.query("SELECT * FROM contract_revisions WHERE contract_id = ? ORDER BY revision_no",
        { member(contract_row, "id") });
    // The contract's own snapshot serves as baseline only when there is no revision or the first
    // one's previous snapshot is unreadable.
    return build_terms_resolver(contract_snapshot(contract_row), revisions);
}

int64_t next_contract_revision_no(store::Database& db, const std::string& contract_id)
{
    Json highest = db.scalar("SELECT MAX(revision_no) FROM contract_revisions WHERE contract_id = ?", { contract_id });
    // MAX over no rows is null, so the first revision gets number 1. Counting from the highest
    // number keeps new numbers above the existing ones even where there are gaps.
    return (highest.is_null() ? 0 : highest.get<int64_t>()) + 1;
}

std::optional<std::string> save_contract_revision(store::Database& db, const std::string& contract_id,
    const Json& before, const Json& after, const std::string& change_reason, const std::string& effective_date)
{
    // The comparison comes first so that saving an unchanged contract succeeds without a reason or
    // a date. Both checks that follow run before anything is written.
    Json details = revision_change_details(before, after);
    if (details.empty())
        return std::nullopt;
    std::string reason = trim(change_reason);
    if (reason.empty())
        throw ValidationError("계약 내용을 변경한 사유를 입력하세요. 변경된 항목 확인서에 자동 기재됩니다.");
    std::string date = trim(effective_date);
    if (!try_parse_date(date))
        throw ValidationError("변경 적용일을 올바르게 입력하세요.");

    // Party changes are stored by name as it reads now, so renaming a worker or store later does
    // not alter the recorded text. The snapshots keep the identifiers.
    for (Json& detail : details) {
        std::string key = detail["key"].get<std::string>();
        if (key != "worker_id" && key != "store_id")
            continue;
        const Json& old_id = member(before, key);
        const Json& new_id = member(after, key);
        detail["before"] = revision_party_text(old_id, party_name(db, key, old_id));
        detail["after"] = revision_party_text(new_id, party_name(db, key, new_id));
    }

    std::string id = make_id("revision");
    // Both snapshots are stored whole, not just the changed fields, because the resolver needs the
    // first one as a complete baseline and compares each pair again.
    db.exec("INSERT INTO contract_revisions (id, contract_id, revision_no, change_flags, change_reason, effective_date, "
            "previous_snapshot, current_snapshot, confirmation_status, change_details_json, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        { id, contract_id, next_contract_revision_no(db, contract_id), dump_json(revision_change_flags(details)), reason,
            date, dump_json(before), dump_json(after), REVISION_PENDING, dump_json(details), now() });
    return id;
}

Json list_contract_revisions(store::Database& db, const std::string& contract_id)
{
    Json rows = db.query("SELECT * FROM contract_revisions WHERE contract_id = ? ORDER BY revision_no DESC",
        { contract_id });
    Json items = Json::array();
    for (const Json& row : rows)
        items.push_back(revision_list_item(row));
    return items;
}

}
