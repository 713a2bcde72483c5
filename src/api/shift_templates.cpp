// The owner's shift template endpoints; see shift_templates.h.
#include "api/shift_templates.h"

#include "schedule/shift_templates.h"

namespace tolva {

// Hands the store filter, the body and the path's id to the schedule functions and wraps the
// outcome as JSON; an update answers with the id from the path.
Reply api_list_shift_templates(Call& call)
{
    return json_reply(200, list_shift_templates(call.db, call.query("storeId")));
}

Reply api_create_shift_template(Call& call)
{
    return json_reply(201, Json { { "id", create_shift_template(call.db, call.body) } });
}

Reply api_update_shift_template(Call& call)
{
    const std::string& id = call.arg(0);
    update_shift_template(call.db, id, call.body);
    return json_reply(200, Json { { "id", id } });
}

}
