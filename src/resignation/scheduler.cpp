// The retirement scheduler thread; see scheduler.h.
#include "resignation/scheduler.h"

#include "common/log.h"
#include "common/system.h"
#include "resignation/retirement.h"
#include "store/db.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tolva::resignation {

namespace {

// A background thread sleeps for an interval, runs one pass of due retirements on a fresh
// connection and sleeps again until told to stop. One mutex guards the stop flag and the thread
// handle, and the loop lets go of it during a pass so that database work doesn't block start or
// stop calls.
std::mutex g_lock;
std::condition_variable g_wake;
bool g_stopping = false;
std::thread g_thread;

void one_pass()
{
    // A reader that finds nothing due never asks for the write lock.
    store::Database db(store::Access::Read);
    run_due_retirements(db);
    db.commit();
}

void run_retirement_scheduler(std::chrono::milliseconds interval)
{
    os::name_this_thread("tolva-retirement-scheduler");
    std::unique_lock lock(g_lock);
    while (true) {
        if (g_wake.wait_for(lock, interval, [] { return g_stopping; }))
            return;
        lock.unlock();
        try {
            one_pass();
        } catch (const std::exception& error) {
            log_error_with_trace("Unable to process scheduled retirements", error);
        }
        lock.lock();
    }
}

}

void start_retirement_scheduler(std::chrono::milliseconds interval)
{
    std::lock_guard lock(g_lock);
    if (g_thread.joinable())
        return;
    g_stopping = false;
    g_thread = std::thread(run_retirement_scheduler, interval);
}

void stop_retirement_scheduler()
{
    std::thread thread;
    {
        std::lock_guard lock(g_lock);
        g_stopping = true;
        // The handle is moved out under the lock but joined after its release: the loop must
        // retake the lock before it can leave, so joining while holding it would deadlock.
        thread = std::move(g_thread);
    }
    g_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

}
