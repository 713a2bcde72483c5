// Shift templates: per-store presets of a weekly pattern and a break rule that the owner
// keeps for filling in contract forms. The server stores and lists them; it never applies one.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva {

// A stored preset row as answered: the columns, with `weekly_pattern` as a JSON value.
Json shift_template_item(const Json& row);

// The presets of a store (of every store when `store_id` is empty) in their sort order.
Json list_shift_templates(store::Database& db, const std::string& store_id);
// Stores a preset from an owner's body (storeId and name required); gives the new identifier.
std::string create_shift_template(store::Database& db, const Json& body);
// Replaces a preset's values from an owner's body (name required; isActive defaults to on).
void update_shift_template(store::Database& db, const std::string& id, const Json& body);

}
