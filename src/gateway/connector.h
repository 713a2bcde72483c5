// The remote connector: a thread that keeps asking the maker's gateway for requests that
// visitors sent to this installation's public address, replays each one against this server on
// 127.0.0.1 and posts the answer back. Every connection goes outward; nothing listens publicly.
#pragma once

#include "common/json.h"

#include <chrono>
#include <functional>
#include <string>

namespace tolva::gateway {

// REMOTE_CONNECTOR_STATE: written by the connector only, read by the tray and the owner's page.
struct RemoteConnectorState {
    bool online = false;
    std::string message;
    std::string last_seen; // UTC moment of the last successful poll, "" before the first
};

RemoteConnectorState remote_connector_state();
// Sets online and message; last_seen becomes now when online. Logs each change.
void update_remote_connector_state(bool online, const std::string& message);
void reset_remote_connector_state_for_tests();

inline constexpr const char* CONNECTOR_WAITING_MESSAGE = "원격 연결을 준비하고 있습니다.";
inline constexpr const char* CONNECTOR_NOT_ISSUED_MESSAGE = "원격 주소가 아직 발급되지 않았습니다.";

// The relay header's value when the gateway gave no public base. A header with an empty value
// does not survive the HTTP library, and a relayed request without it would count as local;
// "/" reads as no public address wherever the header is read (trailing "/" are trimmed).
inline constexpr const char* EMPTY_PUBLIC_BASE = "/";

// Replays one work item against http://127.0.0.1:{local_port} and gives
// { statusCode, headers, bodyBase64 }. Throws GatewayConnectionError on an oversize body either
// way and on a failed replay.
Json forward_remote_request(int local_port, const Json& work_item);

// The loop; returns only when the server stops. `pause` waits the given seconds and answers
// false when the connector is to stop (default: pause_seconds).
struct ConnectorHooks {
    std::function<bool(double seconds)> pause;
};
void run_remote_connector(int local_port, const ConnectorHooks& hooks = {});

}
