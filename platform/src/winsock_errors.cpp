/*
 * Translates errno values and getaddrinfo results into Winsock error numbers by a first-match
 * search of two tables, and resolves a host to one IPv4 address. resolveIpv4 passes its failures
 * through winsockResolverError, so its callers get 0 or a Winsock number.
 */
#include "platform/winsock_errors.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

struct Row {
    int from;
    int to;
};

// Winsock reports a nonblocking connect under way as would-block, so EINPROGRESS shares that
// number with EWOULDBLOCK.
constexpr Row kErrnoRows[] = {
    {EWOULDBLOCK, kWsaWouldBlock},
    {EINPROGRESS, kWsaWouldBlock},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ECONNABORTED, 10053},
    {ECONNRESET, kWsaConnectionReset},
    {EPIPE, kWsaConnectionReset},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ETIMEDOUT, kWsaTimedOut},
    {ECONNREFUSED, kWsaConnectionRefused},
    {EHOSTUNREACH, 10065},
};

constexpr Row kResolverRows[] = {
    {EAI_NONAME, kWsaHostNotFound}, {EAI_AGAIN, kWsaTryAgain}, {EAI_FAIL, kWsaNoRecovery},
#ifdef EAI_NODATA
    {EAI_NODATA, kWsaNoData},
#endif
#ifdef EAI_ADDRFAMILY
    {EAI_ADDRFAMILY, kWsaNoData},
#endif
};

}  // namespace

int winsockError(int errnoValue) {
    for (const Row& r : kErrnoRows)
        if (r.from == errnoValue) return r.to;
    // An errno without a row comes back unchanged, 0 included.
    return errnoValue;
}

int winsockResolverError(int resolverResult) {
    if (resolverResult == 0) return 0;
    for (const Row& r : kResolverRows)
        if (r.from == resolverResult) return r.to;
    return kWsaNoRecovery;
}

int resolveIpv4(const std::string& host, Ipv4& address) {
    const Ipv4 dotted = inetAddr(host);
    // 0xFFFFFFFF is both inetAddr's failure value and the broadcast address, so only the text
    // tells them apart.
    if (dotted != 0xFFFFFFFFu || host == "255.255.255.255") {
        address = dotted;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // Success with an empty list counts as an unknown name.
    if (rc != 0 || found == nullptr) return winsockResolverError(rc != 0 ? rc : EAI_NONAME);
    const auto* sa = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // Only the first result is used, its bytes kept in network order.
    std::memcpy(&address, &sa->sin_addr.s_addr, 4);
    ::freeaddrinfo(found);
    return 0;
}

}  // namespace platform
