// The modem dialogue against the simulated modem on a pseudo-terminal, in
// fake time: the init file and its variants, dials that connect, fail or
// meet silence, a refused phone number, the hang-up, the type-2 and type-3
// dialogues, and a carrier lost while the HDLC link carries blocks.
#include "ovrix_link/modem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ovrix_link/hdlc_link.h"
#include "ovrix_run_testing/run_fixture.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "ovrixsim_modem/modem_sim.h"
#include "platform/file.h"
#include "platform/serial.h"

namespace ovrix::link {
namespace {

using ovrixsim::modem::DialResult;
using ovrixsim::modem::ModemOptions;
using ovrixsim::modem::ModemSim;

// The link opening and closing as the dial time-out uses it.
class RecordingCycle : public LinkCycle {
public:
    // Each call reports success, so the dialogue goes through its whole sequence and the test can
    // compare the order. The opening also notes the device path and the modem type it was given.
    Status qtr_disc() override {
        calls.push_back("disc");
        return 0;
    }
    Status qtr_close(int flag) override {
        calls.push_back("close " + std::to_string(flag));
        return 0;
    }
    Status qtr_open(const EdvChan& channel, const HdlcAddress&, const EdvConf&, const QtrConf& run) override {
        calls.push_back("open " + channel.ddId + " " + std::to_string(run._modem));
        return 0;
    }
    std::vector<std::string> calls;
};

// Lets a fixture pass a modem type in its initialiser list, where the options are needed to build
// the modem.
ModemOptions ofType(int type) {
    ModemOptions o;
    o.type = type;
    return o;
}

// Puts a simulated modem at the far end of the pseudo-terminal and the dialogue on the near end.
// The driving clock ties them together: when the program waits, time moves on and the modem gets
// its turn, so both sides run on one thread without real delays.
class ModemRig : public ovrix_testing::RunFixture {
protected:
    explicit ModemRig(ModemOptions options = {}) {
        // Comes first, so that everything built afterwards already runs on the driving clock.
        platform::setClock(&driving);
        pty = platform::PseudoTerminal::open();
        wire = std::make_unique<ovrixsim::hdlc::StreamWire>(pty);
        modem = std::make_unique<ModemSim>(*wire, options);
        driving.drive(*modem);
        // A pseudo-terminal has no carrier line of its own. The port reads the simulated modem's
        // lines instead, and this must be in place before the port is used.
        platform::setModemLines(&modem->lines());
        run.conf._modart = 3;
        run.conf._prot = 2;
        run.conf._modem = static_cast<std::int16_t>(options.type);
        run.conf._modem_tmo = 100;
        run.conf._tmo_exec = 1000;
        run.conf.initFolder = dir.path();
        run.chan.ddId = pty.devicePath();
        // qtr_chkmo: the carrier line of the open COM port.
        hooks.carrierCheck = [this]() -> Status {
            unsigned lines = 0;
            // A missing COM port or a status that cannot be read counts as no loss. The carrier is
            // reported lost only when the lines were read and the carrier bit is clear.
            platform::SerialPort* serial = port.serial();
            if (serial != nullptr && serial->lineStatus(lines) == 0 && (lines & platform::kLineCarrier) == 0)
                return kCarrierLost;
            return RET_OK;
        };
        EXPECT_EQ(port.open_tty_hd(run.chan), 0);
        EXPECT_EQ(port.init_dfue_hd(), 0);
        // Built last, when the port is open and the hook is set, since the dialogue works on both.
        dialogue = std::make_unique<ModemDialogue>(run, line, hooks, cycle);
    }
    // The platform still points at the modem's lines and at the driving clock, both members of
    // this object. They are replaced before the members are destroyed, and the base fixture gets
    // its own clock back.
    ~ModemRig() override {
        platform::setModemLines(nullptr);
        platform::setClock(&clock);
    }
    void iniFile(const std::string& text) { ASSERT_TRUE(platform::writeFile(file("modem.ini"), text)); }
    // Returns every command since the modem was built and takes nothing away. A test that wants
    // just the new ones has to remember the count beforehand.
    std::vector<std::string> commandTexts() {
        std::vector<std::string> out;
        for (const auto& c : modem->commands()) out.push_back(c.text);
        return out;
    }
    // A dial reports in three places: the return value is the level, record._E_Status the exact
    // cause, and answer the text the modem sent.
    std::uint16_t dial(const std::string& number) { return dialogue->sgm_w(record, number, answer); }

    ovrixsim::hdlc::DrivingClock driving;
    platform::PseudoTerminal pty;
    std::unique_ptr<ovrixsim::hdlc::StreamWire> wire;
    std::unique_ptr<ModemSim> modem;
    LinkHooks hooks;
    RecordingCycle cycle;
    Port port{run};
    PortLine line{port};
    std::unique_ptr<ModemDialogue> dialogue;
    QtrFile record;
    std::string answer;
};

class Hayes : public ModemRig {};

TEST_F(Hayes, TheInitFileAndItsVariants) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> commands;
        std::vector<std::uint64_t> gapsMs;  // between the commands' arrivals
    };
    const std::string long120 = "AT" + std::string(118, '1');
    // Both | and ~ separate commands. The pause after a command is 3000 ms, and 4000 ms after ATZ.
    const Row rows[] = {
        {"three commands on a line", "ATZ|AT&F~ATL1\n", {"ATZ", "AT&F", "ATL1"}, {4000, 3000}},
        {"short lines are not sent", "\nA\nATM0\r\n", {"ATM0"}, {}},
        {"a line of 120 characters", long120 + "\n", {long120.substr(0, 79), long120.substr(79)}, {3000}},
        {"the last command without a line end", "ATQ0|ATE1", {"ATQ0", "ATE1"}, {3000}},
    };
    for (const Row& r : rows) {
        iniFile(r.text);
        // The modem keeps its history across the rows, so the commands of this row start at this
        // index.
        const std::size_t before = modem->commands().size();
        EXPECT_EQ(dialogue->qtr_inimo(), 0) << r.name;
        driving.sleepMs(10);  // the modem takes the last command
        const auto all = modem->commands();
        std::vector<std::string> texts;
        std::vector<std::uint64_t> gaps;
        for (std::size_t i = before; i < all.size(); ++i) {
            texts.push_back(all[i].text);
            if (i > before) gaps.push_back(all[i].atMs - all[i - 1].atMs);
        }
        EXPECT_EQ(texts, r.commands) << r.name;
        EXPECT_EQ(gaps, r.gapsMs) << r.name;
    }
}

TEST_F(Hayes, WithoutTheInitFileATAndATZGoOut) {
    const std::uint64_t start = driving.millis();
    EXPECT_EQ(dialogue->qtr_inimo(), kModemIniMissing);
    EXPECT_EQ(commandTexts(), (std::vector<std::string>{"AT", "ATZ"}));
    // The fallback keeps its pauses too, which add up to at least four seconds on the driving
    // clock.
    EXPECT_GE(driving.millis() - start, 4000u);
}

TEST_F(Hayes, ADialThatConnects) {
    // The content of this variable is appended to the setup command, giving ATE0V0X0&K3 below.
    setEnv("QTR_MOD1", "&K3");
    // No init file was written, yet the dial succeeds: the fallback AT and ATZ go out and the
    // missing file is not treated as a failure. The semicolon in the number is sent as a blank.
    EXPECT_EQ(dial("0;815 4711,"), 0);
    EXPECT_EQ(record._E_Status, 0);
    EXPECT_EQ(answer, "1");
    EXPECT_TRUE(modem->carrier());
    EXPECT_TRUE(modem->online());
    const std::vector<std::string> sent = commandTexts();
    // Guards the fixed indexes below. Further commands may lie between the setup and the dial, so
    // the dial is looked up from the end.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], "AT");
    EXPECT_EQ(sent[1], "ATZ");
    EXPECT_EQ(sent[2], "ATE0V0X0&K3");
    EXPECT_EQ(sent.back(), "ATD0 815 4711,");
    EXPECT_EQ(modem->dialled(), (std::vector<std::string>{"0 815 4711,"}));
    EXPECT_EQ(modem->hangups(), 0);  // no carrier before: no hang-up first
}

TEST_F(Hayes, ACarrierStillUpIsHungUpFirst) {
    ASSERT_EQ(dial("123"), 0);
    ASSERT_TRUE(modem->carrier());
    // The second dial finds the carrier of the first and has to go back to command mode before it
    // can hang up, hence one escape and one hang-up.
    EXPECT_EQ(dial("456"), 0);
    EXPECT_EQ(modem->escapes(), 1);
    EXPECT_EQ(modem->hangups(), 1);
    EXPECT_EQ(modem->dialled(), (std::vector<std::string>{"123", "456"}));
}

TEST_F(Hayes, PlusesAreAnEscapeOnlyBetweenGuardTimes) {
    ASSERT_EQ(dial("123"), 0);
    auto data = [&](std::string_view bytes) {
        line.write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    // The program's waits: 10 ms at a time.
    auto pass = [&](int ms) {
        // Many short steps instead of one long jump, so that the modem sees the silence grow as it
        // would with the real program.
        for (int t = 0; t < ms; t += 10) driving.sleepMs(10);
    };
    data("x+++");  // right behind other data
    pass(3000);
    EXPECT_TRUE(modem->online());
    data("y");
    pass(2000);
    data("+++");
    // 500 ms is too short for the silence after the pluses, while the 1500 ms further down are
    // enough. The guard time of the simulated modem lies between the two.
    pass(500);
    data("z");  // data again before the guard time is over
    pass(3000);
    EXPECT_TRUE(modem->online());
    data("+++");
    pass(1500);
    EXPECT_FALSE(modem->online());
    // The escape leads back to command mode and leaves the call standing. Hanging up takes a
    // command of its own.
    EXPECT_TRUE(modem->carrier());
    EXPECT_EQ(modem->escapes(), 1);
}

TEST_F(Hayes, TheHangUp) {
    ASSERT_EQ(dial("123"), 0);
    // The order is the escape, then ATH to drop the call, then ATZ to reset the modem.
    EXPECT_EQ(dialogue->sgm_t(record), 0);
    EXPECT_EQ(record._E_Status, 0);
    EXPECT_FALSE(modem->carrier());
    EXPECT_EQ(modem->escapes(), 1);
    EXPECT_EQ(modem->hangups(), 1);
    const std::vector<std::string> sent = commandTexts();
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()), (std::vector<std::string>{"ATH", "ATZ"}));
}

TEST_F(Hayes, APhoneNumberWithOtherCharactersIsRefusedBeforeAByteGoesOut) {
    // A carriage return would end the dial command and let the rest run as a command of its own.
    // The other two fail for a letter and for a length of 41 characters.
    for (const std::string& number : {std::string("123\rATS0=1"), std::string("0815x"), std::string(41, '1')}) {
        EXPECT_EQ(dial(number), 4) << number;
        EXPECT_EQ(record._E_Status, kModemNumberRefused) << number;
    }
    // Gives the modem time to take whatever might have been sent; without it the empty list would
    // prove nothing.
    driving.sleepMs(10);
    EXPECT_TRUE(modem->commands().empty());
    EXPECT_TRUE(ModemDialogue::dialable("+49 0,;*#"));
    EXPECT_FALSE(ModemDialogue::dialable("12W3"));
}

TEST_F(Hayes, ASocketLineHasNoModem) {
    run.conf._prot = 1;
    // On a socket line a dial succeeds at once and sends nothing, so callers need not tell the
    // kinds of line apart.
    EXPECT_EQ(dial("123"), 0);
    driving.sleepMs(10);
    EXPECT_TRUE(modem->commands().empty());
}

// One outcome of a dial: what the modem does, and the three values the program must report for it.
// With framed set, the numeric result comes wrapped in CR and LF, which the dialogue has to skip.
struct ResultRow {
    const char* name;
    DialResult result;
    bool framed;
    Status status;
    std::uint16_t level;
    std::string answer;
};

class DialResults : public ModemRig, public ::testing::WithParamInterface<ResultRow> {
protected:
    DialResults()
        : ModemRig([] {
              ModemOptions o;
              o.result = GetParam().result;
              o.framedNumeric = GetParam().framed;
              return o;
          }()) {}
};

// Levels group the causes: 3 for a call that did not come about, 4 for a command the modem
// rejects, 5 for no usable result in time. The answers are the numeric Hayes codes, such as 7 for
// BUSY; silence leaves a blank.
INSTANTIATE_TEST_SUITE_P(
    Modem, DialResults,
    ::testing::Values(ResultRow{"NoCarrier", DialResult::NoCarrier, false, kModemNoCarrier, 3, "3"},
                      ResultRow{"BusyAfterCrLf", DialResult::Busy, true, kModemBusy, 3, "7"},
                      ResultRow{"NoDialtone", DialResult::NoDialtone, false, kModemNoDialtone, 3, "6"},
                      ResultRow{"Error", DialResult::Error, false, kModemCommandError, 4, "4"},
                      ResultRow{"Silence", DialResult::Silence, false, kModemTimeout, 5, " "},
                      ResultRow{"OkTwice", DialResult::Ok, false, kModemTimeout, 5, "0"}),
    [](const ::testing::TestParamInfo<ResultRow>& info) { return std::string(info.param.name); });

TEST_P(DialResults, TheResultDecides) {
    run.trace.testMode = 1;  // NO CARRIER asks for the S-registers
    EXPECT_EQ(dial("1234567"), GetParam().level);
    EXPECT_EQ(record._E_Status, GetParam().status);
    EXPECT_EQ(answer, GetParam().answer);
    EXPECT_FALSE(modem->carrier());
    const std::vector<std::string> sent = commandTexts();
    if (GetParam().result == DialResult::NoCarrier) {
        EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
                  (std::vector<std::string>{"ATS154?", "ATS155?"}));
    }
    if (GetParam().status == kModemTimeout) {
        // The modem is hung up, and the link closed and opened again.
        EXPECT_EQ(cycle.calls, (std::vector<std::string>{"disc", "close 0", "open " + pty.devicePath() + " 1"}));
        // OK is no result of a dial, so the number is dialled once more before the time-out is
        // reported. After silence there is no second try.
        EXPECT_EQ(modem->dialled().size(), GetParam().result == DialResult::Ok ? 2u : 1u);
    } else {
        // An ordinary refusal leaves the link open; closing and opening it again is kept for the
        // time-out.
        EXPECT_TRUE(cycle.calls.empty());
    }
}

TEST_F(Hayes, ADeadModemWaitsMinutesNotHours) {
    // The dial budget (here the most there is) counts the ticks its reads
    // waited: two reads of 320 seconds and the budget's 320 at most.
    run.conf._modem_tmo = 32000;
    modem->setResult(DialResult::Silence);
    const std::uint64_t start = driving.millis();
    EXPECT_EQ(dial("1234567"), 5);
    const std::uint64_t seconds = (driving.millis() - start) / 1000;
    // Three times 320 seconds make 960, and the upper bound leaves room for the initialisation and
    // its pauses. If the budget counted reads instead of the ticks they waited, the dial would run
    // far past it.
    EXPECT_GE(seconds, 960u);
    EXPECT_LT(seconds, 1100u);
}

TEST_F(Hayes, AModemThatDoesNotAnswerItsInitialisation) {
    ModemOptions silent;
    silent.silent = true;
    // The clock must let go of the old modem before the assignment destroys it. The new one is
    // then attached to the clock and its lines replace the old ones, as in the fixture.
    driving.undrive(*modem);
    modem = std::make_unique<ModemSim>(*wire, silent);
    driving.drive(*modem);
    platform::setModemLines(&modem->lines());
    // Level 6 is reported before any number goes out, so a dead modem is told apart from a call
    // that got no result.
    EXPECT_EQ(dial("123"), 6);
    EXPECT_EQ(record._E_Status, kModemInitFailed);
    EXPECT_TRUE(modem->dialled().empty());
}

class Type4 : public ModemRig {
protected:
    Type4() : ModemRig(ofType(4)) {}
};

TEST_F(Type4, ConnectsWithoutATO) {
    EXPECT_EQ(dial("123"), 0);
    driving.sleepMs(10);
    EXPECT_TRUE(modem->online());
    // The dial is the last command: the modem is online without a further one to switch it there.
    EXPECT_EQ(commandTexts().back(), "ATD123");
}

class Type2 : public ModemRig {
protected:
    Type2() : ModemRig(ofType(2)) {}
};

TEST_F(Type2, DialsTwiceAndConnects) {
    EXPECT_EQ(dial("0123456"), 0);
    // One call dials twice, first with a plus at the front and then with a blank in its place.
    EXPECT_EQ(modem->dialled(), (std::vector<std::string>{"+12345;", " 12345;"}));
    EXPECT_TRUE(modem->carrier());
    modem->setResult(DialResult::Busy);
    // On this type BUSY is reported as a command error at level 4, where the Hayes dialogue has
    // its own status and level 3.
    EXPECT_EQ(dial("0123456"), 4);
    EXPECT_EQ(record._E_Status, kModemCommandError);
    modem->setResult(DialResult::NoCarrier);
    EXPECT_EQ(dial("0123456"), 3);
    EXPECT_EQ(record._E_Status, kModemNoCarrier);
}

class Type3 : public ModemRig {
protected:
    Type3() : ModemRig(ofType(3)) {}
};

TEST_F(Type3, TheDevicesOwnDialogue) {
    // The result codes have two digits on this type: 01 for a connection, 19 for busy and 03 for
    // no carrier. The semicolon is sent as a blank here as well.
    EXPECT_EQ(dial("0;815"), 0);
    EXPECT_EQ(answer, "01");
    EXPECT_TRUE(modem->carrier());
    EXPECT_EQ(modem->dialled(), (std::vector<std::string>{"0 815"}));
    const std::vector<std::string> sent = commandTexts();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.begin() + 6),
              (std::vector<std::string>{"RSW", "VV0", "VQ0", "DIC", "EOF"}));
    // The hang-up needs an escape as on the other types, but then uses VH0 in place of ATH and
    // ATZ.
    EXPECT_EQ(dialogue->sgm_t(record), 0);
    EXPECT_FALSE(modem->carrier());
    EXPECT_EQ(modem->escapes(), 1);
    EXPECT_EQ(commandTexts().back(), "VH0");
    modem->setResult(DialResult::Busy);
    EXPECT_EQ(dial("0815"), 4);
    EXPECT_EQ(answer, "19");
    modem->setResult(DialResult::NoCarrier);
    EXPECT_EQ(dial("0815"), 3);
    EXPECT_EQ(answer, "03");
    EXPECT_EQ(commandTexts().back(), "VH0");  // the device was reset
}

TEST_F(Hayes, ACarrierLostWhileTheLinkCarriesBlocks) {
    ASSERT_EQ(dial("123"), 0);
    run.conf._modem = 1;
    // The scale sits behind the modem's data path, so its frames reach the program only through
    // the call. It is driven by the same clock and gets its turn while the link waits.
    ovrixsim::hdlc::HdlcScale scale(modem->dataPath());
    driving.drive(scale);
    // The hooks hand the link the carrier check; that is how it can report the loss below.
    HdlcLink link(run, line, hooks);
    ASSERT_EQ(link.EdvInit(run.chan, run.hdlc, run.edvConf, run.conf), 0);
    std::vector<std::uint8_t> block(100, 0x41);
    Block b{100, 100, block.data()};
    ASSERT_EQ(link.EdvPut(b, 1000, LOW_PRIO), 0);
    EXPECT_EQ(scale.receivedBlocks().size(), 1u);
    modem->dropCarrier();
    // The sender notices no more than that its block was not acknowledged. The lost carrier is
    // reported by the next EdvCheckGet, so a caller has to go on reading to learn the cause.
    EXPECT_EQ(link.EdvPut(b, 1000, LOW_PRIO), kEdvNotAcknowledged);
    Block got;
    EXPECT_EQ(link.EdvCheckGet(LOW_PRIO, got, 50), kCarrierLost);
    // Still the one block from before the loss: the second did not get through to the scale.
    EXPECT_EQ(scale.receivedBlocks().size(), 1u);
    // The scale is a local object and ends before the fixture's clock, which must not go on
    // driving it.
    driving.undrive(scale);
}

}  // namespace
}  // namespace ovrix::link
