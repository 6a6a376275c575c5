#pragma once
// HDLC frames on the line: building one frame from its address, control
// byte and information field, and judging the bytes of one received frame.
// Pure functions from bytes to bytes; the program's link and the simulated
// scale both use them.
//
// Frame layout:
//   bytes  content
//   2      DLE STX (0x10 0x02)
//   1..2   address; 0x10 goes out as 0x10 0x10
//   1..2   control byte; 0x10 goes out as 0x10 0x10 (information frames)
//   0..n   information field, every 0x10 doubled (information frames only)
//   2      DLE ETX (0x10 0x03)
//   2      check bytes, never doubled
//
// Information frames are I-frames (control bit 0 clear) and, with the
// poll/final bit 0x10 cleared, UI (0x03), TEST (0xE3) and FRMR (0x87); any
// other control byte makes a short frame without information field.
//
// Block checks, both over the address, control byte and information as
// they stand on the line with the first 0x10 of each doubled pair skipped
// (the same as over the unstuffed bytes):
//   CRC-16 (blockcheck 1): reflected polynomial 0x8408, initial 0xFFFF, no
//     final XOR (check value 0x6F91 over "123456789"); low byte first.
//   longitudinal check (any other blockcheck): XOR of the bytes from 0xFF;
//     the value, then its complement.
//
// A received frame is collected in a raw buffer of 4010 positions, DLE STX
// at positions 0 and 1. Reading stops at the DLE ETX (the stop position is
// the ETX's) and takes the two check bytes behind it, or stops where the
// line gave no more bytes, or at position 4006. The frame is then judged:
// its delimiters (DLE STX in front, DLE before the stop position), its
// check, its length (an ETX at position 2003 or beyond is too long: 1997
// information bytes at most when nothing is doubled) and its stuffing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ovrix::link {

inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t SYN = 0x16;

// Control bytes (0x10 is the poll/final bit; N(S) in bits 1 to 3 of an
// I-frame, N(R) in bits 5 to 7 of I- and S-frames).
inline constexpr std::uint8_t kPollFinal = 0x10;
inline constexpr std::uint8_t kRR = 0x01;
inline constexpr std::uint8_t kRNR = 0x05;
inline constexpr std::uint8_t kREJ = 0x09;
inline constexpr std::uint8_t kSABM = 0x3F;
inline constexpr std::uint8_t kDISC = 0x43;
inline constexpr std::uint8_t kUA = 0x63;
inline constexpr std::uint8_t kDM = 0x0F;
inline constexpr std::uint8_t kFRMR = 0x87;
inline constexpr std::uint8_t kUI = 0x03;
inline constexpr std::uint8_t kXID = 0xAF;
inline constexpr std::uint8_t kTEST = 0xE3;

// An I-frame's control byte: N(R), N(S) and the poll bit.
inline constexpr std::uint8_t iFrameControl(unsigned nr, unsigned ns, bool poll) {
    return static_cast<std::uint8_t>(((nr & 7) << 5) | ((ns & 7) << 1) | (poll ? kPollFinal : 0));
}
inline constexpr bool isIFrame(std::uint8_t control) { return (control & 1) == 0; }
inline constexpr unsigned sendNumberOf(std::uint8_t control) { return (control >> 1) & 7; }
inline constexpr unsigned receiveNumberOf(std::uint8_t control) { return (control >> 5) & 7; }
bool isInformationFrame(std::uint8_t control);

// The CRC table, computed from the polynomial.
const std::array<std::uint16_t, 256>& crc16Table();

// The checks over `length` stuffed bytes: a 0x10 stands for the byte after
// it, and both are stepped over (that byte may lie just beyond `length`).
std::uint16_t crc16_calc(std::span<const std::uint8_t> bytes, std::size_t length);
std::uint8_t lrc_calc(std::span<const std::uint8_t> bytes, std::size_t length);
// 0 when the check equals the expected value, else 1.
int crc16_verify(std::span<const std::uint8_t> bytes, std::size_t length, std::uint16_t expected);
int lrc_verify(std::span<const std::uint8_t> bytes, std::size_t length, std::uint8_t expected);

// The frame's bytes on the line, replacing `out`. `crc` chooses CRC-16,
// otherwise the longitudinal check.
void encodeFrame(std::vector<std::uint8_t>& out, std::uint8_t address, std::uint8_t control,
                 std::span<const std::uint8_t> info, bool crc);

inline constexpr std::size_t kRawFrameBytes = 4010;
inline constexpr std::size_t kRawFrameLimit = 4006;
inline constexpr std::size_t kLastGoodStop = 2002;
inline constexpr std::size_t kInfoBytes = 4004;

// Collects one frame after its DLE STX, byte by byte, as the line gives
// them. The raw buffer starts cleared, so check bytes that never came read
// as 0.
class FrameAssembler {
public:
    enum class Step {
        More,      // another byte is wanted
        Complete,  // DLE ETX and both check bytes came
        Full,      // position 4006 was reached without a DLE ETX
    };
    // Where the frame stood when it stopped, for traces.
    enum class Place { Body, AfterDle, CheckBytes };

    FrameAssembler() { start(); }
    // Clears the raw buffer and puts DLE STX at positions 0 and 1.
    void start();
    Step push(std::uint8_t byte);
    // The line gave no byte in time: the frame stops where it stands.
    void giveUp();

    std::size_t stop() const { return m_stop; }
    std::size_t position() const { return m_pos; }
    Place place() const;
    std::span<const std::uint8_t> raw() const { return m_raw; }

private:
    enum class State { Body, AfterDle, Check1, Check2, Done };
    std::array<std::uint8_t, kRawFrameBytes> m_raw{};
    std::size_t m_pos = 2;
    std::size_t m_stop = 0;
    State m_state = State::Body;
};

enum class FrameVerdict {
    Good,
    Delimiter,  // no DLE STX in front or no DLE before the stop position
    Check,      // the check bytes disagree
    TooLong,    // the ETX stands at position 2003 or beyond
    Dle,        // a 0x10 inside the information field that is not doubled
};

struct JudgedFrame {
    FrameVerdict verdict = FrameVerdict::Delimiter;
    std::uint8_t address = 0;
    std::uint8_t control = 0;
    // Good: the unstuffed information length. Otherwise the bytes at
    // positions 4 and 5 are in the information field's first two places.
    std::size_t infoLength = 0;
    // The check bytes the frame should have carried (for traces).
    std::uint8_t expected1 = 0;
    std::uint8_t expected2 = 0;
};

// Judges the raw frame that stopped at `stop`, writing the information
// field into `info` (room for kInfoBytes).
JudgedFrame judgeFrame(std::span<const std::uint8_t> raw, std::size_t stop, bool crc, std::span<std::uint8_t> info);

}  // namespace ovrix::link
