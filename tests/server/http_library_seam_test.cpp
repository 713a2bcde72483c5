// What the connection layer takes for granted of the HTTP library under its public face: an
// accepted socket reaches the hand-off on the accept thread itself, untouched (no byte of the
// request read) and still open once the hand-off returns, and one request served through a
// Stream of the caller's is routed and answered as the library's own would be. A library
// version that queues, reads or closes otherwise fails here before the server misbehaves.
#include "server/http_library_seam.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tolva {
namespace {

// A blocking socket as the library's Stream.
class PlainStream final : public httplib::Stream {
public:
    explicit PlainStream(socket_t fd)
        : m_fd(fd)
    {
    }
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* target, size_t size) override { return ::recv(m_fd, target, size, 0); }
    ssize_t write(const char* data, size_t size) override { return ::send(m_fd, data, size, MSG_NOSIGNAL); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return m_fd; }

private:
    socket_t m_fd;
};

// Keeps what it is handed, and on which thread, for the test to serve.
class Keeper final : public AcceptHandOff {
public:
    struct Handed {
        socket_t fd;
        std::thread::id thread;
    };

    Handed next()
    {
        std::unique_lock lock(m_lock);
        m_arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !m_handed.empty(); });
        if (m_handed.empty())
            return { INVALID_SOCKET, {} };
        Handed first = m_handed.front();
        m_handed.pop_front();
        return first;
    }

    void serve(socket_t fd)
    {
        PlainStream stream(fd);
        serve_one_request(stream);
    }

protected:
    void accepted(socket_t sock) override
    {
        std::lock_guard guard(m_lock);
        m_handed.push_back({ sock, std::this_thread::get_id() });
        m_arrived.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<Handed> m_handed;
};

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

std::string read_to_end(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

TEST(HttpLibrarySeam, AcceptedSocketsAreHandedOverUntouchedAndServedOnRequest)
{
    Keeper server;
    server.Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("hi " + request.get_param_value("name"), "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread::id accept_thread;
    std::thread listening([&] {
        accept_thread = std::this_thread::get_id();
        server.listen_after_bind();
    });

    // Two connections, the first served only after the second has been handed over: each
    // waits with its request unread until its owner serves it.
    struct Case {
        const char* request;
        const char* answer_start;
        const char* body;
    };
    const Case cases[] = {
        { "GET /hello?name=one HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200", "hi one" },
        { "GET /missing HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404", "" },
    };
    std::vector<int> clients;
    std::vector<Keeper::Handed> handed;
    for (const Case& c : cases) {
        int client = connect_to(port);
        ASSERT_EQ(::send(client, c.request, strlen(c.request), MSG_NOSIGNAL), static_cast<ssize_t>(strlen(c.request)));
        clients.push_back(client);
        handed.push_back(server.next());
        ASSERT_NE(handed.back().fd, INVALID_SOCKET) << "the library never handed the socket over";
    }
    for (size_t i = 0; i < handed.size(); ++i) {
        SCOPED_TRACE(cases[i].request);
        EXPECT_EQ(handed[i].thread, accept_thread) << "the hand-off ran on another thread than the accept loop";
        server.serve(handed[i].fd);
        ::shutdown(handed[i].fd, SHUT_RDWR);
        ::close(handed[i].fd);
        std::string answer = read_to_end(clients[i]);
        EXPECT_TRUE(answer.starts_with(cases[i].answer_start)) << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
        EXPECT_TRUE(answer.ends_with(std::string("\r\n\r\n") + cases[i].body)) << answer;
        ::close(clients[i]);
    }

    server.stop();
    listening.join();
    EXPECT_FALSE(server.is_running());
}

}
}
