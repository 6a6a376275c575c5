#pragma once
// The engine's only road to the scales' TCP ports: one socket per device
// number, connected on first use; 513-byte request frames out, the next
// answer frame from any device in; back-off and the RESET datagram for a
// device whose send failed.
//
// Every wait ends at a deadline of platform::clock(): the 55-second answer
// wait (also bounding the rest of a partly received frame), the 20 and
// 30-second back-off, the one-second connect and the send wait. Frames move
// through the platform's streams; the answer wait is one readiness wait
// over the connected devices.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net.h"
#include "records/scale_link.h"
#include "records/telegram.h"

namespace engine {

inline constexpr int kMaxDevices = 64;  // device places 1..64
inline constexpr std::uint32_t kAnswerWaitMs = 55000;
inline constexpr std::uint32_t kBackOffFirstMs = 20000;
inline constexpr std::uint32_t kBackOffSecondMs = 30000;
inline constexpr std::uint32_t kCloseWaitMs = 2000;
inline constexpr int kConnectWaitMs = 1000;
// The longest a send waits while it drops what a scale sent unasked.
inline constexpr int kDropWaitMs = 1000;
inline constexpr std::uint16_t kDefaultScalePort = records::kDefaultScalePort;
inline constexpr int kDatagramMaxData = static_cast<int>(records::kDatagramMaxData);

struct Engine;

struct DeviceLink {
    platform::TcpSocket socket;
    bool connected = false;
    bool outstanding = false;  // a frame went out and its answer did not arrive
};

struct LinkState {
    platform::Ipv4 base = 0;
    std::int32_t expectedNetwork = -1;
    int portMode = 0;
    std::uint16_t portBase = kDefaultScalePort;
    std::array<DeviceLink, kMaxDevices + 1> devices;         // places 1..64
    std::array<std::uint32_t, kMaxDevices + 1> failCount{};  // by DID
    std::array<std::uint32_t, kMaxDevices + 1> failTime{};   // millisecond clock, 32 bits
    platform::UdpPort udp;
    // The device the latest TcpReadFrame read from (0: none), and whether it
    // owed an answer then: the request protocol pairs answers with requests.
    int lastReadDevice = 0;
    bool lastReadOwed = false;
};

// 0 ok; -1/-2 sockets layer failed; else the lowest device whose socket
// could not be created. Closes what an earlier open left.
int ZnOpenTcp(Engine& e, const std::string& address, int portMapping);
// Closes every device socket, waits the close wait, ends the sockets layer.
void ExitTcp(Engine& e);

// The request's Len counts its data bytes here; the length field on the
// wire (Len + 10) is formed by the frame builder. 1 sent; 2 not sent.
int TcpWriteFrame(Engine& e, const records::Telegram& request);
// 1 answer received; 2 error or time-out; 3 wrong network.
int TcpReadFrame(Engine& e, records::Telegram& answer);
// The same, waiting no longer than `deadline`.
int TcpReadFrameBy(Engine& e, records::Telegram& answer, platform::Deadline deadline);
// 1 when any device socket has bytes (or an end of stream) waiting.
int TcpDataAvailable(Engine& e);

// Node := 255, then TcpWriteFrame: 1 sent; 2 not sent; 4 longer than 508.
int SendRequest(Engine& e, records::Telegram& request);
// 0 answer; 1 error or time-out; 2 wrong network.
int CheckResponse(Engine& e, records::Telegram& answer);
int CheckResponseBy(Engine& e, records::Telegram& answer, platform::Deadline deadline);
// The answer just read belongs to no request in flight: it is logged at the
// trace level. `stillOwed`: the device was asked and its answer is still to
// come (it owes one again when it owed one before the read); otherwise the
// frame was all the device owed, or it owed nothing.
void DropAnswer(Engine& e, const records::Telegram& answer, const char* why, bool stillOwed);

void SetBaseAddress(Engine& e, const std::string& address);
void SetPortMapping(Engine& e, int portMapping);
int CreateAllSockets(Engine& e);
int CloseAllSockets(Engine& e);
void ResetDeviceCounters(Engine& e);
int CreateDeviceSocket(Engine& e, int n);
int ConnectDevice(Engine& e, int n);
int CloseDeviceSocket(Engine& e, int n);
// The request frame of `request` to device n: bytes sent or -1. Whatever
// device n sent before is dropped first; a stream that is out of step
// fails the send.
int SendFrame(Engine& e, int n, const records::Telegram& request);
// Reads one 513-byte answer frame of device n until the deadline: bytes of
// the last read > 0; -1 error, end of stream or deadline; -2 wrong network.
int ReceiveFrame(Engine& e, int n, records::Telegram& answer, platform::Deadline deadline);
// Bytes waiting on device n (> 0), 0, or -1 (out of range, not connected,
// closed by the peer).
int PeekDevice(Engine& e, int n);

// Four zero bytes, 0x09, then the data, to device n's address and port.
int SendDatagram(Engine& e, int n, const std::uint8_t* data, std::size_t length);
int OpenLinkUdp(Engine& e);
void CloseLinkUdp(Engine& e);
int UdpSendTo(platform::UdpPort& port, const std::uint8_t* data, std::size_t length, platform::Ipv4 address,
              std::uint16_t portNumber);
int UdpWaitReadable(platform::UdpPort& port, platform::Deadline deadline);
int UdpReceive(platform::UdpPort& port, std::uint8_t* buffer, std::size_t size);

// The dotted text split at "." (at most four parts of at most 19
// characters, each read as a decimal number), first part in the lowest byte.
std::uint32_t ParseDottedIp(const char* text);

// Device n's address and port by the port mode; false when it has none
// (last octet above 254, n out of range).
bool DeviceEndpoint(const LinkState& link, int n, platform::Endpoint& out);
// The expected network byte: last octet of the base address, -1 before.
int ExpectedNetworkByte(const LinkState& link);
// The scale port: VELA_KQ_PORT when set, else 1010.
std::uint16_t ScalePortBase();
// Failure count of a DID (tests and reports).
std::uint32_t DeviceFailureCount(const LinkState& link, int did);
bool DeviceConnected(const LinkState& link, int n);

}  // namespace engine
