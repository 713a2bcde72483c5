// What an endpoint sees of an HTTP request and what it gives back. The frame fills a Request
// from the server library; endpoints never touch the library's own types.
#pragma once

#include "common/json.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolva {

struct Request {
    std::string method;
    std::string target;     // raw request target as received
    std::string path;       // target before the first "?", not percent-decoded
    std::string query_text; // target after the first "?"
    std::map<std::string, std::string> query; // decoded; first value of a key; empty values absent
    std::map<std::string, std::string> headers; // keys lower-case
    std::string body;
    std::string peer; // the peer's address as text, "" when unknown
    int peer_port = 0;
    int server_port = 0;

    std::string header(const std::string& lower_name) const;
    std::string query_value(const std::string& key, const std::string& fallback = "") const;
};

struct Reply {
    int status = 200;
    std::string content_type = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool plain_not_found = false; // the server library's own 404 page
    // A body too large to hold in memory (a database download): the frame sends this file in
    // 1 MiB pieces instead of `body`, and removes it afterwards when asked, sent or not.
    std::filesystem::path body_file;
    bool remove_body_file = false;
    // A large JSON array (a month of a big store's results): the frame writes it out element by
    // element as the connection takes it, freeing each element once written, instead of `body`
    // holding the whole text beside the objects it was written from.
    std::shared_ptr<Json> body_array;
};

// A request body that is not held in memory (a database restore upload): hands the bytes to
// `sink` piece by piece as they arrive. False when the connection ended before the whole body
// came, or when `sink` answered false.
using BodyReader = std::function<bool(const std::function<bool(const char*, size_t)>& sink)>;
// A request from a loopback peer ("127.0.0.1", "::1" or "::ffff:127.0.0.1") that the remote
// connector did not relay (no X-Tolva-Public-Base header).
bool is_local_request(const Request& request);

// A request the remote connector relayed: it carries X-Tolva-Public-Base, an empty one included.
bool is_relayed_request(const Request& request);

// Whom a request comes from, as the login throttle counts callers: the peer's address; for a
// relayed request (whose peer is the connector on this machine, shared by every visitor) the
// visitor's address as the gateway names it (the last X-Forwarded-For entry, which the gateway
// appends itself), "relayed " before it, or "" when the relayed request names none.
std::string caller_address(const Request& request);

// JSON answer: UTF-8, non-ASCII written as it is.
Reply json_reply(int status, const Json& value);
// The same answer for an array, sent as it is written (see Reply::body_array): the same bytes.
Reply json_array_reply(int status, Json&& rows);
Reply error_reply(int status, const std::string& message);
Reply not_found_reply();

// Query string rules: split at "&" and "=", percent-decoded with "+" as a blank, the first
// value of a key counts, a key with an empty value counts as absent.
std::map<std::string, std::string> parse_query(const std::string& query_text);

}
