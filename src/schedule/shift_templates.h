// Shift templates: per-store presets of a weekly pattern and a break rule that the owner
// keeps for filling in contract forms. The server stores and lists them; it never applies one.
#pragma once

#include "store/call.h"

namespace tolva {

// A stored preset row as answered: the columns, with `weekly_pattern` as a JSON value.
Json shift_template_item(const Json& row);

Reply api_list_shift_templates(Call& call);  // GET /api/shift-templates (query storeId)
Reply api_create_shift_template(Call& call); // POST /api/shift-templates
Reply api_update_shift_template(Call& call); // PUT /api/shift-templates/{id}

}
