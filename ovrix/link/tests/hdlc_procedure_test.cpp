// The HDLC link procedure against the simulated scale, over a pseudo-
// terminal and over a loopback socket: set-up, blocks both ways, the
// answers that make a block go again (REJ, RNR, an RR that does not
// acknowledge, FRMR, DM, DISC), the scale's own faults, TEST and XID,
// and the disconnect.
#include <gtest/gtest.h>

#include "hdlc_rig.h"

namespace ovrix::link::testing {
namespace {

using ovrixsim::hdlc::ScaleFaults;
using ovrixsim::hdlc::ScaleOptions;

// Runs each test on both kinds of line. The constructor opens the link but sends no set-up: that
// happens with the first put, which is why many tests begin with a small block before they switch
// on a fault.
class Procedure : public HdlcRig, public ::testing::WithParamInterface<LineKind> {
protected:
    Procedure() : HdlcRig(GetParam()) { EXPECT_EQ(open(), 0); }
    // Changes a copy of the current faults and hands it back, so switches set earlier stay on
    // unless `change` clears them.
    void faults(const std::function<void(ScaleFaults&)>& change) {
        ScaleFaults f = scale->faults();
        change(f);
        scale->setFaults(f);
    }
};

INSTANTIATE_TEST_SUITE_P(Lines, Procedure, ::testing::Values(LineKind::PseudoTerminal, LineKind::Socket), lineName);

TEST_P(Procedure, SetUpAndBlocksBothWays) {
    EXPECT_FALSE(link.connected());
    for (int i = 0; i < 20; ++i) {
        // The seed makes every block different, so a lost, repeated or swapped block shows up in
        // the comparison below.
        ASSERT_EQ(put(patterned(100 + i, false, static_cast<std::uint8_t>(i))), 0) << i;
        scale->sendBlock(patterned(200 + i, false, static_cast<std::uint8_t>(i + 50)));
        Status status = 0;
        EXPECT_EQ(get(&status), patterned(200 + i, false, static_cast<std::uint8_t>(i + 50))) << i << " " << status;
    }
    EXPECT_TRUE(link.connected());
    ASSERT_EQ(scale->receivedBlocks().size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(scale->receivedBlocks()[i], patterned(100 + i, false, static_cast<std::uint8_t>(i)));
    // The sequence numbers went round twice and a half.
    EXPECT_EQ(link.sendSequence(), 20u % 8);
    EXPECT_EQ(link.receiveSequence(), 20u % 8);
    EXPECT_EQ(link.statistics().iFramesSent, 20);
    EXPECT_EQ(link.statistics().iFramesRecvd, 20);
    EXPECT_EQ(scale->counters().sabms, 1);
    EXPECT_EQ(scale->counters().duplicates, 0);
}

// The block goes out twice but is taken once. The link's rejectsSent counter stands at 1 although
// it was the scale that was told to reject.
TEST_P(Procedure, AnIFrameAnsweredWithRejGoesAgain) {
    faults([](ScaleFaults& f) { f.rejectNext = 1; });
    EXPECT_EQ(put(patterned(40)), 0);
    EXPECT_EQ(scale->receivedBlocks(), (std::vector<Bytes>{patterned(40)}));
    EXPECT_EQ(link.statistics().rejectsSent, 1);
    EXPECT_EQ(scale->counters().iFramesTaken, 1);
}

TEST_P(Procedure, RnrAndAnRrThatDoesNotAcknowledgeMakeTheFrameGoAgain) {
    for (const bool busy : {true, false}) {
        // The first round answers the frame with RNR, the second drops it so that the RR does not
        // acknowledge it. Each block must still be taken exactly once and leave no slot behind.
        faults([&](ScaleFaults& f) {
            f.busyNext = busy ? 1 : 0;
            f.dropNext = busy ? 0 : 1;
        });
        const int before = scale->counters().framesReceived;
        EXPECT_EQ(put(patterned(30, false, busy)), 0) << busy;
        EXPECT_EQ(scale->receivedBlocks().back(), patterned(30, false, busy)) << busy;
        EXPECT_GT(scale->counters().framesReceived - before, 1) << busy;
    }
    EXPECT_EQ(scale->counters().iFramesTaken, 2);
    EXPECT_EQ(link.slotsInUse(), 0u);
}

// The second SABM starts both counters again at 0, and the block that was refused goes out as
// number 0. So the send sequence ends at 1, where two blocks without a new set-up would make it 2.
TEST_P(Procedure, AFrameRejectSetsTheLinkUpAgainAndTheBlockStillArrives) {
    ASSERT_EQ(put(patterned(10)), 0);
    faults([](ScaleFaults& f) { f.frameRejectNext = true; });
    EXPECT_EQ(put(patterned(50, false, 1)), 0);
    EXPECT_EQ(scale->counters().sabms, 2);
    EXPECT_EQ(scale->receivedBlocks(), (std::vector<Bytes>{patterned(10), patterned(50, false, 1)}));
    EXPECT_EQ(link.statistics().rejectsSent, 1);
    // Both sides count from 0 again after the set-up.
    EXPECT_EQ(link.sendSequence(), 1u);
}

TEST_P(Procedure, ADiscAnswerSetsTheLinkUpAgain) {
    ASSERT_EQ(put(patterned(10)), 0);
    faults([](ScaleFaults& f) { f.disconnectNext = true; });
    EXPECT_EQ(put(patterned(20)), 0);
    EXPECT_EQ(scale->counters().sabms, 2);
    EXPECT_EQ(scale->receivedBlocks().size(), 2u);
}

TEST_P(Procedure, DisconnectModeEndsThePutInTheWaitingState) {
    ASSERT_EQ(put(patterned(10)), 0);
    faults([](ScaleFaults& f) { f.disconnectModeNext = true; });
    // Unlike FRMR and DISC, a DM answer is not repaired within the same put. The block of 20 bytes
    // is never delivered, as the list of received blocks at the end shows.
    EXPECT_EQ(put(patterned(20)), kEdvWaiting);
    EXPECT_FALSE(link.connected());
    // The slot stays taken; a put after it sets the link up again.
    EXPECT_EQ(link.slotsInUse(), 1u);
    EXPECT_EQ(put(patterned(30)), 0);
    EXPECT_EQ(scale->receivedBlocks(), (std::vector<Bytes>{patterned(10), patterned(30)}));
}

// Each put that ends this way keeps its slot, so eight of them use up the supply and the ninth
// finds none.
TEST_P(Procedure, EightPutsEndedByDisconnectModeTakeEverySlot) {
    for (int i = 0; i < 8; ++i) {
        faults([](ScaleFaults& f) { f.disconnectModeNext = true; });
        EXPECT_EQ(put(patterned(20)), kEdvWaiting) << i;
    }
    EXPECT_EQ(link.slotsInUse(), 8u);
    EXPECT_EQ(put(patterned(20)), kEdvNoSlot);
    // A block too long is refused before a slot is looked for.
    EXPECT_EQ(put(Bytes(2001, 1)), kEdvTooLong);
}

TEST_P(Procedure, WithoutAnswerAnIFrameGoesOutOncePlusRetryLimitTimes) {
    ASSERT_EQ(put(patterned(10)), 0);
    // Taken after the set-up, so only the frames of the failing put are counted: one send plus the
    // three repeats of the rig's retryLimit.
    const int before = scale->counters().framesReceived;
    faults([](ScaleFaults& f) { f.silent = true; });
    EXPECT_EQ(put(patterned(20)), kEdvNotAcknowledged);
    EXPECT_EQ(scale->counters().framesReceived - before, 4);
    EXPECT_EQ(link.slotsInUse(), 0u);
    // A block that was never acknowledged uses up no number; the counter still shows only the
    // first put.
    EXPECT_EQ(link.sendSequence(), 1u);
}

TEST_P(Procedure, APutWithoutBudgetEndsWhenItsBlockIsAcknowledged) {
    for (int i = 0; i < 3; ++i) {
        Bytes bytes = patterned(60, false, static_cast<std::uint8_t>(i));
        Block b{60, 60, bytes.data()};
        // The remainder is the priority: blocks 0 and 2 go out as numbered I-frames, block 1 as a
        // UI frame. That makes two numbers for three blocks.
        EXPECT_EQ(link.EdvPut(b, kWaitWithoutBudget, static_cast<std::uint8_t>(i % 2)), 0) << i;
        EXPECT_EQ(scale->receivedBlocks().back(), bytes);
    }
    EXPECT_EQ(link.slotsInUse(), 0u);
    EXPECT_EQ(link.sendSequence(), 2u);  // the UI block took no number
}

// No time budget does not mean no end: the retry limit still closes the put and frees its slot.
TEST_P(Procedure, APutWithoutBudgetToASilentScaleEnds) {
    ASSERT_EQ(put(patterned(10)), 0);
    faults([](ScaleFaults& f) { f.silent = true; });
    Bytes bytes = patterned(60);
    Block b{60, 60, bytes.data()};
    EXPECT_EQ(link.EdvPut(b, kWaitWithoutBudget, LOW_PRIO), kEdvNotAcknowledged);
    EXPECT_EQ(link.slotsInUse(), 0u);
}

TEST_P(Procedure, AUiBlockTakesNoSequenceNumberAndGetsOneMorePass) {
    ASSERT_EQ(put(patterned(10)), 0);
    EXPECT_EQ(put(patterned(25), HIGH_PRIO), 0);
    EXPECT_EQ(link.sendSequence(), 1u);
    EXPECT_EQ(scale->receivedBlocks().back(), patterned(25));
    const int before = scale->counters().framesReceived;
    faults([](ScaleFaults& f) { f.silent = true; });
    EXPECT_EQ(put(patterned(25), HIGH_PRIO), kEdvNotAcknowledged);
    // One more than for an I-frame: the first send, three repeats and the extra pass make 5.
    EXPECT_EQ(scale->counters().framesReceived - before, 5);
    EXPECT_EQ(link.sendSequence(), 1u);
}

TEST_P(Procedure, TheScalesFaultySendsStillArrive) {
    struct Row {
        const char* name;
        std::function<void(ScaleFaults&)> change;
    };
    const Row rows[] = {
        {"a wrong check byte", [](ScaleFaults& f) { f.badCheck = 1; }},
        {"garbage in front",
         [](ScaleFaults& f) {
             // Holds a DLE that is not followed by STX, so the reader must skip a false start as
             // well as plain noise.
             f.garbage = {0x41, 0x10, 0x42, 0x55};
         }},
        {"a frame in two parts", [](ScaleFaults& f) { f.splitNext = true; }},
        {"a stray frame too long", [](ScaleFaults& f) { f.tooLongNext = true; }},
    };
    // With the link already up, the faults fall on the transfer of a block and not on the set-up.
    ASSERT_EQ(put(patterned(10)), 0);
    std::uint8_t seed = 1;
    for (const Row& r : rows) {
        faults(r.change);
        scale->sendBlock(patterned(300, false, seed));
        // A frame too long ends the reception of its wait: the block comes
        // with the next one.
        Status status = 0;
        Bytes got = get(&status, 200);
        if (status == kEdvReceptionEnded) got = get(&status, 200);
        EXPECT_EQ(got, patterned(300, false, seed)) << r.name << " " << status;
        ++seed;
    }
    // Nothing may be left over: a block repeated after a fault must not be queued twice.
    EXPECT_EQ(link.queued(LOW_PRIO), 0u);
    EXPECT_GE(scale->counters().rejectsReceived, 1);
}

TEST_P(Procedure, SetUpOnTheOtherBlockCheck) {
    // The scale runs the longitudinal check and ignores frames it cannot
    // read: the fourth SABM goes out on the other check and is answered.
    ScaleOptions options;
    options.blockcheck = 0;
    options.rejectBadFrames = false;
    // The clock drives the scale by reference, so the old one must be taken off before the
    // assignment destroys it, and the new one put on before the link waits again.
    driving.undrive(*scale);
    scale = std::make_unique<ovrixsim::hdlc::HdlcScale>(*wire, options);
    driving.drive(*scale);
    // Finding the other check is only reported. The link is not connected and blockcheck still
    // reads 1, so the caller has to act on the status. Three SABMs count as bad frames and the
    // fourth is understood.
    EXPECT_EQ(link.send_init(0), kEdvOtherBlockCheck);
    EXPECT_EQ(run.edvConf.blockcheck, 1);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(scale->counters().badFrames, 3);
    EXPECT_EQ(scale->counters().sabms, 1);
}

TEST_P(Procedure, SetUpWithoutAnswerOrWithDisconnectMode) {
    // Far more than the link will try, so no SABM is answered. The status is also left in
    // _Q_Nummer, with _E_level 1.
    faults([](ScaleFaults& f) { f.ignoreSabm = 100; });
    const std::uint64_t start = driving.millis();
    EXPECT_EQ(link.send_init(0), kEdvNoSetUp);
    EXPECT_EQ(link.repeatCount(), 4);
    EXPECT_EQ(run.tel._Q_Nummer, kEdvNoSetUp);
    EXPECT_EQ(run.tel._E_level, 1);
    EXPECT_EQ(run.edvConf.blockcheck, 1);
    EXPECT_GT(driving.millis(), start);
    faults([](ScaleFaults& f) {
        f.ignoreSabm = 0;
        f.sabmWithDm = true;
    });
    const std::uint64_t before = driving.millis();
    EXPECT_EQ(link.send_init(0), kEdvDisconnectMode);
    // The pauses pass on the driving clock, so the test does not really wait. The DM fault stays
    // on, and the put after it fails in its own set-up with the same status.
    EXPECT_GE(driving.millis() - before, 10'000u);  // two pauses of 5 seconds
    EXPECT_EQ(put(patterned(5)), kEdvDisconnectMode);
}

TEST_P(Procedure, CheckGetHandsOutTheHeadUntilItIsFreed) {
    ASSERT_EQ(put(patterned(10)), 0);
    // Time-out 0 with nothing queued: one wait.
    Block b;
    // A quiet line gives EDV_HDRLOOP. Below, a wait in which a block arrives for the other queue
    // gives kEdvWaiting instead, and the block is kept in the low-priority queue.
    EXPECT_EQ(link.EdvCheckGet(LOW_PRIO, b, 0), EDV_HDRLOOP);
    scale->sendBlock(patterned(11, false, 1));
    scale->sendBlock(patterned(12, false, 2));
    // Both arrive while the program waits for UI blocks that never come.
    EXPECT_EQ(link.EdvCheckGet(HIGH_PRIO, b, 100), kEdvWaiting);
    EXPECT_EQ(link.EdvCheckGet(HIGH_PRIO, b, 100), kEdvWaiting);
    ASSERT_EQ(link.queued(LOW_PRIO), 2u);
    Block first, again;
    // A get only lends the head and leaves it queued, so asking twice returns the same buffer. The
    // caller must free it to reach the next block.
    ASSERT_EQ(link.EdvCheckGet(LOW_PRIO, first, 0), 0);
    ASSERT_EQ(link.EdvCheckGet(LOW_PRIO, again, 0), 0);
    EXPECT_EQ(first.bufAddr, again.bufAddr);
    EXPECT_EQ(Bytes(first.used().begin(), first.used().end()), patterned(11, false, 1));
    // An address one byte off is not the head: the free is refused and both blocks stay queued.
    Block other{0, 0, first.bufAddr + 1};
    EXPECT_EQ(link.EdvFreeBuf(other), kEdvNotAtHead);
    EXPECT_EQ(link.queued(LOW_PRIO), 2u);
    EXPECT_EQ(link.EdvFreeBuf(first), 0);
    EXPECT_EQ(get(), patterned(12, false, 2));
    EXPECT_EQ(link.EdvFreeBuf(first), 0);  // both queues empty
}

TEST_P(Procedure, TestAndXidExchanges) {
    // The 0x10 in the text makes the TEST frame carry a doubled DLE.
    const Bytes text{'E', 'C', 'H', 'O', 0x10, '!'};
    CtrlArgument arg;
    arg.text = text;
    // Control kind 2 runs the TEST exchange and status kind 4 the XID exchange, as the scale's
    // counters confirm. With a silent scale each has a status of its own.
    EXPECT_EQ(link.EdvCtrl(2, arg), 0);
    EXPECT_EQ(scale->counters().tests, 1);
    StatusResult result;
    EXPECT_EQ(link.EdvStatus(4, result), 0);
    // XID is a short frame on the line: its answer brings no information.
    EXPECT_TRUE(result.xid.empty());
    EXPECT_EQ(scale->counters().xids, 1);
    faults([](ScaleFaults& f) { f.silent = true; });
    EXPECT_EQ(link.EdvCtrl(2, arg), kEdvTestFailed);
    EXPECT_EQ(link.EdvStatus(4, result), kEdvXidFailed);
}

TEST_P(Procedure, StatusKindsAndTheStatisticsCopy) {
    ASSERT_EQ(put(patterned(10)), 0);
    StatusResult result;
    ASSERT_EQ(link.EdvStatus(0, result), 0);
    ASSERT_NE(result.statistics, nullptr);
    // Reading the statistics hands over a copy and sets the live counters back to 0, so a caller
    // who wants totals must add them up.
    EXPECT_EQ(result.statistics->iFramesSent, 1);
    EXPECT_EQ(link.statistics().iFramesSent, 0);
    EXPECT_EQ(link.EdvStatus(1, result), 0);
    // Kinds 1 to 3 return pointers to the run's own structures, not copies, so later changes show
    // through them.
    EXPECT_EQ(result.conf, &run.edvConf);
    EXPECT_EQ(link.EdvStatus(2, result), 0);
    EXPECT_EQ(result.address, &run.hdlc);
    EXPECT_EQ(link.EdvStatus(3, result), 0);
    EXPECT_EQ(result.channel, &run.chan);
    EXPECT_EQ(link.EdvStatus(5, result), kEdvKindError);
    EXPECT_EQ(link.EdvCtrl(4, {}), kEdvKindError);
    EXPECT_EQ(link.EdvCtrl(0, {}), kEdvStillConnected);
}

// The order is fixed: disconnect first, then exit. An exit while connected is refused and a second
// disconnect finds no connection. After the exit, each call tried here returns EDV_INIT_E, even
// with an empty block.
TEST_P(Procedure, DisconnectAndExit) {
    ASSERT_EQ(put(patterned(10)), 0);
    EXPECT_EQ(link.EdvExit(), kEdvStillConnected);
    EXPECT_EQ(link.EdvDisc(), 0);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(scale->counters().discs, 1);
    EXPECT_EQ(link.EdvDisc(), EDV_NOCONN_E);
    EXPECT_EQ(link.EdvExit(), 0);
    Block b;
    EXPECT_EQ(link.EdvPut(b, 0, LOW_PRIO), EDV_INIT_E);
    EXPECT_EQ(link.EdvCheckGet(LOW_PRIO, b, 0), EDV_INIT_E);
    EXPECT_EQ(link.EdvFreeBuf(b), EDV_INIT_E);
    EXPECT_EQ(link.EdvDisc(), EDV_INIT_E);
    EXPECT_EQ(link.EdvExit(), EDV_INIT_E);
    StatusResult result;
    EXPECT_EQ(link.EdvStatus(0, result), EDV_INIT_E);
    EXPECT_EQ(link.EdvCtrl(3, {}), EDV_INIT_E);
}

TEST_P(Procedure, TheScaleEndsTheConnection) {
    ASSERT_EQ(put(patterned(10)), 0);
    scale->disconnect();
    Block b;
    // The scale's DISC is noticed only when the program next waits on the line. That wait returns
    // no block but marks the link as down, and the following put sends a second SABM.
    EXPECT_EQ(link.EdvCheckGet(LOW_PRIO, b, 0), kEdvWaiting);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(put(patterned(20)), 0);
    EXPECT_EQ(scale->counters().sabms, 2);
}

TEST_P(Procedure, ReopeningKeepsTheOpenLine) {
    ASSERT_EQ(put(patterned(10)), 0);
    ASSERT_EQ(link.EdvDisc(), 0);
    ASSERT_EQ(link.EdvExit(), 0);
    // A new init is accepted after the exit. The same scale then holds both blocks, so the second
    // one came over the line it was already on.
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(put(patterned(20)), 0);
    EXPECT_EQ(scale->receivedBlocks().size(), 2u);
}

}  // namespace
}  // namespace ovrix::link::testing
