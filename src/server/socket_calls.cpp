// The socket calls of the connection layer that are the same on both systems (the system's
// socket headers come with the HTTP library's); see socket_calls.h.
#include "server/socket_calls.h"

#include <cstdlib>

namespace tolva::net {

namespace {

std::string numeric_name(const sockaddr_storage& address, socklen_t length, int& port)
{
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
            NI_NUMERICHOST | NI_NUMERICSERV)
        != 0)
        return "";
    port = std::atoi(service);
    return host;
}

}

std::string peer_address(socket_t sock, int& port)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    port = 0;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "";
    return numeric_name(address, length, port);
}

std::string local_address(socket_t sock, int& port)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    port = 0;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "";
    return numeric_name(address, length, port);
}

}
