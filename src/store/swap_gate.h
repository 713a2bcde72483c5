// The swap gate. Every transaction of this process passes it: replacing the live file (a
// restore, a demo reset) happens inside a DatabaseSwap, which waits until the transactions
// under way have ended and holds new ones back until the new file is complete. So no request
// reads a half-copied file, and every write committed before a safety backup is taken is in it.
#pragma once

namespace tolva::store {

// Holds every other transaction of this process off for its lifetime: it waits until those
// under way have ended, and new ones wait until it ends. The thread that holds it may open
// Database scopes of its own (init_db after a restore). It must not be taken by a thread that
// has a transaction open, and nothing that needs another request of this server may run in it.
class DatabaseSwap {
public:
    DatabaseSwap();
    ~DatabaseSwap();
    DatabaseSwap(const DatabaseSwap&) = delete;
    DatabaseSwap& operator=(const DatabaseSwap&) = delete;
};

namespace internal {

// The connection scope's side of the gate (db.cpp). Gives whether the scope counted itself in
// and must call exit_gate when it ends; a scope opened by the thread holding the DatabaseSwap
// does not count.
bool enter_gate();
void exit_gate();

}

}
