// The HTTP server; see frame.h.
#include "server/frame.h"

#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "server/listen_socket.h"
#include "server/routes.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <sstream>
#include <thread>

namespace tolva {

namespace fs = std::filesystem;

std::string target_for_log(const std::string& target)
{
    static const std::string_view TOKEN_PATHS[] = { "/api/store-owner-signing/", "/api/retirement-signing/",
        "/api/revision-signing/", "/api/owner-signing/", "/api/signing/", "/api/attendance/" };
    size_t question = target.find('?');
    std::string path = target.substr(0, question);
    for (std::string_view prefix : TOKEN_PATHS) {
        if (!path.starts_with(prefix))
            continue;
        size_t end = path.find('/', prefix.size());
        if (end == std::string::npos)
            end = path.size();
        if (end > prefix.size())
            path.replace(prefix.size(), end - prefix.size(), "***");
        break;
    }
    if (question == std::string::npos)
        return path;
    std::string logged = path + "?";
    bool first = true;
    for (const std::string& part : split(target.substr(question + 1), '&')) {
        logged += first ? "" : "&";
        logged += part.starts_with("token=") ? "token=***" : part;
        first = false;
    }
    return logged;
}

Reply safe_api(const Request& request, const std::function<Reply()>& body)
{
    try {
        return body();
    } catch (const ValidationError& error) {
        LOGGER().warn("API validation error {} {}: {}", request.method, target_for_log(request.target), error.what());
        return error_reply(400, error.what());
    } catch (const std::exception& error) {
        LOGGER().error("API error {} {}\n{}", request.method, target_for_log(request.path), error.what());
        return error_reply(500, std::string("처리 중 오류가 발생했습니다: ") + error.what());
    }
}

std::string content_type_for(const std::string& name)
{
    static const std::pair<const char*, const char*> types[] = {
        { ".html", "text/html; charset=utf-8" },
        { ".json", "application/json; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".svg", "image/svg+xml; charset=utf-8" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".ico", "image/vnd.microsoft.icon" },
        { ".webp", "image/webp" },
        { ".txt", "text/plain" },
        { ".pdf", "application/pdf" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".ttf", "font/ttf" },
        { ".webmanifest", "application/manifest+json" },
        { ".mjs", "text/javascript" },
        { ".map", "application/json" },
        { ".xml", "application/xml" },
    };
    for (auto& [suffix, type] : types) {
        if (name.ends_with(suffix))
            return type;
    }
    return "application/octet-stream";
}

Reply serve_static(const Request& request)
{
    for (const char* asset : DEVELOPER_TEMPLATE_ASSETS) {
        if (request.path == asset && !is_developer_request(request))
            return not_found_reply();
    }
    const fs::path& root = settings().public_dir;
    std::string relative = request.path;
    while (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    fs::path target = relative.empty() ? root / "index.html" : root / relative;

    // Resolve "." and ".." and links, then insist on staying inside PUBLIC.
    std::error_code error;
    fs::path real_root = fs::canonical(root, error);
    if (error)
        return not_found_reply();
    fs::path real_target = fs::weakly_canonical(target, error);
    if (error)
        return not_found_reply();
    auto [root_end, _] = std::mismatch(real_root.begin(), real_root.end(), real_target.begin(), real_target.end());
    if (root_end != real_root.end() || real_target == real_root)
        return not_found_reply();
    if (!fs::is_regular_file(real_target, error))
        return not_found_reply();

    std::ifstream in(real_target, std::ios::binary);
    if (!in)
        return not_found_reply();
    std::stringstream content;
    content << in.rdbuf();
    Reply reply;
    reply.status = 200;
    reply.content_type = content_type_for(real_target.filename().string());
    reply.body = content.str();
    return reply;
}

namespace {

// The server that is serving, and whether a stop was asked for, under one lock: a stop that
// comes while start-up is still preparing (a signal during a long migration) must not be lost.
std::mutex g_server_lock;
httplib::Server* g_server = nullptr;
socket_t g_listening = INVALID_SOCKET;
bool g_stop_requested = false;
bool g_stop_taken = false; // the library's stop() ran while its accept loop was running

// Every accepted connection runs on a thread of its own at once: a request may wait long (a
// PDF print calls back into this server), so no connection ever queues behind another.
// Threads are kept for reuse once their connection ends; creating and tearing down a thread
// per connection costs more than the request itself.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    ConnectionThreads()
        : m_state(std::make_shared<State>())
    {
    }

    void enqueue(std::function<void()> fn) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->tasks.push_back(std::move(fn));
        if (m_state->tasks.size() > m_state->idle)
            std::thread(work, m_state).detach();
        else
            m_state->wake.notify_one();
    }

    void shutdown() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->wake.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        size_t idle = 0;
        bool stopping = false;
    };
    static constexpr size_t KEEP_SPARE = 32;

    // Workers hold the state, not the queue: the server deletes the queue when it stops while
    // connections may still be finishing.
    static void work(std::shared_ptr<State> state)
    {
        std::unique_lock lock(state->mutex);
        while (true) {
            while (state->tasks.empty()) {
                if (state->stopping)
                    return;
                ++state->idle;
                bool woke = state->wake.wait_for(lock, std::chrono::seconds(30),
                    [&] { return !state->tasks.empty() || state->stopping; });
                --state->idle;
                if (!woke && state->idle >= KEEP_SPARE)
                    return;
            }
            auto task = std::move(state->tasks.front());
            state->tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::shared_ptr<State> m_state;
};

Request to_request(const httplib::Request& raw, int server_port)
{
    Request request;
    request.method = raw.method;
    request.target = raw.target;
    size_t question = raw.target.find('?');
    request.path = raw.target.substr(0, question);
    request.query_text = question == std::string::npos ? "" : raw.target.substr(question + 1);
    request.query = parse_query(request.query_text);
    for (auto& [name, value] : raw.headers) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers.emplace(lower, value); // first value of a header wins
    }
    request.body = raw.body;
    request.peer = raw.remote_addr;
    request.peer_port = raw.remote_port;
    request.server_port = server_port;
    return request;
}

const char* NOT_FOUND_PAGE = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>404 Not Found</title></head>"
                             "<body><h1>404 Not Found</h1><p>요청한 주소를 찾을 수 없습니다.</p></body></html>\n";

void write_reply(const Reply& reply, httplib::Response& response)
{
    response.status = reply.status;
    if (reply.plain_not_found) {
        response.set_content(NOT_FOUND_PAGE, "text/html; charset=utf-8");
        return;
    }
    for (auto& [name, value] : reply.headers)
        response.set_header(name, value);
    response.set_content(reply.body, reply.content_type);
}

const char* reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "";
    }
}

}

void run_http_server(const std::string& host, int port, const std::function<void()>& on_listening)
{
    httplib::Server server;
    // The library makes its task queue once its accept loop has begun: a stop asked for
    // before that point is carried out here, where the library's stop() takes effect.
    server.new_task_queue = [&server] {
        {
            std::lock_guard lock(g_server_lock);
            if (g_stop_requested && !g_stop_taken)
                server.stop();
        }
        return new ConnectionThreads();
    };
    server.set_keep_alive_max_count(1); // one request per connection
    server.set_tcp_nodelay(true);
    socket_t listening = INVALID_SOCKET;
    server.set_socket_options([&listening](socket_t sock) {
        hold_port_alone(sock);
        listening = sock;
    });
    server.set_read_timeout(30, 0);
    // The largest body anything accepts is a database restore upload; a client announcing more
    // is refused by the library (413) before any of it is held in memory.
    server.set_payload_max_length(static_cast<size_t>(MAX_RESTORE_BYTES) + 1024 * 1024);
    server.set_write_timeout(60, 0);

    auto handle = [port](const httplib::Request& raw, httplib::Response& response, bool api_only) {
        Request request = to_request(raw, port);
        Reply reply;
        if (!api_only && !request.path.starts_with("/api/")) {
            reply = serve_static(request);
        } else if (request.method == "GET") {
            reply = safe_api(request, [&] { return handle_api_get(request); });
        } else if (request.method == "POST") {
            reply = safe_api(request, [&] { return handle_api_post(request); });
        } else if (request.method == "PUT") {
            reply = safe_api(request, [&] { return handle_api_put(request); });
        } else {
            reply = safe_api(request, [&] { return handle_api_delete(request); });
        }
        write_reply(reply, response);
    };
    server.Get(".*", [&](const httplib::Request& q, httplib::Response& r) { handle(q, r, false); });
    server.Post(".*", [&](const httplib::Request& q, httplib::Response& r) { handle(q, r, true); });
    server.Put(".*", [&](const httplib::Request& q, httplib::Response& r) { handle(q, r, true); });
    server.Delete(".*", [&](const httplib::Request& q, httplib::Response& r) { handle(q, r, true); });
    // The server speaks four methods. Every other one the library parses (HEAD included, which
    // the library would otherwise hand to the GET routes) is not implemented here.
    server.set_pre_routing_handler([](const httplib::Request& raw, httplib::Response& response) {
        if (raw.method == "GET" || raw.method == "POST" || raw.method == "PUT" || raw.method == "DELETE")
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 501;
        response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>501 Not Implemented</title>"
                             "</head><body><h1>501 Not Implemented</h1></body></html>\n",
            "text/html; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_exception_handler([](const httplib::Request& raw, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unknown error";
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        LOGGER().error("Unhandled request error from {}:{}\n{}", raw.remote_addr, raw.remote_port, what);
        response.status = 500;
    });
    server.set_logger([](const httplib::Request& raw, const httplib::Response& response) {
        std::string version = raw.version.empty() ? "HTTP/1.0" : raw.version;
        if (response.status >= 400 && response.get_header_value("Content-Type").starts_with("text/html"))
            LOGGER().info("HTTP {} - code {}, message {}", raw.remote_addr, response.status, reason_phrase(response.status));
        LOGGER().info("HTTP {} - \"{} {} {}\" {} -", raw.remote_addr, raw.method, target_for_log(raw.target), version,
            response.status);
    });

    if (!server.bind_to_port(host, port))
        throw std::runtime_error("cannot bind " + host + ":" + std::to_string(port));
    // The library listens with a backlog of 5; a burst of phones or a page loading its modules
    // would see refused connections and one-second retries. Listening again only widens it.
    if (listening != INVALID_SOCKET)
        ::listen(listening, SOMAXCONN);
    {
        std::lock_guard lock(g_server_lock);
        if (g_stop_requested)
            return;
        g_server = &server;
        g_listening = listening;
    }
    on_listening();
    server.listen_after_bind();
    std::lock_guard lock(g_server_lock);
    g_server = nullptr;
    g_listening = INVALID_SOCKET;
}

void stop_http_server()
{
    std::lock_guard lock(g_server_lock);
    g_stop_requested = true;
    if (!g_server)
        return;
    // The library's stop() does nothing until its accept loop runs; shutting the listening
    // socket down also ends a loop that is only about to start.
    if (g_listening != INVALID_SOCKET)
        wake_accept_loop(g_listening);
    if (g_server->is_running()) {
        g_server->stop();
        g_stop_taken = true;
    }
}

}
