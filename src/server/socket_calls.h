// The socket calls of the connection layer that differ between systems, one half per system
// (socket_calls_linux.cpp: epoll and an eventfd; socket_calls_windows.cpp: Winsock's WSAPoll
// and a loopback socket to wake it). The layer itself stays the same on both.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tolva::net {

void set_nonblocking(socket_t sock);
void set_no_delay(socket_t sock);

// Waits until the socket can be read (or written) or the time is up; false on time up or failure.
bool wait_ready(socket_t sock, bool for_writing, std::chrono::milliseconds timeout);

// recv and send on this system; a broken peer never raises a signal. -1 on failure, and then
// last_failure() says why.
long receive(socket_t sock, char* target, size_t size);
long send_some(socket_t sock, const char* data, size_t size);
// Sends what fits at once and never waits (a short answer before closing).
void send_without_waiting(socket_t sock, const std::string& data);
// Whether at least one byte is there to read now; nothing is taken.
bool has_byte_waiting(socket_t sock);

enum class Failure {
    NothingYet,  // the socket has nothing now: wait and try again
    Interrupted, // try again at once
    Broken,
};
// Why this thread's last receive or send failed.
Failure last_failure();

void shut_reading(socket_t sock);
void shut_writing(socket_t sock);
void shut_both(socket_t sock);
void close_socket(socket_t sock);

// The numeric address and port of the peer (or of this end); empty when the system cannot say.
std::string peer_address(socket_t sock, int& port);
std::string local_address(socket_t sock, int& port);

// How many sockets the process may hold open at once, raised first as far as the system lets.
size_t open_socket_limit();

// Watches many sockets for something to read (or the peer's close) on one thread, and can be
// woken from any other.
class ReadableWatch {
public:
    ReadableWatch();
    ~ReadableWatch();
    ReadableWatch(const ReadableWatch&) = delete;
    ReadableWatch& operator=(const ReadableWatch&) = delete;

    // On the watching thread only. False when the socket cannot be watched.
    bool add(socket_t sock);
    void remove(socket_t sock);
    // Waits at most `timeout`: `ready` gets the sockets with something to read, and the result
    // says whether wake() was called meanwhile (each call is seen once at least).
    bool wait(std::chrono::milliseconds timeout, std::vector<socket_t>& ready);
    // From any thread.
    void wake();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}
