// The HTTP frame against the real process: static files and containment, route shapes and
// gates, malformed bodies, server-info and the request log.
#include "support/server_fixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace tolva::testing;

class Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new TolvaServer();
        owner = server->login_owner();
        // A worker account, for the gates.
        auto store = server->post("/api/stores", { { "storeName", "본점" } }, owner);
        server->post("/api/workers", { { "storeId", store.json["id"] }, { "name", "김알바" }, { "phone", "010-1234-5678" } },
            owner);
        worker = server->login("01012345678", "5678t!");
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static TolvaServer* server;
    static std::string owner;
    static std::string worker;
};
TolvaServer* Frame::server;
std::string Frame::owner;
std::string Frame::worker;

TEST_F(Frame, StaticFilesAndContainment)
{
    auto index = server->get("/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
    auto counter = server->get("/counter.html");
    EXPECT_EQ(counter.status, 200);
    EXPECT_EQ(counter.content_type, "text/html; charset=utf-8");

    for (const char* path : { "/missing.html", "/js", "/js/", "/developer-contract-template.html" })
        EXPECT_EQ(server->get(path).status, 404) << path;
    // The client library would normalise these; send them as raw bytes.
    for (const char* target : { "/../data/app.db", "/js/../../README.md", "/%2e%2e/README.md" }) {
        std::string answer = raw_http(server->port(), std::string("GET ") + target + " HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 404")) << target << ": " << answer.substr(0, 40);
    }
}

TEST_F(Frame, UnmatchedApiPathsAnswerTheFirstGate)
{
    EXPECT_EQ(server->get("/api/nothing").status, 401);
    EXPECT_EQ(server->get("/api/nothing", worker).status, 403);
    auto owners = server->get("/api/nothing", owner);
    EXPECT_EQ(owners.status, 404);
    EXPECT_TRUE(owners.content_type.starts_with("text/html"));
    // Paths are compared as received.
    EXPECT_EQ(server->get("/api/stores/", owner).status, 404);
    EXPECT_EQ(server->get("/api/stores", owner).status, 200);
    EXPECT_EQ(server->get("/api/stores?x=1", owner).status, 200);
    EXPECT_EQ(server->post("/api/nothing", Json::object()).status, 401);
    EXPECT_EQ(server->post("/api/nothing", Json::object(), worker).status, 403);
    EXPECT_EQ(server->post("/api/nothing", Json::object(), owner).status, 404);
}

TEST_F(Frame, PutAndDeleteShapes)
{
    EXPECT_EQ(server->put("/api/stores", { { "storeName", "x" } }, owner).status, 404);
    EXPECT_EQ(server->put("/api/stores/x/y", { { "storeName", "x" } }, owner).status, 404);
    EXPECT_EQ(server->put("/api/unknown/x", Json::object(), owner).status, 404);
    EXPECT_EQ(server->put("/api/stores/x", { { "storeName", "x" } }).status, 401);
    // The body is read before the path is looked at.
    EXPECT_EQ(server->send("PUT", "/api/stores", "{not json", owner).status, 400);
    EXPECT_EQ(server->del("/api/unknown/x").status, 404);
    EXPECT_EQ(server->del("/api/stores/x/y").status, 404);
    EXPECT_EQ(server->del("/api/stores/x").status, 401);
    EXPECT_EQ(server->del("/api/stores/x", worker).status, 403);
    EXPECT_EQ(server->send("PATCH", "/api/stores/x", "{}", owner).status, 501);
    // GET, HEAD, POST, PUT and DELETE are spoken; HEAD answers as GET would, without the body.
    for (const char* request : { "TRACE /api/server-info HTTP/1.0\r\n\r\n", "OPTIONS /api/stores HTTP/1.0\r\n\r\n" }) {
        std::string answer = raw_http(server->port(), request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 501")) << request << answer.substr(0, 40);
    }
    struct Head {
        const char* request;
        const char* status;
        const char* type;
    } heads[] = {
        { "HEAD / HTTP/1.0\r\n\r\n", "HTTP/1.1 200", "text/html; charset=utf-8" },
        { "HEAD /api/server-info HTTP/1.0\r\n\r\n", "HTTP/1.1 200", "application/json; charset=utf-8" },
        { "HEAD /api/stores HTTP/1.0\r\n\r\n", "HTTP/1.1 401", "application/json; charset=utf-8" },
        { "HEAD /missing.html HTTP/1.0\r\n\r\n", "HTTP/1.1 404", "text/html; charset=utf-8" },
    };
    for (const Head& head : heads) {
        std::string answer = raw_http(server->port(), head.request);
        EXPECT_TRUE(answer.starts_with(head.status)) << head.request << answer.substr(0, 40);
        EXPECT_NE(answer.find(std::string("Content-Type: ") + head.type), std::string::npos) << answer;
        EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << "a body came with " << head.request << answer;
    }
    auto gone = server->del("/api/stores/no_such_store", owner);
    EXPECT_EQ(gone.status, 200);
    EXPECT_EQ(gone.json["ok"], true);
}

TEST_F(Frame, MalformedBodies)
{
    auto broken = server->send("POST", "/api/auth/login", "{\"username\": ");
    EXPECT_EQ(broken.status, 400);
    EXPECT_FALSE(broken.error().empty());
    auto not_utf8 = server->send("POST", "/api/stores", "{\"storeName\": \"\xff\xfe\"}", owner);
    EXPECT_EQ(not_utf8.status, 400);
    // An empty body counts as an empty object: the endpoint's own rule answers.
    auto empty = server->send("POST", "/api/stores", "", owner);
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(empty.error(), "매장명은 필수입니다.");
    // A wrong JSON type where text is expected, and a body that is not an object, are bad input
    // with a message that names the field.
    auto wrong_type = server->post("/api/stores", { { "storeName", 5 } }, owner);
    EXPECT_EQ(wrong_type.status, 400);
    EXPECT_EQ(wrong_type.error(), "요청 항목 storeName의 값은 문자열이어야 합니다.") << wrong_type.body;
    EXPECT_EQ(server->send("POST", "/api/stores", "[1, 2]", owner).error(), "요청 본문은 JSON 객체({ ... })여야 합니다.");
    // Only the endpoint reads the body: the gates and an unmatched path answer before it.
    EXPECT_EQ(server->send("POST", "/api/stores", "[1, 2]").status, 401);
    EXPECT_EQ(server->send("POST", "/api/stores", "[1, 2]", worker).status, 403);
    EXPECT_EQ(server->send("POST", "/api/nothing", "[1, 2]", owner).status, 404);
    EXPECT_EQ(server->send("PUT", "/api/stores/x", "[1, 2]").status, 401);
    EXPECT_EQ(server->send("PUT", "/api/unknown/x", "[1, 2]", owner).status, 404);
    EXPECT_EQ(server->send("PUT", "/api/stores/x", "[1, 2]", owner).status, 400);
    // A bad Content-Length never reaches an endpoint.
    std::string answer = raw_http(server->port(),
        "POST /api/auth/login HTTP/1.0\r\nContent-Length: abc\r\nContent-Type: application/json\r\n\r\n{}");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer.substr(0, 60);
}

// The body of a request without a usable length. Each request keeps its connection open, as a
// browser or a phone would, so an answer that only a read timeout brings never arrives within
// the second that raw_http waits here.
TEST_F(Frame, BodiesWithoutALengthAreAnsweredAtOnce)
{
    using namespace std::chrono_literals;
    auto body_of = [](const std::string& answer) { return Json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false); };
    std::string auth = "Authorization: Bearer " + owner + "\r\n";
    // Absent or empty: no body, so the endpoint reads {} and its own rule answers.
    for (const char* method : { "POST /api/stores", "PUT /api/stores/x" }) {
        for (const char* length : { "", "Content-Length: \r\n", "Content-Length:\r\n" }) {
            std::string request = std::string(method) + " HTTP/1.1\r\nHost: x\r\n" + auth + length + "\r\n";
            std::string answer = raw_http(server->port(), request, 1s);
            ASSERT_TRUE(answer.starts_with("HTTP/1.1 400")) << request << answer.substr(0, 60);
            EXPECT_EQ(body_of(answer).value("error", ""), "매장명은 필수입니다.") << request;
        }
    }
    std::string deleted = raw_http(server->port(), "DELETE /api/stores/no_such_store HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n", 1s);
    EXPECT_TRUE(deleted.starts_with("HTTP/1.1 200")) << deleted.substr(0, 60);

    // A length that is not a whole number is the frame's 400, before any gate or endpoint.
    for (const char* length : { "-1", "-100", "abc", "1.5", "5x", "0x10", "+5" }) {
        for (const char* target : { "POST /api/auth/login", "PUT /api/stores/x", "POST /api/nothing" }) {
            std::string request = std::string(target) + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + "\r\n\r\n{}";
            std::string answer = raw_http(server->port(), request, 1s);
            ASSERT_TRUE(answer.starts_with("HTTP/1.1 400")) << request << answer.substr(0, 60);
            EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos) << request;
            EXPECT_EQ(body_of(answer).value("error", ""), "요청 길이(Content-Length)가 올바르지 않습니다.") << request;
        }
    }

    // A chunked body is still read in full.
    std::string login = R"({"username": "사장님", "password": "7315"})";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", login.size());
    std::string chunked = raw_http(server->port(),
        "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"
            + std::string(size) + "\r\n" + login + "\r\n0\r\n\r\n",
        1s);
    ASSERT_TRUE(chunked.starts_with("HTTP/1.1 200")) << chunked.substr(0, 200);
    EXPECT_FALSE(body_of(chunked).value("token", "").empty());
}

TEST_F(Frame, ServerInfoReportsTheAddressTheCallerUsed)
{
    auto direct = server->get("/api/server-info");
    EXPECT_EQ(direct.status, 200);
    EXPECT_EQ(direct.json["currentUrl"], "http://127.0.0.1:" + std::to_string(server->port()));
    EXPECT_TRUE(direct.json["lanUrl"].get<std::string>().ends_with(":" + std::to_string(server->port())));
    auto relayed = server->get("/api/server-info", "", { { "X-Tolva-Public-Base", " https://shop.example.kr/relay/ " } });
    EXPECT_EQ(relayed.json["currentUrl"], "https://shop.example.kr/relay");
    std::string no_host = raw_http(server->port(), "GET /api/server-info HTTP/1.0\r\n\r\n");
    EXPECT_NE(no_host.find("\"currentUrl\":\"http://127.0.0.1:" + std::to_string(server->port()) + "\""),
        std::string::npos)
        << no_host;
}

TEST_F(Frame, AnswersAreUtf8AndConnectionsClose)
{
    auto stores = server->get("/api/stores", owner);
    EXPECT_NE(stores.body.find("본점"), std::string::npos); // not \uXXXX-escaped
    EXPECT_EQ(stores.content_type, "application/json; charset=utf-8");
    std::string answer = raw_http(server->port(), "GET /api/server-info HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
}

TEST_F(Frame, RequestLogLinesAndValidationWarnings)
{
    server->post("/api/stores", { { "storeName", "" } }, owner);
    std::string log = server->log_text();
    EXPECT_NE(log.find("INFO HTTP 127.0.0.1 - \"GET /api/server-info HTTP/1.1\" 200 -"), std::string::npos);
    EXPECT_NE(log.find("WARNING API validation error POST /api/stores: 매장명은 필수입니다."), std::string::npos);
    // No token or password ever reaches the log.
    EXPECT_EQ(log.find(owner), std::string::npos);
    EXPECT_EQ(log.find("5678t!"), std::string::npos);

    // Nor the tokens of links, which are their only credential: in the path or in "token=".
    server->get("/sign.html?token=SECRETsign123&print=1");
    server->get("/api/signing/SECRETpath456/pdf");
    server->send("POST", "/api/attendance/SECRETqr789", "{broken", owner);
    // Request lines are written once the answer has gone out.
    auto all_written = [&] {
        log = server->log_text();
        for (const char* line : { "\"GET /sign.html", "\"GET /api/signing/", "\"POST /api/attendance/" }) {
            if (log.find(line) == std::string::npos)
                return false;
        }
        return true;
    };
    for (int i = 0; i < 200 && !all_written(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /sign.html?token=***&print=1 HTTP/1.1\" 200 -"), std::string::npos);
    EXPECT_NE(log.find("\"GET /api/signing/***/pdf HTTP/1.1\""), std::string::npos);
    EXPECT_NE(log.find("WARNING API validation error POST /api/attendance/***: "), std::string::npos);
}
