// The failed-login throttle; see login_throttle.h.
#include "access/login_throttle.h"

#include "common/clock.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace tolva {

namespace {

using Clock = clock::TimePoint;

// The doubling reaches this cap at the eleventh failure beyond the free ones: the tenth gives 512
// seconds, the eleventh would give 1024 and is cut to 900.
constexpr std::chrono::seconds MAX_DELAY { 15 * 60 };
// Failures older than this are forgotten: a worker who mistyped last week starts afresh.
constexpr std::chrono::hours FORGET_AFTER { 1 };
// Each map holds at most this many keys; a flood of invented names cannot grow it further.
constexpr size_t MAX_KEYS = 10000;

// The default locked_until is the clock's epoch, which lies in the past, so a new record holds
// nobody back until fail() sets a wait.
struct Record {
    int failures = 0;
    Clock last_failure {};
    Clock locked_until {};
};

// Failure records by key, either accounts or addresses. It does no locking itself: every call must
// be made while holding g_lock.
class Ledger {
public:
    explicit Ledger(int free)
        : m_free(free)
    {
    }

    // Seconds still to wait, 0 when none.
    long wait(const std::string& key, Clock now)
    {
        auto it = m_records.find(key);
        if (it == m_records.end())
            return 0;
        // A wait lasts at most 15 minutes from the last failure, so forgetting after an hour never
        // cuts short one that is still running.
        if (now - it->second.last_failure > FORGET_AFTER) {
            m_records.erase(it);
            return 0;
        }
        if (now >= it->second.locked_until)
            return 0;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second.locked_until - now).count();
        // Rounds up to whole seconds: 1001 ms left gives 2. When less than a millisecond is left
        // the count is 0, and the minimum of 1 keeps that from reading as no wait.
        return std::max<long>(1, static_cast<long>((left + 999) / 1000));
    }

    void fail(const std::string& key, Clock now)
    {
        auto it = m_records.find(key);
        if (it == m_records.end()) {
            // Must come before the insertion, so that the map never exceeds MAX_KEYS and no
            // iterator into it is held while entries are erased.
            make_room(now);
            it = m_records.emplace(key, Record {}).first;
        } else if (now - it->second.last_failure > FORGET_AFTER) {
            it->second = Record {};
        }
        Record& record = it->second;
        ++record.failures;
        record.last_failure = now;
        // Failures within the free allowance leave locked_until as it was. With 5 free, the sixth
        // failure locks for 1 second, the seventh for 2 and the eighth for 4.
        auto delay = login_delay_after(record.failures, m_free);
        if (delay.count() > 0)
            record.locked_until = now + delay;
    }

    void clear(const std::string& key) { m_records.erase(key); }
    void clear_all() { m_records.clear(); }

private:
    void make_room(Clock now)
    {
        if (m_records.size() < MAX_KEYS)
            return;
        // First drops the records that matter least: no wait running and no failure in the last
        // ten minutes.
        std::erase_if(m_records, [&](auto& entry) {
            return now >= entry.second.locked_until && now - entry.second.last_failure > std::chrono::minutes(10);
        });
        // If that freed nothing, the key with the oldest last failure goes, found by a scan of the
        // whole map, until one place is free.
        while (m_records.size() >= MAX_KEYS) {
            auto oldest = std::min_element(m_records.begin(), m_records.end(),
                [](auto& a, auto& b) { return a.second.last_failure < b.second.last_failure; });
            m_records.erase(oldest);
        }
    }

    int m_free;
    std::unordered_map<std::string, Record> m_records;
};

// One mutex guards both ledgers, so a refusal weighs the account and the address as they stand at
// the same moment.
std::mutex g_lock;
Ledger g_accounts(FREE_ACCOUNT_FAILURES);
Ledger g_peers(FREE_PEER_FAILURES);

}

std::chrono::seconds login_delay_after(int failures, int free)
{
    int beyond = failures - free;
    if (beyond <= 0)
        return std::chrono::seconds(0);
    // Returns before the shift below could grow past what a long long holds; the cap applies from
    // 11 on anyway, so the result is the same.
    if (beyond > 20)
        return MAX_DELAY;
    return std::min(MAX_DELAY, std::chrono::seconds(1LL << (beyond - 1)));
}

std::string login_wait_message(long seconds)
{
    // Minutes are rounded up so that nobody is told to come back too early: 60 seconds reads as
    // 1분, 61 as 2분.
    std::string wait = seconds < 60 ? std::to_string(seconds) + "초" : std::to_string((seconds + 59) / 60) + "분";
    return "로그인 시도가 너무 많습니다. " + wait + " 후에 다시 시도하세요.";
}

std::optional<std::string> login_refusal(const LoginAttempt& attempt)
{
    if (attempt.is_local)
        return std::nullopt;
    Clock now = clock::current();
    std::lock_guard guard(g_lock);
    // A caller without an address (a relayed visitor the gateway did not name) is held back by
    // the account alone: counting every such visitor as one would let one lock out all.
    long wait = std::max(g_accounts.wait(attempt.account_key, now), attempt.peer.empty() ? 0L : g_peers.wait(attempt.peer, now));
    if (wait <= 0)
        return std::nullopt;
    return login_wait_message(wait);
}

void record_login_failure(const LoginAttempt& attempt)
{
    if (attempt.is_local)
        return;
    Clock now = clock::current();
    std::lock_guard guard(g_lock);
    g_accounts.fail(attempt.account_key, now);
    if (!attempt.peer.empty())
        g_peers.fail(attempt.peer, now);
}

void record_login_success(const LoginAttempt& attempt)
{
    if (attempt.is_local)
        return;
    std::lock_guard guard(g_lock);
    g_accounts.clear(attempt.account_key);
}

void clear_login_throttle()
{
    std::lock_guard guard(g_lock);
    g_accounts.clear_all();
    g_peers.clear_all();
}

}
