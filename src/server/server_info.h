// GET /api/server-info and the machine's LAN address.
#pragma once

#include "store/call.h"

namespace tolva {

// This machine's LAN address as dotted IPv4 text, "127.0.0.1" when it cannot be found.
std::string local_ip();

Reply api_server_info(Call& call);

}
