// Listening socket options on Windows; see listen_socket.h.
#include "server/listen_socket.h"

namespace tolva {

// On Windows SO_REUSEADDR would let another program bind the same port and take connections
// meant for this one; SO_EXCLUSIVEADDRUSE refuses that, and Windows lets a new listener in
// while old connections of a stopped one are still closing anyway.
void hold_port_alone(socket_t sock)
{
    BOOL yes = TRUE;
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}

// Windows has no option that holds a connection back until data arrives (conditional accept
// asks the program about each one instead); the connection layer's event thread gathers a
// head that is not there yet at the accept, so nothing but that short stop is lost.
void accept_once_data_arrives(socket_t sock, int seconds) { }

// Shutting a listening socket down does not wake a waiting accept on Windows; the library's
// own loop looks at its socket every few milliseconds, and the frame stops it once it runs.
void wake_accept_loop(socket_t sock) { }

}
