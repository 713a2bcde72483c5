// The demo endpoints: the status that every page may ask for, the password-less login as the
// demo's owner and the owner's extension of the time until the next reset.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_demo_status();          // GET /api/demo/status, without a database connection
Reply api_demo_login(Call& call); // POST /api/auth/demo
Reply api_demo_extend(Call& call); // POST /api/demo/extend

}
