// The two socket options that differ between systems for the server's listening socket, one
// half per system (listen_socket_linux.cpp, listen_socket_windows.cpp).
#pragma once

#include <httplib.h>

namespace tolva {

// Lets a restart listen again at once while no other server, of this program or any other,
// can listen on a port that this one holds.
void hold_port_alone(socket_t sock);

// Ends an accept loop that waits on the listening socket, or is about to.
void wake_accept_loop(socket_t sock);

}
