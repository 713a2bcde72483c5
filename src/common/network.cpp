// The network helpers, the same on every system; see network.h.
#include "common/network.h"

#include "common/settings.h"

namespace tolva {

std::string local_ip()
{
    Ipv4Socket probe(Ipv4Socket::Kind::Datagram);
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
