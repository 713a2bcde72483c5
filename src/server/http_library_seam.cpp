// The hand-off from the HTTP library's accept loop; see http_library_seam.h.
#include "server/http_library_seam.h"

namespace tolva {

namespace {

// Runs every task at once on the accept loop's thread: the task only hands the accepted
// socket on.
class InlineQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { }
};

}

AcceptHandOff::AcceptHandOff()
{
    new_task_queue = [] { return new InlineQueue(); };
}

void AcceptHandOff::serve_one_request(httplib::Stream& stream)
{
    bool closed = false;
    process_request(stream, true, closed, nullptr);
}

bool AcceptHandOff::process_and_close_socket(socket_t sock)
{
    accepted(sock);
    return true;
}

}
