// GET /api/server-info: the address the caller used and the LAN address of this machine.
#pragma once

#include "store/call.h"

namespace tolva {

Reply api_server_info(Call& call);

}
