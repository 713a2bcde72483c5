// The remote connector against the fake gateway, in this process: the replay of work items
// against a small local server (paths, headers both ways, the 32 MiB limits), and the loop's
// waits after failures, after a refused token and without credentials, with the waits recorded
// instead of slept. The certificate of the fake gateway is trusted only through the extra
// trust file; one of another authority is refused.
#include "common/crypto.h"
#include "common/settings.h"
#include "gateway/background.h"
#include "gateway/connector.h"
#include "gateway/credentials.h"
#include "gateway/remote.h"
#include "support/fake_gateway.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <thread>

using namespace tolva;
using namespace tolva::gateway;
using namespace tolva::testing;

namespace {

constexpr size_t LIMIT = 33554432;

// The "local server" a relayed request reaches: it tells what it received and answers with
// headers of every kind.
class LocalServer {
public:
    LocalServer()
    {
        m_server.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "session=abc");
            response.set_header("Server", "local");
            response.set_header("ETag", "\"v1\"");
            response.set_header("Cache-Control", "no-cache");
            response.set_header("Cache-Control", "max-age=60");
            response.set_header("X-Internal", "yes");
            response.set_content("<html>hello</html>", "text/html; charset=utf-8");
        });
        m_server.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            Json headers = Json::object();
            for (auto& [name, value] : request.headers)
                headers[name] = value;
            {
                std::lock_guard lock(m_lock);
                m_last_body_size = request.body.size();
            }
            response.set_content(Json { { "target", request.target }, { "method", request.method }, { "headers", headers },
                                     { "bodySize", request.body.size() } }
                                     .dump(),
                "application/json");
        });
        m_server.Put("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.target, "text/plain");
        });
        m_server.Get("/big", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::string(std::stoul(request.get_param_value("n")), 'x'), "application/octet-stream");
        });
        m_server.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer()
    {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    size_t m_last_body_size = 0;
};

std::string decoded_body(const Json& answer)
{
    return answer["bodyBase64"].is_null() ? "" : base64_decode_strict(answer["bodyBase64"].get<std::string>()).value();
}

using HeaderMap = std::map<std::string, std::string>;
HeaderMap header_map(const Json& headers)
{
    HeaderMap map;
    for (auto& [name, value] : headers.items())
        map[name] = value.get<std::string>();
    return map;
}

// What one run of the loop waited, and the state it showed at each wait.
struct Wait {
    double seconds;
    bool online;
    std::string message;
};

}

class Connector : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        data = new TempDir();
        settings().data_dir = data->path;
        settings().gateway_ca_file = test_certificates().ca_file;
    }
    static void TearDownTestSuite()
    {
        delete data;
        data = nullptr;
    }
    void SetUp() override
    {
        reset_gateway_stop_for_tests();
        reset_remote_connector_state_for_tests();
        write_gateway_credentials(data->path, { { "installationId", "inst-1" }, { "remoteConnectorToken", "connector-secret" },
                                                  { "remoteUrl", "https://shop.gw.example/s/one" },
                                                  { "attendanceTelegramEnabled", false } });
    }

    // Runs the loop until it has waited `count` times; gives the waits.
    static std::vector<Wait> run_until_waits(size_t count, int local_port)
    {
        std::vector<Wait> waits;
        ConnectorHooks hooks;
        hooks.pause = [&](double seconds) {
            RemoteConnectorState state = remote_connector_state();
            waits.push_back({ seconds, state.online, state.message });
            return waits.size() < count;
        };
        run_remote_connector(local_port, hooks);
        return waits;
    }

    static TempDir* data;
};

TempDir* Connector::data = nullptr;

TEST_F(Connector, ReplayBuildsTheTargetAndKeepsOnlyTheListedAnswerHeaders)
{
    LocalServer local;
    // No leading slash, a query with its own "?" and a "+" that must arrive as it was; the
    // method in any case; the visitor's own relay header and framing headers do not pass.
    Json echoed = forward_remote_request(local.port(),
        { { "method", "post" }, { "path", "echo" }, { "query", "?q=a+b&x=%2F" },
            { "headers", { { "Content-Type", "text/plain" }, { "x-tolva-public-base", "http://evil.example" },
                             { "Content-Length", "999" }, { "Accept-Encoding", "gzip" }, { "X-Visitor", "1" } } },
            { "publicBase", "https://shop.gw.example/s/one" }, { "bodyBase64", base64_encode("hello") } });
    EXPECT_EQ(echoed["statusCode"], 200);
    Json seen = Json::parse(decoded_body(echoed));
    EXPECT_EQ(seen["target"], "/echo?q=a+b&x=%2F");
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["bodySize"], 5);
    EXPECT_EQ(seen["headers"]["X-Tolva-Public-Base"], "https://shop.gw.example/s/one");
    EXPECT_FALSE(seen["headers"].contains("x-tolva-public-base"));
    EXPECT_EQ(seen["headers"]["X-Visitor"], "1");
    EXPECT_EQ(seen["headers"]["Content-Length"], "5");
    EXPECT_FALSE(seen["headers"].contains("Accept-Encoding"));
    EXPECT_EQ(header_map(echoed["headers"]), HeaderMap({ { "content-type", "application/json" } }));

    // Without a public base the header still arrives (an empty one would be dropped on the way
    // and the request would pass for a local one).
    Json bare = forward_remote_request(local.port(), { { "method", "POST" }, { "path", "/echo" } });
    EXPECT_EQ(Json::parse(decoded_body(bare))["headers"]["X-Tolva-Public-Base"], "/");

    // A cookie, the server's name, its date and length stay here; a repeated header keeps its last value.
    Json page = forward_remote_request(local.port(), { { "path", "/page" }, { "publicBase", "" } });
    EXPECT_EQ(header_map(page["headers"]), HeaderMap({ { "content-type", "text/html; charset=utf-8" }, { "etag", "\"v1\"" },
                                               { "cache-control", "max-age=60" } }));
    EXPECT_EQ(decoded_body(page), "<html>hello</html>");

    Json empty = forward_remote_request(local.port(), { { "path", "/empty" } });
    EXPECT_EQ(empty["statusCode"], 200);
    EXPECT_TRUE(empty["bodyBase64"].is_null());
}

TEST_F(Connector, BodiesUpToThirtyTwoMebibytesPassAndOneByteMoreIsRefused)
{
    LocalServer local;
    Json exact = forward_remote_request(local.port(),
        { { "method", "POST" }, { "path", "/echo" }, { "bodyBase64", base64_encode(std::string(LIMIT, 'a')) } });
    EXPECT_EQ(Json::parse(decoded_body(exact))["bodySize"], LIMIT);
    try {
        forward_remote_request(local.port(),
            { { "method", "POST" }, { "path", "/echo" }, { "bodyBase64", base64_encode(std::string(LIMIT + 1, 'a')) } });
        ADD_FAILURE() << "an oversize request body was relayed";
    } catch (const GatewayConnectionError& error) {
        EXPECT_STREQ(error.what(), "원격 요청 데이터가 허용 크기를 초과했습니다.");
    }

    EXPECT_EQ(decoded_body(forward_remote_request(local.port(), { { "path", "/big" }, { "query", "?n=" + std::to_string(LIMIT) } }))
                  .size(),
        LIMIT);
    try {
        forward_remote_request(local.port(), { { "path", "/big" }, { "query", "?n=" + std::to_string(LIMIT + 1) } });
        ADD_FAILURE() << "an oversize answer was relayed";
    } catch (const GatewayConnectionError& error) {
        EXPECT_STREQ(error.what(), "원격 응답 데이터가 허용 크기를 초과했습니다.");
    }

    // Through the loop: the oversize request gets no answer, the next one does.
    FakeGateway gateway;
    settings().gateway_url = gateway.url() + "/";
    gateway.hand_out({ { "requestId", "too-big" }, { "method", "POST" }, { "path", "/echo" },
        { "bodyBase64", base64_encode(std::string(LIMIT + 1, 'a')) } });
    gateway.hand_out({ { "requestId", "fine" }, { "method", "PUT" }, { "path", "/echo" } });
    std::vector<Wait> waits = run_until_waits(1, local.port());
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].message, "원격 요청 데이터가 허용 크기를 초과했습니다.");
    EXPECT_FALSE(waits[0].online);
    reset_gateway_stop_for_tests();
    std::thread loop([&] { run_until_waits(1, local.port()); });
    Json answer = gateway.wait_for_answer("fine");
    request_gateway_stop();
    loop.join();
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(decoded_body(answer), "/echo");
    EXPECT_EQ(answer["installationId"], "inst-1");
    EXPECT_EQ(answer["connectorToken"], "connector-secret");
    for (const Json& posted : gateway.answers())
        EXPECT_NE(posted["requestId"], "too-big");
}

TEST_F(Connector, FailuresBackOffFromFiveSecondsDoublingToSixtyAndASuccessStartsAgain)
{
    LocalServer local;
    FakeGateway gateway;
    settings().gateway_url = gateway.url();
    // Three failures, a poll that finds nothing waiting, one more failure.
    gateway.script_polls({ 500, 502, 500, 204, 503 });
    std::vector<Wait> waits = run_until_waits(4, local.port());
    std::vector<double> seconds;
    for (const Wait& wait : waits)
        seconds.push_back(wait.seconds);
    EXPECT_EQ(seconds, (std::vector<double> { 5, 10, 20, 5 }));
    EXPECT_EQ(waits[0].message, "원격 연결 서버 오류 (500)");
    EXPECT_EQ(waits[3].message, "원격 연결 서버 오류 (503)");
    EXPECT_EQ(gateway.polls(), 5);
    EXPECT_FALSE(remote_connector_state().last_seen.empty()); // the 204 poll was a success

    reset_gateway_stop_for_tests();
    gateway.script_polls({ 500, 500, 500, 500, 500, 500, 500 });
    seconds.clear();
    for (const Wait& wait : run_until_waits(7, local.port()))
        seconds.push_back(wait.seconds);
    EXPECT_EQ(seconds, (std::vector<double> { 5, 10, 20, 40, 60, 60, 60 }));

    // A gateway that is not there at all.
    gateway.stop();
    reset_gateway_stop_for_tests();
    auto away = run_until_waits(2, local.port());
    EXPECT_EQ(away[0].seconds, 5);
    EXPECT_EQ(away[1].seconds, 10);
    EXPECT_EQ(away[0].message, "원격 연결 서버에 접속할 수 없습니다.");
}

TEST_F(Connector, PollsWithNothingWaitingFollowEachOtherAndShowTheConnectorOnline)
{
    LocalServer local;
    FakeGateway gateway;
    settings().gateway_url = gateway.url();
    std::thread loop([&] { run_until_waits(1, local.port()); });
    while (gateway.polls() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RemoteConnectorState state = remote_connector_state();
    request_gateway_stop(); // also cuts the poll that the gateway holds open
    loop.join();
    EXPECT_TRUE(state.online);
    EXPECT_EQ(state.message, "연결됨 · https://shop.gw.example/s/one");
    EXPECT_TRUE(state.last_seen.ends_with("+00:00"));
    EXPECT_EQ(gateway.poll_bodies()[0], Json({ { "installationId", "inst-1" }, { "connectorToken", "connector-secret" } }));
}

TEST_F(Connector, ARefusedTokenIsRenewedAndWaitsFiveSecondsWithoutTouchingTheBackOff)
{
    LocalServer local;
    FakeGateway gateway;
    settings().gateway_url = gateway.url();
    write_gateway_credentials(data->path, { { "installationId", "inst-1" }, { "remoteConnectorToken", "old-token" },
                                              { "remoteUrl", "https://shop.gw.example/s/one" },
                                              { "attendanceTelegramEnabled", false } });
    gateway.set_accepted_token("new-token");
    gateway.set_renewal_token("new-token");
    gateway.script_polls({ 500 }); // then the old token is refused, then one more failure
    std::vector<Wait> waits;
    ConnectorHooks hooks;
    bool failed_once_more = false;
    hooks.pause = [&](double seconds) {
        waits.push_back({ seconds, false, remote_connector_state().message });
        if (waits.size() == 2 && !failed_once_more) {
            gateway.script_polls({ 500 });
            failed_once_more = true;
        }
        return waits.size() < 3;
    };
    run_remote_connector(local.port(), hooks);
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_EQ(waits[0].seconds, 5);
    EXPECT_EQ(waits[1].seconds, 5);
    EXPECT_EQ(waits[1].message, "원격 연결 인증이 만료되었습니다.");
    EXPECT_EQ(waits[2].seconds, 10);

    ASSERT_EQ(gateway.renewals().size(), 1u);
    EXPECT_EQ(gateway.renewals()[0]["connectorToken"], "old-token");
    Json renewed = read_gateway_credentials();
    EXPECT_EQ(renewed["remoteConnectorToken"], "new-token");
    EXPECT_EQ(renewed["remoteUrl"], "https://shop.gw.example/s/one");
    EXPECT_EQ(renewed["attendanceTelegramEnabled"], false); // the owner's choice stays
}

TEST_F(Connector, WithoutCredentialsOrWithAnUntrustedCertificateNothingIsAsked)
{
    LocalServer local;
    FakeGateway stranger(untrusted_certificates());
    settings().gateway_url = stranger.url();
    auto refused = run_until_waits(1, local.port());
    EXPECT_EQ(refused[0].message, "원격 연결 서버에 접속할 수 없습니다.");
    EXPECT_EQ(stranger.polls(), 0); // the TLS handshake failed before any request

    // An http:// gateway is never asked either: the token would travel in clear.
    settings().gateway_url = "http://127.0.0.1:" + std::to_string(local.port());
    reset_gateway_stop_for_tests();
    EXPECT_EQ(run_until_waits(1, local.port())[0].message, "원격 연결 서버에 접속할 수 없습니다.");

    write_gateway_credentials(data->path, { { "installationId", "inst-1" } });
    reset_gateway_stop_for_tests();
    auto idle = run_until_waits(2, local.port());
    EXPECT_EQ(idle[0].seconds, 20);
    EXPECT_EQ(idle[1].seconds, 20);
    EXPECT_EQ(idle[0].message, CONNECTOR_NOT_ISSUED_MESSAGE);
}
