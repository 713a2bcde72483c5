// The machine's own address on the shop's network, for the links that phones open.
#pragma once

#include <string>

namespace tolva {

// This machine's LAN address as dotted IPv4 text, "127.0.0.1" when it cannot be found.
std::string local_ip();

// This machine's name on the network (as a browser may be told to open it), "" when unknown.
std::string host_name();

}
