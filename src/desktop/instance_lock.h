// One server per TCP port and signed-in user. The first launch on a port holds a lock for its
// whole life; a later launch on the same port finds it taken, brings up the running
// instance's page and ends. On Windows the lock is the named mutex "Local\Tolva-Server-{port}";
// on Linux an advisory lock on a file per port in the user's runtime folder. Both belong to
// the process: the system lets go of them when it ends, however it ends.
#pragma once

#include <string>

namespace tolva::desktop {

// True when this process may run the server on the port. False when another instance holds
// it: then "Existing Tolva instance detected: {address}" is logged and, when `open_existing`,
// the running instance's page (http://127.0.0.1:{port}{open_path}) is opened as an app window
// once the port answers (at most 20 tries) or the tries are used up. Throws std::system_error
// when the lock itself cannot be made.
bool claim_single_instance(int port, bool open_existing = true, const std::string& open_path = "/");

// Lets go of the lock when this process holds it.
void release_single_instance();

// The shared part of a second launch: logs the address, waits for the port and opens the
// page (see claim_single_instance).
void hand_over_to_running_instance(int port, bool open_existing, const std::string& open_path);

// Tries to connect to 127.0.0.1:port up to `attempts` times (each try waits at most 0.25
// seconds, a failed one is followed by a 0.1-second pause); true at the first success.
bool wait_for_port(int port, int attempts = 20);

}
