// The remote connector; see connector.h.
#include "gateway/connector.h"

#include "common/clock.h"
#include "common/crypto.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "gateway/background.h"
#include "gateway/credentials.h"
#include "gateway/remote.h"

#include <algorithm>
#include <httplib.h>
#include <mutex>

namespace tolva::gateway {

namespace {

// Guards g_state, which the connector writes while other threads take copies of it.
std::mutex g_state_lock;
RemoteConnectorState g_state { false, CONNECTOR_WAITING_MESSAGE, "" };

// Strings come out without JSON quotes, null as empty text, and anything else as its JSON form, so
// the number 12 gives "12".
std::string as_text(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "";
    return value.dump();
}

bool has_line_break(const std::string& text)
{
    // The explicit length 3 keeps the NUL in the search set; built from a plain C string, the set
    // would end before it.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Headers that describe one hop of a connection, not the visitor's request: the replay makes
// its own. Accept-Encoding goes too, since the answer's Content-Encoding is not relayed back.
bool is_hop_header(const std::string& lower_name)
{
    static const char* const HOP[] = { "content-length", "transfer-encoding", "connection", "keep-alive", "te",
        "trailer", "upgrade", "proxy-connection", "accept-encoding" };
    return std::any_of(std::begin(HOP), std::end(HOP), [&](const char* name) { return lower_name == name; });
}

// Written in lower case because they are compared with lowered names. Response headers outside
// this list are dropped from the answer.
const char* const KEPT_RESPONSE_HEADERS[] = { "content-type", "accept-ranges", "cache-control", "content-range",
    "last-modified", "content-disposition", "etag", "location" };

}

RemoteConnectorState remote_connector_state()
{
    std::lock_guard lock(g_state_lock);
    return g_state;
}

void update_remote_connector_state(bool online, const std::string& message)
{
    bool changed = false;
    {
        std::lock_guard lock(g_state_lock);
        // Compared before the fields are overwritten. A fresh last_seen alone is not a change, so
        // repeated successful polls do not fill the log.
        changed = g_state.online != online || g_state.message != message;
        g_state.online = online;
        g_state.message = message;
        if (online)
            g_state.last_seen = clock::now_utc_iso();
    }
    // Logging happens after the lock is released, so readers of the state do not wait for it.
    if (!changed)
        return;
    if (online)
        LOGGER().info("Remote connector: {}", message);
    else
        LOGGER().warn("Remote connector: {}", message);
}

void reset_remote_connector_state_for_tests()
{
    std::lock_guard lock(g_state_lock);
    g_state = { false, CONNECTOR_WAITING_MESSAGE, "" };
}

Json forward_remote_request(int local_port, const Json& item)
{
    std::string method = "GET";
    if (item.contains("method") && !item["method"].is_null())
        method = as_text(item["method"]);
    for (char& c : method)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string path = item.contains("path") && !item["path"].is_null() ? as_text(item["path"]) : "/";
    if (!path.starts_with("/"))
        path = "/" + path;
    // The query is joined on as it stands, with no separator added, so its text has to bring its
    // own "?".
    std::string target = path + (item.contains("query") ? as_text(item["query"]) : "");
    // Spaces, control characters and DEL in the target, or anything but letters in the method,
    // would break the request line apart, so they are refused before a request is built. Bytes
    // from 0x80 up pass.
    bool target_ok = !method.empty() && std::all_of(target.begin(), target.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte != 0x7f;
    }) && std::all_of(method.begin(), method.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    if (!target_ok)
        throw GatewayConnectionError("원격 요청 주소가 올바르지 않습니다.");

    httplib::Request request;
    request.method = method;
    request.path = target;
    if (item.contains("headers") && item["headers"].is_object()) {
        for (auto& [name, value] : item["headers"].items()) {
            // A header that fails the checks below is left out and the rest of the request still
            // goes ahead.
            std::string text = as_text(value);
            std::string lower_name = ascii_lowered(name);
            // The relay header is this installation's own; a visitor cannot bring one.
            if (name.empty() || has_line_break(name) || has_line_break(text) || is_hop_header(lower_name)
                || lower_name == "x-tolva-public-base")
                continue;
            request.headers.emplace(name, text);
        }
    }
    std::string public_base = item.contains("publicBase") ? trim(as_text(item["publicBase"])) : "";
    // A base containing a line break is replaced as if none had been given, so the relay header is
    // present on each replayed request.
    if (has_line_break(public_base) || public_base.empty())
        public_base = EMPTY_PUBLIC_BASE;
    request.headers.emplace("X-Tolva-Public-Base", public_base);

    if (item.contains("bodyBase64") && !item["bodyBase64"].is_null()) {
        std::string encoded = as_text(item["bodyBase64"]);
        // Four characters carry three bytes: a text this long cannot fit, whatever it holds.
        if (encoded.size() / 4 * 3 > static_cast<size_t>(REMOTE_MAX_BODY_BYTES) + 3)
            throw GatewayConnectionError("원격 요청 데이터가 허용 크기를 초과했습니다.");
        auto body = base64_decode_strict(encoded);
        if (!body)
            throw GatewayConnectionError("원격 요청 데이터를 읽을 수 없습니다.");
        // The estimate above is loose because of padding: 8 encoded characters count as 6 bytes
        // but may hold 4, 5 or 6. The decoded size gives the exact limit.
        if (body->size() > static_cast<size_t>(REMOTE_MAX_BODY_BYTES))
            throw GatewayConnectionError("원격 요청 데이터가 허용 크기를 초과했습니다.");
        request.body = std::move(*body);
    }

    std::string answer_body;
    bool oversize = false;
    request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
        // Room is left for one byte past the limit, so that "exactly full" and "too long" can be
        // told apart. With a limit of 10 and 8 bytes held, a chunk of 5 has room for 3, the buffer
        // reaches 11 and the transfer is cut. The subtraction cannot wrap, since receiving ends as
        // soon as that extra byte is in.
        size_t room = static_cast<size_t>(REMOTE_MAX_BODY_BYTES) + 1 - answer_body.size();
        answer_body.append(data, std::min(size, room));
        if (answer_body.size() > static_cast<size_t>(REMOTE_MAX_BODY_BYTES)) {
            oversize = true;
            return false;
        }
        return true;
    };

    httplib::ClientImpl client("127.0.0.1", local_port);
    // The target arrives already encoded; encoding it again would turn "%20" into "%2520".
    client.set_url_encode(false);
    client.set_keep_alive(false);
    client.set_connection_timeout(std::chrono::seconds(30));
    client.set_read_timeout(std::chrono::seconds(30));
    client.set_write_timeout(std::chrono::seconds(30));
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    bool sent = client.send(request, response, error);
    // Tested before `sent`, because refusing the body also makes send() fail and the caller would
    // get the general forwarding message instead of the size one.
    if (oversize)
        throw GatewayConnectionError("원격 응답 데이터가 허용 크기를 초과했습니다.");
    if (!sent)
        throw GatewayConnectionError("로컬 Tolva 서버에 요청을 전달하지 못했습니다. (" + httplib::to_string(error) + ")");

    Json headers = Json::object();
    for (auto& [name, value] : response.headers) {
        std::string lower_name = ascii_lowered(name);
        for (const char* kept : KEPT_RESPONSE_HEADERS) {
            if (lower_name == kept)
                headers[kept] = value; // a repeated header keeps its last value
        }
    }
    Json answer = Json::object();
    answer["statusCode"] = response.status;
    answer["headers"] = headers;
    // An empty body is reported as null, not as an empty string.
    answer["bodyBase64"] = answer_body.empty() ? Json() : Json(base64_encode(answer_body));
    return answer;
}

void run_remote_connector(int local_port, const ConnectorHooks& hooks)
{
    auto pause = hooks.pause ? hooks.pause : [](double seconds) { return pause_seconds(seconds); };
    // Seconds to wait after a general failure. Failures in a row wait 5, 10, 20, 40 and then 60; a
    // successful poll sets it back to 5.
    double retry_delay = 5;
    while (!gateway_stopping()) {
        // Read again on each round, so credentials issued or renewed while the loop runs take
        // effect without a restart.
        Json credentials = read_gateway_credentials();
        if (!has_connector_credentials(credentials)) {
            update_remote_connector_state(false, CONNECTOR_NOT_ISSUED_MESSAGE);
            if (!pause(20))
                return;
            continue;
        }
        Json identity = { { "installationId", credentials["installationId"] },
            { "connectorToken", credentials["remoteConnectorToken"] } };
        try {
            GatewayAnswer polled = remote_server_request("/api/v1/tolva-remote/connectors/poll", identity, 30, true);
            // The address is for the status message only: the URL when there is one, otherwise the
            // slug.
            std::string address = trim(as_text(credentials.value("remoteUrl", Json())));
            if (address.empty())
                address = trim(as_text(credentials.value("remoteSlug", Json())));
            update_remote_connector_state(true, "연결됨 · " + address);
            retry_delay = 5;
            // No work item came with this poll. The next one starts straight away, without a
            // pause.
            if (polled.status == 204 || !polled.body.is_object() || polled.body.empty())
                continue;
            Json answer = forward_remote_request(local_port, polled.body);
            // The answer carries the connector's identity again along with the item's own
            // requestId, which ties it to the request it belongs to. A missing requestId goes back
            // as null.
            answer["installationId"] = identity["installationId"];
            answer["connectorToken"] = identity["connectorToken"];
            answer["requestId"] = polled.body.value("requestId", Json());
            remote_server_request("/api/v1/tolva-remote/connectors/respond", answer, 30, true);
        } catch (const GatewayAuthError& error) {
            // A stop aborts the running call, which can surface here as an error. Checking first
            // keeps an ordinary shutdown from being shown and logged as a lost connection.
            if (gateway_stopping())
                return;
            update_remote_connector_state(false, error.what());
            // This needs a try of its own: an exception thrown inside a handler is not caught by
            // the handlers beside it and would end the connector's loop.
            try {
                request_credentials_renewal(credentials);
            } catch (const std::exception& renewal) {
                LOGGER().warn("Unable to refresh credentials for the remote connector: {}", renewal.what());
            }
            // A fixed wait, separate from retry_delay, so a rejected login does not lengthen the
            // back-off for other failures.
            if (!pause(5))
                return;
        } catch (const std::exception& error) {
            if (gateway_stopping())
                return;
            update_remote_connector_state(false, error.what());
            LOGGER().debug("Remote connector failure: {}", error.what());
            if (!pause(retry_delay))
                return;
            // Doubled after the wait, so the current failure still used the shorter delay.
            retry_delay = std::min(retry_delay * 2, 60.0);
        }
    }
}

}
