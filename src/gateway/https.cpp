// Outgoing HTTPS; see https.h.
#include "gateway/https.h"

#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "gateway/trust.h"

#include <httplib.h>
#include <memory>
#include <mutex>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <set>
#include <stdexcept>

namespace tolva::gateway {

namespace {

// The certificates added to every client's own trust store, parsed once.
struct Trust {
    // Plain pointers that stay allocated while the process runs, since the one Trust object is
    // shared by all requests.
    std::vector<X509*> certificates;
};

std::mutex g_trust_lock;
// Null until the first call of trust() has built the whole set; g_trust_lock guards it.
Trust* g_trust = nullptr;

void add_pem_file(const std::filesystem::path& file, std::vector<X509*>& into)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.string().c_str(), "r"), BIO_free);
    if (!bio) {
        LOGGER().warn("Unable to read the trusted certificate file {}", file.string());
        return;
    }
    size_t before = into.size();
    // One file may hold several certificates. The reader gives null at the end of the file and
    // also at a block it cannot read, so certificates after such a block are not loaded.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        into.push_back(certificate);
    if (into.size() == before)
        LOGGER().warn("No certificate found in the trusted certificate file {}", file.string());
}

const Trust& trust()
{
    // Held during the whole build, so when several threads make the first request together, one
    // builds the set and the others wait for it.
    std::lock_guard lock(g_trust_lock);
    if (g_trust)
        return *g_trust;
    auto built = std::make_unique<Trust>();
    size_t windows = 0;
    for (const std::string& der : system_store_certificates()) {
        // d2i_X509 moves the pointer it is given past the bytes it read, so it works on a separate
        // variable.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.data());
        if (X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()))) {
            built->certificates.push_back(certificate);
            ++windows;
        } else {
            LOGGER().debug("Skipped a system certificate that OpenSSL cannot read");
        }
    }
    LOGGER().info("HTTPS trust initialized (windows_certificates={})", windows);
    if (!settings().gateway_ca_file.empty())
        add_pem_file(settings().gateway_ca_file, built->certificates);
    // Published only once complete. If something above throws, g_trust stays null and the next
    // call builds again.
    g_trust = built.release();
    return *g_trust;
}

// Guards both g_active and g_aborted, so registering a client and aborting cannot overlap.
std::mutex g_active_lock;
std::set<httplib::ClientImpl*> g_active;
bool g_aborted = false;

// Keeps an interruptible client where request_gateway_stop() can reach it.
class ActiveClient {
public:
    ActiveClient(httplib::ClientImpl* client, bool interruptible)
        : m_client(interruptible ? client : nullptr)
    {
        // A call that may not be interrupted is held as a null pointer: it is not registered, and
        // a stop lets it run to its own end.
        if (!m_client)
            return;
        // Registering and reading the flag under one lock closes the gap between them: an abort
        // that came earlier shows in m_aborted, a later one finds the client in g_active.
        std::lock_guard lock(g_active_lock);
        g_active.insert(m_client);
        m_aborted = g_aborted;
    }
    ~ActiveClient()
    {
        if (!m_client)
            return;
        std::lock_guard lock(g_active_lock);
        g_active.erase(m_client);
    }
    bool aborted_before_start() const { return m_aborted; }

private:
    httplib::ClientImpl* m_client;
    bool m_aborted = false;
};

}

std::optional<HttpsUrl> parse_https_url(const std::string& url)
{
    const std::string scheme = "https://";
    // substr() shortens itself to what is there, so a text shorter than the scheme simply fails to
    // match.
    if (ascii_lowered(url.substr(0, scheme.size())) != scheme)
        return std::nullopt;
    std::string rest = url.substr(scheme.size());
    size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    std::string target = end == std::string::npos ? "/" : rest.substr(end);
    if (size_t hash = target.find('#'); hash != std::string::npos)
        target.erase(hash);
    if (target.empty() || target[0] != '/')
        target = "/" + target;
    // Addresses with a user name or password before the host are refused, as are those without a
    // host part.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return std::nullopt;
    HttpsUrl parsed;
    parsed.target = target;
    std::string host = authority;
    std::string port_text;
    // An IPv6 address contains colons itself, so its brackets mark where it ends: "[::1]:8443"
    // gives host "::1" and port text "8443". Anything but a colon after the bracket is refused.
    if (host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        port_text = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port_text.empty() && port_text[0] != ':')
            return std::nullopt;
        if (!port_text.empty())
            port_text.erase(0, 1);
    } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
        port_text = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty())
        return std::nullopt;
    // "host:" with nothing after the colon is accepted and keeps the port HttpsUrl starts with.
    if (!port_text.empty()) {
        auto port = parse_whole_number(port_text);
        if (!port || *port < 1 || *port > 65535)
            return std::nullopt;
        parsed.port = static_cast<int>(*port);
    }
    parsed.host = host;
    return parsed;
}

std::string resolve_url(const std::string& base, const std::string& reference)
{
    std::string ref = trim(reference);
    size_t colon = ref.find(':');
    size_t first_special = ref.find_first_of("/?#");
    // A colon marks a scheme only before the first "/", "?" or "#". "a/b:c" is therefore still a
    // relative path.
    if (colon != std::string::npos && (first_special == std::string::npos || colon < first_special))
        return ref; // has a scheme of its own
    size_t scheme_end = base.find("://");
    if (scheme_end == std::string::npos)
        return ref;
    std::string scheme = base.substr(0, scheme_end + 1); // "https:"
    // A reference such as "//other/x" names a new host and takes only the scheme from the base.
    if (ref.starts_with("//"))
        return scheme + ref;
    size_t authority_end = base.find_first_of("/?#", scheme_end + 3);
    std::string origin = base.substr(0, authority_end);
    if (ref.starts_with("/"))
        return origin + ref;
    std::string path = authority_end == std::string::npos ? "/" : base.substr(authority_end);
    path = path.substr(0, path.find_first_of("?#"));
    if (ref.empty())
        return origin + path;
    if (ref.starts_with("?"))
        return origin + path + ref;
    // Everything up to the last "/" of the base path. For base path "/a/b/c" and reference
    // "../d?x=1", the folder is "/a/b/", the merged path "/a/b/../d" and the suffix "?x=1"; ".."
    // removes "b", giving "/a/d?x=1".
    std::string folder = path.substr(0, path.rfind('/') + 1);
    // Dot segments of the merged path removed.
    std::vector<std::string> segments;
    std::string merged = folder + ref.substr(0, ref.find_first_of("?#"));
    std::string suffix = ref.find_first_of("?#") == std::string::npos ? "" : ref.substr(ref.find_first_of("?#"));
    for (const std::string& segment : split(merged.substr(1), '/')) {
        if (segment == ".")
            continue;
        if (segment == "..") {
            // A ".." with nothing left to remove is ignored, so a reference cannot climb above the
            // root.
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string joined;
    for (const std::string& segment : segments)
        joined += "/" + segment;
    if (merged.ends_with("/.") || merged.ends_with("/..") || merged.ends_with("/"))
        joined += "/";
    return origin + (joined.empty() ? "/" : joined) + suffix;
}

// Builds the trust set if no request has done so yet. The count covers the system store's
// certificates and those of the configured file.
size_t extra_trusted_certificate_count() { return trust().certificates.size(); }

HttpsAnswer https_request(const HttpsCall& call)
{
    auto url = parse_https_url(call.url);
    // A malformed address is the caller's mistake and throws, while a failed transfer is returned
    // in `failure` with transport_ok unset.
    if (!url)
        throw std::invalid_argument("not an https address: " + call.url);
    const Trust& anchors = trust();

    httplib::SSLClient client(url->host, url->port);
    client.enable_server_certificate_verification(true);
    // A redirect is returned with its own status, so the caller decides whether to go to the new
    // address.
    client.set_follow_location(false);
    client.set_connection_timeout(call.timeout);
    client.set_read_timeout(call.timeout);
    client.set_write_timeout(call.timeout);
    client.set_keep_alive(false);
    // Each client verifies with the system's defaults (the library adds them when it connects)
    // plus the extra anchors, in a store of its own.
    if (X509_STORE* store = SSL_CTX_get_cert_store(client.ssl_context())) {
        // Adding takes a reference of the store's own, so the shared certificates outlive this
        // client when its store is freed.
        for (X509* certificate : anchors.certificates)
            X509_STORE_add_cert(store, certificate);
    }

    httplib::Request request;
    request.method = call.method;
    request.path = url->target;
    for (auto& [name, value] : call.headers)
        request.headers.emplace(name, value);
    // A POST gets its body and content type even when the body is empty; other methods get them
    // only when there is something to send.
    if (!call.body.empty() || call.method == "POST") {
        request.body = call.body;
        if (!call.content_type.empty())
            request.headers.emplace("Content-Type", call.content_type);
    }
    HttpsAnswer answer;
    bool sink_refused = false;
    if (call.body_sink) {
        // Runs when the headers have arrived and before the body, so the receiver below already
        // knows the status when the first bytes come.
        request.response_handler = [&](const httplib::Response& response) {
            answer.status = response.status;
            if (response.status < 200 || response.status >= 300)
                return true;
            // Told only for a 2xx answer, and 0 stands for an answer without a Content-Length.
            if (call.on_length) {
                uint64_t length = 0;
                if (response.has_header("Content-Length"))
                    length = std::strtoull(response.get_header_value("Content-Length").c_str(), nullptr, 10);
                call.on_length(length);
            }
            return true;
        };
        request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
            if (answer.status < 200 || answer.status >= 300)
                return true; // an error page is not the file
            if (!call.body_sink(data, size)) {
                // Remembered separately because the library reports the cut transfer as a failure
                // of its own, which would hide that the sink ended it.
                sink_refused = true;
                return false;
            }
            return true;
        };
    }

    // Declared after `client`, so it is destroyed first: the client leaves g_active before it goes
    // away, and an abort cannot reach a dead one.
    ActiveClient active(&client, call.interruptible);
    if (active.aborted_before_start()) {
        answer.failure = "stopped";
        return answer;
    }
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    bool sent = client.send(request, response, error);
    if (!sent || sink_refused) {
        // The header handler may already have stored a status, so it is cleared. A transfer that
        // broke off halfway does not look like an answer.
        answer.status = 0;
        answer.failure = sink_refused ? "the answer's body was refused" : httplib::to_string(error);
        return answer;
    }
    answer.transport_ok = true;
    answer.status = response.status;
    // With a sink the bytes have already been handed over, so `body` stays empty.
    if (!call.body_sink)
        answer.body = std::move(response.body);
    return answer;
}

void allow_interruptible_requests_for_tests()
{
    std::lock_guard lock(g_active_lock);
    g_aborted = false;
}

void abort_interruptible_requests()
{
    // Held while the clients are stopped, so none can unregister and be destroyed in the middle of
    // the loop. The flag stays set, and later interruptible calls return "stopped" without
    // connecting.
    std::lock_guard lock(g_active_lock);
    g_aborted = true;
    for (httplib::ClientImpl* client : g_active)
        client->stop();
}

}
