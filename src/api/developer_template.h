// The developer template editor's endpoints, GET and POST /api/developer/contract-template.
// Only developer requests reach them (the route index answers everyone else a plain 404);
// each runs on a connection of its own, without the due-retirement pass.
#pragma once

#include "common/http.h"

namespace tolva {

Reply api_get_developer_contract_template(const Request& request);
Reply api_save_developer_contract_template(const Json& body);

}
