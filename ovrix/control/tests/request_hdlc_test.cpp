// The request layer's HDLC road against a scale whose answers the test
// writes: answer sizes, attribute rows by scale version, the warehouse
// answer, dummy frames, a block out of order, and the answers to the last
// block of a send. The scale sits on a
// pseudo-terminal and moves in the program's waits on a driving clock.
#include <functional>

#include "control_fixture.h"
#include "hdlc_settings.h"
#include "ovrix_control/request.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "platform/serial.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A telegram head in the scale's order (most significant byte first).
Bytes head(std::uint16_t block, std::uint16_t handle, char letter, std::uint8_t followUp, std::string table,
           std::uint16_t scale = 1) {
    // Pads a short name with blanks and cuts a long one, so the copy below fills bytes 8 to 13
    // exactly. "UHR" becomes "UHR" and three blanks.
    table.resize(6, ' ');
    Bytes t(14, 0);
    t[0] = static_cast<std::uint8_t>(block >> 8);
    t[1] = static_cast<std::uint8_t>(block);
    t[2] = static_cast<std::uint8_t>(handle >> 8);
    t[3] = static_cast<std::uint8_t>(handle);
    t[4] = static_cast<std::uint8_t>(letter);
    t[5] = followUp;
    t[6] = static_cast<std::uint8_t>(scale >> 8);
    t[7] = static_cast<std::uint8_t>(scale);
    std::copy(table.begin(), table.end(), t.begin() + 8);
    return t;
}

// Block 1 and handle 7 are fixed for all answers made here. Two zero bytes follow the 14-byte
// head, in the place where withStatus puts a status, so the data starts at offset 16.
Bytes answer(char letter, std::uint8_t followUp, const std::string& table, std::size_t dataBytes = 0) {
    Bytes t = head(1, 7, letter, followUp, table);
    t.resize(16 + dataBytes, 0);
    return t;
}

class HdlcRequest : public ovrix_testing::ControlFixture {
protected:
    HdlcRequest() {
        pty = platform::PseudoTerminal::open();
        wire = std::make_unique<ovrixsim::hdlc::StreamWire>(pty);
        scale = std::make_unique<ovrixsim::hdlc::HdlcScale>(*wire);
        // Each block is recorded before it is answered, so the tests also see those that get no
        // reply. The check for an unset responder is needed because calling an empty std::function
        // throws.
        scale->setResponder([this](const Bytes& block) {
            received.push_back(block);
            return responder ? responder(block) : std::vector<Bytes>{};
        });
        driving.drive(*scale);
        // The driving clock must be in force before the link is opened: the scale moves only in
        // the program's waits, and the set-up needs its replies.
        guard = std::make_unique<platform::ScopedClock>(driving);
        ovrix_testing::hdlcSettings(run, pty.devicePath(), 1);
        run.conf._tmo_exec = 500;
        run.conf.scaleVersion = 250;
        EXPECT_EQ(ovrix::link::qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf), 0);
    }
    // Runs before the members are destroyed, so the link is closed while the scale, its wire and
    // the clock still exist.
    ~HdlcRequest() override { ovrix::link::qtr_close(links, 1); }

    // Starts from a fresh telegram, so status, level and row count of an earlier request cannot
    // leak into the next case of a loop. The length 14 is that of a bare head. The outcome is left
    // in run.tel.
    void request(char letter, const std::string& table) {
        run.tel = ovrix::Tel{};
        run.tel._AktIdent = letter;
        run.tel.tableName = table;
        run.tel.scaleNumber = 1;
        run.tel.dataLength = 14;
        ovrix::control::edv_req(links, msg);
    }

    // The order of the members matters: wire refers to pty and scale to wire, and links is built
    // from port. Destruction in reverse order takes the users away first.
    platform::PseudoTerminal pty;
    std::unique_ptr<ovrixsim::hdlc::StreamWire> wire;
    std::unique_ptr<ovrixsim::hdlc::HdlcScale> scale;
    ovrixsim::hdlc::DrivingClock driving;
    std::unique_ptr<platform::ScopedClock> guard;
    std::function<std::vector<Bytes>(const Bytes&)> responder;
    std::vector<Bytes> received;
    ovrix::link::Port port{run};
    ovrix::link::Links links{run, port};
    ovrix::link::TelMsg msg;
};

TEST_F(HdlcRequest, AnswerSizesTheLayerTakes) {
    struct Case {
        const char* name;
        std::size_t size;
        ovrix::Status status;
        std::uint16_t level;
    };
    // The sizes lie on both sides of two limits: 5 and 6 around the six-byte block header, 1900
    // and 1901 around the longest telegram.
    const Case cases[] = {
        {"shorter than a block header", 5, 25131, 3},
        // Long enough for the layer, but without the table name it answers.
        {"a block header alone", 6, 25095, 3},
        {"the longest telegram", 1900, 0, 0},
        // The packing front refuses it before the layer sees it.
        {"one byte too long", 1901, 25090, 5},
    };
    for (const Case& c : cases) {
        responder = [&](const Bytes&) {
            // The answer has 16 bytes at first, so resizing cuts it for the two short cases and
            // fills it with zeros for the two long ones.
            Bytes t = answer('n', 0, "UHR");
            t.resize(c.size, 0);
            return std::vector<Bytes>{t};
        };
        request('N', "UHR");
        EXPECT_EQ(run.tel._Q_Nummer, c.status) << c.name;
        EXPECT_EQ(run.tel._E_level, c.level) << c.name;
    }
}

TEST_F(HdlcRequest, AttributeRowsFollowTheScaleVersion) {
    struct Case {
        std::uint16_t version;
        char type;
        std::size_t rowBytes;  // 0: no rows taken
    };
    // For each scale type the versions stand directly at the change from 10 to 26 bytes a row: 249
    // and 250 for 'S', 280 and 281 for 'A'. The third version of each type is one from which no
    // rows are taken.
    const Case cases[] = {{250, 'S', 26}, {249, 'S', 10}, {149, 'S', 0}, {281, 'A', 26}, {280, 'A', 10}, {205, 'A', 0}};
    for (const Case& c : cases) {
        responder = [&](const Bytes&) {
            Bytes t = answer('h', 1, "PLST", 52);  // two rows of 26 bytes, or five of 10
            for (std::size_t row = 0; row * 26 < 52; ++row) std::copy_n("ARNU", 4, t.begin() + 16 + row * 26);
            return std::vector<Bytes>{t};
        };
        run.conf.scaleType = c.type;
        run.conf.scaleVersion = c.version;
        request('H', "PLST");
        // The zero case is kept out of the division. 52 / 26 gives 2 rows; 52 / 10 gives 5, with
        // two bytes left over that count for nothing.
        const std::uint16_t rows = c.rowBytes == 0 ? 0 : static_cast<std::uint16_t>(52 / c.rowBytes);
        EXPECT_EQ(run.tel._Q_Feldanz, rows) << c.version << c.type;
        EXPECT_EQ(run.tel._AktIdent, 'h');
    }
    run.conf.scaleVersion = 249;
    // 1010 bytes at 10 a row are 101 rows. The layer keeps 100 and reports the surplus with a
    // status.
    responder = [&](const Bytes&) { return std::vector<Bytes>{answer('h', 1, "PLST", 1010)}; };
    request('H', "PLST");
    EXPECT_EQ(run.tel._Q_Nummer, 25096);
    EXPECT_EQ(run.tel._Q_Feldanz, 100);
    EXPECT_EQ(run.tel._E_level, 4);
}

TEST_F(HdlcRequest, AWarehouseAnswerOfEightBytesSetsScaleNumber32) {
    responder = [&](const Bytes&) {
        Bytes t = answer('n', 0, "WARE", 8);
        // Offsets 19 and 23 are the last bytes of two four-byte values, most significant byte
        // first. In run.tel.data the 5 and the 9 are found at 0 and 4, so each value has been
        // turned to least significant byte first.
        t[19] = 5;  // WRSO 5
        t[23] = 9;  // WRIS 9
        return std::vector<Bytes>{t};
    };
    request('N', "WARE");
    EXPECT_EQ(run.tel._Q_Nummer, 0);
    EXPECT_EQ(run.tel.scaleNumber, 32);
    ASSERT_GE(run.tel.data.size(), 8u);
    EXPECT_EQ(run.tel.data[0], 5);
    EXPECT_EQ(run.tel.data[4], 9);
}

TEST_F(HdlcRequest, DummyFramesArePassedOverAndTheLastBlockIsAcknowledged) {
    responder = [&](const Bytes& b) -> std::vector<Bytes> {
        // The end acknowledgement also carries 'H' but has 16 bytes. Without the size check it
        // would be taken for a new request and answered with all four frames again.
        if (b[4] != 'H' || b.size() != 14) return {};
        Bytes attributes = answer('h', 1, "PLST", 26);
        // A dummy is a bare block header with the follow-up byte set. The data block after it has
        // follow-up 0, which makes it the last one, and its two bytes behind the header are the
        // data length expected below.
        const Bytes dummy = {0, 0, 0, 7, 'h', 1};
        Bytes data = {0, 0, 0, 7, 'h', 0, 'x', 'y'};
        return {attributes, dummy, dummy, data};
    };
    request('H', "PLST");
    ASSERT_EQ(run.tel._AktIdent, 'h');
    run.tel._ablk = 0;
    EXPECT_EQ(ovrix::control::edv_re_data(links, msg), 0);
    EXPECT_EQ(run.tel.dummyCount, 2);
    EXPECT_EQ(run.tel.dataLength, 2);
    EXPECT_EQ(msg.block, (Bytes{0, 0, 0, 7, 'h', 0, 'x', 'y'}));
    // The end acknowledgement: block number and handle as received, 'H'.
    driving.sleepMs(10);
    ASSERT_FALSE(received.empty());
    const Bytes& ack = received.back();
    ASSERT_EQ(ack.size(), 16u);
    EXPECT_EQ(Bytes(ack.begin(), ack.begin() + 6), (Bytes{0, 0, 0, 7, 'H', 0}));
}

TEST_F(HdlcRequest, ABlockOutOfOrderIsReportedToTheScale) {
    responder = [&](const Bytes& b) -> std::vector<Bytes> {
        // The block after the attributes carries number 4, while the receiver has been set to
        // expect 0.
        if (b[4] == 'H') return {answer('h', 1, "PLST", 26), Bytes{0, 4, 0, 7, 'h', 1, 'x'}};
        if (b[4] == 'E') return {answer('e', 0, "PLST")};
        return {};
    };
    request('H', "PLST");
    run.tel._ablk = 0;
    EXPECT_EQ(ovrix::control::edv_re_data(links, msg), 25091);
    EXPECT_EQ(run.tel._E_level, 3);
    // The error telegram 'E' with the status and the level byte.
    bool reported = false;
    // 17 bytes are the 14-byte head, two status bytes and the level. 25091 is 98 * 256 + 3, so
    // bytes 14 and 15 must be 98 and 3.
    for (const Bytes& b : received)
        if (b.size() == 17 && b[4] == 'E') reported = b[14] == 25091 >> 8 && b[15] == (25091 & 0xFF) && b[16] == 3;
    EXPECT_TRUE(reported);
}

// The scale's answers to the last block of a send, and what the layer makes
// of them: the status and level it leaves, and the letter of the telegram
// it sends back ('e' acknowledges a scale error, 'E' reports one of its
// own; none when the answer is taken).
struct BlockAnswer {
    const char* name;
    std::vector<Bytes> answers;
    std::uint16_t status;
    std::uint16_t level;
    char sentBack;
};

// Behind a 14-byte head the status lands at offsets 14 and 15, high byte first, the level at 16
// and the text from 17 on. 52012 is stored as 203 and 44.
Bytes withStatus(Bytes t, std::uint16_t status, std::uint8_t level, const std::string& text = {}) {
    t.push_back(static_cast<std::uint8_t>(status >> 8));
    t.push_back(static_cast<std::uint8_t>(status));
    t.push_back(level);
    t.insert(t.end(), text.begin(), text.end());
    return t;
}

std::vector<BlockAnswer> blockAnswers() {
    // The expected exchange has handle 7. The row with handle 8 is refused for that alone, and a
    // record status 'Q' is passed over until this closing answer arrives.
    const Bytes closing = answer('s', 0, "PLST");
    return {
        {"Closing", {closing}, 0, 0, '\0'},
        {"ClosingOfAnotherExchange", {withStatus(head(1, 8, 's', 0, "PLST"), 0, 0)}, 25092, 3, '\0'},
        {"RecordStatusThenClosing", {withStatus(head(1, 7, 'Q', 1, "PLST"), 52013, 2, "checked"), closing}, 0, 0, '\0'},
        {"ScaleError", {withStatus(head(1, 7, 'E', 0, "PLST"), 52012, 3, "refused")}, 52012, 3, 'e'},
        {"ScaleErrorOfLevelTen", {withStatus(head(1, 7, 'E', 0, "PLST"), 52012, 10)}, 25098, 3, 'E'},
        {"ScaleErrorWithFollowUp", {withStatus(head(1, 7, 'E', 1, "PLST"), 52012, 3)}, 25094, 3, 'E'},
        {"UnknownLetter", {answer('x', 0, "PLST")}, 25093, 4, 'E'},
        {"TooShort", {Bytes{0, 1, 0, 7, 's'}}, 25131, 3, 'E'},
    };
}

class HdlcBlockAnswer : public HdlcRequest, public ::testing::WithParamInterface<BlockAnswer> {};

INSTANTIATE_TEST_SUITE_P(Answers, HdlcBlockAnswer, ::testing::ValuesIn(blockAnswers()),
                         [](const ::testing::TestParamInfo<BlockAnswer>& info) { return info.param.name; });

TEST_P(HdlcBlockAnswer, OfTheLastBlockOfASend) {
    const BlockAnswer& a = GetParam();
    responder = [&](const Bytes& b) -> std::vector<Bytes> {
        if (b[4] == 'S') return a.answers;
        // An error report from the layer is acknowledged, so that it does not wait for an answer
        // in vain.
        if (b[4] == 'E') return {answer('e', 0, "PLST")};
        return {};
    };
    // The telegram is filled by hand as if the request had already been agreed: block 1, handle 7,
    // and record 1 of 1, which makes this the last block.
    run.tel = ovrix::Tel{};
    run.tel._AktIdent = 'S';
    run.tel.tableName = "PLST  ";
    run.tel.scaleNumber = 1;
    run.tel._ablk = 1;
    run.tel._IntAktHan = 7;
    run.tel.arec = 1;
    run.tel.maxrec = 1;
    run.tel.recordsPerBlock = 1;
    run.tel.dataLength = 4;
    // The first six bytes are room for the block header, which the layer fills in before sending;
    // the four data bytes behind them match dataLength.
    msg.block = {0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a'};
    EXPECT_EQ(ovrix::control::edv_se_data(links, msg), a.status);
    EXPECT_EQ(run.tel._E_level, a.level);
    // The block went out with its header.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), (Bytes{0, 1, 0, 7, 'S', 0, 'd', 'a', 't', 'a'}));
    driving.sleepMs(10);
    // With one block received, only the data block itself has arrived, so nothing was sent back.
    // Otherwise the letter of the latest telegram is compared.
    const char back = received.size() > 1 ? static_cast<char>(received.back()[4]) : '\0';
    EXPECT_EQ(back, a.sentBack);
}

}  // namespace
