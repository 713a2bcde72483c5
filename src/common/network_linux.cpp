// The IPv4 socket and the machine's name, POSIX sockets half; see network.h.
#include "common/network.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolva {

Ipv4Socket::Ipv4Socket(Kind kind)
{
    // Close-on-exec from the moment of creation, so a program started by another thread cannot
    // inherit the socket.
    int fd = socket(AF_INET, (kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    m_handle = fd < 0 ? NONE : fd;
}

Ipv4Socket::~Ipv4Socket()
{
    if (opened())
        close(static_cast<int>(m_handle));
}

bool Ipv4Socket::connect_address(std::uint32_t address, int port, std::chrono::milliseconds limit)
{
    int fd = static_cast<int>(m_handle);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(address);
    // Set before connect, which would otherwise block for the kernel's own time-out rather than
    // the limit. The socket stays non-blocking afterwards.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
        return true;
    pollfd watch { fd, POLLOUT, 0 };
    int error = 0;
    socklen_t length = sizeof error;
    // errno must still be the one connect left, so make no call before this test. Writable only
    // means the attempt has ended; SO_ERROR tells a refused connection from an accepted one. A
    // poll that times out or is interrupted also gives false.
    return errno == EINPROGRESS && poll(&watch, 1, static_cast<int>(limit.count())) == 1
        && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool Ipv4Socket::local_ipv4(std::uint32_t& address) const
{
    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (getsockname(static_cast<int>(m_handle), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    address = ntohl(local.sin_addr.s_addr);
    return true;
}

std::string host_name()
{
    char name[256] = {};
    // The last byte is held back and stays zero, so a cut name still ends.
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

}
