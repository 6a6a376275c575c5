// Ovrix end to end over the HDLC link: the table send to the simulated HDLC
// scale, on a pseudo-terminal and on a loopback socket.
#include "hdlc_line_fixture.h"
#include "status_records.h"

namespace {

using namespace ovrix_testing;
using ovrixsim::hdlc::RecordAnswer;

class HdlcSend : public HdlcLine {
protected:
    using HdlcLine::HdlcLine;

    // The scale knows the table's fields and none of its records.
    void startEmptyScale(const std::function<void(ovrix::DevfRec&)>& adjust = {}) { serve(articles(0), adjust); }

    void writeData(int count) { ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(count))); }

    // The records of a test's table: on the socket the scale runs in real
    // time, where every look for an answer that is not there yet takes a
    // read budget and every dummy frame a round trip, so the table there is
    // smaller.
    int records(int onPseudoTerminal) const {
        return GetParam() == Line::Socket ? std::max(onPseudoTerminal / 5, 20) : onPseudoTerminal;
    }

    // The data file's records in the scale's binary form: what the scale
    // must have received.
    std::vector<Bytes> recordsOfFile() {
        ovrixsim::hdlc::ServedRecords served;
        std::string error;
        EXPECT_TRUE(ovrixsim::hdlc::loadBinaryTable(file("plst.qt"), 1, served, error)) << error;
        return served.records;
    }

    int send(std::vector<std::string> more = {}) {
        std::vector<std::string> words{"/devfdev.dat", "/cmdS", "/tabPLST", "/tid1", "/datfplst.qt"};
        words.insert(words.end(), more.begin(), more.end());
        return runOvrix(words);
    }

    // Every status record holds the data record it answers and the answer.
    void expectStatusFile(std::size_t count, std::uint32_t status = 0) {
        const std::vector<StatusRecord> statuses = statusRecordsOf(file("plst.sta"));
        ASSERT_EQ(statuses.size(), count);
        EXPECT_EQ(headerCountOf(file("plst.sta")), count);
        tables_testing::TableContent data;
        std::string error;
        ASSERT_TRUE(tables_testing::readTableFile(file("plst.qt"), data, error)) << error;
        ASSERT_EQ(data.records.size(), count);
        for (std::size_t n = 0; n < count; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(statuses[n].status, status);
            EXPECT_EQ(statuses[n].data, data.records[n]);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Lines, HdlcSend, ::testing::Values(Line::PseudoTerminal, Line::Socket), lineName);

TEST_P(HdlcSend, RecordsOfTheFileBecomeTheScalesRecords) {
    startEmptyScale();
    const int count = records(300);
    writeData(count);
    EXPECT_EQ(send({"/stafplst.sta"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(telegrams.receivedRecords("PLST"), recordsOfFile());
    const ovrixsim::hdlc::TelegramCounters c = telegrams.counters();
    EXPECT_EQ(c.sends, 1);
    EXPECT_EQ(c.sentBlocks, count);  // one record a block below scale version 4.44
    EXPECT_EQ(c.sendsClosed, 1);
    EXPECT_EQ(c.errorsReported, 0);
    EXPECT_EQ(scale->counters().badFrames, 0);
    expectStatusFile(static_cast<std::size_t>(count));
}

TEST_P(HdlcSend, ARecordTheScaleRefusesIsSentAgainOnTheRetry) {
    startEmptyScale();
    writeData(20);
    telegrams.answerRecord(RecordAnswer{6, 'E', 52012, 3, "record refused"});
    EXPECT_EQ(send({"/stafplst.sta"}), 0) << read("qtr_bat.log");
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find("Q52012 L3"), std::string::npos) << batch;
    EXPECT_NE(batch.find("record refused"), std::string::npos) << batch;
    // No record twice, none missing, in the file's order.
    EXPECT_EQ(telegrams.receivedRecords("PLST"), recordsOfFile());
    const ovrixsim::hdlc::TelegramCounters c = telegrams.counters();
    EXPECT_EQ(c.sends, 2);
    EXPECT_EQ(c.byLetter.count('e'), 1u);  // the program took the scale's error
    // The retry rewrote the status record of the refused record.
    expectStatusFile(20);
}

TEST_P(HdlcSend, ARecordStatusIsLoggedAndTheSendGoesOn) {
    startEmptyScale();
    writeData(8);
    telegrams.answerRecord(RecordAnswer{3, 'Q', 52013, 2, "price checked"});
    EXPECT_EQ(send(), 0) << read("qtr_bat.log");
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find("price checked"), std::string::npos) << batch;
    EXPECT_EQ(telegrams.receivedRecords("PLST"), recordsOfFile());
    EXPECT_EQ(telegrams.counters().sends, 1);
    EXPECT_EQ(telegrams.counters().recordAnswers, 1);
}

TEST_P(HdlcSend, ATableTheScaleDoesNotServeIsRefused) {
    startEmptyScale();
    ASSERT_TRUE(tables_testing::writeTable(file("none.qt"), articles(3)));
    EXPECT_NE(runOvrix({"/devfdev.dat", "/cmdS", "/tabNONE", "/tid1", "/datfnone.qt"}), 0);
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find("Q52010 L3"), std::string::npos) << batch;
    EXPECT_EQ(telegrams.counters().sentBlocks, 0);
}

TEST_P(HdlcSend, DeleteAllGoesAsParameterDataWithoutRecords) {
    serve(articles(3));
    writeData(0);
    EXPECT_EQ(send({"/pextDELALL"}), 0) << read("qtr_bat.log");
    const ovrixsim::hdlc::TelegramCounters c = telegrams.counters();
    EXPECT_EQ(c.parameterSends, 1);
    EXPECT_EQ(c.sentBlocks, 0);
    EXPECT_TRUE(telegrams.receivedRecords("PLST").empty());
}

TEST_P(HdlcSend, AnEmptyFileWithoutDeleteAllSendsNothing) {
    startEmptyScale();
    writeData(0);
    send();
    EXPECT_EQ(telegrams.counters().sends, 0);
    EXPECT_NE(read("qtr_bat.log").find("Q25149"), std::string::npos) << read("qtr_bat.log");
}

// From scale version 4.44 on a block carries as many records as BLCK lets
// it, packed and cut into packets; the scale confirms each record of a
// block but the last with a dummy frame.
ovrixsim::hdlc::ScaleOptions packedScale() {
    ovrixsim::hdlc::ScaleOptions o;
    o.inmo = 1;
    o.kennung = 3;
    o.compressAbove = 100;
    o.packetSize = 256;
    return o;
}

ovrixsim::hdlc::TelegramOptions packedProgram() {
    ovrixsim::hdlc::TelegramOptions o;
    o.VERS = 4;
    o.REV = 44;
    return o;
}

class HdlcPackedSend : public HdlcSend {
protected:
    HdlcPackedSend() : HdlcSend(packedScale(), packedProgram()) {}
    void startPackedScale() {
        startEmptyScale([](ovrix::DevfRec& d) {
            d.KENN = 3;
            d.COMP = 100;
            d.PACK = 256;
            d.BLCK = 1800;
        });
    }
};

INSTANTIATE_TEST_SUITE_P(Lines, HdlcPackedSend, ::testing::Values(Line::PseudoTerminal, Line::Socket), lineName);

TEST_P(HdlcPackedSend, BlocksOfSeveralRecordsArriveAndEachRecordHasItsStatus) {
    startPackedScale();
    const int count = records(500);
    writeData(count);
    EXPECT_EQ(send({"/stafplst.sta"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(telegrams.receivedRecords("PLST"), recordsOfFile());
    const ovrixsim::hdlc::TelegramCounters c = telegrams.counters();
    EXPECT_GT(c.dummyFrames, 0);
    EXPECT_LT(c.sentBlocks, count / 10);
    EXPECT_EQ(c.sendsClosed, 1);
    EXPECT_GT(scale->counters().acknowledgementsSent, 0);  // the scale acknowledged packets
    expectStatusFile(static_cast<std::size_t>(count));
}

TEST_P(HdlcPackedSend, ALostPacketIsSentAgain) {
    startPackedScale();
    writeData(records(200));
    ovrixsim::hdlc::ScaleFaults f;
    f.loseIncomingPacket = 2;
    scale->setFaults(f);
    EXPECT_EQ(send(), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->faults().loseIncomingPacket, 0);  // the packet was lost
    EXPECT_EQ(telegrams.receivedRecords("PLST"), recordsOfFile());
}

TEST_P(HdlcPackedSend, ARefusedBlockIsSentAgainWhole) {
    startPackedScale();
    const int count = records(200);
    writeData(count);
    telegrams.answerRecord(RecordAnswer{static_cast<std::uint32_t>(count / 2 + 3), 'E', 52012, 3, "record refused"});
    EXPECT_EQ(send({"/stafplst.sta"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(telegrams.receivedRecords("PLST"), recordsOfFile());
    EXPECT_EQ(telegrams.counters().sends, 2);
    expectStatusFile(static_cast<std::size_t>(count));
}

}  // namespace
