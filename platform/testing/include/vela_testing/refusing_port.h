#pragma once
// A loopback TCP port that refuses every connection for as long as the
// object lives: a socket is bound to it and never listens. A port freed
// after a probe is no such thing: another test running beside this one
// may take it in the meantime and accept the connection.
#include <cstdint>

#include "platform/net.h"

namespace vela_testing {

class RefusingPort {
public:
    // Bound to any local address without address reuse, so nothing else
    // can bind the port, and the system hands it to no outgoing connection.
    RefusingPort() : m_socket(platform::TcpSocket::create({})) {}
    std::uint16_t port() const { return m_socket.localEndpoint().port; }

private:
    platform::TcpSocket m_socket;
};

}  // namespace vela_testing
