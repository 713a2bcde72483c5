// The gateway client; see remote.h.
#include "gateway/remote.h"

#include "common/json.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "gateway/credentials.h"
#include "gateway/https.h"

#include <filesystem>
#include <fstream>
#include <mutex>

namespace tolva::gateway {

namespace fs = std::filesystem;

// Posts JSON to the gateway and turns each outcome into an answer or an exception, so that callers
// can tell refused credentials from other trouble by type. Both public requests run through
// call_gateway and differ in whether the body is parsed and whether a stop may abort them. Renewal
// uses the same path, then merges the issued fields into the stored credentials and replaces the
// file, all under one lock.
std::string gateway_base_url()
{
    std::string base = trim(settings().gateway_url);
    // Removes all trailing slashes, since the paths bring their own leading one. A setting of
    // slashes alone becomes empty and then fails the https check in call_gateway.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

namespace {

// The call both requests share; `read_body` false leaves a 2xx answer's body unexamined.
GatewayAnswer call_gateway(const std::string& path, const Json& payload, int timeout_seconds, bool interruptible, bool read_body)
{
    HttpsCall call;
    call.method = "POST";
    call.url = gateway_base_url() + path;
    call.body = dump_json(payload);
    call.content_type = "application/json";
    call.headers = { { "User-Agent", std::string("Tolva-Remote/") + APP_VERSION }, { "Accept", "application/json" } };
    call.timeout = std::chrono::seconds(timeout_seconds);
    call.interruptible = interruptible;
    // https_request throws std::invalid_argument for such an address; testing first gives callers
    // the GatewayConnectionError they expect.
    if (!parse_https_url(call.url))
        throw GatewayConnectionError("원격 연결 서버에 접속할 수 없습니다.");
    HttpsAnswer answer = https_request(call);
    if (!answer.transport_ok) {
        LOGGER().debug("Gateway request {} failed: {}", path, answer.failure);
        throw GatewayConnectionError("원격 연결 서버에 접속할 수 없습니다.");
    }
    // Must precede the range test, which would report a 401 as a connection error, and no renewal
    // would follow.
    if (answer.status == 401 || answer.status == 403)
        throw GatewayAuthError();
    if (answer.status < 200 || answer.status >= 300)
        throw GatewayConnectionError("원격 연결 서버 오류 (" + std::to_string(answer.status) + ")");
    GatewayAnswer result;
    result.status = answer.status;
    // A blank body is still success and leaves the result's body null, so a caller that needs
    // fields must check for an object.
    if (!read_body || trim(answer.body).empty())
        return result;
    result.body = Json::parse(answer.body, nullptr, false);
    if (result.body.is_discarded())
        throw GatewayConnectionError("원격 연결 서버의 응답을 읽을 수 없습니다.");
    return result;
}

}

GatewayAnswer remote_server_request(const std::string& path, const Json& payload, int timeout_seconds, bool interruptible)
{
    return call_gateway(path, payload, timeout_seconds, interruptible, true);
}

int remote_server_deliver(const std::string& path, const Json& payload, int timeout_seconds)
{
    return call_gateway(path, payload, timeout_seconds, false, false).status;
}

bool has_connector_credentials(const Json& credentials)
{
    auto text = [&](const char* key) {
        // On a null value find gives end(), so missing credentials simply count as incomplete.
        auto it = credentials.find(key);
        return it != credentials.end() && it->is_string() && !trim(it->get<std::string>()).empty();
    };
    return text("installationId") && text("remoteConnectorToken");
}

namespace {

std::mutex g_renewal_lock;

}

void request_credentials_renewal(const Json& refused)
{
    // The connector and the alert sender may both be refused at once; one renewal at a time,
    // and a second one sees the first one's file.
    std::lock_guard lock(g_renewal_lock);
    Json current = read_gateway_credentials();
    // If the refused token was A and the file now holds B, another caller has already renewed, and
    // asking again would be needless.
    if (current.value("remoteConnectorToken", Json()) != refused.value("remoteConnectorToken", Json()))
        return; // renewed meanwhile
    Json payload = { { "installationId", current.value("installationId", Json()) },
        { "connectorToken", current.value("remoteConnectorToken", Json()) } };
    if (current.contains("renewalToken"))
        payload["renewalToken"] = current["renewalToken"];
    GatewayAnswer answer = remote_server_request("/api/v1/tolva-remote/connectors/renew", payload);
    if (!answer.body.is_object())
        throw GatewayConnectionError("원격 연결 서버의 응답을 읽을 수 없습니다.");
    // Only what the gateway issues; the owner's own choices (alerts on or off) stay.
    bool changed = false;
    // A field that is absent or not a string keeps its stored value.
    for (const char* key : { "remoteConnectorToken", "renewalToken", "remoteUrl", "remoteSlug" }) {
        auto it = answer.body.find(key);
        if (it != answer.body.end() && it->is_string()) {
            current[key] = *it;
            changed = true;
        }
    }
    // Checked before anything is written, so an answer without usable credentials leaves the old
    // file in place.
    if (!changed || !has_connector_credentials(current))
        throw GatewayConnectionError("원격 연결 서버가 새 인증 정보를 주지 않았습니다.");
    fs::path target = gateway_credentials_path();
    fs::path temporary = target;
    temporary += ".tmp";
    {
        // The inner block closes the stream before the rename, because Windows does not rename a
        // file that is open in this way.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << dump_json(current);
        // The flush brings out a write error such as a full disk while the old file is still
        // untouched.
        if (!out.flush())
            throw std::runtime_error("cannot write " + temporary.string());
    }
    // The file holds the connector's secret.
    std::error_code ignored;
    // Set before the rename, so that the file does not first appear under its final name with
    // wider rights; an error here does not stop the renewal.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, ignored);
    fs::rename(temporary, target);
    LOGGER().info("Gateway credentials renewed");
}

}
