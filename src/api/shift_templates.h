// The owner's shift template endpoints.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_list_shift_templates(Call& call);  // GET /api/shift-templates (query storeId)
Reply api_create_shift_template(Call& call); // POST /api/shift-templates
Reply api_update_shift_template(Call& call); // PUT /api/shift-templates/{id}

}
