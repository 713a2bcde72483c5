// Stop and pauses of the gateway's threads; see background.h.
#include "gateway/background.h"

#include "common/log.h"
#include "common/settings.h"
#include "common/system.h"
#include "gateway/https.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace tolva::gateway {

namespace {

// g_lock guards g_stopping, and g_wake wakes the threads that sit in pause_seconds().
std::mutex g_lock;
std::condition_variable g_wake;
bool g_stopping = false;

}

void request_gateway_stop()
{
    {
        // The flag changes under the lock so that a pause which has just tested it and is about to
        // sleep cannot miss the wake-up.
        std::lock_guard lock(g_lock);
        g_stopping = true;
    }
    g_wake.notify_all();
    // Comes after the flag is set: a thread whose request is cut off then finds gateway_stopping()
    // true and can return instead of treating the abort as a failure.
    abort_interruptible_requests();
}

bool gateway_stopping()
{
    std::lock_guard lock(g_lock);
    return g_stopping;
}

void reset_gateway_stop_for_tests()
{
    {
        std::lock_guard lock(g_lock);
        g_stopping = false;
    }
    allow_interruptible_requests_for_tests();
}

std::chrono::milliseconds scaled_seconds(double seconds)
{
    int per_second = settings().test_gateway_ms_per_second;
    // With the setting at 10, a pause of 5 seconds becomes 50 ms; with 0 or less it is the real
    // 5000 ms.
    double ms = seconds * (per_second > 0 ? per_second : 1000);
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

bool pause_seconds(double seconds)
{
    // wait_for returns the predicate's value, so true means stopping and is inverted for the
    // caller. If the stop was already requested, this returns false without waiting.
    std::unique_lock lock(g_lock);
    return !g_wake.wait_for(lock, scaled_seconds(seconds), [] { return g_stopping; });
}

// The thread keeps `name` as a bare pointer, so the text must outlive it; a string literal does.
BackgroundThread::BackgroundThread(const char* name, std::function<void()> body)
    : m_thread([name, body = std::move(body)] {
        os::name_this_thread(name);
        // An exception leaving a thread's function would terminate the whole process, so it is
        // logged and just this thread ends.
        try {
            body();
        } catch (const std::exception& error) {
            log_error_with_trace(std::string("Background thread ") + name + " ended", error);
        }
    })
{
}

BackgroundThread::~BackgroundThread() { join(); }

void BackgroundThread::join()
{
    // A default-constructed, moved-from or already joined object has nothing to join, so calling
    // this before the destructor is fine. It does not request the stop; without one, it waits for
    // the body to end by itself.
    if (m_thread.joinable())
        m_thread.join();
}

}
