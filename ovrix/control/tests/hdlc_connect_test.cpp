// Ovrix end to end over the HDLC link, one command at a time as a user
// gives it: 'C' on a serial line, a socket and a modem line, and fetches
// and sends on a modem line without a set-up command before them. On the
// pseudo-terminals the simulators move in the program's waits on a driving
// clock, so the modem's pauses and the hang-up are fake time.
#include <filesystem>

#include "control_fixture.h"
#include "hdlc_line_fixture.h"
#include "ovrix_control/device_file.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "ovrixsim_hdlc/telegrams.h"
#include "ovrixsim_modem/modem_sim.h"
#include "platform/file.h"
#include "platform/serial.h"
#include "status_records.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace ovrix_testing;

class HdlcConnect : public HdlcLine {};

INSTANTIATE_TEST_SUITE_P(Lines, HdlcConnect, ::testing::Values(Line::PseudoTerminal, Line::Socket), lineName);

TEST_P(HdlcConnect, ConnectsWithThePasswordTelegramAndTheClock) {
    serve(articles(3));
    EXPECT_EQ(runOvrix({"/devfdev.dat", "/cmdC"}), 0) << read("qtr_bat.log");
    EXPECT_GE(telegrams.counters().requests, 2);
    EXPECT_NE(read("qtr_bat.log").find(" : QTS25000001 : "), std::string::npos) << read("qtr_bat.log");
    EXPECT_FALSE(std::filesystem::exists(file("qtrinit.0")));
}

// Something that moves with the driving clock: a test's own step.
class Step : public ovrixsim::hdlc::Pumped {
public:
    explicit Step(std::function<void()> f) : m_f(std::move(f)) {}
    void pump() override { m_f(); }

private:
    std::function<void()> m_f;
};

// The program on a modem line: the simulated modem on a pseudo-terminal,
// the HDLC scale behind it.
class ModemLine : public ovrix_testing::ControlFixture {
protected:
    ModemLine() {
        run.pendingBreak = [] { return platform::BreakSignal::None; };
        setEnv("QTR_LOG", dir.path());
        setEnv("QTR_INIT", dir.path());
        pty = platform::PseudoTerminal::open();
        wire = std::make_unique<ovrixsim::hdlc::StreamWire>(pty);
        ovrixsim::modem::ModemOptions options;
        options.dialMs = 2000;
        modem = std::make_unique<ovrixsim::modem::ModemSim>(*wire, options);
        scale = std::make_unique<ovrixsim::hdlc::HdlcScale>(modem->dataPath());
        scale->setResponder([this](const ovrixsim::hdlc::Bytes& block) { return telegrams.answer(block); });
        driving.drive(*modem);
        driving.drive(*scale);
        driving.drive(step);
        guard = std::make_unique<platform::ScopedClock>(driving);
        platform::setModemLines(&modem->lines());
    }
    ~ModemLine() override { platform::setModemLines(nullptr); }

    void serve(const GenTable& table) {
        ASSERT_TRUE(tables_testing::writeTable(file("served.qt"), table));
        std::string error;
        ASSERT_TRUE(telegrams.addTableFile(file("served.qt"), "PLST", error)) << error;
        ovrix::DevfRec d;
        ovrix::control::deviceDefaults(d);
        d.PROT = 2;
        d.MOST = 3;
        d.MOTY = 1;
        d.MTMO = 100;
        d.DEVI = pty.devicePath();
        d.TELN = "0123";
        d.FLOW = 0;
        d.LOZE = 0;
        d.RCMD = 1;
        writeDeviceFile(d);
    }

    platform::PseudoTerminal pty;
    std::unique_ptr<ovrixsim::hdlc::StreamWire> wire;
    std::unique_ptr<ovrixsim::modem::ModemSim> modem;
    std::unique_ptr<ovrixsim::hdlc::HdlcScale> scale;
    ovrixsim::hdlc::ScaleTelegrams telegrams;
    std::function<void()> onStep;
    Step step{[this] {
        if (onStep) onStep();
    }};
    ovrixsim::hdlc::DrivingClock driving;
    std::unique_ptr<platform::ScopedClock> guard;
};

TEST_F(ModemLine, ConnectDialsAndAsksForTheProgram) {
    serve(articles(3));
    EXPECT_EQ(runOvrix({"/devfdev.dat", "/cmdC"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(modem->dialled(), std::vector<std::string>{"0123"});
    EXPECT_GE(telegrams.counters().requests, 2);
}

TEST_F(ModemLine, AFetchAsOneCommandDialsFetchesAndHangsUp) {
    serve(articles(30));
    EXPECT_EQ(runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfdown.qt"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(modem->dialled(), std::vector<std::string>{"0123"});
    EXPECT_EQ(valuesOf(file("down.qt")), valuesOf(file("served.qt")));
    EXPECT_FALSE(modem->carrier());
    EXPECT_GE(modem->hangups(), 1);
}

class ModemSend : public ModemLine, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Letters, ModemSend, ::testing::Values("/cmdS", "/cmdR"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param + 4); });

TEST_P(ModemSend, AsOneCommandDialsSendsAndHangsUp) {
    serve(articles(0));
    ASSERT_TRUE(tables_testing::writeTable(file("up.qt"), articles(6)));
    EXPECT_EQ(runOvrix({"/devfdev.dat", GetParam(), "/tabPLST", "/tid1", "/datfup.qt", "/stafup.sta"}), 0)
        << read("qtr_bat.log");
    EXPECT_EQ(modem->dialled(), std::vector<std::string>{"0123"});
    EXPECT_EQ(telegrams.counters().recordsTaken, 6);
    EXPECT_EQ(headerCountOf(file("up.sta")), 6u);
    EXPECT_FALSE(modem->carrier());
}

TEST_F(ModemLine, ABusyLineIsDialledAgain) {
    serve(articles(5));
    modem->setResult(ovrixsim::modem::DialResult::Busy);
    // The line is free once the program has heard BUSY and moved on to
    // its next command.
    onStep = [this] {
        const std::vector<ovrixsim::modem::ModemCommand> commands = modem->commands();
        for (std::size_t i = 0; i + 1 < commands.size(); ++i)
            if (commands[i].text.rfind("ATD", 0) == 0) modem->setResult(ovrixsim::modem::DialResult::Connect);
    };
    EXPECT_EQ(runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfdown.qt"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(modem->dialled().size(), 2u);
    EXPECT_EQ(valuesOf(file("down.qt")), valuesOf(file("served.qt")));
    // The first dial's result: BUSY (25073 at level 3).
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find("W        @  0 #M         1 #B        0 Q25073 L3"), std::string::npos) << batch;
}

}  // namespace
