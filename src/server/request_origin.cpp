// The Host, Origin and body type rules; see request_origin.h.
#include "server/request_origin.h"

#include "common/network.h"
#include "common/text.h"
#include "server/routes.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

namespace tolva {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "name" of "name:port", "[v6]:port" or "name"; lower case.
std::string host_of_authority(const std::string& authority)
{
    std::string text = lower(trim(authority));
    if (text.starts_with("[")) {
        size_t close = text.find(']');
        return close == std::string::npos ? text : text.substr(0, close + 1);
    }
    size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') == colon)
        return text.substr(0, colon);
    return text;
}

// "scheme://authority" of an address, lower case, without path; "" when it has no scheme.
std::string origin_of(const std::string& address)
{
    std::string text = lower(trim(address));
    size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return "";
    size_t end = text.find_first_of("/?#", scheme + 3);
    return text.substr(0, end);
}

bool is_numeric_address(const std::string& host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return std::all_of(host.begin() + 1, host.end() - 1, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dots == 3;
}

// The machine's own names, read once.
const std::set<std::string>& own_names()
{
    static std::set<std::string> names;
    static std::once_flag once;
    std::call_once(once, [] {
        names.insert("localhost");
        std::string name = lower(host_name());
        if (!name.empty()) {
            names.insert(name);
            names.insert(name + ".local");
            if (size_t dot = name.find('.'); dot != std::string::npos)
                names.insert(name.substr(0, dot));
        }
    });
    return names;
}

bool is_own_host(const std::string& host, const Request& request)
{
    // A name without a dot is the machine's or the shop network's own (its resolver's search
    // list, the router's names): no outside site can point one at this machine.
    if (host.empty() || host.find('.') == std::string::npos || is_numeric_address(host) || own_names().count(host)
        || host.ends_with(".localhost"))
        return true;
    // A relayed request may keep the name the visitor used: the public address's.
    if (is_relayed_request(request)) {
        std::string base = origin_of(request.header("x-tolva-public-base"));
        size_t scheme = base.find("://");
        if (scheme != std::string::npos && host_of_authority(base.substr(scheme + 3)) == host)
            return true;
    }
    return false;
}

bool media_type_is(const std::string& content_type, std::initializer_list<const char*> accepted)
{
    std::string type = lower(trim(content_type.substr(0, content_type.find(';'))));
    return std::any_of(accepted.begin(), accepted.end(), [&](const char* name) { return type == name; });
}

}

std::optional<Reply> refuse_foreign_request(const Request& request, bool body_announced)
{
    std::string host_header = request.header("host");
    if (!is_own_host(host_of_authority(host_header), request))
        return error_reply(403, FOREIGN_HOST_MESSAGE);
    bool changes_state = request.method == "POST" || request.method == "PUT" || request.method == "DELETE";
    if (!changes_state)
        return std::nullopt;

    auto origin_header = request.headers.find("origin");
    if (origin_header != request.headers.end()) {
        std::string origin = origin_of(origin_header->second);
        std::string authority = lower(trim(host_header));
        bool own = !origin.empty() && !authority.empty()
            && (origin == "http://" + authority || origin == "https://" + authority);
        if (!own && is_relayed_request(request))
            own = !origin.empty() && origin == origin_of(request.header("x-tolva-public-base"));
        if (!own)
            return error_reply(403, FOREIGN_ORIGIN_MESSAGE);
    }

    // A body without a type is left to the Origin rule: a browser sends one only with an
    // Origin, and programs (scripts, the gateway's replay) often send none.
    bool typed = request.headers.count("content-type") > 0;
    if (body_announced && typed && !(request.method == "POST" && request.path == RESTORE_PATH)
        && !media_type_is(request.header("content-type"), { "application/json" }))
        return error_reply(415, JSON_BODY_MESSAGE);
    return std::nullopt;
}

}
