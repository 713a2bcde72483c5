// The machine's LAN address, Winsock half; see network.h.
#include "common/network.h"

#include "common/settings.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tolva {

std::string local_ip()
{
    // Winsock counts its users; this call's own start-up is undone at the end, and the
    // library's users keep theirs.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return "127.0.0.1";
    std::string answer = "127.0.0.1";
    // Connecting a datagram socket sends nothing; it only makes the system choose the
    // interface that would carry traffic to that address.
    SOCKET fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd != INVALID_SOCKET) {
        sockaddr_in target {};
        target.sin_family = AF_INET;
        target.sin_port = htons(80);
        if (inet_pton(AF_INET, settings().lan_probe_address.c_str(), &target.sin_addr) == 1
            && connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
            sockaddr_in local {};
            int length = sizeof local;
            char text[INET_ADDRSTRLEN];
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0
                && inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
                answer = text;
        }
        closesocket(fd);
    }
    WSACleanup();
    return answer;
}

std::string host_name()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return "";
    char name[256] = {};
    std::string answer = gethostname(name, sizeof name - 1) == 0 ? name : "";
    WSACleanup();
    return answer;
}

}
