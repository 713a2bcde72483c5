// The Winsock half of the connection layer's socket calls; see socket_calls.h.
#include "server/socket_calls.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tolva::net {

namespace {

int clamped(size_t size) { return static_cast<int>(std::min<size_t>(size, std::numeric_limits<int>::max())); }

}

void set_nonblocking(socket_t sock)
{
    u_long yes = 1;
    ioctlsocket(sock, FIONBIO, &yes);
}

void set_no_delay(socket_t sock)
{
    BOOL yes = TRUE;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

bool wait_ready(socket_t sock, bool for_writing, std::chrono::milliseconds timeout)
{
    if (timeout.count() <= 0)
        return false;
    WSAPOLLFD entry {};
    entry.fd = sock;
    entry.events = for_writing ? POLLWRNORM : POLLRDNORM;
    int ready = WSAPoll(&entry, 1, static_cast<INT>(std::min<long long>(timeout.count(), std::numeric_limits<INT>::max())));
    // A peer's close or a failure counts as ready: the next call says what happened.
    return ready > 0;
}

// Windows raises no signal for a broken connection; send needs no flag for that.
long receive(socket_t sock, char* target, size_t size) { return ::recv(sock, target, clamped(size), 0); }

long send_some(socket_t sock, const char* data, size_t size) { return ::send(sock, data, clamped(size), 0); }

// The sockets of the connection layer are non-blocking from their accept on, so a plain send
// never waits.
void send_without_waiting(socket_t sock, const std::string& data)
{
    (void)::send(sock, data.data(), clamped(data.size()), 0);
}

bool has_byte_waiting(socket_t sock)
{
    u_long available = 0;
    return ioctlsocket(sock, FIONREAD, &available) == 0 && available > 0;
}

Failure last_failure()
{
    switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK: return Failure::NothingYet;
    case WSAEINTR: return Failure::Interrupted;
    default: return Failure::Broken;
    }
}

void shut_reading(socket_t sock) { ::shutdown(sock, SD_RECEIVE); }
void shut_writing(socket_t sock) { ::shutdown(sock, SD_SEND); }
void shut_both(socket_t sock) { ::shutdown(sock, SD_BOTH); }
void close_socket(socket_t sock) { ::closesocket(sock); }

// Winsock sets no per-process number of sockets below what memory allows; the figure only
// bounds how many heads the layer holds waiting.
size_t open_socket_limit() { return 16384; }

// -- the watch: WSAPoll over the watched sockets and a loopback UDP socket that receives the
// wake-ups (Windows has no eventfd, and WSAPoll waits on sockets only) -------------------------

struct ReadableWatch::State {
    SOCKET wake_in = INVALID_SOCKET;  // bound to a loopback port, read by the watching thread
    SOCKET wake_out = INVALID_SOCKET; // connected to it, written by anyone
    std::mutex wake_lock;
    std::vector<SOCKET> watched;
    std::vector<WSAPOLLFD> entries;
};

ReadableWatch::ReadableWatch()
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.wake_in = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    s.wake_out = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (s.wake_in == INVALID_SOCKET || s.wake_out == INVALID_SOCKET
        || ::bind(s.wake_in, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(s.wake_in, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::connect(s.wake_out, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot make the connection layer's wake-up socket: error "
            + std::to_string(WSAGetLastError()));
    set_nonblocking(s.wake_in);
    set_nonblocking(s.wake_out);
}

ReadableWatch::~ReadableWatch()
{
    ::closesocket(m_state->wake_in);
    ::closesocket(m_state->wake_out);
}

bool ReadableWatch::add(socket_t sock)
{
    m_state->watched.push_back(sock);
    return true;
}

void ReadableWatch::remove(socket_t sock)
{
    auto& watched = m_state->watched;
    if (auto it = std::find(watched.begin(), watched.end(), sock); it != watched.end()) {
        *it = watched.back();
        watched.pop_back();
    }
}

bool ReadableWatch::wait(std::chrono::milliseconds timeout, std::vector<socket_t>& ready)
{
    State& s = *m_state;
    ready.clear();
    s.entries.resize(s.watched.size() + 1);
    s.entries[0] = WSAPOLLFD { s.wake_in, POLLRDNORM, 0 };
    for (size_t i = 0; i < s.watched.size(); ++i)
        s.entries[i + 1] = WSAPOLLFD { s.watched[i], POLLRDNORM, 0 };
    int count = WSAPoll(s.entries.data(), static_cast<ULONG>(s.entries.size()),
        std::max(static_cast<INT>(timeout.count()), 1));
    if (count <= 0)
        return false;
    bool woken = false;
    if (s.entries[0].revents != 0) {
        char drained[64];
        while (::recv(s.wake_in, drained, sizeof drained, 0) > 0) {
        }
        woken = true;
    }
    // A peer's close shows as POLLHUP, a failure as POLLERR: both go to the reader, whose next
    // receive sees them.
    for (size_t i = 1; i < s.entries.size(); ++i) {
        if (s.entries[i].revents != 0)
            ready.push_back(s.entries[i].fd);
    }
    return woken;
}

void ReadableWatch::wake()
{
    char one = 1;
    std::lock_guard lock(m_state->wake_lock);
    (void)::send(m_state->wake_out, &one, 1, 0);
}

}
