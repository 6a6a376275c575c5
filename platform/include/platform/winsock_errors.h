#pragma once
// Windows Sockets error numbers for texts and statuses that peers and
// operators know by those numbers ("sockerr: 10061"), from one table of
// errno values and one of name-resolver results.
#include <string>

#include "platform/net.h"

namespace platform {

inline constexpr int kWsaWouldBlock = 10035;  // also: operation in progress
inline constexpr int kWsaConnectionReset = 10054;
inline constexpr int kWsaTimedOut = 10060;
inline constexpr int kWsaConnectionRefused = 10061;
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaTryAgain = 11002;
inline constexpr int kWsaNoRecovery = 11003;
inline constexpr int kWsaNoData = 11004;

// The Windows number of an errno value; an errno without a row is
// returned unchanged (0 stays 0).
int winsockError(int errnoValue);
// The Windows number of a getaddrinfo result (0 stays 0); a result without
// a row counts as "no recovery".
int winsockResolverError(int resolverResult);

// Looks an IPv4 address up by host name (a dotted address is taken as is).
// 0, or the Windows resolver number of the failure.
int resolveIpv4(const std::string& host, Ipv4& address);

}  // namespace platform
