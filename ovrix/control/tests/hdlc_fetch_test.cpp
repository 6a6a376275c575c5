// Ovrix end to end over the HDLC link: the whole program runs in this
// process against the simulated HDLC scale on a pseudo-terminal; the scale
// moves whenever the program waits, on a driving clock, so every time-out
// is fake time.
#include <filesystem>

#include "control_fixture.h"
#include "hdlc_line_fixture.h"
#include "hdlc_settings.h"
#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrix_control/receive_checks.h"
#include "ovrix_control/transfer.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "ovrixsim_hdlc/telegrams.h"
#include "ovrixsim_modem/modem_sim.h"
#include "platform/file.h"
#include "platform/serial.h"
#include "tables/table_file.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace ovrix_testing;

class HdlcFetch : public HdlcLine {};

INSTANTIATE_TEST_SUITE_P(Lines, HdlcFetch, ::testing::Values(Line::PseudoTerminal, Line::Socket), lineName);

TEST_P(HdlcFetch, TableInSeveralBlocks) {
    const GenTable table = articles(300);
    serve(table);
    EXPECT_EQ(runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");

    const Bytes fetched = tables_testing::readBytes(file("plst.qt"));
    ASSERT_GE(fetched.size(), kHE93);
    EXPECT_EQ(tables_testing::u32At(fetched, 2942), 300u);
    const auto values = valuesOf(file("plst.qt"));
    EXPECT_EQ(values, valuesOf(file("served.qt")));
    ASSERT_EQ(values.size(), 300u);
    const ovrixsim::hdlc::TelegramCounters c = telegrams.counters();
    EXPECT_EQ(c.fetches, 1);
    EXPECT_GT(c.blocks, 1);
    EXPECT_EQ(c.records, 300);
    EXPECT_EQ(c.endAcknowledgements, 1);
    EXPECT_EQ(c.byLetter.at('P'), 1);  // the connection telegram
    EXPECT_EQ(scale->counters().badFrames, 0);
    EXPECT_EQ(c.errorsReported, 0);
    // The command ends with the link's disconnection.
    EXPECT_GE(scale->counters().discs, 1);
    EXPECT_FALSE(scale->connected());
}

TEST_P(HdlcFetch, ATableTheScaleDoesNotKnowIsItsErrorAcknowledged) {
    serve(articles(3));
    EXPECT_NE(runOvrix({"/devfdev.dat", "/cmdH", "/tabNONE", "/tid1", "/datfnone.qt"}), 0);
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find("Q52010 L3"), std::string::npos) << batch;
    EXPECT_NE(batch.find("table unknown"), std::string::npos) << batch;
    const ovrixsim::hdlc::TelegramCounters c = telegrams.counters();
    EXPECT_EQ(c.fetches, 0);
    EXPECT_EQ(c.byLetter.count('e'), 1u);  // the program took the scale's error
}

// The first record of a parameter file goes out as the fetch request's
// data, in the binary form of the scale's telegrams.
TEST_P(HdlcFetch, ParameterFileRecordIsTheRequestData) {
    const GenTable table = articles(20);
    serve(table);
    ASSERT_TRUE(tables_testing::writeTable(
        file("sel.qt"), tables_testing::makeTable(tables::HeaderKind::HE93, {{"TEXT", tables::STRING, 6}},
                                                  {{{std::string("Kase")}}, {{std::string("Brot")}}})));
    EXPECT_EQ(runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt", "/parfsel.qt"}), 0)
        << read("qtr_bat.log");

    const ovrixsim::hdlc::Bytes data = telegrams.fetchData("PLST");
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "Kase");
    // The rest of the text field is zero, up to its width rounded up to
    // an even length.
    EXPECT_EQ(data.size() % 2, 0u);
    EXPECT_LE(data.size(), 8u);
    for (std::size_t i = 4; i < data.size(); ++i) EXPECT_EQ(data[i], 0) << i;
    EXPECT_EQ(telegrams.counters().fetches, 1);
    EXPECT_EQ(valuesOf(file("plst.qt")), valuesOf(file("served.qt")));
}

TEST_P(HdlcFetch, ParameterFileThatIsMissingEndsTheFetchBeforeItsRequest) {
    serve(articles(3));
    EXPECT_NE(runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt", "/parfnone.qt"}), 0);
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find(" L3"), std::string::npos) << batch;
    EXPECT_EQ(telegrams.counters().fetches, 0);
}

// The initial action (the clock 'N' "UHR") answered under another scale
// number fails at level 4 every time: the connection is tried as often as
// the command's tries allow and then given up, however often the scale
// would go on answering so.
TEST_P(HdlcFetch, AnInitialActionThatKeepsFailingEndsTheConnectionLoop) {
    serve(articles(3));
    constexpr int kPatience = 40;  // then the scale answers right, and a loop that did not end would go on
    telegrams.answerUnderScale("UHR", 7, kPatience);
    EXPECT_NE(runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0);
    const ovrixsim::hdlc::TelegramCounters c = telegrams.counters();
    // One clock request per pass of the connection loop: RCMD 1 allows two.
    EXPECT_EQ(c.requestsByTable.at("UHR   "), 2);
    EXPECT_EQ(c.fetches, 0);
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find("Q25097"), std::string::npos) << batch;
}

}  // namespace

// From scale version 4.44 on the blocks of a transfer are packed and cut
// into packets as the device file says, in both directions.
class HdlcPackedFetch : public ovrix_testing::ControlFixture {};

TEST_F(HdlcPackedFetch, CompressedAndSegmentedBlocksArrive) {
    setEnv("QTR_LOG", dir.path());
    setEnv("QTR_INIT", dir.path());
    platform::PseudoTerminal pty = platform::PseudoTerminal::open();
    ovrixsim::hdlc::StreamWire wire(pty);
    ovrixsim::hdlc::ScaleOptions options;
    options.inmo = 1;
    options.kennung = 3;
    options.compressAbove = 100;
    options.packetSize = 256;
    ovrixsim::hdlc::HdlcScale scale(wire, options);
    ovrixsim::hdlc::TelegramOptions program;
    program.VERS = 4;
    program.REV = 44;
    ovrixsim::hdlc::ScaleTelegrams telegrams(program);
    scale.setResponder([&](const ovrixsim::hdlc::Bytes& block) { return telegrams.answer(block); });
    ovrixsim::hdlc::DrivingClock driving;
    driving.drive(scale);
    platform::ScopedClock guard(driving);

    ASSERT_TRUE(tables_testing::writeTable(file("served.qt"), articles(500)));
    std::string error;
    ASSERT_TRUE(telegrams.addTableFile(file("served.qt"), "PLST", error)) << error;
    ovrix::DevfRec d;
    ovrix::control::deviceDefaults(d);
    d.PROT = 2;
    d.MOST = 1;
    d.DEVI = pty.devicePath();
    d.FLOW = 0;
    d.LOZE = 0;
    d.RCMD = 1;
    d.KENN = 3;
    d.COMP = 100;
    d.PACK = 256;
    writeDeviceFile(d);
    {
        ovrix::Run fresh(out);
        fresh.pendingBreak = [] { return platform::BreakSignal::None; };
        ovrix::control::Frame frame(fresh);
        EXPECT_EQ(frame.main({"/opt/ovrix/Ovrix", "/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0)
            << read("qtr_bat.log");
    }
    EXPECT_EQ(valuesOf(file("plst.qt")), valuesOf(file("served.qt")));
    const ovrixsim::hdlc::ScaleCounters c = scale.counters();
    EXPECT_GT(c.acknowledgementsReceived, 0);  // the program acknowledged packets of segmented blocks
    EXPECT_EQ(c.badFrames, 0);
}

// A modem line: the transfers of the dial ('W'), the connection telegram
// ('P'), a fetch ('H') and the hang-up ('T'), each as the transmission
// control runs it, over the simulated modem and the HDLC scale on its data
// path.
class ModemTransfers : public ovrix_testing::ControlFixture {
protected:
    ModemTransfers() {
        setEnv("QTR_INIT", dir.path());
        pty = platform::PseudoTerminal::open();
        wire = std::make_unique<ovrixsim::hdlc::StreamWire>(pty);
        modem = std::make_unique<ovrixsim::modem::ModemSim>(*wire, ovrixsim::modem::ModemOptions{});
        scale = std::make_unique<ovrixsim::hdlc::HdlcScale>(modem->dataPath());
        scale->setResponder([this](const ovrixsim::hdlc::Bytes& block) { return telegrams.answer(block); });
        driving.drive(*modem);
        driving.drive(*scale);
        guard = std::make_unique<platform::ScopedClock>(driving);
        platform::setModemLines(&modem->lines());
        ovrix_testing::hdlcSettings(run, pty.devicePath(), 3);
        run.conf.initFolder = dir.path();
        run.conf._modem = 1;
        run.conf._modem_tmo = 100;
        links.hooks.carrierCheck = [this] { return ovrix::control::qtr_chkmo(links); };
    }
    ~ModemTransfers() override {
        ovrix::link::qtr_close(links, 1);
        platform::setModemLines(nullptr);
    }
    std::uint16_t transfer(char letter, const std::string& table, const std::string& parameters = {}) {
        record = ovrix::QtrFile{};
        record.commandLetter = letter;
        record._D_Name = table;
        record.scaleNumber = 1;
        record.dataKind = 2;
        record.P_Feld = parameters;
        record.P_len = static_cast<std::int32_t>(parameters.size());
        return ovrix::control::qtr_trans(links, record);
    }

    platform::PseudoTerminal pty;
    std::unique_ptr<ovrixsim::hdlc::StreamWire> wire;
    std::unique_ptr<ovrixsim::modem::ModemSim> modem;
    std::unique_ptr<ovrixsim::hdlc::HdlcScale> scale;
    ovrixsim::hdlc::ScaleTelegrams telegrams;
    ovrixsim::hdlc::DrivingClock driving;
    std::unique_ptr<platform::ScopedClock> guard;
    ovrix::link::Port port{run};
    ovrix::link::Links links{run, port};
    ovrix::QtrFile record;
};

TEST_F(ModemTransfers, DialConnectFetchAndHangUp) {
    ASSERT_TRUE(tables_testing::writeTable(file("served.qt"), articles(40)));
    std::string error;
    ASSERT_TRUE(telegrams.addTableFile(file("served.qt"), "PLST", error)) << error;
    ASSERT_EQ(ovrix::link::qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf), 0);

    // "k" dials as a pause.
    EXPECT_EQ(transfer('W', "", "0123k456"), 0);
    EXPECT_EQ(record._E_Status, 0);
    EXPECT_EQ(record.modemState.substr(0, 1), "1");  // CONNECT
    EXPECT_EQ(modem->dialled(), std::vector<std::string>{"0123,456"});
    EXPECT_TRUE(modem->carrier());

    EXPECT_EQ(transfer('P', "PASSW ", std::string(8, '\0')), 0) << record._E_Status;
    EXPECT_EQ(run.scale.PROG, "QTS25000001");
    EXPECT_EQ(run.conf.scaleVersion, 250);

    record = ovrix::QtrFile{};
    EXPECT_EQ(transfer('H', "PLST", {}), 0) << record._E_Status;
    EXPECT_EQ(telegrams.counters().records, 40);
    EXPECT_EQ(valuesOf(file("PLST")), valuesOf(file("served.qt")));

    EXPECT_EQ(transfer('T', ""), 0);
    EXPECT_FALSE(modem->carrier());
    EXPECT_EQ(modem->hangups(), 1);
}

TEST_F(ModemTransfers, ABusyLineAndARefusedNumber) {
    ASSERT_EQ(ovrix::link::qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf), 0);
    modem->setResult(ovrixsim::modem::DialResult::Busy);
    EXPECT_NE(transfer('W', "", "0123"), 0);
    EXPECT_EQ(record._E_Status, 25073);
    EXPECT_FALSE(modem->carrier());

    const std::size_t dials = modem->dialled().size();
    EXPECT_EQ(transfer('W', "", "0123;ATH"), 4);
    EXPECT_EQ(record._E_Status, 25126);
    EXPECT_EQ(modem->dialled().size(), dials);
}
