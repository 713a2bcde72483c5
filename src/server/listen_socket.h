// The socket options that differ between systems for the server's listening socket, one
// half per system (listen_socket_linux.cpp, listen_socket_windows.cpp).
#pragma once

#include <httplib.h>

namespace tolva {

// Lets a restart listen again at once while no other server, of this program or any other,
// can listen on a port that this one holds.
void hold_port_alone(socket_t sock);

// Where the system can, an accepted connection is handed over only once its first bytes
// arrived (or `seconds` passed); elsewhere at once.
void accept_once_data_arrives(socket_t sock, int seconds);

// Ends an accept loop that waits on the listening socket, or is about to.
void wake_accept_loop(socket_t sock);

}
