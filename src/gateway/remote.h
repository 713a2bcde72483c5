// The client of the maker's gateway: one JSON POST per call to the gateway base URL
// (TOLVA_GATEWAY_URL) over verified HTTPS, shared by the remote connector and the alert sender,
// and the renewal of the credentials after the gateway refused them.
#pragma once

#include "common/json.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tolva::gateway {

// The gateway refused the credentials (401 or 403).
struct GatewayAuthError : std::runtime_error {
    GatewayAuthError()
        : std::runtime_error("원격 연결 인증이 만료되었습니다.")
    {
    }
};

// No usable answer: network, time-out, an error status or a body that is not JSON.
struct GatewayConnectionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GatewayAnswer {
    int status = 0;
    Json body; // null when the body was empty
};

// The setting without its trailing "/".
std::string gateway_base_url();

// POST base + path with the payload as UTF-8 JSON. A 2xx answer is returned; 401/403 throws
// GatewayAuthError; anything else GatewayConnectionError. `interruptible`: the server's stop
// aborts the call (a poll may be held open for most of its time-out).
GatewayAnswer remote_server_request(const std::string& path, const Json& payload, int timeout_seconds = 30,
    bool interruptible = false);

// The same POST for a delivery: any 2xx answer is success and its body is not examined (a
// gateway answering "200 OK" in plain text took the alert). Gives the status.
int remote_server_deliver(const std::string& path, const Json& payload, int timeout_seconds);

// Both keys the gateway needs are there.
bool has_connector_credentials(const Json& credentials);

// Asks the gateway for new credentials after it refused these, and writes what it issued into
// the credentials file (replaced whole). Throws on failure.
void request_credentials_renewal(const Json& refused);

}
