// What the gateway's background threads (the remote connector and the alert sender) share: the
// stop that start-up asks for when the server ends, and their pauses, which that stop cuts short.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tolva::gateway {

// Ends every pause at once and aborts the gateway calls that may be cut off (see https.h).
// Threads check gateway_stopping() between steps and return.
void request_gateway_stop();
bool gateway_stopping();
// In-process tests run the loops more than once.
void reset_gateway_stop_for_tests();

// Waits `seconds` (shortened by TOLVA_TEST_GATEWAY_MS_PER_SECOND in tests); false when the stop
// came first.
bool pause_seconds(double seconds);
// The same length as a duration, for delays that are stored rather than waited for.
std::chrono::milliseconds scaled_seconds(double seconds);

// A background thread that start-up joins when the server stops.
class BackgroundThread {
public:
    BackgroundThread() = default;
    BackgroundThread(const char* name, std::function<void()> body);
    BackgroundThread(BackgroundThread&&) = default;
    BackgroundThread& operator=(BackgroundThread&&) = default;
    ~BackgroundThread();
    void join();

private:
    std::thread m_thread;
};

}
