// The IPv4 socket and the machine's name, POSIX sockets half; see network.h.
#include "common/network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolva {

Ipv4Socket::Ipv4Socket(Kind kind)
{
    int fd = socket(AF_INET, (kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    m_handle = fd < 0 ? NONE : fd;
}

Ipv4Socket::~Ipv4Socket()
{
    if (opened())
        close(static_cast<int>(m_handle));
}

bool Ipv4Socket::connect_to(const std::string& address, int port, std::chrono::milliseconds limit)
{
    int fd = static_cast<int>(m_handle);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (!opened() || inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        return false;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd watch { fd, POLLOUT, 0 };
    if (poll(&watch, 1, static_cast<int>(limit.count())) != 1)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

std::string Ipv4Socket::local_address() const
{
    sockaddr_in local {};
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN];
    if (!opened() || getsockname(static_cast<int>(m_handle), reinterpret_cast<sockaddr*>(&local), &length) != 0
        || !inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        return "";
    return text;
}

std::string host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

}
