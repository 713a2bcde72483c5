// The swap gate; see swap_gate.h.
#include "store/swap_gate.h"

#include "store/db.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace tolva::store {

namespace {

// The swap gate (see swap_gate.h). A thread counts once however many scopes it has open, so a request
// that opens a second scope while its first is still alive never waits for a swap that waits
// for it.
struct SwapGate {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t active = 0;    // threads with a transaction open
    bool swapping = false; // a DatabaseSwap holds or waits for the file
};

SwapGate& swap_gate()
{
    static SwapGate gate;
    return gate;
}

thread_local int t_gate_depth = 0;   // scopes of this thread inside the gate
thread_local bool t_swapping = false; // this thread holds the DatabaseSwap

}

namespace internal {

// Gives whether the scope counted itself in (and must leave).
bool enter_gate()
{
    if (t_swapping)
        return false;
    if (t_gate_depth == 0) {
        SwapGate& gate = swap_gate();
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return !gate.swapping; });
        ++gate.active;
    }
    ++t_gate_depth;
    return true;
}

void exit_gate()
{
    if (--t_gate_depth > 0)
        return;
    SwapGate& gate = swap_gate();
    std::lock_guard lock(gate.mutex);
    --gate.active;
    gate.changed.notify_all();
}

}

void Database::leave_gate()
{
    if (m_gated) {
        m_gated = false;
        internal::exit_gate();
    }
}

DatabaseSwap::DatabaseSwap()
{
    if (t_gate_depth > 0)
        throw std::logic_error("a database swap cannot start inside a transaction");
    SwapGate& gate = swap_gate();
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&] { return !gate.swapping; });
    gate.swapping = true;
    gate.changed.wait(lock, [&] { return gate.active == 0; });
    t_swapping = true;
}

DatabaseSwap::~DatabaseSwap()
{
    t_swapping = false;
    SwapGate& gate = swap_gate();
    std::lock_guard lock(gate.mutex);
    gate.swapping = false;
    gate.changed.notify_all();
}

}
