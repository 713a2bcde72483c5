// Contract snapshots and the owner's contract endpoints; see contracts.h.
#include "records/contracts.h"

#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/text.h"
#include "records/contract_terms.h"
#include "records/revisions.h"

#include <cmath>
#include <unordered_map>

namespace tolva {

namespace {

// The columns a contract body writes, in table order (constants of the program, so the SQL
// built from them carries no request text).
const char* const BODY_COLUMNS[] = { "store_id", "worker_id", "title", "workplace", "job", "start_date", "end_date",
    "hourly_wage", "pay_type", "pay_day_type", "pay_day_value", "weekly_holiday_pay_day", "employment_type",
    "tax_method", "tax_family_count", "tax_child_count", "tax_withholding_rate", "break_type", "break_minutes",
    "overtime_multiplier", "night_multiplier", "holiday_multiplier", "weekly_pattern", "schedule_source",
    "shift_template_id" };

// The placeholders stand for the id, then the body columns in the order of BODY_COLUMNS, then
// created_at. insert_contract must bind its values in exactly that order.
std::string insert_sql()
{
    std::string columns = "id", marks = "?";
    for (const char* column : BODY_COLUMNS) {
        columns += std::string(", ") + column;
        marks += ", ?";
    }
    return "INSERT INTO contracts (" + columns + ", created_at) VALUES (" + marks + ", ?)";
}

// The id is the last placeholder, after all body columns. created_at is not in the list, so an
// update leaves it as it was.
std::string update_sql()
{
    std::string sets;
    for (const char* column : BODY_COLUMNS)
        sets += (sets.empty() ? "" : ", ") + std::string(column) + " = ?";
    return "UPDATE contracts SET " + sets + " WHERE id = ?";
}

// The order comes from BODY_COLUMNS and not from the keys of the object, which keeps the values in
// step with both statements. A missing key makes at() throw before any SQL runs.
store::Params body_params(const Json& values)
{
    store::Params params;
    for (const char* column : BODY_COLUMNS)
        params.push_back(values.at(column));
    return params;
}

// The wage of resolved terms as a whole number; 0 when it is empty or unreadable.
int64_t whole_wage(const Json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<int64_t>();
    // The bound lies just under the int64_t limit of about 9.22e18, so the cast is defined. NaN
    // fails the comparison and ends as 0, and 9860.7 gives 9860.
    if (value.is_number_float() && std::fabs(value.get<double>()) < 9.2e18)
        return static_cast<int64_t>(std::trunc(value.get<double>()));
    if (value.is_string())
        return parse_whole_number(value.get<std::string>()).value_or(0);
    return 0;
}

}

namespace {

// A contract row becomes its snapshot where it stands: the stored weekly pattern is read.
void make_snapshot(Json& snapshot)
{
    auto it = snapshot.find("weekly_pattern");
    // A pattern that is not text is left as it is.
    if (it != snapshot.end() && it->is_string()) {
        // Parsing runs without exceptions, so unreadable text comes back as a discarded value and
        // is replaced by an empty object. One damaged row therefore does not stop a whole list.
        Json parsed = Json::parse(it->get_ref<const std::string&>(), nullptr, false);
        *it = parsed.is_discarded() ? Json::object() : std::move(parsed);
    }
}

}

Json contract_snapshot(const Json& contract_row)
{
    if (!contract_row.is_object())
        return Json::object();
    Json snapshot = contract_row;
    make_snapshot(snapshot);
    return snapshot;
}

// Numbers are equal by value, whichever number type holds them, so 60 and 60.0 match. Everything
// else must agree in type and content, at every depth.
bool json_values_equal(const Json& a, const Json& b)
{
    if (a.is_number() && b.is_number()) {
        if (a.is_number_integer() && b.is_number_integer()) { // whole numbers, signed or unsigned
            // Compare without conversion so that large whole numbers stay exact.
            bool a_neg = !a.is_number_unsigned() && a.get<int64_t>() < 0;
            bool b_neg = !b.is_number_unsigned() && b.get<int64_t>() < 0;
            // The signs are compared first because -1 converted to uint64_t would equal
            // 18446744073709551615. Once the signs agree, both values fit the type they are read
            // as.
            if (a_neg != b_neg)
                return false;
            return a_neg ? a.get<int64_t>() == b.get<int64_t>() : a.get<uint64_t>() == b.get<uint64_t>();
        }
        // At least one side is a fraction type here, so both are compared as double.
        return a.get<double>() == b.get<double>();
    }
    // Numbers are already dealt with, so a differing type is a real difference: null does not
    // equal an empty string.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object: {
        // With equal sizes, finding every key of a in b proves that the key sets are the same, so
        // b needs no second pass.
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !json_values_equal(it.value(), *other))
                return false;
        }
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        // Order counts in arrays: [1, 2] and [2, 1] differ.
        for (size_t i = 0; i < a.size(); ++i)
            if (!json_values_equal(a[i], b[i]))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

void ensure_contract_deletable(store::Database& db, const std::string& contract_id)
{
    // The query selects the constant 1, so null can only mean that no row matched. The signer's
    // role is not asked, so a signature of either party blocks deletion.
    if (!db.scalar("SELECT 1 FROM contract_signatures WHERE contract_id = ? LIMIT 1", { contract_id }).is_null())
        throw ValidationError("서명 완료된 근로계약서는 삭제할 수 없습니다.");
}

void require_contract_parties(const Json& body)
{
    // Text of nothing but spaces counts as empty. normalize_contract_body trims these two fields
    // but accepts them empty, so this check has to be made separately.
    if (trim(json_text(body, "storeId")).empty() || trim(json_text(body, "workerId")).empty())
        throw ValidationError("계약할 매장과 근로자를 선택하세요.");
}

Json load_contract(store::Database& db, const std::string& id)
{
    // The row comes back as stored, with weekly_pattern still as text; contract_snapshot turns it
    // into JSON.
    return db.query_one("SELECT * FROM contracts WHERE id = ?", { id });
}

Json list_contract_items(store::Database& db, const std::string& store_id, const std::string& today)
{
    // An empty store_id lists the contracts of all stores. The left joins keep a contract whose
    // worker or store row is gone. The store owner's own signature takes precedence over an owner
    // signature on the contract, and rowid settles ties between signature requests created at the
    // same time.
    Json rows = db.query(
        "SELECT c.*, w.name AS worker_name, s.store_name AS store_name, "
        "(SELECT r.status FROM signature_requests r WHERE r.contract_id = c.id AND r.signer_role = 'worker' "
        "  ORDER BY r.created_at DESC, r.rowid DESC LIMIT 1) AS signature_status, "
        "(SELECT MAX(g.signed_at) FROM contract_signatures g WHERE g.contract_id = c.id AND g.signer_role = 'worker' "
        "  AND g.signed_at <> '') "
        "  AS signature_signed_at, "
        "COALESCE((SELECT o.signed_at FROM store_owner_signatures o WHERE o.store_id = c.store_id), "
        "  (SELECT MAX(g.signed_at) FROM contract_signatures g WHERE g.contract_id = c.id AND g.signer_role = 'owner' "
        "  AND g.signed_at <> '')) "
        "  AS owner_signature_signed_at, "
        "(SELECT COUNT(*) FROM contract_revisions v WHERE v.contract_id = c.id AND v.confirmation_status = ?) "
        "  AS pending_revision_count, "
        "(SELECT COUNT(*) FROM contract_revisions v WHERE v.contract_id = c.id) AS revision_count "
        "FROM contracts c LEFT JOIN workers w ON w.id = c.worker_id LEFT JOIN stores s ON s.id = c.store_id "
        "WHERE ? = '' OR c.store_id = ? ORDER BY c.created_at DESC, c.rowid DESC",
        { REVISION_PENDING, store_id, store_id });

    // Every listed contract's revisions in one reading, for the terms in force today: only the
    // columns those terms are read from (the rest, signature images among them, stay unread).
    Json revision_rows = db.query(
        "SELECT v.contract_id, v.revision_no, v.effective_date, v.created_at, v.previous_snapshot, v.current_snapshot "
        "FROM contract_revisions v JOIN contracts c ON c.id = v.contract_id "
        "WHERE ? = '' OR c.store_id = ? ORDER BY v.contract_id, v.revision_no",
        { store_id, store_id });
    // Revisions are grouped by contract identifier. The query sorts by revision_no, so each list
    // is in ascending order.
    std::unordered_map<std::string, Json> revisions_of;
    for (Json& revision : revision_rows) {
        Json& list = revisions_of[store::row_text(revision, "contract_id")];
        if (list.is_null())
            list = Json::array();
        list.push_back(std::move(revision));
    }

    // A shared empty array lets contracts without revisions take the same path by reference.
    static const Json no_revisions = Json::array();
    Json items = Json::array();
    items.get_ref<Json::array_t&>().reserve(rows.size());
    for (Json& row : rows) {
        // The identifier must be read before the row is moved into the item on the next line.
        std::string id = store::row_text(row, "id");
        Json item = row.is_object() ? std::move(row) : Json::object();
        // The pattern is parsed before the terms are worked out, so that terms_fields_on is given
        // the contract with its pattern as JSON.
        make_snapshot(item);
        auto listed = revisions_of.find(id);
        const Json& revisions = listed == revisions_of.end() ? no_revisions : listed->second;
        // The results are used by position below: terms[0] is the wage and terms[1] the pattern,
        // as in the list of names.
        std::vector<Json> terms = terms_fields_on(item, revisions, today, { "hourly_wage", "weekly_pattern" });

        int64_t wage = whole_wage(terms[0]);
        // A wage of 0, which also stands for an unreadable one, falls back to the contract's own
        // wage.
        item["active_hourly_wage"] = wage != 0 ? wage : whole_wage(item.value("hourly_wage", Json()));
        Json& pattern = terms[1];
        item["active_weekly_pattern"] = json_truthy(pattern) ? std::move(pattern) : item.value("weekly_pattern", Json::object());

        Json next = nullptr;
        for (const Json& revision : revisions) {
            std::string date = store::row_text(revision, "effective_date");
            // The earliest date after today wins. With today 2026-03-10 and revisions from
            // 2026-04-01 and 2026-03-20, the result is 2026-03-20. A revision effective today is
            // not upcoming, and an empty date never compares as later.
            if (date > today && (next.is_null() || date < next.get<std::string>()))
                next = date;
        }
        // Stays null when no later revision exists.
        item["next_effective_date"] = next;
        items.push_back(std::move(item));
    }
    return items;
}

std::string insert_contract(store::Database& db, const Json& values)
{
    // The identifier is made here and returned, so the caller can refer to the new row without
    // reading it back.
    std::string id = make_id("contract");
    store::Params params { id };
    for (Json& value : body_params(values))
        params.push_back(std::move(value));
    params.push_back(now());
    db.exec(insert_sql(), params);
    return id;
}

void update_contract_columns(store::Database& db, const std::string& id, const Json& values)
{
    store::Params params = body_params(values);
    // The id goes last to match the WHERE clause. An id that matches no row changes nothing and is
    // not reported here.
    params.push_back(id);
    db.exec(update_sql(), params);
}

}
