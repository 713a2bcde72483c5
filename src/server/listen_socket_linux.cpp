// Listening socket options on Linux; see listen_socket.h.
#include "server/listen_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tolva {

// Plain SO_REUSEADDR: a restart may reuse the port at once, but a second server can never
// listen on a port that another one holds (SO_REUSEPORT would let it).
void hold_port_alone(socket_t sock)
{
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void accept_once_data_arrives(socket_t sock, int seconds)
{
    setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}

void wake_accept_loop(socket_t sock) { ::shutdown(sock, SHUT_RDWR); }

}
