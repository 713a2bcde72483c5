// Outgoing HTTPS for the gateway and the update host: one trust configuration for every call
// (the system's certificate verification, the Windows certificate stores on Windows, and the
// certificates of TOLVA_GATEWAY_CA_FILE), host names checked, never switched off; a time-out
// on every call; and calls that the server's stop may abort.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolva::gateway {

struct HttpsUrl {
    std::string host;
    int port = 443;
    std::string target; // path and query, at least "/"
};

// An absolute "https://host[:port]/path?query" address; nothing for anything else (http://
// included: secrets and installers travel only over verified TLS).
std::optional<HttpsUrl> parse_https_url(const std::string& url);

// `reference` resolved against the absolute `base` address as a browser would (an absolute
// address stays, "//host/..." takes the base's scheme, "/x" its host, "x" its folder).
std::string resolve_url(const std::string& base, const std::string& reference);

struct HttpsCall {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type;
    std::chrono::seconds timeout { 30 };
    // The server's stop aborts the call (a long poll); otherwise it runs to its end or its time-out.
    bool interruptible = false;
    // Takes the answer's body piece by piece instead of holding it; false stops the transfer.
    std::function<bool(const char*, size_t)> body_sink;
    // Told the announced length (0 when unknown) before the first piece.
    std::function<void(uint64_t)> on_length;
};

struct HttpsAnswer {
    bool transport_ok = false; // false: no answer at all (network, time-out, TLS, abort)
    std::string failure;       // why, when transport_ok is false
    int status = 0;
    std::string body; // empty when body_sink took it
};

// Never throws for network trouble; throws std::invalid_argument for an address that is not https.
HttpsAnswer https_request(const HttpsCall& call);

// Called by request_gateway_stop().
void abort_interruptible_requests();
void allow_interruptible_requests_for_tests();

// Certificates added to the system's trust (Windows stores, TOLVA_GATEWAY_CA_FILE); read once.
size_t extra_trusted_certificate_count();

}
