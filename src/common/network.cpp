// The network helpers, the same on every system; see network.h.
#include "common/network.h"

#include "common/settings.h"

#include <optional>

namespace tolva {

namespace {

// Dotted IPv4 text as four numbers of at most three digits, each at most 255 and without a
// leading zero, as inet_pton reads it.
std::optional<std::uint32_t> parse_ipv4(const std::string& text)
{
    std::uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        // The index moves past the dot as it is tested, so "1.2.3" runs out of text at the fourth
        // part and is refused.
        if (part > 0 && (at >= text.size() || text[at++] != '.'))
            return std::nullopt;
        size_t start = at;
        unsigned value = 0;
        // Three digits keep the value at 999 or less, so it cannot overflow. A fourth digit stays
        // unread and fails the next dot test or the end test.
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at == start || value > 255 || (text[start] == '0' && at - start > 1))
            return std::nullopt;
        address = (address << 8) | value;
    }
    if (at != text.size())
        return std::nullopt;
    return address;
}

}

bool Ipv4Socket::connect_to(const std::string& address, int port, std::chrono::milliseconds limit)
{
    // No name lookup is made: a host name, even "localhost", fails here.
    std::optional<std::uint32_t> parsed = parse_ipv4(address);
    return opened() && parsed && connect_address(*parsed, port, limit);
}

std::string Ipv4Socket::local_address() const
{
    std::uint32_t address = 0;
    if (!opened() || !local_ipv4(address))
        return "";
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += (text.empty() ? "" : ".") + std::to_string((address >> shift) & 0xff);
    return text;
}

std::string local_ip()
{
    Ipv4Socket probe(Ipv4Socket::Kind::Datagram);
    // Nothing has to listen at the probe address. The connect only fixes the route, after which
    // the socket knows its own address; without a route the answer is loopback.
    if (probe.opened() && probe.connect_to(settings().lan_probe_address, 80, std::chrono::milliseconds(0))) {
        std::string address = probe.local_address();
        if (!address.empty())
            return address;
    }
    return "127.0.0.1";
}

bool local_port_answers(int port, std::chrono::milliseconds limit)
{
    Ipv4Socket connection(Ipv4Socket::Kind::Stream);
    return connection.opened() && connection.connect_to("127.0.0.1", port, limit);
}

}
