// The HDLC link's frame reception and frame evaluation against a scripted
// scale on a pseudo-terminal: the test writes the scale's frames into the
// line first, lets the link wait for them, and reads what the link
// answered. Waits run on the fixture's fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_doubles.h"
#include "ovrix_link/hdlc_link.h"
#include "ovrix_run_testing/run_fixture.h"
#include "ovrixsim_hdlc/frame_scanner.h"
#include "platform/serial.h"

namespace ovrix::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ovrixsim::hdlc::ScannedFrame;

constexpr std::uint8_t kSrc = 1;
constexpr std::uint8_t kDst = 3;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins a link under test to a pseudo-terminal whose far end the test plays as the scale. A test
// first writes frames with scaleSends, then calls lesen_waage, which evaluates one frame per call,
// and last reads the answers. Bytes wait in the terminal between these steps, so everything runs
// on one thread.
class LinkState : public ovrix_testing::RunFixture {
protected:
    // The terminal has to exist before EdvInit, because its device path is what the link opens.
    // EXPECT is used here since ASSERT returns from the function, which a constructor does not
    // allow.
    LinkState() {
        pty = platform::PseudoTerminal::open();
        run.conf._modart = 1;
        run.conf._prot = 2;
        run.conf._tmo_exec = 1000;
        run.chan.ddId = pty.devicePath();
        EXPECT_EQ(link.EdvInit(run.chan, run.hdlc, run.edvConf, run.conf), 0);
    }

    // The deadline runs on the system clock because the pseudo-terminal is a real device and the
    // fixture's clock is a fake one. A failed ASSERT leaves just this helper; the calling test
    // goes on.
    void scaleWrites(const Bytes& bytes) {
        ASSERT_TRUE(pty.write(bytes, platform::Deadline::in(2000, platform::systemClock())).ok());
    }
    // With crc false the frame carries the other kind of check, which the link refuses in its
    // present setting.
    void scaleSends(std::uint8_t address, std::uint8_t control, const Bytes& info = {}, bool crc = true) {
        Bytes b;
        encodeFrame(b, address, control, info, crc);
        scaleWrites(b);
    }
    // Takes everything out of the line until a read with an expired deadline finds nothing. The
    // bytes are consumed, so a second call returns just what the link has written since the first.
    Bytes programWrote() {
        Bytes got;
        std::uint8_t buffer[4096];
        for (;;) {
            const platform::IoResult r = pty.read(buffer, platform::Deadline::now());
            if (!r.ok()) break;
            got.insert(got.end(), buffer, buffer + r.bytes);
        }
        return got;
    }
    std::vector<ScannedFrame> programSent() { return ovrixsim::hdlc::scanFrames(programWrote()); }
    // The control bytes (and addresses) the program sent.
    std::vector<std::pair<int, int>> answers() {
        std::vector<std::pair<int, int>> out;
        for (const ScannedFrame& f : programSent()) out.emplace_back(f.address, f.control);
        return out;
    }
    // Every queued block in order, handed back as it is read.
    std::vector<Bytes> drain(std::uint8_t priority) {
        std::vector<Bytes> out;
        while (link.queued(priority) > 0) {
            Block b;
            EXPECT_EQ(link.EdvCheckGet(priority, b, 0), 0);
            out.emplace_back(b.used().begin(), b.used().end());
            EXPECT_EQ(link.EdvFreeBuf(b), 0);
        }
        return out;
    }

    // The members build on each other in this order: the port, the line over it, the counting line
    // around that, and the link on top. Destruction runs the other way, so the link goes before
    // the lines it uses and the terminal goes last.
    platform::PseudoTerminal pty;
    Port port{run};
    PortLine portLine{port};
    testing::CountedLine line{portLine, port};
    HdlcLink link{run, line};
};

using Answers = std::vector<std::pair<int, int>>;

TEST_F(LinkState, AnIFrameOfTheScaleIsStoredAndAcknowledged) {
    scaleSends(kSrc, iFrameControl(0, 5, true), text("AB"));
    EXPECT_EQ(link.lesen_waage(20), 0);
    // The link had received nothing before, yet it accepts send number 5 and sets its receive
    // count to the number after it. The answer carries that count in its top three bits: 6 << 5 is
    // 0xC0, and with 0x11 for RR and the final bit this makes 0xD1.
    EXPECT_EQ(link.receiveSequence(), 6u);
    EXPECT_EQ(answers(), (Answers{{kSrc, 0xD1}}));
    EXPECT_EQ(link.answer(), iFrameControl(0, 5, true));
    EXPECT_EQ(link.statistics().iFramesRecvd, 1);
    EXPECT_EQ(drain(LOW_PRIO), (std::vector<Bytes>{text("AB")}));
}

TEST_F(LinkState, ARepeatedIFrameIsStoredOnceAndAcknowledgedTwice) {
    for (int i = 0; i < 2; ++i) {
        scaleSends(kSrc, iFrameControl(0, 2, true), text("same"));
        EXPECT_EQ(link.lesen_waage(20), 0);
    }
    // Both answers ask for number 3 (3 << 5 | 0x11 is 0x71). The repeat has to be acknowledged
    // too, or a scale that missed the first answer would go on sending the same frame.
    EXPECT_EQ(answers(), (Answers{{kSrc, 0x71}, {kSrc, 0x71}}));
    EXPECT_EQ(link.statistics().iFramesRecvd, 1);
    EXPECT_EQ(drain(LOW_PRIO).size(), 1u);
}

TEST_F(LinkState, AnIFrameFromTheDestinationAddressTakesItsReceiveNumber) {
    scaleSends(kDst, iFrameControl(7, 2, true), text("x"));
    EXPECT_EQ(link.lesen_waage(20), 0);
    // Here the first argument, 7, decides and not the send number 2: the count becomes 7 + 1
    // modulo 8, which is 0. The RR goes back to the address the frame carried, so it is 0x11 to
    // address 3.
    EXPECT_EQ(link.receiveSequence(), 0u);
    EXPECT_EQ(answers(), (Answers{{kDst, 0x11}}));
    EXPECT_EQ(link.queued(LOW_PRIO), 1u);
}

TEST_F(LinkState, TheEleventhIFrameIsRefusedWithRnrAndNotTaken) {
    for (unsigned i = 0; i < 11; ++i) {
        // The send number has three bits, so i & 7 wraps: block 8 goes out as 0 again, block 9 as
        // 1 and block 10 as 2. Neighbouring frames thus differ in number and none passes for a
        // repeat.
        scaleSends(kSrc, iFrameControl(0, i & 7, true), text("block " + std::to_string(i)));
        EXPECT_EQ(link.lesen_waage(20), 0);
    }
    const Answers a = answers();
    ASSERT_EQ(a.size(), 11u);
    // Block 9 has send number 1 and fills the tenth place of the queue, so it is still
    // acknowledged, with 2 as the next number expected.
    EXPECT_EQ(a[9], (std::pair<int, int>{kSrc, 0x11 | (2 << 5)}));
    // V(R) stays at 2: the RNR does not acknowledge the frame, the scale
    // sends it again.
    EXPECT_EQ(a[10], (std::pair<int, int>{kSrc, 0x15 | (2 << 5)}));
    EXPECT_EQ(link.receiveSequence(), 2u);
    // A refused frame leaves no answer behind for the caller, although lesen_waage returned 0 for
    // it as it did for the others.
    EXPECT_EQ(link.answer(), 0);
    EXPECT_EQ(link.statistics().iFramesRecvd, 10);
    const std::vector<Bytes> blocks = drain(LOW_PRIO);
    ASSERT_EQ(blocks.size(), 10u);
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(blocks[i], text("block " + std::to_string(i)));
    // Sent again once there is room, it is taken.
    scaleSends(kSrc, iFrameControl(0, 2, true), text("block 10"));
    // The draining above gave all ten blocks back. Since the count stayed at 2, the frame with
    // number 2 is now taken as new and not as a repeat.
    EXPECT_EQ(link.lesen_waage(20), 0);
    EXPECT_EQ(drain(LOW_PRIO), (std::vector<Bytes>{text("block 10")}));
}

TEST_F(LinkState, UiFrames) {
    // An empty UI frame only sets the answer.
    scaleSends(kSrc, kUI);
    EXPECT_EQ(link.lesen_waage(20), 0);
    EXPECT_EQ(link.answer(), kUI);
    EXPECT_TRUE(answers().empty());
    // With data it is stored and answered with an empty UI frame and RR.
    for (int i = 0; i < 4; ++i) {
        scaleSends(kSrc, kUI | kPollFinal, text("ack " + std::to_string(i)));
        EXPECT_EQ(link.lesen_waage(20), 0);
    }
    // Three blocks fit into the high priority queue, and each brings the pair 0x03 and 0x11. The
    // fourth finds it full and gets a single RNR, 0x15. The receive number in these answers stays
    // 0, because UI frames carry no sequence number.
    EXPECT_EQ(
        answers(),
        (Answers{{kSrc, 0x03}, {kSrc, 0x11}, {kSrc, 0x03}, {kSrc, 0x11}, {kSrc, 0x03}, {kSrc, 0x11}, {kSrc, 0x15}}));
    EXPECT_EQ(drain(HIGH_PRIO), (std::vector<Bytes>{text("ack 0"), text("ack 1"), text("ack 2")}));
    EXPECT_EQ(link.queued(LOW_PRIO), 0u);
}

TEST_F(LinkState, AFrameForAnotherAddressChangesNothing) {
    // Sets a known answer first. That it is still there after the foreign frame shows that the
    // frame did not even clear it.
    scaleSends(kSrc, kUI);
    EXPECT_EQ(link.lesen_waage(20), 0);
    scaleSends(9, iFrameControl(0, 0, true), text("lost"));
    // The foreign frame ends the wait with 0, just as a frame for the link does, so a caller
    // cannot tell the two apart by the status.
    EXPECT_EQ(link.lesen_waage(20), 0);
    EXPECT_EQ(link.answer(), kUI);
    EXPECT_EQ(link.receiveSequence(), 0u);
    EXPECT_EQ(link.queued(LOW_PRIO), 0u);
    EXPECT_TRUE(answers().empty());
}

TEST_F(LinkState, FramesOfTheScaleThatSetUpAndEndTheConnection) {
    scaleSends(kSrc, kSABM);
    EXPECT_EQ(link.lesen_waage(20), 0);
    EXPECT_TRUE(link.connected());
    scaleSends(kSrc, kRR | kPollFinal);
    EXPECT_EQ(link.lesen_waage(20), 0);
    scaleSends(kSrc, kDISC | kPollFinal);
    EXPECT_EQ(link.lesen_waage(20), 0);
    EXPECT_FALSE(link.connected());
    // SABM and DISC are each confirmed with UA, 0x73, and the RR with the poll bit is answered by
    // an RR of the link's own.
    EXPECT_EQ(answers(), (Answers{{kSrc, 0x73}, {kSrc, 0x11}, {kSrc, 0x73}}));
    // DM from the destination address ends it as well.
    scaleSends(kSrc, kSABM);
    // Both frames lie in the line before the first wait. Each call takes one of them, so two calls
    // are needed before the connection is down again.
    scaleSends(kDst, kDM | kPollFinal);
    EXPECT_EQ(link.lesen_waage(20), 0);
    EXPECT_EQ(link.lesen_waage(20), 0);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(link.answer(), 0x1F);
}

TEST_F(LinkState, TheAnswerWaitCountsReceptions) {
    struct Row {
        std::uint32_t baud;
        std::uint32_t time;
        int receptions;
    };
    // A time other than 0 is itself the number of receptions, as in 20 and 3. With time 0 the baud
    // rate decides: 8 receptions at 1200, 2 at 9600, 1 at 115200, and also 1 at 14400.
    const Row rows[] = {{9600, 0, 2}, {9600, 20, 20}, {1200, 0, 8}, {115200, 0, 1}, {14400, 0, 1}, {9600, 3, 3}};
    for (const Row& r : rows) {
        // The link was initialised long before this line, so the rows work because each wait looks
        // up the rate in run.edvConf anew.
        run.edvConf.baudrate = r.baud;
        // The counter runs over the whole life of the line and has to start afresh for each row.
        line.reads = 0;
        EXPECT_EQ(link.lesen_waage(r.time), EDV_HDRLOOP) << r.baud << "/" << r.time;
        EXPECT_EQ(line.reads, r.receptions) << r.baud << "/" << r.time;
        EXPECT_TRUE(link.timedOut());
    }
}

TEST_F(LinkState, ASyncPairWhenABudgetOfItsOwnRunsOut) {
    run.edvConf.synChar = 1;
    // With time 0 the budget comes from the baud rate, and running out of that one sends nothing.
    // A budget given by the caller, as in the next call, ends with the pair DLE SYN.
    EXPECT_EQ(link.lesen_waage(0), EDV_HDRLOOP);
    EXPECT_TRUE(programWrote().empty());
    EXPECT_EQ(link.lesen_waage(20), EDV_HDRLOOP);
    EXPECT_EQ(programWrote(), (Bytes{0x10, 0x16}));
}

TEST_F(LinkState, CheckErrorsAreRejectedAndThenFrameRejected) {
    run.edvConf.retryLimit = 3;
    Bytes bad;
    encodeFrame(bad, kDst, 0x73, {}, true);
    // Flipping one bit of the last byte makes the check fail while the start of the frame stays
    // readable, so its control byte can still be reported.
    bad.back() ^= 0x01;
    for (int i = 0; i < 3; ++i) {
        scaleWrites(bad);
        EXPECT_EQ(link.lesen_waage(20), kEdvReject) << i;
        EXPECT_EQ(link.rejectCount(), i + 1);
    }
    scaleWrites(bad);
    EXPECT_EQ(link.lesen_waage(20), kEdvFrameReject);
    // Nothing was read from the line during the loop, so all four answers come out here in the
    // order they were sent.
    const std::vector<ScannedFrame> sent = programSent();
    ASSERT_EQ(sent.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].address, kSrc);
        // 0x19 is REJ with the final bit and receive number 0. It goes to address 1, although the
        // damaged frame carried address 3.
        EXPECT_EQ(sent[i].control, 0x19);
    }
    EXPECT_EQ(sent[3].address, kDst);
    EXPECT_EQ(sent[3].control, 0x97);
    // The first byte repeats the control byte of the frame being refused, 0x73.
    EXPECT_EQ(sent[3].info, (Bytes{0x73, 0x00, 0x10}));
    // The fourth error counts as a retry as well, even though it was answered with a frame reject
    // and no longer with a REJ.
    EXPECT_EQ(link.statistics().retries, 4);
    // A good frame in between starts the count again.
    scaleSends(kDst, 0x73);
    EXPECT_EQ(link.lesen_waage(20), 0);
    EXPECT_EQ(link.rejectCount(), 0);
}

TEST_F(LinkState, WhatTheReceiverSkipsAndRefuses) {
    struct Row {
        const char* name;
        Bytes wire;
        Status status;
        std::size_t answered;
    };
    Bytes good;
    encodeFrame(good, kDst, 0x73, {}, true);
    Bytes garbage = good;
    // Neither the plain letters nor the DLE followed by 0x41 opens a frame. The receiver has to
    // keep looking and still find the good frame right behind them.
    garbage.insert(garbage.begin(), {0x41, 0x10, 0x41, 0x00, 0x55});
    Bytes tooLong;
    encodeFrame(tooLong, kSrc, iFrameControl(0, 0, true), Bytes(1998, 'x'), true);
    Bytes dle;
    encodeFrame(dle, kSrc, iFrameControl(0, 0, true), text("A"), true);
    dle.insert(dle.begin() + 5, {0x10, 0x41});  // an undoubled DLE (the check no longer fits either)
    const Row rows[] = {
        {"garbage and a DLE without STX before the frame", garbage, 0, 0},
        {"an undoubled DLE", dle, kEdvReject, 1},
        {"the other check kind",
         [] {
             Bytes b;
             encodeFrame(b, kDst, 0x73, {}, false);
             return b;
         }(),
         kEdvReject, 1},
        // Refused without an answer: the frame ended the reception, and the
        // rest of this wait takes nothing more.
        {"a frame too long", tooLong, kEdvReceptionEnded, 0},
    };
    // One link serves all rows, so its state carries over from row to row. Reading the answers in
    // each round also keeps them from being counted in the next.
    for (const Row& r : rows) {
        scaleWrites(r.wire);
        EXPECT_EQ(link.lesen_waage(20), r.status) << r.name;
        EXPECT_EQ(programSent().size(), r.answered) << r.name;
        EXPECT_EQ(link.queued(LOW_PRIO), 0u) << r.name;
    }
}

TEST_F(LinkState, AFrameThatStopsHalfwayIsRejected) {
    // 100 ms of execution time-out: the sixth empty attempt inside the
    // frame ends its reading.
    run.conf._tmo_exec = 100;
    Bytes frame;
    encodeFrame(frame, kSrc, iFrameControl(0, 0, true), text("HALF"), true);
    // Six bytes keep the start of the frame but neither its end nor its check. The receiver is
    // inside a frame when the line falls silent, which is why this ends in a REJ and not in
    // EDV_HDRLOOP.
    frame.resize(6);
    scaleWrites(frame);
    EXPECT_EQ(link.lesen_waage(20), kEdvReject);
    const std::vector<ScannedFrame> sent = programSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].control, 0x19);
    EXPECT_EQ(link.rejectCount(), 0);  // a delimiter error does not count
}

TEST_F(LinkState, SilenceEndsTheWaitWithNoFrame) {
    EXPECT_EQ(link.lesen_waage(5), EDV_HDRLOOP);
    EXPECT_TRUE(link.timedOut());
}

TEST_F(LinkState, PseudoCodesOfTheFrameSend) {
    // msg() gives read access alone. The cast lets the test put a code into init_merk, where
    // hdlcsend looks for what to send; these three stand for no frame, so it succeeds without
    // writing.
    HdlcMsg& msg = const_cast<HdlcMsg&>(link.msg());
    for (const std::int16_t code : {kSendNothing1, kSendNothing2, kOpenLine}) {
        msg.init_merk = code;
        EXPECT_EQ(link.hdlcsend(), 0) << code;
    }
    EXPECT_TRUE(programWrote().empty());
}

TEST_F(LinkState, APasswordTelegramNeverShowsInTheTrace) {
    run.trace.testMode = 9;
    const std::string path = file("debug.log");
    run.trace.debug = platform::File::open(path, "wb");
    // Eight leading bytes, then the six of the table name and the eight of the password make a
    // telegram of 22 bytes.
    Bytes telegram{0, 1, 0, 0, 'p', 0, 0, 0};
    const std::string table = "PASSW ";
    telegram.insert(telegram.end(), table.begin(), table.end());
    const std::string secret = "Geheim42";
    telegram.insert(telegram.end(), secret.begin(), secret.end());
    scaleSends(kSrc, iFrameControl(0, 0, true), telegram);
    EXPECT_EQ(link.lesen_waage(20), 0);
    Block b;
    // Fetching the block belongs to the check, so that the trace covers both the reception and the
    // handing over to the caller.
    EXPECT_EQ(link.EdvCheckGet(LOW_PRIO, b, 0), 0);
    // Closing the file first makes sure that everything traced has reached it before it is read.
    run.trace.debug.close();
    const std::string log = read("debug.log");
    EXPECT_EQ(log.find(secret), std::string::npos);
    // A run of 22 asterisks shows that the whole telegram was masked, not just the password, and
    // also that the telegram was traced at all. Without this, an empty log would pass.
    EXPECT_NE(log.find(std::string(telegram.size(), '*')), std::string::npos);
}

// A line that never stops bringing bytes, none of which starts a frame:
// the noise of a broken line or a confused device. It gives up (and says
// so) once far more has been read than any wait could take.
class NoiseLine : public LineAccess {
public:
    static constexpr std::uint64_t kGiveUpAfter = 64ull * 1024 * 1024;
    bool isOpen() override { return true; }
    Status openLine(EdvChan&) override { return 0; }
    Status configureLine() override { return 0; }
    int read(std::span<std::uint8_t> buffer) override {
        // The limit turns an endless wait into a failing test: from here on the line is silent,
        // the wait can end, and the test sees that taken has reached 64 MiB.
        if (taken >= kGiveUpAfter) return 0;
        // The values run from 0x41 to 0x5A and start over, so 0x10, the DLE that opens a frame,
        // does not occur. The buffer is filled to the end each time, which leaves no empty
        // reception for the link to count.
        for (std::uint8_t& b : buffer) b = static_cast<std::uint8_t>(0x41 + taken++ % 26);
        return static_cast<int>(buffer.size());
    }
    int write(std::span<const std::uint8_t> data) override { return static_cast<int>(data.size()); }
    // Does not move the clock, so pauses on this line use up no time. The wait has to end through
    // what it has read.
    void sleepMs(std::uint32_t) override {}
    Status comWrite(std::span<const std::uint8_t>) override { return 0; }
    Status comRead(std::span<std::uint8_t>, std::uint16_t& length, std::uint16_t) override {
        length = 0;
        return 0;
    }
    std::uint64_t taken = 0;
};

class LinkNoise : public ovrix_testing::RunFixture {};

TEST_F(LinkNoise, AnEndlessStreamWithoutAFrameEndsTheWaitWhenItsBudgetIsSpent) {
    run.conf._prot = 2;
    run.conf._tmo_exec = 1000;
    NoiseLine noise;
    HdlcLink link{run, noise};
    // Covers both kinds of budget: 0 leaves it to the baud rate, 3 and 20 are given by the caller.
    for (std::uint32_t time : {0u, 3u, 20u}) {
        noise.taken = 0;
        EXPECT_EQ(link.lesen_waage(time), EDV_HDRLOOP) << time;
        EXPECT_LT(noise.taken, NoiseLine::kGiveUpAfter) << time;
        EXPECT_TRUE(link.timedOut()) << time;
    }
}

}  // namespace
}  // namespace ovrix::link
