#include "platform/icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "wait.h"

namespace platform {
namespace {

// ICMP header: type (1), code (1), checksum (2, the internet sum), then for
// echo the identifier (2) and sequence number (2), both big-endian.
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::size_t kIcmpHeader = 8;

std::uint16_t internetChecksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
    if (bytes.size() % 2) sum += bytes.back() << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// A datagram ICMP socket gets its identifier from the kernel (the socket's
// port) and hands back the ICMP message alone; a raw socket hands back the
// whole IP packet, and sees every ICMP message of the host.
struct Channel {
    int fd = -1;
    bool raw = false;
};

Channel openChannel() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) return {fd, false};
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    return {fd, true};
}

std::uint16_t nextSequence() {
    static std::atomic<std::uint16_t> sequence{0};
    return ++sequence;
}

}  // namespace

int icmpEcho(const std::string& address, Deadline deadline, std::size_t payloadSize) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return -1;

    const Channel channel = openChannel();
    if (channel.fd < 0) return -1;
    Socket socket(channel.fd);

    const std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t sequence = nextSequence();
    std::vector<std::uint8_t> request(kIcmpHeader + payloadSize);
    request[0] = kEchoRequest;
    request[4] = static_cast<std::uint8_t>(id >> 8);
    request[5] = static_cast<std::uint8_t>(id);
    request[6] = static_cast<std::uint8_t>(sequence >> 8);
    request[7] = static_cast<std::uint8_t>(sequence);
    for (std::size_t i = 0; i < payloadSize; ++i) request[kIcmpHeader + i] = static_cast<std::uint8_t>('a' + i % 23);
    const std::uint16_t sum = internetChecksum(request);
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum);

    const auto sent = std::chrono::steady_clock::now();
    if (::sendto(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0)
        return -1;

    std::vector<std::uint8_t> reply(65536);
    for (;;) {
        detail::PollEntry entry{socket.fd()};
        const int ready = detail::pollUntil({&entry, 1}, deadline);
        if (ready <= 0) return -1;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(socket.fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) continue;  // nothing after all (or EINTR): wait on
        std::size_t at = 0;
        if (channel.raw) {
            if (n < 20) continue;
            at = static_cast<std::size_t>(reply[0] & 0x0F) * 4;  // the IP header's length
        }
        if (static_cast<std::size_t>(n) < at + kIcmpHeader) continue;
        if (from.sin_addr.s_addr != to.sin_addr.s_addr || reply[at] != kEchoReply) continue;
        const std::uint16_t gotSequence = static_cast<std::uint16_t>(reply[at + 6] << 8 | reply[at + 7]);
        const std::uint16_t gotId = static_cast<std::uint16_t>(reply[at + 4] << 8 | reply[at + 5]);
        // A datagram socket's replies are its own; the kernel rewrote the identifier.
        if (gotSequence != sequence || (channel.raw && gotId != id)) continue;
        const auto took = std::chrono::steady_clock::now() - sent;
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    }
}

}  // namespace platform
