// The in-memory states that belong to the data of the live database and must go when that data
// is replaced: each owner registers how to empty its state, and a restore or a demo reset empties
// them all once the new data is in place. A new state adds itself with one line in its own file:
//
//   static const bool registered = (store::register_restore_clear(clear_my_map), true);
#pragma once

#include <functional>

namespace tolva::store {

enum class Replacement {
    Restore,   // an uploaded database replaced the data: everything registered goes
    DemoReset, // the demo baseline came back: only states registered with `on_demo_reset`
};

// `on_demo_reset`: also emptied by a demo reset (a demo reset keeps the sessions, whose accounts
// the baseline still has, but drops what points at records that may be gone).
void register_restore_clear(std::function<void()> clear, bool on_demo_reset = false);

void clear_in_memory_states(Replacement replacement);

}
