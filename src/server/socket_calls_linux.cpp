// The Linux half of the connection layer's socket calls; see socket_calls.h.
#include "server/socket_calls.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolva::net {

// Wraps the Linux socket calls thinly and leaves failure reasons in errno, so last_failure must
// follow a failed receive or send on the same thread before another call overwrites it.
// ReadableWatch joins an epoll set with an eventfd: add and remove change the set, wait collects
// the readable sockets, and wake makes a waiting epoll_wait return. The set is level-triggered, so
// a socket with unread data is reported again on the next wait.
void set_nonblocking(socket_t sock)
{
    // F_SETFL replaces all the status flags, so the current ones are read first and kept.
    int flags = fcntl(sock, F_GETFL, 0);
    fcntl(sock, F_SETFL, flags | O_NONBLOCK);
}

void set_no_delay(socket_t sock)
{
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

bool wait_ready(socket_t sock, bool for_writing, std::chrono::milliseconds timeout)
{
    // Without this check a negative timeout would make poll wait forever.
    if (timeout.count() <= 0)
        return false;
    pollfd entry { sock, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0 };
    while (true) {
        int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

long receive(socket_t sock, char* target, size_t size) { return ::recv(sock, target, size, 0); }

// MSG_NOSIGNAL turns SIGPIPE into an EPIPE error, which last_failure reports as Broken.
long send_some(socket_t sock, const char* data, size_t size) { return ::send(sock, data, size, MSG_NOSIGNAL); }

void send_without_waiting(socket_t sock, const std::string& data)
{
    (void)!::send(sock, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool has_byte_waiting(socket_t sock)
{
    char byte;
    // A closed peer gives 0 and an empty socket -1, so both count as no byte waiting.
    return ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

Failure last_failure()
{
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return Failure::NothingYet;
    return errno == EINTR ? Failure::Interrupted : Failure::Broken;
}

void shut_reading(socket_t sock) { ::shutdown(sock, SHUT_RD); }
void shut_writing(socket_t sock) { ::shutdown(sock, SHUT_WR); }
void shut_both(socket_t sock) { ::shutdown(sock, SHUT_RDWR); }
void close_socket(socket_t sock) { ::close(sock); }

// Every held connection is a file: the soft limit is raised to the hard one.
size_t open_socket_limit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read again because setrlimit may have failed: the result is the limit really in force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<size_t>(limit.rlim_cur);
}

// -- the watch: one epoll set, with an eventfd under a key no file has -----------------------

struct ReadableWatch::State {
    // Sockets are keyed by their descriptor, which is never negative, so none can equal all ones.
    static constexpr uint64_t WAKE_KEY = ~uint64_t(0);
    int epoll = -1;
    int wake = -1;
    // One wait returns at most 256 events; further ready sockets come with later waits.
    std::vector<epoll_event> events = std::vector<epoll_event>(256);
};

ReadableWatch::ReadableWatch()
    : m_state(std::make_unique<State>())
{
    m_state->epoll = epoll_create1(EPOLL_CLOEXEC);
    m_state->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.u64 = State::WAKE_KEY;
    epoll_ctl(m_state->epoll, EPOLL_CTL_ADD, m_state->wake, &event);
}

ReadableWatch::~ReadableWatch()
{
    ::close(m_state->wake);
    ::close(m_state->epoll);
}

bool ReadableWatch::add(socket_t sock)
{
    epoll_event event {};
    // EPOLLRDHUP also reports a peer that has shut down its sending side.
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = static_cast<uint64_t>(sock);
    return epoll_ctl(m_state->epoll, EPOLL_CTL_ADD, sock, &event) == 0;
}

void ReadableWatch::remove(socket_t sock) { epoll_ctl(m_state->epoll, EPOLL_CTL_DEL, sock, nullptr); }

bool ReadableWatch::wait(std::chrono::milliseconds timeout, std::vector<socket_t>& ready)
{
    ready.clear();
    auto& events = m_state->events;
    // The timeout is at least 1 ms, so a negative one cannot block forever. On failure or
    // interruption count is -1, the loop is skipped and ready stays empty.
    int count = epoll_wait(m_state->epoll, events.data(), static_cast<int>(events.size()),
        std::max(static_cast<int>(timeout.count()), 1));
    bool woken = false;
    for (int i = 0; i < count; ++i) {
        if (events[i].data.u64 == State::WAKE_KEY) {
            // Reading resets the counter to zero, or the eventfd would stay readable and end every
            // later wait at once. Three wakes before one wait thus give a single true.
            uint64_t drained;
            (void)!::read(m_state->wake, &drained, sizeof drained);
            woken = true;
        } else {
            ready.push_back(static_cast<socket_t>(events[i].data.u64));
        }
    }
    return woken;
}

void ReadableWatch::wake()
{
    // The write adds to the counter, so a wake sent before wait begins is kept for it.
    uint64_t one = 1;
    (void)!::write(m_state->wake, &one, sizeof one);
}

}
