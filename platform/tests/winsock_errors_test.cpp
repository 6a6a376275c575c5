// The Windows numbers that texts and statuses carry, from the errno and
// resolver tables.
#include "platform/winsock_errors.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <cerrno>

namespace {

TEST(WinsockErrors, ErrnoRows) {
    EXPECT_EQ(platform::winsockError(EINPROGRESS), 10035);
    EXPECT_EQ(platform::winsockError(EWOULDBLOCK), 10035);
    EXPECT_EQ(platform::winsockError(ECONNRESET), 10054);
    EXPECT_EQ(platform::winsockError(ETIMEDOUT), 10060);
    EXPECT_EQ(platform::winsockError(ECONNREFUSED), 10061);
    EXPECT_EQ(platform::winsockError(0), 0);
    EXPECT_EQ(platform::winsockError(ENOMEM), ENOMEM);
}

TEST(WinsockErrors, ResolverRows) {
    EXPECT_EQ(platform::winsockResolverError(EAI_NONAME), 11001);
    EXPECT_EQ(platform::winsockResolverError(EAI_AGAIN), 11002);
    EXPECT_EQ(platform::winsockResolverError(EAI_FAIL), 11003);
    EXPECT_EQ(platform::winsockResolverError(EAI_NODATA), 11004);
    EXPECT_EQ(platform::winsockResolverError(EAI_MEMORY), 11003);
    EXPECT_EQ(platform::winsockResolverError(0), 0);
}

TEST(WinsockErrors, DottedAddressesNeedNoLookup) {
    platform::Ipv4 a = 0;
    EXPECT_EQ(platform::resolveIpv4("127.0.0.9", a), 0);
    EXPECT_EQ(a, platform::makeIpv4(127, 0, 0, 9));
    // localhost comes from the hosts file, never from a name server.
    EXPECT_EQ(platform::resolveIpv4("localhost", a), 0);
    EXPECT_EQ(a & 0xFF, 127u);
}

}  // namespace
