// The IPv4 socket and the machine's name, Winsock half; see network.h.
#include "common/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tolva {

namespace {

bool start_winsock()
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

}

Ipv4Socket::Ipv4Socket(Kind kind)
    : m_library(start_winsock())
{
    if (!m_library)
        return;
    SOCKET s = socket(AF_INET, kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM, 0);
    m_handle = s == INVALID_SOCKET ? NONE : static_cast<std::intptr_t>(s);
}

Ipv4Socket::~Ipv4Socket()
{
    if (opened())
        closesocket(static_cast<SOCKET>(m_handle));
    if (m_library)
        WSACleanup();
}

bool Ipv4Socket::connect_to(const std::string& address, int port, std::chrono::milliseconds limit)
{
    SOCKET s = static_cast<SOCKET>(m_handle);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port));
    if (!opened() || inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        return false;
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    if (connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
        return true;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return false;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    long milliseconds = static_cast<long>(limit.count());
    timeval wait { milliseconds / 1000, (milliseconds % 1000) * 1000 };
    return select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s, &writable);
}

std::string Ipv4Socket::local_address() const
{
    sockaddr_in local {};
    int length = sizeof local;
    char text[INET_ADDRSTRLEN];
    if (!opened() || getsockname(static_cast<SOCKET>(m_handle), reinterpret_cast<sockaddr*>(&local), &length) != 0
        || !inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        return "";
    return text;
}

std::string host_name()
{
    if (!start_winsock())
        return "";
    char name[256] = {};
    std::string answer = gethostname(name, sizeof name - 1) == 0 ? name : "";
    WSACleanup();
    return answer;
}

}
