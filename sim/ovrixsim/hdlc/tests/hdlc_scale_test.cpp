// The HDLC scale on a thread of its own, in real time, answering raw frames
// on a pseudo-terminal: how a demo or a benchmark runs it. Every read waits
// for the scale's answer by a deadline of the system clock.
#include "ovrixsim_hdlc/hdlc_scale.h"

#include <gtest/gtest.h>

#include <vector>

#include "ovrix_link/hdlc_frame.h"
#include "platform/serial.h"

namespace ovrixsim::hdlc {
namespace {

namespace L = ovrix::link;

// The test writes and reads at the serial device, the scale at the controlling side of the same
// pseudo-terminal. Members stand in order of dependence, pty, wire, scale, thread, so that they
// are destroyed the other way round.
class ScaleOnAThread : public ::testing::Test {
protected:
    ScaleOnAThread() {
        pty = platform::PseudoTerminal::open();
        device = platform::SerialPort::open(pty.devicePath());
        wire = std::make_unique<StreamWire>(pty);
        scale = std::make_unique<HdlcScale>(*wire);
        thread = std::make_unique<PumpThread>(*scale, *wire);
        thread->start();
    }
    // Joins the loop while the scale and the wire it uses still exist.
    ~ScaleOnAThread() override { thread->stop(); }

    void send(std::uint8_t address, std::uint8_t control, const Bytes& info = {}) {
        Bytes b;
        L::encodeFrame(b, address, control, info, true);
        // A failed ASSERT here leaves only send(); the test goes on and then fails at its next
        // answer().
        ASSERT_TRUE(device.write(b, platform::Deadline::in(2000, platform::systemClock())).ok());
    }
    // The next frame the scale sends, waiting up to two seconds for it.
    ScannedFrame answer() {
        std::vector<ScannedFrame> frames;
        const platform::Deadline until = platform::Deadline::in(2000, platform::systemClock());
        std::uint8_t buffer[512];
        // One read can hold part of a frame or several frames, so the scanner and the pending list
        // live on between calls. On timeout an empty frame is returned, and the caller's
        // expectation fails instead of hanging.
        while (pending.empty() && !until.passed()) {
            const platform::IoResult r = device.read(buffer, until);
            if (r.ok()) scanner.feed(std::span(buffer, r.bytes), pending);
        }
        if (pending.empty()) return {};
        ScannedFrame f = pending.front();
        pending.erase(pending.begin());
        return f;
    }

    platform::PseudoTerminal pty;
    platform::SerialPort device;
    std::unique_ptr<StreamWire> wire;
    std::unique_ptr<HdlcScale> scale;
    std::unique_ptr<PumpThread> thread;
    FrameScanner scanner;
    std::vector<ScannedFrame> pending;
};

TEST_F(ScaleOnAThread, AnswersTheLinkProcedure) {
    send(3, L::kSABM);
    // UA with the final bit: 0x63 | 0x10 = 0x73.
    EXPECT_EQ(answer().control, 0x73);
    send(3, L::iFrameControl(0, 0, true), {'h', 'i'});
    ScannedFrame rr = answer();
    EXPECT_EQ(rr.address, 3);
    // RR with the final bit and N(R) 1: 0x01 | 0x10 | (1 << 5) = 0x31, so frame 0 is taken and
    // frame 1 is expected next.
    EXPECT_EQ(rr.control, 0x31);
    // The same frame again is a repetition: acknowledged, not taken.
    send(3, L::iFrameControl(0, 0, true), {'h', 'i'});
    EXPECT_EQ(answer().control, 0x31);
    send(3, L::kTEST, {1, 0x10, 2});
    const ScannedFrame test = answer();
    EXPECT_EQ(test.control, L::kTEST);
    EXPECT_EQ(test.info, (Bytes{1, 0x10, 2}));
    send(3, L::kRR | L::kPollFinal);
    EXPECT_EQ(answer().control, 0x31);
    send(3, L::kDISC | L::kPollFinal);
    EXPECT_EQ(answer().control, 0x73);
    // One block only, although its frame was sent twice.
    EXPECT_EQ(scale->receivedBlocks(), (std::vector<Bytes>{{'h', 'i'}}));
    const ScaleCounters c = scale->counters();
    EXPECT_EQ(c.duplicates, 1);
    EXPECT_EQ(c.polls, 1);
    EXPECT_FALSE(scale->connected());
}

TEST_F(ScaleOnAThread, RejectsABadFrameAndRefusesIFramesWithoutConnection) {
    Bytes bad;
    L::encodeFrame(bad, 3, L::kSABM, {}, true);
    // One flipped bit spoils the finished frame; the scale must answer REJ with the final bit and
    // N(R) 0, 0x09 | 0x10 = 0x19.
    bad.back() ^= 1;
    ASSERT_TRUE(device.write(bad, platform::Deadline::in(2000, platform::systemClock())).ok());
    EXPECT_EQ(answer().control, 0x19);
    send(3, L::iFrameControl(0, 0, true), {'x'});
    // DM with the final bit, 0x0F | 0x10: the spoilt SABM opened no connection.
    EXPECT_EQ(answer().control, 0x1F);
    EXPECT_EQ(scale->counters().badFrames, 1);
}

TEST_F(ScaleOnAThread, SendsItsBlocksAndGoesOnWhenTheyAreAcknowledged) {
    send(3, L::kSABM);
    ASSERT_EQ(answer().control, 0x73);
    scale->sendBlock({'o', 'n', 'e'});
    scale->sendBlock({'t', 'w', 'o'});
    const ScannedFrame first = answer();
    EXPECT_EQ(first.address, 1);
    EXPECT_EQ(first.control, L::iFrameControl(0, 0, true));
    EXPECT_EQ(first.info, (Bytes{'o', 'n', 'e'}));
    // The upper three bits are N(R): 1 acknowledges frame 0 and lets frame 1 follow, and the 2
    // further down acknowledges frame 1.
    send(1, L::kRR | L::kPollFinal | (1 << 5));
    const ScannedFrame second = answer();
    EXPECT_EQ(second.control, L::iFrameControl(0, 1, true));
    send(1, L::kRR | L::kPollFinal | (2 << 5));
    EXPECT_EQ(second.info, (Bytes{'t', 'w', 'o'}));
}

}  // namespace
}  // namespace ovrixsim::hdlc
