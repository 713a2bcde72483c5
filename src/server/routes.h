// The route index and the four method dispatchers. Each dispatcher tests its routes in the
// index's fixed order; the gates sit between the groups as the index places them.
#pragma once

#include "common/http.h"
#include "store/call.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

enum class Gate {
    None,   // anyone, or the token in the path is the credential
    Login,  // any logged-in account (a worker's past its first password)
    Account, // any logged-in account, a worker's on its first password too
    Worker, // a worker account bound to a worker
    Owner,  // the owner gate; every route after the first Owner route is behind it
};

struct Route {
    const char* pattern; // "{id}"/"{token}" match one segment; a trailing "*" takes the rest
    Gate gate;
    Endpoint endpoint;
};

// True when the path matches; fills `args` with the captured segments (for a prefix route, the
// rest of the path with leading and trailing slashes removed).
bool match_route(std::string_view pattern, std::string_view path, std::vector<std::string>& args);

// is_local_request (common/http.h): a loopback peer the remote connector did not relay.
bool is_developer_request(const Request& request);

// Reads the JSON body: Content-Length 0 or absent gives {}; bad length, bad UTF-8 or bad
// JSON is a validation failure.
Json read_json(const Request& request);

inline constexpr const char* RESTORE_PATH = "/api/database/restore";
// The largest body a request may send: MAX_JSON_BODY_BYTES, but more for a submission of
// signatures (up to 20 MiB of images, refused with its own message by the endpoint) at
// SIGNING_BODY_BYTES.
inline constexpr size_t SIGNING_BODY_BYTES = 32 * 1024 * 1024;
size_t max_body_bytes(const Request& request);

// Arrays and objects nested deeper than this in a body are refused before parsing.
inline constexpr int MAX_JSON_DEPTH = 64;

// For a POST, PUT or DELETE whose body is not read yet: the refusal of the route's gate as far
// as the session map tells (see refuse_owner_by_session), or nothing when the route has no gate
// or the token may pass. The body of a refused request is never read.
std::optional<Reply> refuse_before_body(const Request& request);

inline constexpr const char* BODY_NOT_AN_OBJECT_MESSAGE = "요청 본문은 JSON 객체({ ... })여야 합니다.";
inline constexpr const char* BAD_CONTENT_LENGTH_MESSAGE = "요청 길이(Content-Length)가 올바르지 않습니다.";

Reply handle_api_get(const Request& request);
// POST /api/database/restore, whose body the frame hands over as it arrives instead of reading
// it first.
Reply handle_database_restore(const Request& request, const BodyReader& body);
Reply handle_api_post(const Request& request);
Reply handle_api_put(const Request& request);
Reply handle_api_delete(const Request& request);

}
