// The HTTP server; see frame.h.
#include "server/frame.h"

#include "access/accounts.h"
#include "access/sessions.h"
#include "common/crypto.h"
#include "common/errors.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text.h"
#include "server/connections.h"
#include "server/listen_socket.h"
#include "server/request_origin.h"
#include "server/routes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <sstream>
#include <strings.h>
#include <thread>
#include <vector>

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

namespace {

// A record identifier as make_id writes them: a kind, "_", letters and digits.
bool looks_like_identifier(const std::string& text)
{
    size_t underscore = text.find('_');
    return underscore != std::string::npos && underscore > 0 && text.size() <= 64
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The identifiers a request names, in its path and in the body's "...Id" fields ("storeId
// store_1a2b"), for the message of a reference that names nothing.
std::string named_identifiers(const Request& request)
{
    std::string named;
    auto add = [&](const std::string& text) { named += (named.empty() ? "" : ", ") + text; };
    for (const std::string& segment : split(request.path, '/')) {
        if (looks_like_identifier(segment))
            add(segment);
    }
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_object()) {
        for (auto& [key, value] : body.items()) {
            if (key.size() > 2 && key.ends_with("Id") && value.is_string() && looks_like_identifier(value.get<std::string>()))
                add(key + " " + value.get<std::string>());
        }
    }
    return named;
}

}

std::optional<std::string> message_for_bad_input(const Request& request, const std::exception& error)
{
    // A field of another JSON type than the endpoint reads (the library names no key).
    if (dynamic_cast<const Json::type_error*>(&error) || dynamic_cast<const Json::out_of_range*>(&error))
        return std::string("요청 본문의 값 형식이 올바르지 않습니다. 항목마다 문자열·숫자·목록 등 맞는 형식으로 보내세요.");
    std::string text = error.what();
    if (text.find("FOREIGN KEY constraint failed") != std::string::npos) {
        std::string named = named_identifiers(request);
        return "요청이 가리키는 기록을 찾을 수 없습니다" + (named.empty() ? std::string(".") : ": " + named);
    }
    static const std::string NOT_NULL = "NOT NULL constraint failed: ";
    if (size_t at = text.find(NOT_NULL); at != std::string::npos)
        return "필수 항목이 비어 있습니다: " + text.substr(at + NOT_NULL.size());
    return std::nullopt;
}

Reply safe_api(const Request& request, const std::function<Reply()>& body)
{
    try {
        return body();
    } catch (const ValidationError& error) {
        log_request_line(spdlog::level::warn, request.peer,
            "API validation error " + log_safe(request.method) + " " + log_safe(target_for_log(request.target)) + ": "
                + log_safe(error.what()));
        return error_reply(400, error.what());
    } catch (const std::exception& error) {
        if (auto message = message_for_bad_input(request, error)) {
            log_request_line(spdlog::level::warn, request.peer,
                "API validation error " + log_safe(request.method) + " " + log_safe(target_for_log(request.target)) + ": "
                    + log_safe(*message) + " (" + log_safe(error.what()) + ")");
            return error_reply(400, *message);
        }
        // The answer names no internal detail; the reference finds the log line that does.
        std::string reference = random_hex(4);
        LOGGER().error("API error {} {} [ref {}]\n{}", log_safe(request.method), log_safe(target_for_log(request.path)),
            reference, log_safe(error.what()));
        return error_reply(500, "처리 중 오류가 발생했습니다. 문제가 계속되면 참조 번호 " + reference + "를 알려 주세요.");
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
    // The developer pages are told apart by the file a path names, not by its spelling:
    // "//x", "/./x" and "/css/../x" are all "/x".
    if (!is_developer_request(request)) {
        for (const char* asset : DEVELOPER_TEMPLATE_ASSETS) {
            if (real_target == fs::weakly_canonical(real_root / (asset + 1), error))
                return not_found_reply();
        }
    }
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
    if (ConnectionBody* connection = current_connection_body();
        connection && connection->head_names_public_base() && !request.headers.count("x-tolva-public-base"))
        request.headers.emplace("x-tolva-public-base", "");
    request.body = raw.body;
    request.peer = raw.remote_addr;
    request.peer_port = raw.remote_port;
    request.server_port = server_port;
    return request;
}

const char* NOT_FOUND_PAGE = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>404 Not Found</title></head>"
                             "<body><h1>404 Not Found</h1><p>요청한 주소를 찾을 수 없습니다.</p></body></html>\n";

// A file body goes out in 1 MiB pieces as the connection takes them, never whole in memory;
// the file is removed afterwards when the reply asks for it, whether or not sending succeeded.
void write_file_reply(const Reply& reply, httplib::Response& response)
{
    auto file = std::make_shared<std::ifstream>(reply.body_file, std::ios::binary);
    std::error_code error;
    uint64_t size = fs::file_size(reply.body_file, error);
    if (!*file || error)
        throw std::runtime_error("cannot read " + reply.body_file.string());
    fs::path path = reply.body_file;
    bool remove_after = reply.remove_body_file;
    response.set_content_provider(
        static_cast<size_t>(size), reply.content_type,
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
            std::vector<char> chunk(std::min<size_t>(length, 1048576));
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            std::streamsize got = file->gcount();
            return got > 0 && sink.write(chunk.data(), static_cast<size_t>(got));
        },
        [file, path, remove_after](bool) {
            file->close();
            if (remove_after) {
                std::error_code ignored;
                fs::remove(path, ignored);
            }
        });
}

// An array body goes out as it is written, about 1 MiB at a time in chunks. Each element is
// written with the same rules as a whole answer and freed at once, so the text and the objects
// of a large answer are never held whole side by side.
void write_array_reply(const Reply& reply, httplib::Response& response)
{
    auto rows = reply.body_array;
    auto next = std::make_shared<size_t>(0);
    response.set_chunked_content_provider(reply.content_type, [rows, next](size_t, httplib::DataSink& sink) {
        Json::array_t& items = rows->get_ref<Json::array_t&>();
        std::string piece = *next == 0 ? "[" : "";
        while (*next < items.size() && piece.size() < 1048576) {
            if (*next > 0)
                piece += ',';
            piece += dump_json(items[*next]);
            items[*next] = nullptr;
            ++*next;
        }
        const bool last = *next == items.size();
        if (last)
            piece += ']';
        if (!sink.write(piece.data(), piece.size()))
            return false;
        if (last)
            sink.done();
        return true;
    });
}

void write_reply(Reply reply, httplib::Response& response)
{
    response.status = reply.status;
    if (reply.plain_not_found) {
        response.set_content(NOT_FOUND_PAGE, "text/html; charset=utf-8");
        return;
    }
    for (auto& [name, value] : reply.headers)
        response.set_header(name, value);
    if (!reply.body_file.empty()) {
        write_file_reply(reply, response);
        return;
    }
    if (reply.body_array) {
        write_array_reply(reply, response);
        return;
    }
    // What set_content does, without copying the body.
    response.body = std::move(reply.body);
    response.headers.erase("Content-Type");
    response.set_header("Content-Type", reply.content_type);
}

// How the body of a POST, PUT or DELETE is framed. A request without a length has no body
// (as HTTP/1.1 says): the library would read to the end of the stream, and a client that
// keeps its connection open would get its answer only when the read timed out.
enum class BodyFraming { None, Length, Chunked, BadLength, TooLarge };

BodyFraming body_framing(const httplib::Request& raw, size_t& length, size_t limit)
{
    length = 0;
    // The library's own test for a chunked body, which it prefers to any length.
    if (strcasecmp(raw.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0)
        return BodyFraming::Chunked;
    // An empty header value never reaches the headers: absent and empty are one case.
    std::string text = trim(raw.get_header_value("Content-Length"));
    if (text.empty())
        return BodyFraming::None;
    bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        return BodyFraming::BadLength;
    if (text.size() > 12 || std::stoull(text) > limit)
        return BodyFraming::TooLarge;
    length = std::stoull(text);
    return length == 0 ? BodyFraming::None : BodyFraming::Length;
}

// The Host, Origin and body type rules (request_origin.h), logged like the other refusals
// that come before a body.
std::optional<Reply> refuse_foreign(const httplib::Request& raw, int port)
{
    Request request = to_request(raw, port);
    std::string length = trim(raw.get_header_value("Content-Length"));
    bool body_announced = raw.has_header("Transfer-Encoding") || (!length.empty() && length.find_first_not_of('0') != std::string::npos);
    auto refusal = refuse_foreign_request(request, body_announced);
    if (refusal)
        log_request_line(spdlog::level::warn, request.peer,
            "API refused " + log_safe(request.method) + " " + log_safe(target_for_log(request.target)) + ": "
                + Json::parse(refusal->body, nullptr, false).value("error", ""));
    return refusal;
}

std::string too_large_message(size_t limit)
{
    return "요청 본문이 너무 큽니다. 최대 " + std::to_string(limit / (1024 * 1024)) + " MiB까지 받습니다.";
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
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "";
    }
}

// A request whose body is read (or that has none): a file of the pages, or an endpoint.
void answer(const httplib::Request& raw, std::string body, httplib::Response& response, int port)
{
    Request request = to_request(raw, port);
    request.body = std::move(body);
    // HEAD is GET without the body, which the library leaves out when it answers.
    if (request.method == "HEAD")
        request.method = "GET";
    Reply reply;
    if (request.method == "GET" && !request.path.starts_with("/api/")) {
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
    write_reply(std::move(reply), response);
}

// A request refused for its body: a 400 is answered and logged as a validation error is, any
// other status as a refusal.
void refuse(const httplib::Request& raw, httplib::Response& response, int port, int status, const std::string& message)
{
    Request request = to_request(raw, port);
    if (status == 400) {
        write_reply(safe_api(request, [&]() -> Reply { throw ValidationError(message); }), response);
        return;
    }
    log_request_line(spdlog::level::warn, request.peer,
        "API refused " + log_safe(request.method) + " " + log_safe(target_for_log(request.target)) + ": " + message);
    write_reply(error_reply(status, message), response);
}

// A restore: up to 1 GiB, written to a file as it arrives. The endpoint reads the announced
// size itself and refuses what it cannot take before it asks for a byte. (A path the library
// decodes to this one but spelt otherwise is an ordinary request.) The public demo refuses a
// restore to everyone, which the endpoint says itself.
void answer_restore(const httplib::Request& raw, const Request& request, ConnectionBody& connection, httplib::Response& response)
{
    if (auto refusal = settings().demo_mode ? std::nullopt : refuse_before_body(request)) {
        connection.leave_body_unread();
        write_reply(*refusal, response);
        return;
    }
    std::string text = trim(raw.get_header_value("Content-Length"));
    bool announced = !text.empty() && text.size() <= 12
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool streamed = false;
    BodyReader body = [&](const std::function<bool(const char*, size_t)>& sink) {
        if (!announced || streamed)
            return false;
        streamed = true;
        return connection.stream_length(std::stoull(text), sink) == ConnectionBody::Outcome::Complete;
    };
    write_reply(safe_api(request, [&] { return handle_database_restore(request, body); }), response);
    if (!streamed && (!text.empty() || raw.has_header("Transfer-Encoding")))
        connection.leave_body_unread();
}

// Every request comes here once its head is read and before the library would read a body:
// the route's gate and the body limit come first, and only then is the body read, by this
// server itself, bounded in size and time. The server speaks four methods and HEAD (a GET
// whose body the library leaves out); every other one is not implemented here.
httplib::Server::HandlerResponse handle_before_body(const httplib::Request& raw, httplib::Response& response, int port)
{
    ConnectionBody* connection = current_connection_body();
    if (auto refusal = refuse_foreign(raw, port)) {
        if (connection)
            connection->leave_body_unread();
        write_reply(*refusal, response);
        return httplib::Server::HandlerResponse::Handled;
    }
    if (raw.method == "GET" || raw.method == "HEAD") {
        if (connection && (raw.has_header("Transfer-Encoding") || !raw.get_header_value("Content-Length").empty()))
            connection->leave_body_unread();
        answer(raw, "", response, port);
        return httplib::Server::HandlerResponse::Handled;
    }
    if (raw.method != "POST" && raw.method != "PUT" && raw.method != "DELETE") {
        response.status = 501;
        response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>501 Not Implemented</title>"
                             "</head><body><h1>501 Not Implemented</h1></body></html>\n",
            "text/html; charset=utf-8");
        if (connection)
            connection->leave_body_unread();
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!connection) {
        response.status = 500;
        return httplib::Server::HandlerResponse::Handled;
    }
    // The request as the endpoints will see it, without its body yet.
    Request request = to_request(raw, port);
    if (raw.method == "POST" && request.path == RESTORE_PATH) {
        answer_restore(raw, request, *connection, response);
        return httplib::Server::HandlerResponse::Handled;
    }
    size_t length = 0;
    size_t limit = max_body_bytes(request);
    BodyFraming framing = body_framing(raw, length, limit);
    if (framing == BodyFraming::BadLength) {
        connection->leave_body_unread();
        refuse(raw, response, port, 400, BAD_CONTENT_LENGTH_MESSAGE);
        return httplib::Server::HandlerResponse::Handled;
    }
    if (framing != BodyFraming::None) {
        if (auto refusal = refuse_before_body(request)) {
            connection->leave_body_unread();
            write_reply(*refusal, response);
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    if (framing == BodyFraming::TooLarge) {
        connection->leave_body_unread();
        refuse(raw, response, port, 413, too_large_message(limit));
        return httplib::Server::HandlerResponse::Handled;
    }
    std::string body;
    if (framing != BodyFraming::None) {
        auto outcome = framing == BodyFraming::Length ? connection->read_length(body, length)
                                                      : connection->read_chunked(body, limit);
        if (outcome == ConnectionBody::Outcome::TooLarge) {
            refuse(raw, response, port, 413, too_large_message(limit));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (outcome == ConnectionBody::Outcome::TooSlow) {
            refuse(raw, response, port, 408, "요청 본문이 너무 느리게 도착해 받기를 멈췄습니다.");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (outcome == ConnectionBody::Outcome::Broken) {
            refuse(raw, response, port, 400, "요청 본문을 끝까지 받지 못했습니다.");
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    answer(raw, std::move(body), response, port);
    return httplib::Server::HandlerResponse::Handled;
}

// The answer to a client that asks before it sends its body (Expect: 100-continue): 100, or
// the status of the refusal written to the response.
int answer_expect_continue(const httplib::Request& raw, httplib::Response& response, int port)
{
    size_t length = 0;
    if (auto refusal = refuse_foreign(raw, port)) {
        write_reply(*refusal, response);
        if (ConnectionBody* connection = current_connection_body())
            connection->leave_body_unread();
        return response.status;
    }
    if (raw.method != "POST" && raw.method != "PUT" && raw.method != "DELETE")
        return 100;
    Request request = to_request(raw, port);
    if (raw.method == "POST" && request.path == RESTORE_PATH) {
        // Its own limit (1 GiB), its own size messages and the demo's refusal are the
        // endpoint's, which answers them before it asks for a byte; only the gate is
        // answered here, so a refused client never starts sending.
        if (settings().demo_mode)
            return 100;
        auto refusal = refuse_before_body(request);
        if (!refusal)
            return 100;
        write_reply(*refusal, response);
        if (ConnectionBody* connection = current_connection_body())
            connection->leave_body_unread();
        return response.status;
    }
    size_t limit = max_body_bytes(request);
    BodyFraming framing = body_framing(raw, length, limit);
    if (framing == BodyFraming::None || framing == BodyFraming::BadLength)
        return 100;
    if (auto refusal = refuse_before_body(request)) {
        write_reply(*refusal, response);
    } else if (framing == BodyFraming::TooLarge) {
        refuse(raw, response, port, 413, too_large_message(limit));
    } else {
        return 100;
    }
    if (ConnectionBody* connection = current_connection_body())
        connection->leave_body_unread();
    return response.status;
}

}

void run_http_server(const std::string& host, int port, const std::function<void()>& on_listening)
{
    ConnectionServer server;
    // A logged-in owner is answered on threads of their own, wherever the request comes from.
    server.set_owner_token_check([](const std::string& token) {
        auto session = find_session(token);
        return session && session->role == ROLE_OWNER;
    });
    // The library makes its task queue once its accept loop has begun: a stop asked for
    // before that point is carried out here, where the library's stop() takes effect.
    server.new_task_queue = [&server, make_queue = server.new_task_queue] {
        {
            std::lock_guard lock(g_server_lock);
            if (g_stop_requested && !g_stop_taken)
                server.stop();
        }
        return make_queue();
    };
    server.set_tcp_nodelay(true);
    socket_t listening = INVALID_SOCKET;
    server.set_socket_options([&listening](socket_t sock) {
        hold_port_alone(sock);
        // A connection is handed over once its first bytes are there, so the head is usually
        // complete at the accept and goes to a thread at once, without a stop at the event
        // thread; one that sends nothing stays with the system meanwhile.
        accept_once_data_arrives(sock, 5);
        listening = sock;
    });
    // Pages are never sniffed as another type, never framed by another site, and never tell
    // where they were opened from: signing links carry their token in the query.
    server.set_default_headers({
        { "X-Content-Type-Options", "nosniff" },
        { "Referrer-Policy", "no-referrer" },
        { "X-Frame-Options", "DENY" },
        { "Content-Security-Policy", "frame-ancestors 'none'" },
    });

    // Every request is handled here, once its head is read and before the library would read
    // a body (see handle_before_body).
    server.set_pre_routing_handler([port](const httplib::Request& raw, httplib::Response& response) {
        return handle_before_body(raw, response, port);
    });
    // A client that asks before it sends its body (Expect: 100-continue) hears at once when it
    // may not.
    server.set_expect_100_continue_handler([port](const httplib::Request& raw, httplib::Response& response) {
        return answer_expect_continue(raw, response, port);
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
        LOGGER().error("Unhandled request error from {}:{}\n{}", log_safe(raw.remote_addr), raw.remote_port, log_safe(what));
        response.status = 500;
    });
    server.set_logger([](const httplib::Request& raw, const httplib::Response& response) {
        std::string version = raw.version.empty() ? "HTTP/1.0" : raw.version;
        std::string peer = log_safe(raw.remote_addr);
        if (response.status >= 400 && response.get_header_value("Content-Type").starts_with("text/html"))
            log_request_line(spdlog::level::info, raw.remote_addr,
                "HTTP " + peer + " - code " + std::to_string(response.status) + ", message " + reason_phrase(response.status));
        log_request_line(spdlog::level::info, raw.remote_addr,
            "HTTP " + peer + " - \"" + log_safe(raw.method) + " " + log_safe(target_for_log(raw.target)) + " "
                + log_safe(version) + "\" " + std::to_string(response.status) + " -");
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
