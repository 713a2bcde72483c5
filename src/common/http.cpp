// Request and answer helpers; see http.h.
#include "common/http.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace tolva {

// The map's keys are lower-case and the lookup is exact, so the name must be passed in lower case.
// An absent header and an empty one both give "".
std::string Request::header(const std::string& lower_name) const
{
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
}

// parse_query drops empty values, so "?key=" also yields the fallback.
std::string Request::query_value(const std::string& key, const std::string& fallback) const
{
    auto it = query.find(key);
    return it == query.end() ? fallback : it->second;
}

bool is_local_request(const Request& request)
{
    const std::string& peer = request.peer;
    bool loopback = peer == "127.0.0.1" || peer == "::1" || peer == "::ffff:127.0.0.1";
    // Relayed requests reach this machine from a loopback peer too, so the address alone does not
    // settle it.
    return loopback && !is_relayed_request(request);
}

bool is_relayed_request(const Request& request)
{
    // Tests for presence in the map, because header() can't tell an empty value from a missing
    // one.
    return request.headers.find("x-tolva-public-base") != request.headers.end();
}

std::string caller_address(const Request& request)
{
    if (!is_relayed_request(request))
        return request.peer;
    std::string forwarded = request.header("x-forwarded-for");
    // Searches from the end: "a, b" yields "b", and a list of one entry is taken whole.
    size_t comma = forwarded.rfind(',');
    std::string last = trim(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
    // An address is short and plain; anything else names nobody.
    bool plain = !last.empty() && last.size() <= 64
        && std::all_of(last.begin(), last.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':';
           });
    // The prefix keeps a relayed visitor from sharing a key with a direct peer of the same
    // address.
    return plain ? "relayed " + last : "";
}

Reply json_reply(int status, const Json& value)
{
    Reply reply;
    reply.status = status;
    reply.body = dump_json(value);
    return reply;
}

Reply json_array_reply(int status, Json&& rows)
{
    // A value that is not an array is written into `body` at once, so the streaming path receives
    // arrays alone.
    if (!rows.is_array())
        return json_reply(status, rows);
    Reply reply;
    reply.status = status;
    reply.body_array = std::make_shared<Json>(std::move(rows));
    return reply;
}

Reply error_reply(int status, const std::string& message)
{
    Json body = Json::object();
    body["error"] = message;
    return json_reply(status, body);
}

Reply not_found_reply()
{
    Reply reply;
    reply.status = 404;
    reply.plain_not_found = true;
    return reply;
}

std::map<std::string, std::string> parse_query(const std::string& query_text)
{
    std::map<std::string, std::string> query;
    if (query_text.empty())
        return query;
    for (auto& part : split(query_text, '&')) {
        if (part.empty())
            continue;
        size_t eq = part.find('=');
        std::string key = url_decode(part.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : url_decode(part.substr(eq + 1));
        // Empty values are skipped before a key is recorded, so "a=&a=1&a=2" gives "1" for a.
        if (value.empty() || query.count(key))
            continue;
        query[key] = value;
    }
    return query;
}

}
