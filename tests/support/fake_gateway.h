// The maker's gateway and update host as the tests need them: a small HTTPS server of the test
// suite's own, with a certificate authority and a server certificate for 127.0.0.1 made when
// the tests run. The program trusts that authority through TOLVA_GATEWAY_CA_FILE, with
// certificate verification on as always.
//
//   FakeGateway gateway;                        // listens on a free port
//   gateway.hand_out({{"requestId", "r1"}, {"path", "/"}});
//   Json answer = gateway.wait_for_answer("r1");
//   gateway.stop(); ... gateway.start();        // away for a while, back on the same port
#pragma once

#include "common/json.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace tolva::testing {

struct TestCertificates {
    std::filesystem::path ca_file;   // the authority, PEM
    std::filesystem::path cert_file; // the server's certificate for 127.0.0.1 and localhost, PEM
    std::filesystem::path key_file;
};

// Made once per test process under a temporary folder.
const TestCertificates& test_certificates();
// Another authority's server certificate: one the program has no reason to trust.
const TestCertificates& untrusted_certificates();

class FakeGateway {
public:
    explicit FakeGateway(const TestCertificates& certificates = test_certificates());
    ~FakeGateway();
    FakeGateway(const FakeGateway&) = delete;

    void start(); // on the same port as before, once there was one
    void stop();  // gone: connections are refused
    int port() const { return m_port; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port); }

    // The connector's side. Polls with another token are refused 401.
    void set_accepted_token(const std::string& token);
    void hand_out(Json work_item);
    // The next polls answer these statuses first, one each, before anything else.
    void script_polls(std::vector<int> statuses);
    Json wait_for_answer(const std::string& request_id, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::vector<Json> answers();
    int polls();
    std::vector<Json> poll_bodies();

    // Alerts: accepted (200) when they carry the alert token (the accepted token unless set
    // apart), refused 401 otherwise; every accepted one is kept in arrival order.
    void set_alert_token(const std::string& token);
    // Accepted alerts are answered "200 OK" in plain text instead of a JSON object.
    void answer_alerts_in_plain_text();
    std::vector<Json> alerts();
    int alert_attempts();

    // Renewal: answers with this token (and makes it the accepted one); empty refuses renewals.
    void set_renewal_token(const std::string& token);
    std::vector<Json> renewals();

    // The update host: GET path answers the bytes; `before` runs first, on the request's thread.
    void serve_file(const std::string& path, std::string bytes, std::string content_type = "application/octet-stream");
    void before_file(std::function<void(const std::string& path)> before);
    std::vector<std::string> file_requests();

private:
    void install_routes(httplib::SSLServer& server);

    TestCertificates m_certificates;
    int m_port = 0;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::string m_accepted_token = "connector-secret";
    std::string m_alert_token; // empty: the accepted token
    bool m_plain_alert_answers = false;
    std::string m_renewal_token;
    std::deque<Json> m_work;
    std::deque<int> m_scripted;
    std::vector<Json> m_answers;
    std::vector<Json> m_poll_bodies;
    std::vector<Json> m_alerts;
    int m_alert_attempts = 0;
    std::vector<Json> m_renewals;
    std::map<std::string, std::pair<std::string, std::string>> m_files;
    std::function<void(const std::string&)> m_before_file;
    std::vector<std::string> m_file_requests;
};

// The gateway credentials file of a data folder, written whole.
void write_gateway_credentials(const std::filesystem::path& data_dir, const Json& credentials);

}
