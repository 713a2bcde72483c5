// The connection layer; see connections.h.
#include "server/connections.h"

#include "common/log.h"

#include "common/system.h"
#include "store/db.h"
#include "server/socket_calls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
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

std::string lower_head(const std::string& buffer, size_t head)
{
    std::string lower = buffer.substr(0, head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

bool names_public_base(const std::string& lower) { return lower.find("\r\nx-tolva-public-base:") != std::string::npos; }

bool is_loopback(const std::string& peer) { return peer == "127.0.0.1" || peer == "::1" || peer == "::ffff:127.0.0.1"; }

// The bearer token of a head's Authorization header (written "Bearer " exactly, as the
// sessions read it); empty when there is none.
std::string head_bearer_token(const std::string& buffer, const std::string& lower)
{
    size_t at = lower.find("\r\nauthorization:");
    if (at == std::string::npos)
        return "";
    at += 16;
    size_t end = buffer.find("\r\n", at);
    std::string value = buffer.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos || value.compare(first, 7, "Bearer ") != 0)
        return "";
    value = value.substr(first + 7);
    size_t from = value.find_first_not_of(" \t");
    size_t to = value.find_last_not_of(" \t");
    return from == std::string::npos ? "" : value.substr(from, to - from + 1);
}

// Where a complete head's request waits for a thread. Requests relayed by the remote
// connector all come from the loopback address; they get a share of their own, so outside
// callers cannot crowd out the owner at the machine. The owner's requests (this PC's own,
// and any with a logged-in owner's token) run on threads of their own.
struct Placement {
    std::string key;
    bool owner = false;
};

Placement place(const std::string& peer, const std::string& buffer, size_t head,
    const std::function<bool(const std::string&)>& owner_token)
{
    std::string lower = lower_head(buffer, head);
    bool relayed = names_public_base(lower);
    std::string key = relayed ? "relayed " + peer : peer;
    if (!relayed && is_loopback(peer))
        return { key, true };
    if (owner_token) {
        std::string token = head_bearer_token(buffer, lower);
        if (!token.empty() && token.size() <= 256 && owner_token(token))
            return { "owner " + key, true };
    }
    return { key, false };
}

thread_local ConnectionBody* t_current = nullptr;

// One request's connection as the library reads and writes it: first the bytes the event
// thread already read, then the socket, every wait bounded.
class Connection final : public httplib::Stream, public ConnectionBody {
public:
    Connection(socket_t fd, std::string peer, int port, std::string buffered, const ConnectionLimits& limits)
        : m_fd(fd)
        , m_peer(std::move(peer))
        , m_port(port)
        , m_buffer(std::move(buffered))
        , m_limits(limits)
        , m_started(Clock::now())
        , m_deadline(m_started + limits.body_deadline)
    {
        size_t head = m_buffer.find("\r\n\r\n");
        m_names_public_base = names_public_base(lower_head(m_buffer, head == std::string::npos ? m_buffer.size() : head + 2));
    }

    bool head_names_public_base() const override { return m_names_public_base; }

    bool is_readable() const override
    {
        return m_offset < m_buffer.size() || net::wait_ready(m_fd, false, read_wait());
    }
    bool is_writable() const override { return net::wait_ready(m_fd, true, m_limits.write_timeout); }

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
            if (!net::wait_ready(m_fd, false, read_wait())) {
                if (m_rate_bounds_wait)
                    m_too_slow = true;
                return -1;
            }
            ssize_t n = net::receive(m_fd, target, size);
            if (n >= 0 || net::last_failure() == net::Failure::Broken)
                return n;
        }
    }

    ssize_t write(const char* data, size_t size) override
    {
        while (true) {
            if (!net::wait_ready(m_fd, true, m_limits.write_timeout))
                return -1;
            ssize_t n = net::send_some(m_fd, data, size);
            if (n >= 0 || net::last_failure() == net::Failure::Broken)
                return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_peer;
        port = m_port;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override { ip = net::local_address(m_fd, port); }

    socket_t socket() const override { return m_fd; }

    Outcome read_length(std::string& body, size_t length) override
    {
        body.clear();
        body.reserve(length);
        return append(body, length) ? Outcome::Complete : broken();
    }

    // Whether the body was cut off for falling behind the minimum rate.
    bool too_slow() const { return m_too_slow; }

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
        return net::has_byte_waiting(m_fd);
    }

    size_t body_bytes() const { return m_body_bytes; }

private:
    bool m_names_public_base = false;
    // The longest the next read may wait: the request's deadline, one read's timeout, and the
    // moment the body falls behind the minimum rate (the grace, and a second more for each
    // min_body_bytes_per_second bytes that came).
    std::chrono::milliseconds read_wait() const
    {
        auto now = Clock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - now);
        auto rate = std::max<size_t>(m_limits.min_body_bytes_per_second, 1);
        auto behind = m_started + m_limits.body_grace
            + std::chrono::milliseconds(static_cast<long long>(m_body_bytes / rate * 1000 + m_body_bytes % rate * 1000 / rate));
        auto until_behind = std::chrono::duration_cast<std::chrono::milliseconds>(behind - now);
        if (until_behind <= left && until_behind <= m_limits.read_timeout)
            m_rate_bounds_wait = true;
        else
            m_rate_bounds_wait = false;
        return std::min({ left, m_limits.read_timeout, until_behind });
    }

    Outcome broken()
    {
        m_body_unread = true;
        return m_too_slow ? Outcome::TooSlow : Outcome::Broken;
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

    socket_t m_fd;
    std::string m_peer;
    int m_port;
    std::string m_buffer;
    size_t m_offset = 0;
    const ConnectionLimits& m_limits;
    Clock::time_point m_started;
    Clock::time_point m_deadline;
    mutable bool m_rate_bounds_wait = false;
    bool m_too_slow = false;
    bool m_body_unread = false;
    size_t m_body_bytes = 0;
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
        size_t files = net::open_socket_limit();
        // Room for the running requests, the database and the log beside the waiting heads.
        size_t spare = (limits.max_running + limits.max_running_owner) * 2 + 256;
        limits.max_waiting_heads = std::min(limits.max_waiting_heads, files > spare + 128 ? (files - spare) / 2 : 64);
        reader = std::thread([this] { read_heads(); });
        trimmer = std::thread([this] { trim_when_quiet(); });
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
        watch_set.wake();
        reader.join();
        // Requests still running finish before the server they use (and the log they write
        // to) goes away. One still waiting for its client is cut off: its reads end at once.
        std::unique_lock lock(jobs_lock);
        jobs_stopping = true;
        jobs_wake.notify_all();
        for (socket_t fd : serving)
            net::shut_reading(fd);
        quiet_wake.notify_all();
        idle_done.wait_for(lock, std::chrono::seconds(10), [&] { return threads == 0; });
        for (auto& [key, share] : shares) {
            for (auto& job : share.jobs)
                net::close_socket(job.fd);
        }
        lock.unlock();
        trimmer.join();
    }

    // -- handing over to the event thread ---------------------------------------------------

    struct Incoming {
        socket_t fd;
        bool linger;
        std::string peer;
        int port = 0;
        std::string buffer; // what was read already
    };

    void add(socket_t fd, bool linger, std::string peer = {}, int port = 0, std::string buffer = {})
    {
        {
            std::lock_guard guard(incoming_lock);
            if (stopping) {
                net::close_socket(fd);
                return;
            }
            incoming.push_back({ fd, linger, std::move(peer), port, std::move(buffer) });
        }
        watch_set.wake();
    }

    // -- the event thread ---------------------------------------------------------------------

    struct Waiting {
        socket_t fd;
        uint64_t serial;
        bool linger;
        std::string peer;
        int port = 0;
        std::string buffer;
    };
    struct Expiry {
        Clock::time_point at;
        socket_t fd;
        uint64_t serial;
    };

    std::unordered_map<socket_t, Waiting> waiting; // by file
    std::unordered_map<std::string, std::deque<std::pair<socket_t, uint64_t>>> heads_of_peer;
    size_t waiting_heads = 0;
    std::deque<Expiry> head_expiry;   // in accept order: one deadline for all
    std::deque<Expiry> linger_expiry; // likewise
    uint64_t next_serial = 1;

    void watch(Waiting entry)
    {
        if (!watch_set.add(entry.fd)) {
            net::close_socket(entry.fd);
            return;
        }
        auto& expiry = entry.linger ? linger_expiry : head_expiry;
        expiry.push_back({ Clock::now() + (entry.linger ? limits.linger : limits.head_deadline), entry.fd, entry.serial });
        if (!entry.linger) {
            heads_of_peer[entry.peer].emplace_back(entry.fd, entry.serial);
            ++waiting_heads;
        }
        socket_t fd = entry.fd;
        waiting.emplace(fd, std::move(entry));
    }

    // Stops watching; the file stays open unless `close_it`.
    void forget(socket_t fd, bool close_it)
    {
        auto it = waiting.find(fd);
        if (it == waiting.end())
            return;
        watch_set.remove(fd);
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
            net::close_socket(fd);
    }

    // Answers (when `answer` is not empty), then drains what the client still sends for a
    // moment before closing.
    void answer_and_linger(socket_t fd, const std::string& answer)
    {
        auto it = waiting.find(fd);
        std::string peer = it != waiting.end() ? it->second.peer : "";
        forget(fd, false);
        if (!answer.empty())
            net::send_without_waiting(fd, answer);
        net::shut_writing(fd);
        watch(Waiting { fd, next_serial++, true, peer });
    }

    // On the accept loop's thread: a head that is complete at once (the usual case: the client
    // wrote it right after connecting) goes straight to a thread; any other waits here.
    void accepted(socket_t fd)
    {
        int port = 0;
        std::string peer = net::peer_address(fd, port);
        net::set_nonblocking(fd);
        net::set_no_delay(fd);
        char chunk[8192];
        long n = net::receive(fd, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && net::last_failure() == net::Failure::Broken)) {
            net::close_socket(fd);
            return;
        }
        std::string buffer = n > 0 ? std::string(chunk, static_cast<size_t>(n)) : std::string();
        size_t head = head_length(buffer, 0);
        if (head > 0 && head <= limits.max_head_bytes && header_lines(buffer, head) <= limits.max_header_lines) {
            Placement placement = place(peer, buffer, head, owner_token);
            submit(Job { fd, std::move(peer), port, std::move(buffer), std::move(placement.key), placement.owner });
            return;
        }
        add(fd, false, std::move(peer), port, std::move(buffer));
    }

    void accept_new(socket_t fd, std::string peer, int port, std::string buffer)
    {
        auto mine = heads_of_peer.find(peer);
        if (mine != heads_of_peer.end() && mine->second.size() >= limits.max_waiting_heads_per_peer) {
            net::close_socket(fd);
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

    void on_readable(socket_t fd)
    {
        auto it = waiting.find(fd);
        if (it == waiting.end())
            return;
        Waiting& entry = it->second;
        char chunk[8192];
        while (true) {
            long n = net::receive(fd, chunk, sizeof chunk);
            if (n == 0 || (n < 0 && net::last_failure() == net::Failure::Broken)) {
                forget(fd, true);
                return;
            }
            if (n < 0) {
                if (net::last_failure() == net::Failure::Interrupted)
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
    bool take(socket_t fd, size_t before)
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
        Placement placement = place(peer, entry.buffer, head, owner_token);
        std::string buffered = std::move(entry.buffer);
        forget(fd, false);
        submit(Job { fd, std::move(peer), port, std::move(buffered), std::move(placement.key), placement.owner });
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
        std::vector<socket_t> readable;
        while (true) {
            auto now = Clock::now();
            expire(head_expiry, now);
            expire(linger_expiry, now);
            auto next = now + std::chrono::seconds(1);
            for (auto* expiry : { &head_expiry, &linger_expiry }) {
                if (!expiry->empty())
                    next = std::min(next, expiry->front().at);
            }
            auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(next - now) + std::chrono::milliseconds(1);
            if (watch_set.wait(timeout, readable)) {
                std::vector<Incoming> arrived;
                {
                    std::lock_guard guard(incoming_lock);
                    if (stopping) {
                        for (auto& entry : incoming)
                            net::close_socket(entry.fd);
                        incoming.clear();
                        for (auto& [fd, entry] : waiting)
                            net::close_socket(fd);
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
            }
            for (socket_t fd : readable)
                on_readable(fd);
        }
    }

    // -- the threads that serve complete heads ------------------------------------------------

    struct Job {
        socket_t fd;
        std::string peer;
        int port;
        std::string buffered;
        std::string key;
        bool owner = false;
    };
    struct Share {
        std::deque<Job> jobs;
        size_t running = 0;
        bool ready = false; // listed in `ready` (or `ready_owner`)
        bool owner = false; // a share of the owner's, run on the owner's threads
    };

    std::unordered_map<std::string, Share> shares;
    std::deque<std::string> ready; // shares with a job and room to run it, in turn
    std::deque<std::string> ready_owner; // likewise, the owner's
    size_t running = 0;       // on the threads for everyone
    size_t running_owner = 0; // on the owner's threads
    std::unordered_set<socket_t> serving; // files of the requests running now
    size_t threads = 0;
    size_t idle = 0;
    // Wake-ups sent to idle threads that no thread has taken yet. A burst of requests comes
    // faster than a woken thread gets to run: counted against `idle`, each request either
    // claims a thread not yet called or starts one, instead of all calling the same sleeper
    // while the rest of the burst waits behind slow requests with room to run.
    size_t wakes = 0;
    bool jobs_stopping = false;
    static constexpr size_t KEEP_SPARE = 16;
    // Requests finished so far and when the latest did, for trim_when_quiet.
    uint64_t finished = 0;
    std::chrono::steady_clock::time_point last_finished;
    static constexpr std::chrono::milliseconds QUIET_CHECK { 250 };
    static constexpr std::chrono::milliseconds QUIET_FOR { 500 };

    void mark_ready(const std::string& key, Share& share)
    {
        if (!share.ready && !share.jobs.empty() && share.running < limits.max_running_per_peer) {
            share.ready = true;
            (share.owner ? ready_owner : ready).push_back(key);
        }
    }

    // Whether a job waits that a thread may take now.
    bool runnable() const
    {
        return (!ready_owner.empty() && running_owner < limits.max_running_owner)
            || (!ready.empty() && running < limits.max_running);
    }

    void submit(Job job)
    {
        std::unique_lock lock(jobs_lock);
        Share& share = shares[job.key];
        if (share.jobs.size() >= limits.max_queued_per_peer || jobs_stopping) {
            lock.unlock();
            log_early_answer(job.peer, 503, "Service Unavailable");
            std::string answer = early_answer(503, "Service Unavailable", "요청이 너무 많습니다. 잠시 후 다시 시도하세요.");
            net::send_without_waiting(job.fd, answer);
            net::shut_writing(job.fd);
            add(job.fd, true, job.peer);
            return;
        }
        std::string key = job.key;
        share.owner = job.owner;
        share.jobs.push_back(std::move(job));
        mark_ready(key, share);
        if (!runnable())
            return;
        if (idle > wakes) {
            ++wakes;
            jobs_wake.notify_one();
        } else if (threads < limits.max_running + limits.max_running_owner) {
            ++threads;
            std::thread([this] { work(); }).detach();
        }
    }

    void work()
    {
        std::unique_lock lock(jobs_lock);
        while (true) {
            while (!runnable()) {
                if (jobs_stopping)
                    return finish_thread();
                ++idle;
                // Without a predicate: every wake-up returns here and takes its count back. With
                // one, a thread called for a job that another took first would sleep on with its
                // wake-up still counted, and enough of those would leave a job (the owner's)
                // with sleeping threads that nobody calls.
                bool timed_out = jobs_wake.wait_for(lock, std::chrono::seconds(30)) == std::cv_status::timeout;
                --idle;
                if (wakes > 0)
                    --wakes;
                if (timed_out && !jobs_stopping && !runnable() && threads > KEEP_SPARE)
                    return finish_thread();
            }
            // The owner's first, on threads of their own.
            bool owner = !ready_owner.empty() && running_owner < limits.max_running_owner;
            auto& queue = owner ? ready_owner : ready;
            std::string key = std::move(queue.front());
            queue.pop_front();
            Share& share = shares[key];
            share.ready = false;
            Job job = std::move(share.jobs.front());
            share.jobs.pop_front();
            ++share.running;
            ++(owner ? running_owner : running);
            mark_ready(key, share);
            if (runnable() && idle > wakes) {
                ++wakes;
                jobs_wake.notify_one();
            }
            serving.insert(job.fd);
            if (jobs_stopping)
                net::shut_reading(job.fd);
            lock.unlock();
            socket_t fd = job.fd;
            server.serve(job.fd, job.peer, job.port, std::move(job.buffered));
            lock.lock();
            serving.erase(fd);
            --(owner ? running_owner : running);
            ++finished;
            last_finished = std::chrono::steady_clock::now();
            Share& after = shares[key];
            --after.running;
            if (after.jobs.empty() && after.running == 0)
                shares.erase(key);
            else
                mark_ready(key, after);
        }
    }

    // glibc keeps what a request thread freed in that thread's arena, for its next request: after
    // a burst of many threads, or one large answer, the process would stay at its peak for good.
    // Once requests have finished and none has run for a moment, what is free goes back. Not
    // after each request: a trim walks every arena, which a busy server should not pay per call.
    void trim_when_quiet()
    {
        os::name_this_thread("tolva-memory-return");
        std::unique_lock lock(jobs_lock);
        uint64_t trimmed = finished;
        while (!jobs_stopping) {
            quiet_wake.wait_for(lock, QUIET_CHECK, [&] { return jobs_stopping; });
            if (jobs_stopping || finished == trimmed || running > 0 || running_owner > 0
                || std::chrono::steady_clock::now() - last_finished < QUIET_FOR)
                continue;
            trimmed = finished;
            lock.unlock();
            store::release_idle_memory();
            os::return_freed_memory();
            lock.lock();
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
    std::function<bool(const std::string&)> owner_token;
    bool stopped = false;
    net::ReadableWatch watch_set;
    std::thread reader;
    std::thread trimmer;
    std::condition_variable quiet_wake;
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
}

ConnectionServer::~ConnectionServer()
{
    m_impl->stop();
    m_impl.reset();
}

void ConnectionServer::set_owner_token_check(std::function<bool(const std::string& token)> check)
{
    m_impl->owner_token = std::move(check);
}

void ConnectionServer::accepted(socket_t sock) { m_impl->accepted(sock); }

void ConnectionServer::serve(socket_t fd, const std::string& peer, int port, std::string buffered)
{
    Connection connection(fd, peer, port, std::move(buffered), m_impl->limits);
    t_current = &connection;
    try {
        serve_one_request(connection);
    } catch (...) {
        // The library's own handler answers failures of a route; nothing may end the thread.
    }
    t_current = nullptr;
    if (connection.needs_linger()) {
        net::shut_writing(fd);
        m_impl->add(fd, true, peer);
    } else {
        net::shut_both(fd);
        net::close_socket(fd);
    }
    // A large body and its parse leave freed memory in this thread's arena; give it back.
    if (connection.body_bytes() >= 1024 * 1024)
        os::return_freed_memory();
}

}
