// The machine's own address on the shop's network, for the links that phones open, and
// whether a port of this machine answers. Written once (network.cpp) on the IPv4 socket below,
// whose calls each system's half makes (network_linux.cpp, network_windows.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tolva {

// This machine's LAN address as dotted IPv4 text, "127.0.0.1" when it cannot be found.
std::string local_ip();

// This machine's name on the network (as a browser may be told to open it), "" when unknown.
std::string host_name();

// Whether something accepts a TCP connection on 127.0.0.1:port within `limit`.
bool local_port_answers(int port, std::chrono::milliseconds limit);

// One IPv4 socket, closed with the object. On Windows the socket library is started for it
// and let go after it; Winsock counts its users, so others keep theirs.
class Ipv4Socket {
public:
    enum class Kind { Stream, Datagram };
    explicit Ipv4Socket(Kind kind);
    ~Ipv4Socket();
    Ipv4Socket(const Ipv4Socket&) = delete;
    Ipv4Socket& operator=(const Ipv4Socket&) = delete;

    // False when the system gave no socket.
    bool opened() const { return m_handle != NONE; }
    // Connects to the dotted address, waiting at most `limit` for a stream to be set up. A
    // datagram socket sends nothing: connecting only makes the system choose the interface
    // that would carry traffic to that address.
    bool connect_to(const std::string& address, int port, std::chrono::milliseconds limit);
    // This end's address as dotted text; empty when the system cannot say.
    std::string local_address() const;

private:
    // Each system's half: the address and port in host order.
    bool connect_address(std::uint32_t address, int port, std::chrono::milliseconds limit);
    bool local_ipv4(std::uint32_t& address) const;

    static constexpr std::intptr_t NONE = -1;
    std::intptr_t m_handle = NONE;
    bool m_library = false;
};

}
