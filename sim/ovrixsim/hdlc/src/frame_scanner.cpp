/*
 * Cuts a byte stream into frames: a search for DLE STX hands the bytes behind it to the assembler,
 * and when that wants no more, finish() has the frame judged and starts searching again. The state
 * outlives each feed() call, so a frame may arrive in pieces.
 */
#include "ovrixsim_hdlc/frame_scanner.h"

namespace ovrixsim::hdlc {

using ovrix::link::DLE;
using ovrix::link::FrameAssembler;
using ovrix::link::STX;

void FrameScanner::finish(std::vector<ScannedFrame>& out) {
    std::vector<std::uint8_t> info(ovrix::link::kInfoBytes);
    const ovrix::link::JudgedFrame j = ovrix::link::judgeFrame(m_assembler.raw(), m_assembler.stop(), m_crc, info);
    ScannedFrame f;
    f.verdict = j.verdict;
    f.address = j.address;
    f.control = j.control;
    // The buffer has room for the longest field; infoLength cuts it to what the judge found.
    f.info.assign(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(j.infoLength));
    out.push_back(std::move(f));
    m_state = State::Search;
}

void FrameScanner::feed(std::span<const std::uint8_t> bytes, std::vector<ScannedFrame>& out) {
    for (std::uint8_t b : bytes) {
        switch (m_state) {
            case State::Search:
                if (b == DLE)
                    m_state = State::StartDle;
                else
                    ++m_skipped;
                break;
            case State::StartDle:
                if (b == STX) {
                    m_assembler.start();
                    m_state = State::InFrame;
                } else if (b != DLE) {
                    // Neither the DLE held back nor this byte belongs to a frame.
                    m_skipped += 2;
                    m_state = State::Search;
                } else {
                    // Of two DLEs only the first is dropped, since the second may still open a
                    // frame: DLE DLE STX skips one byte and starts.
                    ++m_skipped;
                }
                break;
            case State::InFrame:
                if (m_assembler.push(b) != FrameAssembler::Step::More) finish(out);
                break;
        }
    }
}

std::vector<ScannedFrame> scanFrames(std::span<const std::uint8_t> bytes, bool crc) {
    FrameScanner scanner(crc);
    std::vector<ScannedFrame> frames;
    scanner.feed(bytes, frames);
    return frames;
}

}  // namespace ovrixsim::hdlc
