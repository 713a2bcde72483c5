// Where this server can be reached; see server_info.h.
#include "server/server_info.h"

#include "common/settings.h"
#include "common/text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolva {

// Builds the server-info reply from two URLs: the one the caller is using, taken from request
// headers, and one made from the LAN address the system would route from. If any step of the
// address lookup fails, the loopback address stands in, so the reply still has both fields.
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
    // inet_pton gives 1 only for valid dotted IPv4 text, so a host name in the setting leaves the
    // loopback answer.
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

Reply api_server_info(Call& call)
{
    const Request& request = call.request;
    std::string port = std::to_string(request.server_port ? request.server_port : settings().port);
    std::string public_base = trim(request.header("x-tolva-public-base"));
    // A value made only of slashes, such as "//", ends up empty and falls through to the Host
    // header.
    while (!public_base.empty() && public_base.back() == '/')
        public_base.pop_back();
    public_base = trim(public_base);
    std::string current;
    if (!public_base.empty()) {
        current = public_base;
    } else {
        // A Host header brings its own port, if any; the port is added only to the loopback
        // fallback.
        std::string host = request.header("host");
        current = "http://" + (host.empty() ? "127.0.0.1:" + port : host);
    }
    Json answer = Json::object();
    answer["currentUrl"] = current;
    answer["lanUrl"] = "http://" + local_ip() + ":" + port;
    return json_reply(200, answer);
}

}
