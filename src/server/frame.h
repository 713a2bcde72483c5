// The HTTP server: static pages from PUBLIC, the JSON API under /api/ inside safe_api, the
// request log. One request per connection; each connection on a thread of its own, so a
// request that waits long (printing a PDF calls back into this server) blocks nobody.
#pragma once

#include "common/http.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tolva {

// Turns failures into answers: a ValidationError into 400 with its message, anything else
// into 500 "처리 중 오류가 발생했습니다: ..." (each logged).
// 500 "처리 중 오류가 발생했습니다. ... 참조 번호 XXXXXXXX ..." with the reference that the log
// line "API error METHOD PATH [ref XXXXXXXX]" carries; never the failure's own text. Input that
// an endpoint did not check itself but the data refuses is 400 (message_for_bad_input).
Reply safe_api(const Request& request, const std::function<Reply()>& body);

// The Korean message for a failure that bad input caused: a field of the wrong JSON type, an
// identifier that names no record (a foreign key), a required value left empty; nothing for
// any other failure.
std::optional<std::string> message_for_bad_input(const Request& request, const std::exception& error);

// A request target as the log writes it: the token of a signing, resignation or attendance
// link (a path segment or "token=" in the query) is the link's only credential and shows as
// "***".
std::string target_for_log(const std::string& target);

Reply serve_static(const Request& request);

// Content type of a file name by its suffix.
std::string content_type_for(const std::string& file_name);

// Binds host:port (throws when it cannot), then serves until stop_http_server() is called.
// `on_listening` runs once the socket is bound, before the first request is accepted. A stop
// asked for before the server listens makes it return without serving.
void run_http_server(const std::string& host, int port, const std::function<void()>& on_listening);
void stop_http_server();

}
