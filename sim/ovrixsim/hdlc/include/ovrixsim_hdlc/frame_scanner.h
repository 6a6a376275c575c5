#pragma once
// The simulators' frame reception: a byte stream cut into frames with the
// program's own frame codec (start search for DLE STX, the frame
// assembler, the judge).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ovrix_link/hdlc_frame.h"

namespace ovrixsim::hdlc {

struct ScannedFrame {
    ovrix::link::FrameVerdict verdict = ovrix::link::FrameVerdict::Delimiter;
    std::uint8_t address = 0;
    std::uint8_t control = 0;
    std::vector<std::uint8_t> info;
};

class FrameScanner {
public:
    explicit FrameScanner(bool crc = true) : m_crc(crc) {}
    void setCrc(bool crc) { m_crc = crc; }
    // Cuts the bytes into frames, appending each complete one to `out`.
    // Bytes outside frames are counted and dropped.
    void feed(std::span<const std::uint8_t> bytes, std::vector<ScannedFrame>& out);
    std::size_t skipped() const { return m_skipped; }

private:
    enum class State { Search, StartDle, InFrame };
    void finish(std::vector<ScannedFrame>& out);
    bool m_crc;
    State m_state = State::Search;
    ovrix::link::FrameAssembler m_assembler;
    std::size_t m_skipped = 0;
};

// All frames in a byte string (for tests that read what the program sent).
std::vector<ScannedFrame> scanFrames(std::span<const std::uint8_t> bytes, bool crc = true);

}  // namespace ovrixsim::hdlc
