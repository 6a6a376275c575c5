/*
 * Builds and takes apart frames of the form DLE STX, address, control, information, DLE ETX and
 * two check bytes. A DLE among the data is doubled so that it cannot be taken for the end of the
 * frame. Sending needs encodeFrame alone; on reception FrameAssembler collects the raw bytes and
 * finds the end, and judgeFrame then tests the result and undoes the doubling. Both directions use
 * the same check functions, which count a doubled DLE once.
 */
#include "ovrix_link/hdlc_frame.h"

#include <algorithm>

namespace ovrix::link {
namespace {

constexpr std::uint16_t kCrcPolynomial = 0x8408;  // 0x1021 reflected
constexpr std::uint16_t kCrcInitial = 0xFFFF;
constexpr std::uint8_t kLrcInitial = 0xFF;

// Each entry is the effect of one byte on the checksum, worked out at compile time. For 1 the
// eight steps give 8408, 4204, 2102, 1081, 8C48, 4624, 2312 and 1189 in hex, so entry 1 is 0x1189.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ kCrcPolynomial) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();

// Calls `take` with each byte the check covers: a 0x10 stands for the byte
// after it.
template <typename Take>
void forCheckedBytes(std::span<const std::uint8_t> bytes, std::size_t length, Take take) {
    for (std::size_t k = 0; k < length; ++k) {
        // The look ahead is bounded by the span and not by length, so a DLE in the last counted
        // place still takes its partner. The bytes 10 10 05 are passed on as 10 and 05.
        if (bytes[k] == DLE && k + 1 < bytes.size()) ++k;
        take(bytes[k]);
    }
}

void putStuffed(std::vector<std::uint8_t>& out, std::uint8_t b) {
    out.push_back(b);
    if (b == DLE) out.push_back(DLE);
}

}  // namespace

bool isInformationFrame(std::uint8_t control) {
    if (isIFrame(control)) return true;
    // The poll/final bit is masked out, so these kinds are recognised with and without it.
    const std::uint8_t u = control & static_cast<std::uint8_t>(~kPollFinal);
    return u == kUI || u == kTEST || u == kFRMR;
}

const std::array<std::uint16_t, 256>& crc16Table() { return kCrcTable; }

std::uint16_t crc16_calc(std::span<const std::uint8_t> bytes, std::size_t length) {
    std::uint16_t crc = kCrcInitial;
    forCheckedBytes(bytes, std::min(length, bytes.size()), [&](std::uint8_t b) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
    });
    return crc;
}

std::uint8_t lrc_calc(std::span<const std::uint8_t> bytes, std::size_t length) {
    // Bytes 01 and 02 give FF xor 01 xor 02 = FC; encodeFrame then sends the complement 03 as
    // second check byte.
    std::uint8_t lrc = kLrcInitial;
    forCheckedBytes(bytes, std::min(length, bytes.size()), [&](std::uint8_t b) { lrc ^= b; });
    return lrc;
}

// Zero means that the check agrees, so the result must not be read as a truth value for success.
int crc16_verify(std::span<const std::uint8_t> bytes, std::size_t length, std::uint16_t expected) {
    return crc16_calc(bytes, length) == expected ? 0 : 1;
}

int lrc_verify(std::span<const std::uint8_t> bytes, std::size_t length, std::uint8_t expected) {
    return lrc_calc(bytes, length) == expected ? 0 : 1;
}

void encodeFrame(std::vector<std::uint8_t>& out, std::uint8_t address, std::uint8_t control,
                 std::span<const std::uint8_t> info, bool crc) {
    out.clear();
    out.push_back(DLE);
    out.push_back(STX);
    putStuffed(out, address);
    if (isInformationFrame(control)) {
        putStuffed(out, control);
        for (std::uint8_t b : info) putStuffed(out, b);
    } else {
        // Information handed in for the other kinds of frame is not sent.
        out.push_back(control);
    }
    // Leaves out DLE STX, which the check does not cover. The span points into out and has to be
    // used up before the next push_back, which may move the storage.
    const std::span<const std::uint8_t> covered(out.data() + 2, out.size() - 2);
    std::uint8_t check1 = 0, check2 = 0;
    if (crc) {
        const std::uint16_t c = crc16_calc(covered, covered.size());
        check1 = static_cast<std::uint8_t>(c & 0xFF);
        check2 = static_cast<std::uint8_t>(c >> 8);
    } else {
        check1 = lrc_calc(covered, covered.size());
        check2 = static_cast<std::uint8_t>(check1 ^ 0xFF);
    }
    out.push_back(DLE);
    out.push_back(ETX);
    // The check bytes are not doubled, even when one equals DLE: the receiver takes the two bytes
    // after ETX by position. The CRC goes out low byte first.
    out.push_back(check1);
    out.push_back(check2);
}

// The caller has already read DLE STX from the line; they are put back here so that positions
// count from the start of the frame. The zero fill also stands in for check bytes that never
// arrive.
void FrameAssembler::start() {
    m_raw.fill(0);
    m_raw[0] = DLE;
    m_raw[1] = STX;
    m_pos = 2;
    m_stop = 0;
    m_state = State::Body;
}

FrameAssembler::Step FrameAssembler::push(std::uint8_t byte) {
    switch (m_state) {
        case State::Body:
            m_raw[m_pos] = byte;
            ++m_pos;
            if (byte == DLE) {
                // The limit is not tested on a DLE, since ETX may follow. ETX can thus land at
                // index kRawFrameLimit and the closing zero at kRawFrameLimit + 3, so m_raw must
                // reach that far.
                m_state = State::AfterDle;
            } else if (m_pos >= kRawFrameLimit) {
                m_stop = m_pos;
                m_state = State::Done;
                return Step::Full;
            }
            return Step::More;
        case State::AfterDle:
            m_raw[m_pos] = byte;
            if (byte == ETX) {
                m_stop = m_pos;
                m_state = State::Check1;
                return Step::More;
            }
            // A doubled 0x10, or anything else: both stay and reading goes on.
            ++m_pos;
            // The pair is used up, so an ETX after a doubled DLE is data: 10 10 03 does not end
            // the frame.
            m_state = State::Body;
            if (m_pos >= kRawFrameLimit) {
                m_stop = m_pos;
                m_state = State::Done;
                return Step::Full;
            }
            return Step::More;
        case State::Check1:
            m_raw[m_stop + 1] = byte;
            m_state = State::Check2;
            return Step::More;
        case State::Check2:
            m_raw[m_stop + 2] = byte;
            m_raw[m_stop + 3] = 0;
            m_state = State::Done;
            return Step::Complete;
        case State::Done: break;
    }
    return Step::Complete;
}

// Marks the end at the bytes received so far. Once ETX has come, m_stop already points at it and
// is kept.
void FrameAssembler::giveUp() {
    if (m_state == State::Body || m_state == State::AfterDle) m_stop = m_pos;
    m_state = State::Done;
}

// Has to be asked before giveUp, after which the answer is Body in any case.
FrameAssembler::Place FrameAssembler::place() const {
    switch (m_state) {
        case State::AfterDle: return Place::AfterDle;
        case State::Check1:
        case State::Check2: return Place::CheckBytes;
        default: return Place::Body;
    }
}

JudgedFrame judgeFrame(std::span<const std::uint8_t> raw, std::size_t stop, bool crc, std::span<std::uint8_t> info) {
    JudgedFrame f;
    // Fills the result from fixed positions without undoing any doubling, for frames whose
    // structure cannot be relied on. Expected check values worked out earlier stay in f for the
    // caller's trace.
    auto asTheyStand = [&](FrameVerdict verdict) {
        f.verdict = verdict;
        f.address = raw[2];
        f.control = raw[3];
        f.infoLength = 0;
        info[0] = raw[4];
        info[1] = raw[5];
        return f;
    };
    if (stop < 3 || stop + 2 >= raw.size() || raw[0] != DLE || raw[1] != STX || raw[stop - 1] != DLE)
        return asTheyStand(FrameVerdict::Delimiter);

    const std::span<const std::uint8_t> covered = raw.subspan(2);
    // stop is the index of ETX. A frame with just address and control has it at 5, which leaves 2
    // bytes to check.
    const std::size_t length = stop - 3;
    if (crc) {
        const std::uint16_t c = crc16_calc(covered, length);
        f.expected1 = static_cast<std::uint8_t>(c & 0xFF);
        f.expected2 = static_cast<std::uint8_t>(c >> 8);
    } else {
        f.expected1 = lrc_calc(covered, length);
        f.expected2 = static_cast<std::uint8_t>(f.expected1 ^ 0xFF);
    }
    if (raw[stop + 1] != f.expected1 || raw[stop + 2] != f.expected2) return asTheyStand(FrameVerdict::Check);

    std::size_t p = 2;
    f.address = raw[p];
    // A doubled address or control byte takes two places in the raw frame, so the position moves
    // on by two.
    p += raw[p] == DLE ? 2 : 1;
    f.control = raw[p];
    p += raw[p] == DLE ? 2 : 1;
    // Tested before anything is copied, so the limit also bounds what the loop below writes to
    // info.
    if (stop > kLastGoodStop) {
        f.verdict = FrameVerdict::TooLong;
        return f;
    }
    std::size_t n = 0;
    const std::size_t last = stop - 2;  // the byte before DLE ETX
    for (std::size_t k = p; k <= last && k < stop; ++k) {
        if (raw[k] == DLE) {
            // A single DLE passes the check above, because forCheckedBytes skips the first of any
            // pair, so it has to be caught here. A proper pair becomes one byte: 41 10 10 42 gives
            // 41 10 42.
            if (k + 1 > last || raw[k + 1] != DLE) return asTheyStand(FrameVerdict::Dle);
            ++k;
        }
        info[n++] = raw[k];
    }
    // The terminator is not counted in infoLength, so info needs room for one byte more than the
    // data.
    info[n] = 0;
    f.infoLength = n;
    f.verdict = FrameVerdict::Good;
    return f;
}

}  // namespace ovrix::link
