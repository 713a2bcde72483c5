// The IPv4 socket and the machine's name, Winsock half; see network.h.
#include "common/network.h"

#include <winsock2.h>

namespace tolva {

namespace {

bool start_winsock()
{
    WSADATA data;
    // Each success must be paired with one WSACleanup, and a failure with none; m_library
    // remembers which for the destructor.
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
    // The socket goes first: once the last user's WSACleanup has run, closesocket would fail.
    if (opened())
        closesocket(static_cast<SOCKET>(m_handle));
    if (m_library)
        WSACleanup();
}

bool Ipv4Socket::connect_address(std::uint32_t address, int port, std::chrono::milliseconds limit)
{
    SOCKET s = static_cast<SOCKET>(m_handle);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port));
    target.sin_addr.s_addr = htonl(address);
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    if (connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
        return true;
    // Winsock reports a connection still under way as WSAEWOULDBLOCK, not as WSAEINPROGRESS; any
    // other error is final.
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return false;
    // Winsock reports a failed connect in the third set, not among the writable sockets. Without
    // that set a failure would go unnoticed until the whole limit had passed.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    long milliseconds = static_cast<long>(limit.count());
    // The second field is in microseconds: 1500 ms becomes 1 s and 500,000 µs.
    timeval wait { milliseconds / 1000, (milliseconds % 1000) * 1000 };
    return select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s, &writable);
}

bool Ipv4Socket::local_ipv4(std::uint32_t& address) const
{
    sockaddr_in local {};
    int length = sizeof local;
    if (getsockname(static_cast<SOCKET>(m_handle), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    address = ntohl(local.sin_addr.s_addr);
    return true;
}

std::string host_name()
{
    // gethostname needs Winsock running, and no Ipv4Socket need exist at this moment, so the call
    // takes and releases its own use.
    if (!start_winsock())
        return "";
    char name[256] = {};
    std::string answer = gethostname(name, sizeof name - 1) == 0 ? name : "";
    WSACleanup();
    return answer;
}

}
