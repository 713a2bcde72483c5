// Shift templates; see shift_templates.h.
#include "schedule/shift_templates.h"

#include "common/amounts.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/text.h"
#include "records/contract_terms.h"
#include "schedule/fields.h"

namespace tolva {

namespace {

// The preset values a create or update body sets, as column values.
struct TemplateValues {
    std::string name;
    std::string break_type;
    int64_t break_minutes = 0;
    std::string weekly_pattern; // JSON text
    int64_t sort_order = 0;
};

// Create and update share this reader, so both follow the same rules; the store and the active
// flag are left to them. A field absent from the body gets its default, not the stored value, so
// an update replaces the whole preset: a body with only a name sets the break to 0 and the pattern
// to {}.
TemplateValues template_values(const Json& body)
{
    TemplateValues values;
    // Trimmed here so that a name made only of spaces fails the callers' empty check.
    values.name = trim(json_text(body, "name"));
    values.break_type = normalize_break_type(json_text(body, "breakType", "hourly_10"));
    values.break_minutes = checked_break_minutes(schedule::whole_number_field(body, "breakMinutes", 0, "휴게시간은 숫자로 입력하세요."));
    auto pattern = body.find("weeklyPattern");
    values.weekly_pattern = dump_json(pattern == body.end() || pattern->is_null() ? Json::object() : *pattern);
    values.sort_order = schedule::whole_number_field(body, "sortOrder", 0, "정렬 순서는 숫자로 입력하세요.");
    return values;
}

}

Json shift_template_item(const Json& row)
{
    Json item = row;
    Json pattern = Json::parse(store::row_text(row, "weekly_pattern", "{}"), nullptr, false);
    // The column holds JSON text, and clients get the parsed value in its place. Unreadable text
    // becomes an empty pattern, so one bad row doesn't fail the whole list.
    item["weekly_pattern"] = pattern.is_discarded() ? Json::object() : pattern;
    return item;
}

Json list_shift_templates(store::Database& db, const std::string& store_id)
{
    // An empty store id lists the presets of all stores. Inactive presets are included either way,
    // and equal sort orders fall back to creation time.
    Json rows = store_id.empty()
        ? db.query("SELECT * FROM store_shift_templates ORDER BY sort_order, created_at")
        : db.query("SELECT * FROM store_shift_templates WHERE store_id = ? ORDER BY sort_order, created_at",
              { store_id });
    Json items = Json::array();
    for (const Json& row : rows)
        items.push_back(shift_template_item(row));
    return items;
}

std::string create_shift_template(store::Database& db, const Json& body)
{
    std::string store_id = json_text(body, "storeId");
    TemplateValues values = template_values(body);
    if (store_id.empty() || values.name.empty())
        throw ValidationError("매장과 시간표명을 입력하세요.");
    std::string id = make_id("shift");
    // The clock is read once so that a new row has equal creation and update times.
    std::string stamp = now();
    db.exec("INSERT INTO store_shift_templates (id, store_id, name, break_type, break_minutes, weekly_pattern, "
            "sort_order, is_active, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
        { id, store_id, values.name, values.break_type, values.break_minutes, values.weekly_pattern,
            values.sort_order, stamp, stamp });
    return id;
}

void update_shift_template(store::Database& db, const std::string& id, const Json& body)
{
    TemplateValues values = template_values(body);
    if (values.name.empty())
        throw ValidationError("시간표명을 입력하세요.");
    // An absent flag means active, so an update that leaves it out switches an inactive preset
    // back on.
    bool active = body.contains("isActive") ? json_truthy(body["isActive"]) : true;
    db.exec("UPDATE store_shift_templates SET name = ?, break_type = ?, break_minutes = ?, weekly_pattern = ?, "
            "sort_order = ?, is_active = ?, updated_at = ? WHERE id = ?",
        { values.name, values.break_type, values.break_minutes, values.weekly_pattern, values.sort_order,
            active ? 1 : 0, now(), id });
}

}
