// What a second launch does, the same on every system: log, wait for the running instance's
// port, open its page.
#include "desktop/instance_lock.h"

#include "common/log.h"
#include "desktop/app_window.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tolva::desktop {

namespace {

#ifdef _WIN32
using socket_handle = SOCKET;
constexpr socket_handle NO_SOCKET = INVALID_SOCKET;
void close_socket(socket_handle s) { closesocket(s); }
#else
using socket_handle = int;
constexpr socket_handle NO_SOCKET = -1;
void close_socket(socket_handle s) { close(s); }
#endif

// One TCP connection attempt with a time limit: non-blocking connect, then a wait for it.
bool try_connect(int port, int timeout_ms)
{
#ifdef _WIN32
    static const bool winsock_ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!winsock_ready)
        return false;
#endif
    socket_handle s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == NO_SOCKET)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = false;
#ifdef _WIN32
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        connected = true;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit { 0, timeout_ms * 1000 };
        connected = select(0, nullptr, &writable, &failed, &limit) > 0 && FD_ISSET(s, &writable);
    }
#else
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        pollfd watch { s, POLLOUT, 0 };
        if (poll(&watch, 1, timeout_ms) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
#endif
    close_socket(s);
    return connected;
}

}

bool wait_for_port(int port, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (try_connect(port, 250))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void hand_over_to_running_instance(int port, bool open_existing, const std::string& open_path)
{
    std::string url = "http://127.0.0.1:" + std::to_string(port) + open_path;
    LOGGER().info("Existing Tolva instance detected: {}", url);
    if (!open_existing)
        return;
    // A first instance that is still starting gets its moment; the page opens either way and
    // the browser shows its own error if the server never came up.
    wait_for_port(port);
    // The second launch still ends with success: the server the user asked for is running.
    try {
        open_app_window(url);
    } catch (const std::exception& error) {
        log_error_with_trace("Unable to open the default browser", error);
        return;
    }
    LOGGER().info("Existing Tolva page opened as an app window");
}

}
