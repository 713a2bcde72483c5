// The registry of in-memory states emptied when the live data is replaced; see memory_states.h.
#include "store/memory_states.h"

#include <mutex>
#include <vector>

namespace tolva::store {

namespace {

struct Entry {
    std::function<void()> clear;
    bool on_demo_reset;
};

// Function-local: owners register from their own static initialisers, in any order.
std::mutex& registry_lock()
{
    static std::mutex lock;
    return lock;
}

std::vector<Entry>& registry()
{
    static std::vector<Entry> entries;
    return entries;
}

}

void register_restore_clear(std::function<void()> clear, bool on_demo_reset)
{
    std::lock_guard lock(registry_lock());
    registry().push_back({ std::move(clear), on_demo_reset });
}

void clear_in_memory_states(Replacement replacement)
{
    std::vector<Entry> entries;
    {
        std::lock_guard lock(registry_lock());
        entries = registry();
    }
    for (auto& entry : entries) {
        if (replacement == Replacement::Restore || entry.on_demo_reset)
            entry.clear();
    }
}

}
