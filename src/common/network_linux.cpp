// The machine's LAN address, POSIX sockets half; see network.h.
#include "common/network.h"

#include "common/settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolva {

std::string local_ip()
{
    // Connecting a datagram socket sends nothing; it only makes the system choose the
    // interface that would carry traffic to that address.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return "127.0.0.1";
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    std::string answer = "127.0.0.1";
    if (inet_pton(AF_INET, settings().lan_probe_address.c_str(), &target.sin_addr) == 1
        && connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
        sockaddr_in local {};
        socklen_t length = sizeof local;
        char text[INET_ADDRSTRLEN];
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0
            && inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            answer = text;
    }
    close(fd);
    return answer;
}

std::string host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

}
