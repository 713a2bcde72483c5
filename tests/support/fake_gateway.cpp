// The fake gateway and update host of the tests; see fake_gateway.h.
#include "support/fake_gateway.h"

#include "support/server_fixture.h"

#include <fstream>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace tolva::testing {

namespace fs = std::filesystem;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key new_key()
{
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("cannot make a test key");
    return key;
}

// The context tells OpenSSL which certificates a value refers to, as "hash" does with the
// subject's key. X509_add_ext stores a copy, so the extension made here is also freed here.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Without an issuer the certificate names and signs itself, as the authority does. An issuer and
// its key belong together: one's name with another's key gives a signature that does not verify.
// The signature comes last because it covers the contents as they are at that moment.
Certificate new_certificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool authority,
    long serial)
{
    Certificate certificate(X509_new(), X509_free);
    // X.509 counts versions from zero, so 2 means version 3, the one that has extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago until 604800 s, seven days, from now; the hour back lets a clock that
    // is slightly behind accept it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    // Has to come before the key identifier below, which is a hash of this key.
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    if (authority) {
        add_extension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(certificate.get(), signer, NID_basic_constraints, "CA:FALSE");
        // url() names an address, and a verifying client compares an address with the IP entry,
        // not with the DNS one.
        add_extension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    add_extension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    if (!X509_sign(certificate.get(), issuer_key ? issuer_key : key, EVP_sha256()))
        throw std::runtime_error("cannot sign a test certificate");
    return certificate;
}

// Writes whichever of the two is not null. The key goes out without a passphrase, so the server
// can load it unattended.
void write_pem(const fs::path& path, X509* certificate, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    if (certificate)
        PEM_write_X509(file, certificate);
    if (key)
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

// Draws new keys on each call, so two labels give two unrelated authorities. The label also keeps
// the files apart in the shared folder: "trusted" gives trusted-ca.pem, trusted-cert.pem and
// trusted-key.pem. The authority's own key is not written out.
TestCertificates make_certificates(const std::string& label)
{
    // Static because the files are opened by path long after this call has returned.
    static TempDir folder;
    Key authority_key = new_key();
    Certificate authority = new_certificate(("Tolva test authority " + label).c_str(), authority_key.get(), nullptr,
        nullptr, true, 1);
    Key server_key = new_key();
    Certificate server = new_certificate("127.0.0.1", server_key.get(), authority.get(), authority_key.get(), false, 2);
    TestCertificates made { folder.path / (label + "-ca.pem"), folder.path / (label + "-cert.pem"),
        folder.path / (label + "-key.pem") };
    write_pem(made.ca_file, authority.get(), nullptr);
    write_pem(made.cert_file, server.get(), nullptr);
    write_pem(made.key_file, nullptr, server_key.get());
    return made;
}

// Parses without exceptions. A body that is not JSON becomes null, which the handlers that check a
// token then refuse as not being an object.
Json body_of(const httplib::Request& request)
{
    Json parsed = Json::parse(request.body, nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
}

void answer_json(httplib::Response& response, int status, const Json& body)
{
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

}

const TestCertificates& test_certificates()
{
    static TestCertificates made = make_certificates("trusted");
    return made;
}

const TestCertificates& untrusted_certificates()
{
    static TestCertificates made = make_certificates("stranger");
    return made;
}

// Writes beside the final name and renames, so a program reading the file meanwhile sees the old
// contents or the new, not half of them.
void write_gateway_credentials(const fs::path& data_dir, const Json& credentials)
{
    fs::create_directories(data_dir);
    fs::path temporary = data_dir / "gateway-credentials.json.writing";
    // The unnamed stream is closed, and so flushed, at the end of this statement, before the
    // rename.
    std::ofstream(temporary) << credentials.dump();
    fs::rename(temporary, data_dir / "gateway-credentials.json");
}

FakeGateway::FakeGateway(const TestCertificates& certificates)
    : m_certificates(certificates)
{
    start();
}

FakeGateway::~FakeGateway() { stop(); }

void FakeGateway::install_routes(httplib::SSLServer& server)
{
    server.Post("/api/v1/tolva-remote/connectors/poll", [this](const httplib::Request& request, httplib::Response& response) {
        Json body = body_of(request);
        std::unique_lock lock(m_lock);
        // Recorded before any check, so polls() also counts scripted and refused ones.
        m_poll_bodies.push_back(body);
        // A scripted status goes ahead of the token check and takes no work: with 500 scripted and
        // one item queued, this poll gets an empty 500 and the item stays for the next.
        if (!m_scripted.empty()) {
            int status = m_scripted.front();
            m_scripted.pop_front();
            response.status = status;
            return;
        }
        if (!body.is_object() || body.value("connectorToken", "") != m_accepted_token) {
            answer_json(response, 401, { { "error", "unknown connector" } });
            return;
        }
        // Held open while nothing waits, as the real gateway does, but briefly.
        m_changed.wait_for(lock, std::chrono::milliseconds(150), [&] { return !m_work.empty() || m_stopping; });
        // Still empty means the wait ran out or stop() ended it. The lock is held from the end of
        // the wait through the pop, so two polls cannot take the same item.
        if (m_work.empty()) {
            response.status = 204;
            return;
        }
        Json item = std::move(m_work.front());
        m_work.pop_front();
        answer_json(response, 200, item);
    });
    server.Post("/api/v1/tolva-remote/connectors/respond", [this](const httplib::Request& request, httplib::Response& response) {
        Json body = body_of(request);
        std::lock_guard lock(m_lock);
        if (!body.is_object() || body.value("connectorToken", "") != m_accepted_token) {
            answer_json(response, 401, { { "error", "unknown connector" } });
            return;
        }
        m_answers.push_back(body);
        m_changed.notify_all();
        response.status = 204;
    });
    server.Post("/api/v1/tolva-remote/connectors/attendance-notify",
        [this](const httplib::Request& request, httplib::Response& response) {
            Json body = body_of(request);
            std::lock_guard lock(m_lock);
            // Counted before the token check, so refused alerts show up here but not in alerts().
            ++m_alert_attempts;
            const std::string& token = m_alert_token.empty() ? m_accepted_token : m_alert_token;
            if (!body.is_object() || body.value("connectorToken", "") != token) {
                answer_json(response, 401, { { "error", "unknown connector" } });
                return;
            }
            m_alerts.push_back(body);
            m_changed.notify_all();
            if (m_plain_alert_answers) {
                response.status = 200;
                response.set_content("OK", "text/plain");
                return;
            }
            answer_json(response, 200, { { "ok", true } });
        });
    server.Post("/api/v1/tolva-remote/connectors/renew", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_lock);
        // The request is kept whatever the outcome, which depends only on whether a renewal token
        // is set.
        m_renewals.push_back(body_of(request));
        if (m_renewal_token.empty()) {
            answer_json(response, 403, { { "error", "no renewal" } });
            return;
        }
        m_accepted_token = m_renewal_token;
        // Alerts follow the accepted token again, so one token now serves polls, answers and
        // alerts.
        m_alert_token.clear();
        answer_json(response, 200, { { "remoteConnectorToken", m_renewal_token } });
    });
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        // The callback is copied out and runs without the lock, so it may call methods such as
        // serve_file; those take m_lock, which is not recursive and would deadlock.
        std::function<void(const std::string&)> before;
        {
            std::lock_guard lock(m_lock);
            m_file_requests.push_back(request.path);
            before = m_before_file;
        }
        if (before)
            before(request.path);
        std::lock_guard lock(m_lock);
        // Looked up after the callback, so a file it has just put in place is found by this same
        // request.
        auto it = m_files.find(request.path);
        if (it == m_files.end()) {
            response.status = 404;
            return;
        }
        response.set_content(it->second.first, it->second.second.c_str());
    });
}

// Does nothing while a server exists. Returns only when the server is listening, so a test can
// connect straight away.
void FakeGateway::start()
{
    if (m_server)
        return;
    {
        std::lock_guard lock(m_lock);
        // Left true after a stop, it would end every held poll at once.
        m_stopping = false;
    }
    m_server = std::make_unique<httplib::SSLServer>(m_certificates.cert_file.c_str(), m_certificates.key_file.c_str());
    if (!m_server->is_valid())
        throw std::runtime_error("the fake gateway cannot use its certificate");
    install_routes(*m_server);
    // The first start takes any free port. Later ones insist on that number, because the program
    // under test may already have been given url().
    if (m_port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else {
        bool bound = false;
        // Up to 100 tries with 50 ms between them, about 5 s, for the old port to come free.
        for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
            bound = m_server->bind_to_port("127.0.0.1", m_port);
            if (!bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!bound)
            throw std::runtime_error("the fake gateway cannot listen again on its port");
    }
    // The port is bound already, so the thread only accepts. It holds a plain pointer, which stays
    // valid because stop() joins the thread before it destroys the server.
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // A stop before the library marks itself running would be lost.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A second call finds no server and returns, so the destructor may follow an explicit stop.
void FakeGateway::stop()
{
    if (!m_server)
        return;
    {
        std::lock_guard lock(m_lock);
        // Set before the server is told to stop, so a held poll wakes now instead of sitting out
        // its 150 ms.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    m_thread.join();
    m_server.reset();
}

void FakeGateway::set_accepted_token(const std::string& token)
{
    std::lock_guard lock(m_lock);
    m_accepted_token = token;
}

void FakeGateway::set_alert_token(const std::string& token)
{
    std::lock_guard lock(m_lock);
    m_alert_token = token;
}

void FakeGateway::answer_alerts_in_plain_text()
{
    std::lock_guard lock(m_lock);
    m_plain_alert_answers = true;
}

void FakeGateway::hand_out(Json work_item)
{
    std::lock_guard lock(m_lock);
    m_work.push_back(std::move(work_item));
    // Held polls and wait_for_answer share this one condition variable, so waking a single thread
    // could pick one that waits for something else.
    m_changed.notify_all();
}

void FakeGateway::script_polls(std::vector<int> statuses)
{
    std::lock_guard lock(m_lock);
    m_scripted.insert(m_scripted.end(), statuses.begin(), statuses.end());
}

// Answers that arrived before the call count too. The first with this id is returned and stays in
// the list, so reusing an id finds the old answer again. Null means the time ran out.
Json FakeGateway::wait_for_answer(const std::string& request_id, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    Json found;
    m_changed.wait_for(lock, timeout, [&] {
        for (const Json& answer : m_answers) {
            if (answer.value("requestId", Json()) == request_id) {
                found = answer;
                return true;
            }
        }
        return false;
    });
    return found;
}

// A copy taken under the lock, so the test can walk through it while handlers add more.
std::vector<Json> FakeGateway::answers()
{
    std::lock_guard lock(m_lock);
    return m_answers;
}

int FakeGateway::polls()
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_poll_bodies.size());
}

std::vector<Json> FakeGateway::poll_bodies()
{
    std::lock_guard lock(m_lock);
    return m_poll_bodies;
}

std::vector<Json> FakeGateway::alerts()
{
    std::lock_guard lock(m_lock);
    return m_alerts;
}

int FakeGateway::alert_attempts()
{
    std::lock_guard lock(m_lock);
    return m_alert_attempts;
}

void FakeGateway::set_renewal_token(const std::string& token)
{
    std::lock_guard lock(m_lock);
    m_renewal_token = token;
}

std::vector<Json> FakeGateway::renewals()
{
    std::lock_guard lock(m_lock);
    return m_renewals;
}

// The path is matched as an exact string, leading slash included; serving it again replaces the
// earlier bytes and type.
void FakeGateway::serve_file(const std::string& path, std::string bytes, std::string content_type)
{
    std::lock_guard lock(m_lock);
    m_files[path] = { std::move(bytes), std::move(content_type) };
}

// The callback runs for paths with no file as well, before their 404; an empty function removes
// it.
void FakeGateway::before_file(std::function<void(const std::string&)> before)
{
    std::lock_guard lock(m_lock);
    m_before_file = std::move(before);
}

std::vector<std::string> FakeGateway::file_requests()
{
    std::lock_guard lock(m_lock);
    return m_file_requests;
}

}
