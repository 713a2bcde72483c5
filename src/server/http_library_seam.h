// The one place where the connection layer reaches under the HTTP library's public face. The
// library's Server accepts in listen() and gives each accepted socket, through a task on its
// thread pool, to its private virtual process_and_close_socket, which reads the requests and
// closes the socket. Here that member is overridden to hand the socket on instead, the task
// runs on the accept thread itself, and the protected process_request serves one request read
// through the caller's own Stream. tests/server/http_library_seam_test.cpp fails when the
// library stops behaving so (a new version that accepts, queues or closes otherwise).
#pragma once

#include <httplib.h>

namespace tolva {

class AcceptHandOff : public httplib::Server {
public:
    AcceptHandOff();

protected:
    // Each accepted socket, on the accept thread; from then on the socket is the callee's to
    // read, answer and close. It must return soon: the next accept waits for it.
    virtual void accepted(socket_t sock) = 0;

    // Reads one request from `stream`, routes it and writes its answer, which says the
    // connection closes.
    void serve_one_request(httplib::Stream& stream);

private:
    bool process_and_close_socket(socket_t sock) final;
};

}
