// The server under hostile traffic, against the real process: body, header and connection
// limits (with the server's memory and threads read from /proc), the log under forged values
// and floods, the headers every answer carries, the modes of the files it creates and the
// spellings of a path that name the same page.
#include "support/server_fixture.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tolva::testing;
namespace fs = std::filesystem;

namespace {

// A field of /proc/<pid>/status in its own unit (kB for memory).
long proc_status(int pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// A connection from a loopback source address of our choosing ("127.0.1.7"): every such
// address is another peer to the server.
int connect_from(const std::string& source, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port is chosen at connect, per destination: thousands of held connections must not
    // use up the ports this test's own requests need.
    int yes = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_text(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Reads what the server sends until it closes or `timeout` passes without a byte.
std::string read_answer(int fd, std::chrono::milliseconds timeout)
{
    timeval wait { static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000) };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    return answer;
}

std::string answer_body(const std::string& answer)
{
    size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

Json answer_json(const std::string& answer) { return Json::parse(answer_body(answer), nullptr, false); }

// A normal request, with a client that gives up after `seconds`.
int status_of(int port, const std::string& path, int seconds = 5)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(seconds);
    client.set_read_timeout(seconds);
    auto answer = client.Get(path);
    return answer ? answer->status : 0;
}

// A request with the owner's token, answered within `limit` or not at all (status 0); with
// `relayed_from`, as the remote connector relays a visitor's.
int owner_status(int port, const std::string& path, const std::string& token, std::chrono::milliseconds limit,
    const std::string& relayed_from = "")
{
    int fd = connect_from("127.0.0.1", port);
    if (fd < 0)
        return 0;
    std::string relayed = relayed_from.empty()
        ? ""
        : "X-Tolva-Public-Base: https://shop.example\r\nX-Forwarded-For: " + relayed_from + "\r\n";
    send_text(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer "
            + token + "\r\n" + relayed + "Connection: close\r\n\r\n");
    auto started = std::chrono::steady_clock::now();
    std::string answer = read_answer(fd, limit);
    close(fd);
    if (std::chrono::steady_clock::now() - started > limit || !answer.starts_with("HTTP/1.1 "))
        return 0;
    return std::stoi(answer.substr(9, 3));
}

}

// A sanitizer build keeps freed memory aside for a while (256 MB by default), which would be
// counted as the server's; a small allowance keeps the memory figures the server's own.
ServerOptions measured_server()
{
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return ServerOptions { .env = { { "ASAN_OPTIONS",
                               std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=8:thread_local_quarantine_size_kb=64" } } };
}

// What the server may keep resident while it holds those connections. The normal build
// stays far below it (under 20 MB here); a sanitizer build's shadow memory and allocator
// caches alone come near it, so there the bound is its own.
#ifdef __SANITIZE_ADDRESS__
constexpr long RESIDENT_BOUND_KB = 512 * 1024;
#else
constexpr long RESIDENT_BOUND_KB = 256 * 1024;
#endif

class Traffic : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new TolvaServer(measured_server()); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static TolvaServer* server;
};
TolvaServer* Traffic::server;

TEST_F(Traffic, BodiesAreRefusedBeforeTheyAreReadAndParsedWithinADepth)
{
    int pid = server->pid();
    long peak_before = proc_status(pid, "VmHWM");

    // An announced length above the limit: a JSON 413 at once, with nothing of the body sent.
    std::string huge = raw_http(server->port(),
        "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 47000000\r\n\r\n[[[[",
        std::chrono::seconds(5));
    EXPECT_TRUE(huge.starts_with("HTTP/1.1 413")) << huge.substr(0, 80);
    EXPECT_NE(answer_json(huge).value("error", "").find("4 MiB"), std::string::npos) << huge;

    // The gate of a route answers before a byte of its body is read.
    std::string anonymous = raw_http(server->port(),
        "POST /api/stores HTTP/1.1\r\nHost: x\r\nContent-Length: 3000000\r\n\r\n{\"storeName\":", std::chrono::seconds(5));
    EXPECT_TRUE(anonymous.starts_with("HTTP/1.1 401")) << anonymous.substr(0, 80);
    EXPECT_EQ(answer_json(anonymous)["error"], "로그인이 필요합니다.");
    std::string owner = server->login_owner();
    std::string announced_to_owner = raw_http(server->port(),
        "PUT /api/stores/x HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + owner
            + "\r\nContent-Length: 99000000\r\n\r\n",
        std::chrono::seconds(5));
    EXPECT_TRUE(announced_to_owner.starts_with("HTTP/1.1 413")) << announced_to_owner.substr(0, 80);

    // Under the limit but nested without end: refused before parsing, and the memory it
    // took is bounded by the body, not by the brackets.
    std::string brackets(4 * 1000 * 1000, '[');
    auto deep = server->send("POST", "/api/auth/login", brackets);
    EXPECT_EQ(deep.status, 400);
    EXPECT_EQ(deep.error(), "요청 본문의 JSON이 너무 깊게 중첩되어 있습니다.");
    Json nested = Json::object();
    for (int i = 0; i < 40; ++i)
        nested = Json { { "n", nested } };
    auto reasonable = server->post("/api/auth/login", { { "username", "x" }, { "password", "y" }, { "extra", nested } });
    EXPECT_EQ(reasonable.error(), "계정명 또는 비밀번호가 맞지 않습니다.");

    // A chunked body is held to the same limit while it arrives; a small one is read as usual.
    std::string chunk(1024 * 1024, '[');
    int fd = connect_from("127.0.0.1", server->port());
    ASSERT_GE(fd, 0);
    send_text(fd, "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (int i = 0; i < 6; ++i) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        send_text(fd, size + chunk + "\r\n");
    }
    std::string chunked = read_answer(fd, std::chrono::seconds(5));
    close(fd);
    EXPECT_TRUE(chunked.starts_with("HTTP/1.1 413")) << chunked.substr(0, 80);
    std::string small = raw_http(server->port(),
        "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        "10\r\n{\"username\":\"x\",\r\n11\r\n \"password\":\"y\"}\r\n0\r\n\r\n",
        std::chrono::seconds(5));
    EXPECT_EQ(answer_json(small)["error"], "계정명 또는 비밀번호가 맞지 않습니다.") << small;

    // All of it together cost the server a few times the limit at most.
    long peak_after = proc_status(pid, "VmHWM");
    EXPECT_LT(peak_after - peak_before, 96 * 1024) << "peak resident memory grew by " << (peak_after - peak_before) << " kB";
}

TEST_F(Traffic, HeadsAreCappedInSizeAndLines)
{
    std::string big = raw_http(server->port(), "GET /api/server-info HTTP/1.1\r\nX-Big: " + std::string(40000, 'a') + "\r\n\r\n",
        std::chrono::seconds(5));
    EXPECT_TRUE(big.starts_with("HTTP/1.1 431")) << big.substr(0, 80);
    EXPECT_EQ(answer_json(big)["error"], "요청 헤더가 너무 큽니다.");
    // A head that never ends is cut off at the cap, not gathered without end.
    int fd = connect_from("127.0.0.1", server->port());
    send_text(fd, "GET / HTTP/1.1\r\nX-Endless: ");
    for (int i = 0; i < 10; ++i)
        send_text(fd, std::string(8000, 'b'));
    std::string endless = read_answer(fd, std::chrono::seconds(5));
    close(fd);
    EXPECT_TRUE(endless.starts_with("HTTP/1.1 431")) << endless.substr(0, 80);

    auto head_with = [](int lines) {
        std::string head = "GET /api/server-info HTTP/1.1\r\nHost: x\r\n";
        for (int i = 1; i < lines; ++i)
            head += "X-Line-" + std::to_string(i) + ": y\r\n";
        return head + "\r\n";
    };
    EXPECT_TRUE(raw_http(server->port(), head_with(100)).starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(raw_http(server->port(), head_with(101)).starts_with("HTTP/1.1 431"));
}

TEST_F(Traffic, AHeadThatTricklesIsCutOffAtItsDeadline)
{
    int fd = connect_from("127.0.0.1", server->port());
    ASSERT_GE(fd, 0);
    send_text(fd, "GET /api/server-info HTTP/1.1\r\n");
    timeval wait { 0, 200000 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto started = std::chrono::steady_clock::now();
    std::string answer;
    // One header line every two seconds: each would keep a read waiting forever.
    for (int line = 0; answer.empty() && std::chrono::steady_clock::now() - started < std::chrono::seconds(20); ++line) {
        send_text(fd, "X-Slow-" + std::to_string(line) + ": y\r\n");
        for (int i = 0; i < 10 && answer.empty(); ++i) {
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer.substr(0, 80);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

TEST_F(Traffic, HeldConnectionsCostNoThreadsAndOthersAreStillAnswered)
{
    int pid = server->pid();
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const int wanted = static_cast<int>(std::min<rlim_t>(20000, files.rlim_cur) - 500);

    // Thousands of connections that each began a head and then fell silent, from 250
    // addresses: more than the server keeps, so the ones it keeps are the newest of the
    // addresses that hold the fewest.
    std::vector<int> held;
    held.reserve(wanted);
    for (int i = 0; i < wanted; ++i) {
        std::string source = "127.0.1." + std::to_string(1 + i % 250);
        int fd = connect_from(source, server->port());
        if (fd < 0)
            break;
        send_text(fd, "GET /api/server-info HTTP/1.1\r\nHost: held\r\nX-Wait: ");
        held.push_back(fd);
    }
    EXPECT_GT(held.size(), 10000u);
    // A request from an address of its own is answered, the owner's at this PC within a second.
    EXPECT_EQ(status_of(server->port(), "/api/server-info"), 200);
    EXPECT_EQ(owner_status(server->port(), "/api/stores", server->login_owner(), std::chrono::seconds(1)), 200);
    long threads = proc_status(pid, "Threads");
    long resident = proc_status(pid, "VmRSS");
    EXPECT_LT(threads, 100) << "a held connection must not hold a thread";
    EXPECT_LT(resident, RESIDENT_BOUND_KB) << resident << " kB resident";

    // Requests whose bodies trickle do hold threads: one address gets its share and no more,
    // and another address is still served.
    std::vector<int> slow;
    for (int i = 0; i < 60; ++i) {
        int fd = connect_from("127.0.2.1", server->port());
        if (fd < 0)
            break;
        send_text(fd, "POST /api/auth/login HTTP/1.1\r\nHost: slow\r\nContent-Length: 100\r\n\r\n{\"user");
        slow.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(status_of(server->port(), "/api/server-info"), 200);
    threads = proc_status(pid, "Threads");
    EXPECT_LT(threads, 32 + 40) << "one address took more than its share of threads";

    for (int fd : held)
        close(fd);
    for (int fd : slow)
        close(fd);
    EXPECT_EQ(status_of(server->port(), "/api/server-info"), 200);
}

TEST_F(Traffic, TheOwnerIsAnsweredUnderAFloodOfTricklingBodies)
{
    int pid = server->pid();
    std::string owner = server->login_owner();
    std::string head = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Content-Length: 100\r\n";
    // 640 logins from 20 addresses, and 300 more relayed from visitors, each announcing 100
    // bytes and sending one: more than the threads for everyone.
    std::vector<int> trickling;
    for (int i = 0; i < 640; ++i) {
        int fd = connect_from("127.0.3." + std::to_string(1 + i % 20), server->port());
        ASSERT_GE(fd, 0);
        send_text(fd, head + "\r\n{");
        trickling.push_back(fd);
    }
    for (int i = 0; i < 300; ++i) {
        int fd = connect_from("127.0.0.1", server->port());
        ASSERT_GE(fd, 0);
        send_text(fd,
            head + "X-Tolva-Public-Base: https://shop.example\r\nX-Forwarded-For: 198.51.100." + std::to_string(i % 200)
                + "\r\n\r\n{");
        trickling.push_back(fd);
    }
    // A loaded machine (a sanitizer build, Wine) takes seconds to start that many threads.
    long threads = 0;
    for (int i = 0; i < 400 && (threads = proc_status(pid, "Threads")) <= 500; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(threads, 500) << "the flood was meant to hold the threads for everyone";

    // The owner at this PC, and the owner through the relay, are answered within a second.
    EXPECT_EQ(owner_status(server->port(), "/api/stores", owner, std::chrono::seconds(1)), 200);
    EXPECT_EQ(owner_status(server->port(), "/api/stores", owner, std::chrono::seconds(1), "203.0.113.50"), 200);
    // Anyone else relayed waits behind the flood (or is told to come back): no owner lane for them.
    EXPECT_NE(owner_status(server->port(), "/api/stores", "not-a-token", std::chrono::milliseconds(300), "203.0.113.51"), 200);

    // The flood's bodies fall behind the minimum rate and are cut off, long before one read
    // would time out (30 s).
    std::string cut = read_answer(trickling.front(), std::chrono::seconds(20));
    EXPECT_TRUE(cut.starts_with("HTTP/1.1 408")) << cut.substr(0, 80);
    EXPECT_EQ(answer_json(cut)["error"], "요청 본문이 너무 느리게 도착해 받기를 멈췄습니다.") << cut;
    for (int fd : trickling)
        close(fd);

    // A body sent a byte every two seconds, each read well within its timeout, is cut off too.
    int fd = connect_from("127.0.3.99", server->port());
    ASSERT_GE(fd, 0);
    send_text(fd, head + "\r\n");
    timeval wait { 0, 200000 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto started = std::chrono::steady_clock::now();
    std::string answer;
    while (answer.empty() && std::chrono::steady_clock::now() - started < std::chrono::seconds(25)) {
        send_text(fd, " ");
        for (int i = 0; i < 10 && answer.empty(); ++i) {
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer.substr(0, 80);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    EXPECT_EQ(status_of(server->port(), "/api/server-info"), 200);
}

TEST_F(Traffic, LogLinesCannotBeForgedAndFloodsAreSummarised)
{
    // A request target with a carriage return and a terminal escape in it.
    raw_http(server->port(), "GET /forged\x1b[2J\rFAKE-LINE HTTP/1.0\r\n\r\n");
    std::string log;
    for (int i = 0; i < 100 && (log = server->log_text()).find("/forged") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    size_t at = log.find("/forged");
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("/forged\\x1b[2J\\x0dFAKE-LINE"), std::string::npos) << line;
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);

    // A flood leaves a sample and a summary, not one line per request.
    constexpr int flood = 3000;
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&] {
            for (int i = 0; i < flood / 8; ++i)
                status_of(server->port(), "/api/server-info?flood=1");
        });
    }
    for (auto& client : clients)
        client.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    status_of(server->port(), "/api/server-info?after=1");
    for (int i = 0; i < 100 && (log = server->log_text()).find("?after=1") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    size_t lines = 0;
    for (size_t p = log.find("?flood=1"); p != std::string::npos; p = log.find("?flood=1", p + 1))
        ++lines;
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, static_cast<size_t>(flood) / 2);
    EXPECT_NE(log.find("HTTP request log: "), std::string::npos);
    EXPECT_NE(log.find(" lines not written in the last "), std::string::npos);
}

TEST_F(Traffic, EveryAnswerForbidsSniffingFramingAndReferrers)
{
    for (const char* request : { "GET / HTTP/1.0\r\n\r\n", "GET /api/server-info HTTP/1.0\r\n\r\n",
             "GET /missing.html HTTP/1.0\r\n\r\n", "POST /api/stores HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}" }) {
        std::string answer = raw_http(server->port(), request);
        std::string head = answer.substr(0, answer.find("\r\n\r\n"));
        EXPECT_NE(head.find("X-Content-Type-Options: nosniff"), std::string::npos) << request << head;
        EXPECT_NE(head.find("Referrer-Policy: no-referrer"), std::string::npos) << request;
        EXPECT_NE(head.find("X-Frame-Options: DENY"), std::string::npos) << request;
        EXPECT_NE(head.find("Content-Security-Policy: frame-ancestors 'none'"), std::string::npos) << request;
    }
}

TEST_F(Traffic, DataFilesAreForTheProcessUserAlone)
{
    std::string owner = server->login_owner();
    server->post("/api/stores", { { "storeName", "본점" } }, owner);
    fs::path log_file = server->data_dir().parent_path() / "root" / "log" / "tolva.log";
    for (const fs::path& path : { server->data_dir(), server->db_path(), fs::path(server->db_path().string() + "-wal"),
             log_file.parent_path(), log_file }) {
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 077, 0u) << path << " has mode " << std::oct << (info.st_mode & 0777);
    }
}

TEST(TrafficPages, DeveloperPagesAreGatedByTheFileAPathNames)
{
    TempDir pages;
    fs::create_directories(pages.path / "css");
    for (const char* name : { "index.html", "developer-contract-template.html", "css/app.css" })
        std::ofstream(pages.path / name) << "<!doctype html><title>x</title>";
    const char* spellings[] = { "/developer-contract-template.html", "//developer-contract-template.html",
        "/./developer-contract-template.html", "/css/../developer-contract-template.html",
        "/css/..//./developer-contract-template.html" };

    TolvaServer normal(ServerOptions { .public_dir = pages.path });
    for (const char* path : spellings)
        EXPECT_TRUE(raw_http(normal.port(), std::string("GET ") + path + " HTTP/1.0\r\n\r\n").starts_with("HTTP/1.1 404"))
            << path;
    EXPECT_TRUE(raw_http(normal.port(), "GET //css/app.css HTTP/1.0\r\n\r\n").starts_with("HTTP/1.1 200"));

    TolvaServer developer(ServerOptions { .env = { { "TOLVA_DEVELOPER_MODE", "1" } }, .public_dir = pages.path });
    for (const char* path : spellings) {
        std::string target = std::string("GET ") + path + " HTTP/1.0\r\n";
        EXPECT_TRUE(raw_http(developer.port(), target + "\r\n").starts_with("HTTP/1.1 200")) << path;
        // Relayed from outside, it is no developer request, however it is spelt.
        EXPECT_TRUE(raw_http(developer.port(), target + "X-Tolva-Public-Base: https://relay.example\r\n\r\n")
                        .starts_with("HTTP/1.1 404"))
            << path;
    }
}
