// The connections in front of the HTTP library. A request head is gathered by one event
// thread that holds every connection whose head is still arriving, with limits on its size,
// its header lines and its time; only a complete head is given a thread, and threads are
// shared out fairly between peer addresses within a bound for each and for all. A held or
// trickling connection therefore costs a little memory, never a thread, and a flood from one
// address cannot keep another's request waiting. The owner (this PC itself, or a logged-in
// owner's token) has threads of their own that no flood can take, and a body that arrives
// slower than a minimum rate is cut off, so trickling bodies do not hold threads for long.
#pragma once

#include "server/http_library_seam.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tolva {

struct ConnectionLimits {
    size_t max_head_bytes = 32 * 1024; // request line and headers together
    size_t max_header_lines = 100;
    std::chrono::milliseconds head_deadline { 10000 }; // for the whole head, from the accept
    size_t max_waiting_heads_per_peer = 64;
    size_t max_waiting_heads = 8192; // lowered to fit the process's file limit
    size_t max_running_per_peer = 32;
    size_t max_running = 512;
    // Threads of their own for the owner: requests from this PC itself (a loopback peer the
    // remote connector did not relay) and requests with a logged-in owner's token. No flood
    // of other requests can take them.
    size_t max_running_owner = 64;
    size_t max_queued_per_peer = 256; // complete heads waiting for a thread
    std::chrono::milliseconds read_timeout { 30000 };  // one read of a body
    std::chrono::milliseconds body_deadline { 60000 }; // the whole request after its head
    // A body must keep up a minimum rate: after a grace from its head, at least this many
    // bytes a second on average, or it is cut off (408) instead of holding its thread until
    // a read's timeout.
    std::chrono::milliseconds body_grace { 5000 };
    size_t min_body_bytes_per_second = 1024;
    std::chrono::milliseconds write_timeout { 60000 };
    std::chrono::milliseconds linger { 2000 }; // draining a body left unread before closing
};

// What a request handler may do with its own connection: read the body itself, after its
// gate has looked at the head.
class ConnectionBody {
public:
    enum class Outcome { Complete, TooLarge, Broken, TooSlow };
    virtual ~ConnectionBody() = default;
    // Exactly `length` bytes.
    virtual Outcome read_length(std::string& body, size_t length) = 0;
    // A chunked body, at most `limit` bytes of content.
    virtual Outcome read_chunked(std::string& body, size_t limit) = 0;
    // Exactly `length` bytes handed to `sink` piece by piece as they arrive, never held whole (a
    // database restore upload). The request's deadline gives way to the per-read wait, since a
    // large upload may take long; false from `sink` stops the reading (Broken).
    virtual Outcome stream_length(size_t length, const std::function<bool(const char*, size_t)>& sink) = 0;
    // The answer goes out before the body was read: the connection drains what the client
    // still sends before it closes, so the client sees the answer instead of a reset.
    virtual void leave_body_unread() = 0;
    // The head carried X-Tolva-Public-Base, with any value: the library drops a header whose
    // value is empty, and an empty one still marks a relayed request.
    virtual bool head_names_public_base() const = 0;
};

// The connection whose request runs on this thread; null outside a request.
ConnectionBody* current_connection_body();

// The HTTP library's server with its accept loop, whose accepted connections go to the event
// thread instead of a thread of their own (the hand-off is in http_library_seam.h).
class ConnectionServer : public AcceptHandOff {
public:
    explicit ConnectionServer(ConnectionLimits limits = {});
    ~ConnectionServer() override;
    ConnectionServer(const ConnectionServer&) = delete;
    ConnectionServer& operator=(const ConnectionServer&) = delete;

    // Whether a bearer token is a logged-in owner's: such a request runs on the owner's
    // threads. Set before the server listens; called for each complete head that carries a
    // token, so it must be quick.
    void set_owner_token_check(std::function<bool(const std::string& token)> check);

    struct Impl;

protected:
    void accepted(socket_t sock) override;

private:
    friend struct Impl;
    // Serves one complete head's request on the calling thread.
    void serve(socket_t fd, const std::string& peer, int port, std::string buffered);
    std::unique_ptr<Impl> m_impl;
};

}
