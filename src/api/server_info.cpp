// Where this server can be reached; see server_info.h.
#include "api/server_info.h"

#include "common/network.h"
#include "common/settings.h"
#include "common/text.h"

namespace tolva {

// Answers with two base addresses: the one the caller came by, taken from the request's headers,
// and one built from this machine's LAN IP and port.
Reply api_server_info(Call& call)
{
    const Request& request = call.request;
    std::string port = std::to_string(request.server_port ? request.server_port : settings().port);
    std::string public_base = trim(request.header("x-tolva-public-base"));
    // A value of slashes alone ends up empty and falls through to the Host header.
    while (!public_base.empty() && public_base.back() == '/')
        public_base.pop_back();
    // Dropping slashes can bare a space before them, hence the second trim.
    public_base = trim(public_base);
    std::string current;
    if (!public_base.empty()) {
        current = public_base;
    } else {
        std::string host = request.header("host");
        // A Host header is used as sent; the port is added to the loopback fallback alone.
        current = "http://" + (host.empty() ? "127.0.0.1:" + port : host);
    }
    Json answer = Json::object();
    answer["currentUrl"] = current;
    answer["lanUrl"] = "http://" + local_ip() + ":" + port;
    return json_reply(200, answer);
}

}
