// The connection layer; see connections.h.
#include "server/connections.h"

#include "common/log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolva {

namespace {

using Clock = std::chrono::steady_clock;

const char* SECURITY_HEADERS = "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
                               "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n";

// An answer written by this layer itself, before the library has seen the request.
std::string early_answer(int status, const char* reason, const std::string& message)
{
    std::string body = "{\"error\":\"" + message + "\"}";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason
        + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n" + SECURITY_HEADERS + "\r\n" + body;
}

void log_early_answer(const std::string& peer, int status, const char* reason)
{
    log_request_line(spdlog::level::info, peer,
        "HTTP " + log_safe(peer) + " - code " + std::to_string(status) + ", message " + reason);
}

std::string peer_address(int fd, int& port)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    port = 0;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "";
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
            NI_NUMERICHOST | NI_NUMERICSERV)
        != 0)
        return "";
    port = std::atoi(service);
    return host;
}

void set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits until the socket is ready for `events` or the time is up.
bool wait_for(int fd, short events, std::chrono::milliseconds timeout)
{
    if (timeout.count() <= 0)
        return false;
    pollfd entry { fd, events, 0 };
    while (true) {
        int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Whether the head of a request lies complete in `buffer`: its length through the blank line.
size_t head_length(const std::string& buffer, size_t searched_from)
{
    size_t from = searched_from >= 3 ? searched_from - 3 : 0;
    size_t at = buffer.find("\r\n\r\n", from);
    return at == std::string::npos ? 0 : at + 4;
}

size_t header_lines(const std::string& buffer, size_t head)
{
    size_t lines = 0;
    for (size_t at = buffer.find("\r\n"); at != std::string::npos && at + 2 < head; at = buffer.find("\r\n", at + 2))
        ++lines;
    return lines > 0 ? lines - 1 : 0; // every line end before the blank line, less the request line's
}

// Requests relayed by the remote connector all come from the loopback address; they get a
// share of their own, so outside callers cannot crowd out the owner at the machine.
std::string share_key(const std::string& peer, const std::string& buffer, size_t head)
{
    static const char NAME[] = "\r\nx-tolva-public-base:";
    std::string lower = buffer.substr(0, head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find(NAME) != std::string::npos)
        return "relayed " + peer;
    return peer;
}

// Raises the soft limit of open files to the hard one: every held connection is a file.
size_t open_file_limit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<size_t>(limit.rlim_cur);
}

thread_local ConnectionBody* t_current = nullptr;

// One request's connection as the library reads and writes it: first the bytes the event
// thread already read, then the socket, every wait bounded.
class Connection final : public httplib::Stream, public ConnectionBody {
public:
    Connection(int fd, std::string peer, int port, std::string buffered, const ConnectionLimits& limits)
        : m_fd(fd)
        , m_peer(std::move(peer))
        , m_port(port)
        , m_buffer(std::move(buffered))
        , m_limits(limits)
        , m_deadline(Clock::now() + limits.body_deadline)
    {
    }

    bool is_readable() const override
    {
        return m_offset < m_buffer.size() || wait_for(m_fd, POLLIN, read_wait());
    }
    bool is_writable() const override { return wait_for(m_fd, POLLOUT, m_limits.write_timeout); }

    ssize_t read(char* target, size_t size) override
    {
        if (m_offset < m_buffer.size()) {
            size_t n = std::min(size, m_buffer.size() - m_offset);
            std::memcpy(target, m_buffer.data() + m_offset, n);
            m_offset += n;
            if (m_offset == m_buffer.size()) {
                m_buffer.clear();
                m_buffer.shrink_to_fit();
                m_offset = 0;
            }
            return static_cast<ssize_t>(n);
        }
        while (true) {
            if (!wait_for(m_fd, POLLIN, read_wait()))
                return -1;
            ssize_t n = ::recv(m_fd, target, size, 0);
            if (n >= 0 || (errno != EAGAIN && errno != EINTR))
                return n;
        }
    }

    ssize_t write(const char* data, size_t size) override
    {
        while (true) {
            if (!wait_for(m_fd, POLLOUT, m_limits.write_timeout))
                return -1;
            ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
            if (n >= 0 || (errno != EAGAIN && errno != EINTR))
                return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_peer;
        port = m_port;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        ip.clear();
        port = 0;
        char host[NI_MAXHOST];
        char service[NI_MAXSERV];
        if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0
            && getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                   NI_NUMERICHOST | NI_NUMERICSERV)
                == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    socket_t socket() const override { return m_fd; }

    Outcome read_length(std::string& body, size_t length) override
    {
        body.clear();
        body.reserve(length);
        return append(body, length) ? Outcome::Complete : broken();
    }

    Outcome read_chunked(std::string& body, size_t limit) override
    {
        body.clear();
        std::string line;
        while (true) {
            if (!read_line(line, 1024))
                return broken();
            char* end = nullptr;
            unsigned long long size = std::strtoull(line.c_str(), &end, 16);
            if (end == line.c_str())
                return broken();
            if (size == 0)
                break;
            if (size > limit || body.size() + size > limit) {
                leave_body_unread();
                return Outcome::TooLarge;
            }
            if (!append(body, static_cast<size_t>(size)) || !read_line(line, 2) || !line.empty())
                return broken();
        }
        // Trailer lines up to the blank one.
        for (int lines = 0; lines < 100; ++lines) {
            if (!read_line(line, 8192))
                return broken();
            if (line.empty())
                return Outcome::Complete;
        }
        return broken();
    }

    Outcome stream_length(size_t length, const std::function<bool(const char*, size_t)>& sink) override
    {
        m_deadline = Clock::time_point::max();
        std::vector<char> chunk(1 << 16);
        while (length > 0) {
            ssize_t n = read(chunk.data(), std::min(length, chunk.size()));
            if (n <= 0)
                return broken();
            m_body_bytes += static_cast<size_t>(n);
            length -= static_cast<size_t>(n);
            if (!sink(chunk.data(), static_cast<size_t>(n)))
                return broken();
        }
        return Outcome::Complete;
    }

    void leave_body_unread() override { m_body_unread = true; }

    // Whether the connection should drain the client's rest before it closes: the answer went
    // out before the body was read, or bytes the request did not use are still arriving.
    bool needs_linger() const
    {
        if (m_body_unread || m_offset < m_buffer.size())
            return true;
        char byte;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    size_t body_bytes() const { return m_body_bytes; }

private:
    std::chrono::milliseconds read_wait() const
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        return std::min(left, m_limits.read_timeout);
    }

    Outcome broken()
    {
        m_body_unread = true;
        return Outcome::Broken;
    }

    bool append(std::string& body, size_t length)
    {
        char chunk[16384];
        while (length > 0) {
            ssize_t n = read(chunk, std::min(length, sizeof chunk));
            if (n <= 0)
                return false;
            body.append(chunk, static_cast<size_t>(n));
            length -= static_cast<size_t>(n);
            m_body_bytes += static_cast<size_t>(n);
        }
        return true;
    }

    // A line without its CRLF, of at most `max` bytes.
    bool read_line(std::string& line, size_t max)
    {
        line.clear();
        char c;
        while (true) {
            if (read(&c, 1) != 1)
                return false;
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            if (line.size() > max)
                return false;
            line += c;
        }
    }

    int m_fd;
    std::string m_peer;
    int m_port;
    std::string m_buffer;
    size_t m_offset = 0;
    const ConnectionLimits& m_limits;
    Clock::time_point m_deadline;
    bool m_body_unread = false;
    size_t m_body_bytes = 0;
};

// Runs every task at once on the accept loop's thread: the task only hands the accepted
// socket to the event thread.
class InlineQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { }
};

}

ConnectionBody* current_connection_body() { return t_current; }

// ---------------------------------------------------------------------------------------
// The event thread: heads still arriving, and connections draining before they close.

struct ConnectionServer::Impl {
    explicit Impl(ConnectionServer& server, ConnectionLimits given)
        : server(server)
        , limits(given)
    {
        size_t files = open_file_limit();
        // Room for the running requests, the database and the log beside the waiting heads.
        size_t spare = limits.max_running * 2 + 256;
        limits.max_waiting_heads = std::min(limits.max_waiting_heads, files > spare + 128 ? (files - spare) / 2 : 64);
        epoll = epoll_create1(EPOLL_CLOEXEC);
        wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.u64 = WAKE_KEY;
        epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event);
        reader = std::thread([this] { read_heads(); });
    }

    ~Impl() { stop(); }

    // Ends the event thread and waits for the requests still running. Runs while the server
    // is whole: those requests still use it.
    void stop()
    {
        if (stopped)
            return;
        stopped = true;
        {
            std::lock_guard guard(incoming_lock);
            stopping = true;
        }
        uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
        reader.join();
        // Requests still running finish before the server they use (and the log they write
        // to) goes away. One still waiting for its client is cut off: its reads end at once.
        std::unique_lock lock(jobs_lock);
        jobs_stopping = true;
        jobs_wake.notify_all();
        for (int fd : serving)
            ::shutdown(fd, SHUT_RD);
        idle_done.wait_for(lock, std::chrono::seconds(10), [&] { return threads == 0; });
        for (auto& [key, share] : shares) {
            for (auto& job : share.jobs)
                ::close(job.fd);
        }
        ::close(wake);
        ::close(epoll);
    }

    // -- handing over to the event thread ---------------------------------------------------

    struct Incoming {
        int fd;
        bool linger;
        std::string peer;
        int port = 0;
        std::string buffer; // what was read already
    };

    void add(int fd, bool linger, std::string peer = {}, int port = 0, std::string buffer = {})
    {
        {
            std::lock_guard guard(incoming_lock);
            if (stopping) {
                ::close(fd);
                return;
            }
            incoming.push_back({ fd, linger, std::move(peer), port, std::move(buffer) });
        }
        uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    // -- the event thread ---------------------------------------------------------------------

    static constexpr uint64_t WAKE_KEY = ~uint64_t(0);

    struct Waiting {
        int fd;
        uint64_t serial;
        bool linger;
        std::string peer;
        int port = 0;
        std::string buffer;
    };
    struct Expiry {
        Clock::time_point at;
        int fd;
        uint64_t serial;
    };

    std::unordered_map<int, Waiting> waiting; // by file
    std::unordered_map<std::string, std::deque<std::pair<int, uint64_t>>> heads_of_peer;
    size_t waiting_heads = 0;
    std::deque<Expiry> head_expiry;   // in accept order: one deadline for all
    std::deque<Expiry> linger_expiry; // likewise
    uint64_t next_serial = 1;

    void watch(Waiting entry)
    {
        epoll_event event {};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u64 = static_cast<uint64_t>(entry.fd);
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, entry.fd, &event) != 0) {
            ::close(entry.fd);
            return;
        }
        auto& expiry = entry.linger ? linger_expiry : head_expiry;
        expiry.push_back({ Clock::now() + (entry.linger ? limits.linger : limits.head_deadline), entry.fd, entry.serial });
        if (!entry.linger) {
            heads_of_peer[entry.peer].emplace_back(entry.fd, entry.serial);
            ++waiting_heads;
        }
        int fd = entry.fd;
        waiting.emplace(fd, std::move(entry));
    }

    // Stops watching; the file stays open unless `close_it`.
    void forget(int fd, bool close_it)
    {
        auto it = waiting.find(fd);
        if (it == waiting.end())
            return;
        epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        if (!it->second.linger) {
            --waiting_heads;
            auto peer = heads_of_peer.find(it->second.peer);
            if (peer != heads_of_peer.end()) {
                auto& list = peer->second;
                std::erase_if(list, [&](auto& e) { return e.first == fd && e.second == it->second.serial; });
                if (list.empty())
                    heads_of_peer.erase(peer);
            }
        }
        waiting.erase(it);
        if (close_it)
            ::close(fd);
    }

    // Answers (when `answer` is not empty), then drains what the client still sends for a
    // moment before closing.
    void answer_and_linger(int fd, const std::string& answer)
    {
        auto it = waiting.find(fd);
        std::string peer = it != waiting.end() ? it->second.peer : "";
        forget(fd, false);
        if (!answer.empty())
            (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd, SHUT_WR);
        watch(Waiting { fd, next_serial++, true, peer });
    }

    // On the accept loop's thread: a head that is complete at once (the usual case: the client
    // wrote it right after connecting) goes straight to a thread; any other waits here.
    void accepted(int fd)
    {
        int port = 0;
        std::string peer = peer_address(fd, port);
        set_nonblocking(fd);
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        char chunk[8192];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            ::close(fd);
            return;
        }
        std::string buffer = n > 0 ? std::string(chunk, static_cast<size_t>(n)) : std::string();
        size_t head = head_length(buffer, 0);
        if (head > 0 && head <= limits.max_head_bytes && header_lines(buffer, head) <= limits.max_header_lines) {
            std::string key = share_key(peer, buffer, head);
            submit(Job { fd, std::move(peer), port, std::move(buffer), std::move(key) });
            return;
        }
        add(fd, false, std::move(peer), port, std::move(buffer));
    }

    void accept_new(int fd, std::string peer, int port, std::string buffer)
    {
        auto mine = heads_of_peer.find(peer);
        if (mine != heads_of_peer.end() && mine->second.size() >= limits.max_waiting_heads_per_peer) {
            ::close(fd);
            return;
        }
        if (waiting_heads >= limits.max_waiting_heads) {
            // Full: the address holding the most waiting heads gives up its oldest one.
            auto top = std::max_element(heads_of_peer.begin(), heads_of_peer.end(),
                [](auto& a, auto& b) { return a.second.size() < b.second.size(); });
            if (top != heads_of_peer.end() && !top->second.empty())
                forget(top->second.front().first, true);
        }
        Waiting entry { fd, next_serial++, false, std::move(peer), port, std::move(buffer) };
        watch(std::move(entry));
        // What was read already may hold a head that is complete or too large.
        if (!waiting.at(fd).buffer.empty())
            take(fd, 0);
    }

    void on_readable(int fd)
    {
        auto it = waiting.find(fd);
        if (it == waiting.end())
            return;
        Waiting& entry = it->second;
        char chunk[8192];
        while (true) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                forget(fd, true);
                return;
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return; // nothing more for now
            }
            if (entry.linger)
                continue; // drained and dropped
            size_t before = entry.buffer.size();
            entry.buffer.append(chunk, static_cast<size_t>(n));
            if (take(fd, before))
                return;
        }
    }

    // Looks at what a waiting head has gathered (new bytes from `before` on): answers one
    // that is too large, hands a complete one to a thread. True when the file is no longer
    // waiting here.
    bool take(int fd, size_t before)
    {
        Waiting& entry = waiting.at(fd);
        size_t head = head_length(entry.buffer, before);
        if ((head == 0 && entry.buffer.size() > limits.max_head_bytes)
            || (head > 0 && (head > limits.max_head_bytes || header_lines(entry.buffer, head) > limits.max_header_lines))) {
            log_early_answer(entry.peer, 431, "Request Header Fields Too Large");
            answer_and_linger(fd, early_answer(431, "Request Header Fields Too Large", "요청 헤더가 너무 큽니다."));
            return true;
        }
        if (head == 0)
            return false;
        std::string peer = entry.peer;
        int port = entry.port;
        std::string key = share_key(peer, entry.buffer, head);
        std::string buffered = std::move(entry.buffer);
        forget(fd, false);
        submit(Job { fd, std::move(peer), port, std::move(buffered), std::move(key) });
        return true;
    }

    void expire(std::deque<Expiry>& expiry, Clock::time_point now)
    {
        while (!expiry.empty() && expiry.front().at <= now) {
            Expiry due = expiry.front();
            expiry.pop_front();
            auto it = waiting.find(due.fd);
            if (it == waiting.end() || it->second.serial != due.serial)
                continue;
            if (it->second.linger) {
                forget(due.fd, true);
            } else {
                log_early_answer(it->second.peer, 408, "Request Timeout");
                answer_and_linger(due.fd, early_answer(408, "Request Timeout", "요청을 제때 받지 못했습니다."));
            }
        }
    }

    void read_heads()
    {
        std::vector<epoll_event> events(256);
        while (true) {
            auto now = Clock::now();
            expire(head_expiry, now);
            expire(linger_expiry, now);
            auto next = now + std::chrono::seconds(1);
            for (auto* expiry : { &head_expiry, &linger_expiry }) {
                if (!expiry->empty())
                    next = std::min(next, expiry->front().at);
            }
            int timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
            int count = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), std::max(timeout, 1));
            for (int i = 0; i < count; ++i) {
                if (events[i].data.u64 == WAKE_KEY) {
                    uint64_t drained;
                    (void)!::read(wake, &drained, sizeof drained);
                    std::vector<Incoming> arrived;
                    {
                        std::lock_guard guard(incoming_lock);
                        if (stopping) {
                            for (auto& entry : incoming)
                                ::close(entry.fd);
                            incoming.clear();
                            for (auto& [fd, entry] : waiting)
                                ::close(fd);
                            waiting.clear();
                            return;
                        }
                        arrived.swap(incoming);
                    }
                    for (auto& entry : arrived) {
                        if (entry.linger)
                            watch(Waiting { entry.fd, next_serial++, true, std::move(entry.peer) });
                        else
                            accept_new(entry.fd, std::move(entry.peer), entry.port, std::move(entry.buffer));
                    }
                    continue;
                }
                on_readable(static_cast<int>(events[i].data.u64));
            }
        }
    }

    // -- the threads that serve complete heads ------------------------------------------------

    struct Job {
        int fd;
        std::string peer;
        int port;
        std::string buffered;
        std::string key;
    };
    struct Share {
        std::deque<Job> jobs;
        size_t running = 0;
        bool ready = false; // listed in `ready`
    };

    std::unordered_map<std::string, Share> shares;
    std::deque<std::string> ready; // shares with a job and room to run it, in turn
    size_t running = 0;
    std::unordered_set<int> serving; // files of the requests running now
    size_t threads = 0;
    size_t idle = 0;
    bool jobs_stopping = false;
    static constexpr size_t KEEP_SPARE = 16;

    void mark_ready(const std::string& key, Share& share)
    {
        if (!share.ready && !share.jobs.empty() && share.running < limits.max_running_per_peer) {
            share.ready = true;
            ready.push_back(key);
        }
    }

    void submit(Job job)
    {
        std::unique_lock lock(jobs_lock);
        Share& share = shares[job.key];
        if (share.jobs.size() >= limits.max_queued_per_peer || jobs_stopping) {
            lock.unlock();
            log_early_answer(job.peer, 503, "Service Unavailable");
            std::string answer = early_answer(503, "Service Unavailable", "요청이 너무 많습니다. 잠시 후 다시 시도하세요.");
            (void)!::send(job.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown(job.fd, SHUT_WR);
            add(job.fd, true, job.peer);
            return;
        }
        std::string key = job.key;
        share.jobs.push_back(std::move(job));
        mark_ready(key, share);
        if (ready.empty() || running >= limits.max_running)
            return;
        if (idle > 0) {
            jobs_wake.notify_one();
        } else if (threads < limits.max_running) {
            ++threads;
            std::thread([this] { work(); }).detach();
        }
    }

    void work()
    {
        std::unique_lock lock(jobs_lock);
        while (true) {
            while (ready.empty() || running >= limits.max_running) {
                if (jobs_stopping)
                    return finish_thread();
                ++idle;
                bool woke = jobs_wake.wait_for(lock, std::chrono::seconds(30),
                    [&] { return jobs_stopping || (!ready.empty() && running < limits.max_running); });
                --idle;
                if (!woke && threads > KEEP_SPARE)
                    return finish_thread();
            }
            std::string key = std::move(ready.front());
            ready.pop_front();
            Share& share = shares[key];
            share.ready = false;
            Job job = std::move(share.jobs.front());
            share.jobs.pop_front();
            ++share.running;
            ++running;
            mark_ready(key, share);
            if (!ready.empty() && running < limits.max_running && idle > 0)
                jobs_wake.notify_one();
            serving.insert(job.fd);
            if (jobs_stopping)
                ::shutdown(job.fd, SHUT_RD);
            lock.unlock();
            int fd = job.fd;
            server.serve(job.fd, job.peer, job.port, std::move(job.buffered));
            lock.lock();
            serving.erase(fd);
            --running;
            Share& after = shares[key];
            --after.running;
            if (after.jobs.empty() && after.running == 0)
                shares.erase(key);
            else
                mark_ready(key, after);
        }
    }

    void finish_thread()
    {
        --threads;
        if (threads == 0)
            idle_done.notify_all();
    }

    ConnectionServer& server;
    ConnectionLimits limits;
    bool stopped = false;
    int epoll = -1;
    int wake = -1;
    std::thread reader;
    std::mutex incoming_lock;
    std::vector<Incoming> incoming;
    bool stopping = false;
    std::mutex jobs_lock;
    std::condition_variable jobs_wake;
    std::condition_variable idle_done;
};

ConnectionServer::ConnectionServer(ConnectionLimits limits)
    : m_impl(std::make_unique<Impl>(*this, limits))
{
    new_task_queue = [] { return new InlineQueue(); };
}

ConnectionServer::~ConnectionServer()
{
    m_impl->stop();
    m_impl.reset();
}

bool ConnectionServer::process_and_close_socket(socket_t sock)
{
    m_impl->accepted(sock);
    return true;
}

void ConnectionServer::serve(int fd, const std::string& peer, int port, std::string buffered)
{
    Connection connection(fd, peer, port, std::move(buffered), m_impl->limits);
    t_current = &connection;
    bool closed = false;
    try {
        process_request(connection, true, closed, nullptr);
    } catch (...) {
        // The library's own handler answers failures of a route; nothing may end the thread.
    }
    t_current = nullptr;
    if (connection.needs_linger()) {
        ::shutdown(fd, SHUT_WR);
        m_impl->add(fd, true, peer);
    } else {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    // A large body and its parse leave freed memory in this thread's arena; give it back.
    if (connection.body_bytes() >= 1024 * 1024)
        malloc_trim(0);
}

}
