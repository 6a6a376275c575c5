#pragma once
// Telegram: the engine's 511-byte record of one request or answer, and
// TcpFrame: the fixed 513-byte frame a scale's TCP link carries.
//
// Telegram layout (16-bit fields little-endian, no gaps):
//   off size field
//     0   1  Node   255 in every request; as sent in an answer
//     1   1  DID    net-map node ID of the target / answering scale
//     2   2  Len    data bytes (counts 10 more while on the wire)
//     4   1  Class  0x20 request, 0x25 net-map request
//     5   1  Fnc    function code from the record ID's request type
//     6   1  Flag   VL2 type digit
//     7   2  Ken    record ID
//     9   2  Steu   control word (access mode, merge marks, status nibble)
//    11   2  Abt    department
//    13   1  Ger    device
//    14 497  Data   the record's fields
//
// Request frame (engine to scale), 513 bytes:
//   off size field
//     0   1  Node   always 255
//     1   1  DID
//     2   2  Len + 10, little-endian: the bytes from Class to the end of the data
//     4  10  Class, Fnc, Flag, Ken, Steu, Abt, Ger as in the Telegram
//    14 Len  the data bytes
//  14+Len    zeros up to 513
// Answer frame (scale to engine), 513 bytes:
//     0   1  network byte
//     1 511  the answer Telegram, its Len as the scale sends it
//   512   1  not used
// Each frame's builder and reader stand next to each other: the engine builds
// requests and reads answers, the simulator reads requests and builds answers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace records {

inline constexpr std::size_t kTelegramSize = 511;
inline constexpr std::size_t kTelegramHeaderSize = 14;
inline constexpr std::size_t kTelegramDataSize = 497;
inline constexpr std::size_t kTcpFrameSize = 513;
// Len + 10 above this is refused by the sender (device error 109).
inline constexpr std::size_t kMaxWireLength = 508;

struct Telegram {
    std::uint8_t Node = 0;
    std::uint8_t DID = 0;
    std::uint16_t Len = 0;
    std::uint8_t Class = 0;
    std::uint8_t Fnc = 0;
    std::uint8_t Flag = 0;
    std::uint16_t Ken = 0;
    std::uint16_t Steu = 0;
    std::uint16_t Abt = 0;
    std::uint8_t Ger = 0;
    std::array<std::uint8_t, kTelegramDataSize> Data{};

    // Access mode: the low four bits of the control word.
    int accessMode() const { return Steu & 0xF; }
    // Answer status: the high four bits of the control word (0 good).
    int status() const { return Steu & 0xF000; }
    // Len bounded by the Data it can describe.
    std::size_t dataLength() const { return Len < kTelegramDataSize ? Len : kTelegramDataSize; }
};

using TelegramBytes = std::array<std::uint8_t, kTelegramSize>;
using TcpFrame = std::array<std::uint8_t, kTcpFrameSize>;

// The 511 bytes of a Telegram as stored in record files and on the wire.
TelegramBytes toBytes(const Telegram& t);
// Reads a Telegram from the first 511 bytes; false (t untouched) when fewer.
bool fromBytes(std::span<const std::uint8_t> bytes, Telegram& t);

// Function code of a request type letter (D M P R W X); none for others.
std::optional<std::uint8_t> functionCode(char requestType);

// Builds the request frame: Node 255, the length field Len + 10, at most
// the Telegram's 497 data bytes, zero padding. False when Len + 10 exceeds
// 508 (the sender's result 4); the frame is then untouched.
bool buildRequestFrame(const Telegram& t, TcpFrame& frame);

// The scale's side of the request frame: the Telegram with Len the length
// field less 10 (0 below 10) and Data the 497 bytes behind the header. The
// frame's last two bytes never reach it.
void readRequestFrame(const TcpFrame& frame, Telegram& request);

// The answer frame: the network byte, the Telegram's 511 bytes as they are
// (Len included), one zero byte.
TcpFrame buildAnswerFrame(std::uint8_t network, const Telegram& answer);
// Splits an answer frame into its network byte and Telegram; the last byte
// of the frame never reaches the Telegram.
void readAnswerFrame(const TcpFrame& frame, std::uint8_t& network, Telegram& answer);

// Whether an answer's network byte belongs to our network: with one address
// per scale (portMapping 0) it must equal `expected` (the last octet of the
// base address, -1 before the TCP layer is open, which nothing matches);
// with one port per scale it is not checked.
bool networkByteAccepted(std::uint8_t network, int expected, int portMapping);

}  // namespace records
