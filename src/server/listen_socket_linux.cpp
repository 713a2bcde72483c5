// Listening socket options on Linux; see listen_socket.h.
#include "server/listen_socket.h"

#include <sys/socket.h>

namespace tolva {

// Plain SO_REUSEADDR: a restart may reuse the port at once, but a second server can never
// listen on a port that another one holds (SO_REUSEPORT would let it).
void hold_port_alone(socket_t sock)
{
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void wake_accept_loop(socket_t sock) { ::shutdown(sock, SHUT_RDWR); }

}
