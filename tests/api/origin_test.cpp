// Requests a web page of another site could make the shop PC's browser send: a foreign Origin,
// a Host that is not one of the server's names (a name pointed at this machine), a form body
// instead of JSON. Each is refused before it reaches an endpoint; the server's own pages over
// the loopback address, the LAN address and the relay keep working.
#include "support/server_fixture.h"

#include <gtest/gtest.h>

using namespace tolva::testing;

namespace {

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string post(int port, const std::string& path, const std::string& headers, const std::string& body)
{
    return raw_http(port, "POST " + path + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
}

}

TEST(Origins, RequestsFromAnotherSiteAreRefusedAndTheServersOwnGoThrough)
{
    TolvaServer server;
    std::string owner = server.login_owner();
    int port = server.port();
    std::string self = "127.0.0.1:" + std::to_string(port);
    std::string bearer = "Authorization: Bearer " + owner + "\r\n";

    struct Case {
        const char* what;
        std::string path;
        std::string headers;
        std::string body;
        std::string status; // the start of the status line
        std::string message;
    } cases[] = {
        { "a form post from another site to a local-only route", "/api/desktop-shortcuts/install",
            "Host: " + self + "\r\nOrigin: http://evil.example\r\nContent-Type: application/x-www-form-urlencoded\r\n", "a=1",
            "HTTP/1.1 403", "다른 사이트의 화면에서 보낸 요청은 받지 않습니다." },
        { "the same form without an Origin", "/api/desktop-shortcuts/install",
            "Host: " + self + "\r\nContent-Type: application/x-www-form-urlencoded\r\n", "a=1", "HTTP/1.1 415",
            "요청 본문은 JSON(Content-Type: application/json)으로 보내야 합니다." },
        { "JSON from another site with the owner's token", "/api/stores",
            "Host: " + self + "\r\nOrigin: http://evil.example\r\nContent-Type: application/json\r\n" + bearer,
            R"({"storeName":"남의 가게"})", "HTTP/1.1 403", "다른 사이트의 화면에서 보낸 요청은 받지 않습니다." },
        { "a page whose name was pointed at this machine", "/api/auth/login",
            "Host: evil.example:" + std::to_string(port) + "\r\nOrigin: http://evil.example:" + std::to_string(port)
                + "\r\nContent-Type: application/json\r\n",
            R"({"username":"사장님","password":"7315"})", "HTTP/1.1 403",
            "이 서버의 주소가 아닌 이름(Host)으로 들어온 요청은 받지 않습니다." },
        { "an opaque origin", "/api/stores", "Host: " + self + "\r\nOrigin: null\r\nContent-Type: application/json\r\n" + bearer,
            R"({"storeName":"x"})", "HTTP/1.1 403", "다른 사이트의 화면에서 보낸 요청은 받지 않습니다." },
        { "a text body as a restore", "/api/database/restore",
            "Host: " + self + "\r\nContent-Type: text/plain\r\n" + bearer, "SQLite", "HTTP/1.1 415",
            "복원 파일은 Content-Type: application/octet-stream으로 보내야 합니다." },
        // The server's own pages: the loopback address, the LAN address, a name of the machine.
        { "its own page", "/api/stores",
            "Host: " + self + "\r\nOrigin: http://" + self + "\r\nContent-Type: application/json; charset=utf-8\r\n" + bearer,
            R"({"storeName":"본점"})", "HTTP/1.1 201", "" },
        { "its page opened at the LAN address", "/api/stores",
            "Host: 192.168.0.17:" + std::to_string(port) + "\r\nOrigin: http://192.168.0.17:" + std::to_string(port)
                + "\r\nContent-Type: application/json\r\n" + bearer,
            R"({"storeName":"지점"})", "HTTP/1.1 201", "" },
        { "localhost", "/api/auth/login", "Host: localhost:" + std::to_string(port) + "\r\nOrigin: http://localhost:"
                + std::to_string(port) + "\r\nContent-Type: application/json\r\n",
            R"({"username":"사장님","password":"7315"})", "HTTP/1.1 200", "" },
        { "a relayed page under its public address", "/api/auth/login",
            "Host: shop.gw.example\r\nX-Tolva-Public-Base: https://shop.gw.example/s/seven\r\nOrigin: https://shop.gw.example\r\n"
            "X-Forwarded-For: 203.0.113.5\r\nContent-Type: application/json\r\n",
            R"({"username":"사장님","password":"7315"})", "HTTP/1.1 200", "" },
        { "a program without Origin or body", "/api/auth/login", "Host: " + self + "\r\n", "", "HTTP/1.1 400", "" },
    };
    for (const Case& c : cases) {
        std::string answer = post(port, c.path, c.headers, c.body);
        EXPECT_TRUE(answer.starts_with(c.status)) << c.what << ": " << status_line(answer) << "\n" << answer;
        if (!c.message.empty()) {
            EXPECT_NE(answer.find(c.message), std::string::npos) << c.what << ": " << answer;
        }
    }
    // Nothing of the refused ones arrived.
    Answer stores = server.get("/api/stores", owner);
    ASSERT_EQ(stores.status, 200);
    EXPECT_EQ(stores.json.size(), 2u) << stores.body;

    // Reading pages by a foreign name is refused too: the answers would be readable by that site.
    std::string page = raw_http(port, "GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 403")) << status_line(page);
    std::string own_page = raw_http(port, "GET / HTTP/1.1\r\nHost: " + self + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(own_page.starts_with("HTTP/1.1 200")) << status_line(own_page);
}
