// The init phase's pieces: time-out defaults, the command check, the
// settings and the run set-up from the device record.
#include "ovrix_control/init_phase.h"

#include "control_fixture.h"
#include "ovrix_control/device_file.h"

namespace {

using ovrix::control::timer_default;

// The first argument picks the link as the device's PROT does: 2 for HDLC and 1 for TCP in the
// tests below. The second picks one of five timers, whose results depend on line speed and packet
// size.
TEST(TimerDefaults, Table) {
    struct Row {
        std::uint32_t speed, size;
        // Timer kind k stands at index k - 1. In every row kind 2 is twice kind 3 and kind 4 twice
        // kind 5: 836 and 418, 2730 and 1365 at 9600 baud.
        std::uint32_t kinds[5];
    };
    const Row rows[] = {
        {9600, 1000, {2505, 836, 418, 2730, 1365}}, {115200, 1000, {1252, 68, 34, 226, 113}},
        {2400, 100, {1252, 334, 167, 1092, 546}},   {9600, 0, {2505, 836, 418, 2730, 1365}},  // 0 counts as 1000
        {9600, 1001, {2505, 836, 418, 2730, 1365}},                                           // so does anything above
    };
    for (const Row& r : rows)
        for (int kind = 1; kind <= 5; ++kind)
            EXPECT_EQ(timer_default(2, kind, r.speed, r.size), r.kinds[kind - 1])
                << r.speed << "/" << r.size << "/" << kind;
    // On link 1 kind 1 has a default and kind 2 gives 0, where link 2 gives 836 for the same speed
    // and size.
    EXPECT_EQ(timer_default(1, 1, 9600, 1000), 1250u);
    EXPECT_EQ(timer_default(1, 2, 9600, 1000), 0u);
    // A speed of 0 and a kind past 5 both yield 0 instead of a time, so a caller has to take 0 as
    // "no default".
    EXPECT_EQ(timer_default(2, 1, 0, 1000), 0u);
    EXPECT_EQ(timer_default(2, 6, 9600, 1000), 0u);
}

// Rows count from 1 outside and from 0 inside, so 3 becomes 2 and 25 becomes 24. A row outside 1
// to 25 gives -1, which cannot be mistaken for the first row, 0.
TEST(StatusRowIndex, OneToTwentyFive) {
    EXPECT_EQ(ovrix::control::status_row_index(1), 0);
    EXPECT_EQ(ovrix::control::status_row_index(3), 2);
    EXPECT_EQ(ovrix::control::status_row_index(25), 24);
    EXPECT_EQ(ovrix::control::status_row_index(26), -1);
    EXPECT_EQ(ovrix::control::status_row_index(0), -1);
}

// One call of the command check and its expected outcome. Cases that expect an error leave
// scaleNumber out, because the test compares it for accepted commands alone.
struct CheckCase {
    const char* name;
    const char* command;
    const char* table;
    const char* scale;
    ovrix::Status status;
    std::uint16_t scaleNumber = 0;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CommandCheck : public ovrix_testing::ControlFixture, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CommandCheck, Checks) {
    const CheckCase& c = GetParam();
    ovrix::QtrFile file;
    EXPECT_EQ(ovrix::control::qtr_cpar(run, file, c.command, c.table, c.scale), c.status);
    // A refused command leaves nothing to compare, and "C" passes with an empty table and scale,
    // so the transfer's fields are checked for the other accepted commands.
    if (c.status == 0 && c.command[0] != 'C') {
        EXPECT_EQ(file.scaleNumber, c.scaleNumber);
        EXPECT_EQ(file._D_Name, c.table);
    }
}

// The scale id must be a number from 0 to 64 in at most three characters: "064" passes as 64,
// while "0001" is refused although its value is 1. A table name may have six characters, and the
// seventh is an error.
INSTANTIATE_TEST_SUITE_P(Commands, CommandCheck,
                         ::testing::Values(CheckCase{"Fetch", "H", "WARE", "1", 0, 1},
                                           CheckCase{"Scale64", "H", "WARE", "64", 0, 64},
                                           CheckCase{"Scale064", "H", "WARE", "064", 0, 64},
                                           CheckCase{"Scale65", "H", "WARE", "65", ovrix::kScaleIdWrong},
                                           CheckCase{"ScaleMinusOne", "H", "WARE", "-1", ovrix::kScaleIdWrong},
                                           CheckCase{"ScaleOfFour", "H", "WARE", "0001", ovrix::kScaleIdWrong},
                                           CheckCase{"ScaleNoNumber", "H", "WARE", "x", ovrix::kScaleIdWrong},
                                           CheckCase{"TableOfSix", "S", "ABCDEF", "0", 0, 0},
                                           CheckCase{"TableOfSeven", "S", "ABCDEFG", "0", ovrix::kTableNameTooLong},
                                           CheckCase{"Disconnect", "T", "DISC", "000", 0, 0},
                                           CheckCase{"ConnectNeedsNothing", "C", "", "", 0},
                                           CheckCase{"NoCommand", "", "WARE", "1", ovrix::kActionIdError}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both commands go through the same QtrFile on purpose: "Hx" sets xModifier to 1, and the
// following "So" has to put it back to 0, so a modifier does not leak into the next command.
TEST_F(ControlFixtureTest, CommandModifiers) {
    ovrix::QtrFile file;
    ASSERT_EQ(ovrix::control::qtr_cpar(run, file, "Hx", "WARE", "1"), 0);
    EXPECT_EQ(file.xModifier, 1);
    EXPECT_EQ(file.dataKind, 2);
    ASSERT_EQ(ovrix::control::qtr_cpar(run, file, "So", "WARE", "1"), 0);
    EXPECT_EQ(file.xModifier, 0);
    EXPECT_EQ(file.optionFlags & 1u, 1u);
    EXPECT_EQ(file.commandLetter, 'S');
}

// Settings out of range do not reach the run as they stand: QTR_BREAK 4 ends as 1 and LOGZ 0 as
// 10000. In the second round QTR_TCO 5 turns the 0 of the first round into 1, so a bad value does
// not just keep what was there before.
TEST_F(ControlFixtureTest, DefaultsTakeSettingsInTheirRanges) {
    setEnv("QTR_LOCK", "2");
    setEnv("QTR_BREAK", "4");
    setEnv("QTR_TCO", "0");
    setEnv("LOGZ", "0");
    setEnv("QTR_INIT", "/var/ovrix");
    ovrix::control::qtr_defaults(run);
    EXPECT_EQ(run.conf.lockFlag, 2);
    EXPECT_EQ(run.conf.breakFlag, 1);
    EXPECT_EQ(run.conf.tco, 0);
    EXPECT_EQ(run.logs.logz, 10000);
    EXPECT_EQ(run.conf.initFolder, "/var/ovrix");
    setEnv("LOGZ", "999999");
    setEnv("QTR_TCO", "5");
    ovrix::control::qtr_defaults(run);
    EXPECT_EQ(run.logs.logz, 999999);
    EXPECT_EQ(run.conf.tco, 1);
}

// Sources are added from the weakest to the strongest and none is taken away, so each step shows
// the new one winning: environment, then the device's ELOG, then the command's option.
TEST_F(ControlFixtureTest, ErrorLogPathFromOptionDeviceOrEnvironment) {
    ovrix::DevfRec d;
    setEnv("QTR_ERR", file("env.log"));
    ovrix::control::qtr_ilog(run, d);
    EXPECT_EQ(run.conf._errlog, file("env.log"));
    d.ELOG = file("device.log");
    ovrix::control::qtr_ilog(run, d);
    EXPECT_EQ(run.conf._errlog, file("device.log"));
    run.cmdpar.err = file("option.log");
    ovrix::control::qtr_ilog(run, d);
    EXPECT_EQ(run.conf._errlog, file("option.log"));
    EXPECT_TRUE(run.logs.error.isOpen());
}

// Stands in for the FTP library and notes attach and string-option calls in the order they come.
// The other calls leave no trace, so an empty list says nothing about them; fceConnect reports
// failure with -1.
class RecordingFtp : public ovrix::link::FtpClient {
public:
    int fceAttach(int channels) override {
        calls.push_back("attach " + std::to_string(channels));
        return attachResult;
    }
    int fceSetString(int channel, int option, const std::string& value) override {
        calls.push_back("string " + std::to_string(channel) + " " + std::to_string(option) + " " + value);
        return 0;
    }
    int fceSetInteger(int, int, long) override { return 0; }
    int fceConnect(int, const std::string&, const std::string&, const std::string&) override { return -1; }
    int fceGetString(int, int, std::string&, int) override { return 0; }
    int fceAbort(int) override { return 0; }
    int fceRelease() override { return 0; }
    std::vector<std::string> calls;
    // Handed back by every fceAttach; a test sets it negative to play a library that cannot be
    // attached.
    int attachResult = 0;
};

class RunSetUp : public ovrix_testing::ControlFixture {
protected:
    // The record starts from the device defaults, so a test sets just the values it is about and
    // the rest stay as a device file without them would give.
    RunSetUp() { ovrix::control::deviceDefaults(device); }
    ovrix::DevfRec device;
    RecordingFtp ftp;
};

TEST_F(RunSetUp, DeviceValuesReachTheLinkRecords) {
    device.DEVI = "/dev/ttyS3";
    device.TELN = "127.0.0.8";
    device.BASE = 4711;
    // Two different bytes show what is taken: 0x1203 has to arrive as destination 3, without the
    // high byte 0x12.
    device.DSTA = 0x1203;
    device.PARI = "e";
    device.BAUD = 9600;
    device.RETR = 5;
    device.RCMD = 2;
    device.MTMO = 7;
    device.INMO = 1;
    device.PROT = 2;
    device.FCHA = 4;
    device.FUSR = "scale";
    device.PTXT = "pw";
    ovrix::control::qtr_defaults(run);
    ASSERT_EQ(ovrix::control::qtr_ipar(run, device, ftp), 0);
    EXPECT_EQ(run.chan.ddId, "/dev/ttyS3");
    EXPECT_EQ(run.chan.IPAddr, "127.0.0.8");
    EXPECT_EQ(run.chan.PortAddr, 4711);
    EXPECT_EQ(run.hdlc.destination, 3);
    EXPECT_EQ(run.edvConf.parity, 'e');
    EXPECT_EQ(run.edvConf.retryLimit, 5);
    EXPECT_EQ(run.conf._wcmd, 2);
    EXPECT_EQ(run.conf._wblk, 5);
    EXPECT_EQ(run.conf._modem_tmo, 7);
    EXPECT_EQ(run.conf.requestSettings, (std::array<std::uint16_t, 4>{1, 5, 1, 1}));
    EXPECT_EQ(run.conf.passwordText, "pw");
    EXPECT_EQ(run.conf.ftpUser, "scale");
    EXPECT_EQ(run.conf.inmo, 1);
    // HDLC at 9600 baud without packet size or timers: computed.
    EXPECT_EQ(run.edvConf.pfTimer, 836);
    // These are the numbers of the 9600 baud, size 1000 row in TimerDefaults: pfTimer is kind 2,
    // frameTimer kind 3, idleDisc kind 4, synTime kind 5 and _tmo_exec kind 1.
    EXPECT_EQ(run.edvConf.frameTimer, 418);
    EXPECT_EQ(run.edvConf.idleDisc, 2730);
    EXPECT_EQ(run.edvConf.synTime, 1365);
    EXPECT_EQ(run.conf._tmo_exec, 2505u);
    EXPECT_TRUE(ftp.calls.empty());
}

// 1250 is what timer_default gives for link 1, kind 1. The second call runs on the same run, so a
// given TOUT must replace the computed value already stored there.
TEST_F(RunSetUp, TcpExecutionTimeoutUnlessGiven) {
    device.PROT = 1;
    ASSERT_EQ(ovrix::control::qtr_ipar(run, device, ftp), 0);
    EXPECT_EQ(run.conf._tmo_exec, 1250u);
    device.TOUT = 99;
    ASSERT_EQ(ovrix::control::qtr_ipar(run, device, ftp), 0);
    EXPECT_EQ(run.conf._tmo_exec, 99u);
}

TEST_F(RunSetUp, StatusRowOrLineOutputByLoze) {
    struct Row {
        std::int16_t loze;
        std::int32_t row;
        std::int16_t printLevel;
    };
    // LOZE 0 and 2 print lines at that level with no status row (-1). 3 and 24 select row LOZE -
    // 1, so 3 gives row 2, and switch line output off with -1. 26 lies past the last row and gets
    // neither.
    for (const Row& r : {Row{0, -1, 0}, Row{2, -1, 2}, Row{3, 2, -1}, Row{24, 23, -1}, Row{26, -1, -1}}) {
        device.LOZE = r.loze;
        ASSERT_EQ(ovrix::control::qtr_ipar(run, device, ftp), 0);
        EXPECT_EQ(run.conf.statusRow, r.row) << r.loze;
        EXPECT_EQ(run.conf.printLevel, r.printLevel) << r.loze;
    }
}

TEST_F(RunSetUp, TitleNamesTheCommandOnATerminal) {
    out.terminal = true;
    run.cmdpar.devf = "dev.dat";
    run.cmdpar.cmd = "H";
    run.cmdpar.host = "127.0.0.1";
    ASSERT_EQ(ovrix::control::qtr_ipar(run, device, ftp), 0);
    // The bytes are terminal control sequences: save the window title, set the new one up to the
    // BEL character, then hide the cursor. The title repeats only the options that were given,
    // here devf, cmd and host.
    EXPECT_EQ(out.text(), "\x1b[22;0t\x1b]0;Ovrix WIN (ENG) /devfdev.dat /cmdH /host127.0.0.1\x07\x1b[?25l");
}

TEST_F(RunSetUp, ClockPasswordWhenTheScaleWantsOne) {
    // The environment has to be set before qtr_defaults takes the settings into the run, and that
    // has to happen before qtr_ipar works with them.
    setEnv("QTR_HDST", "1");
    ovrix::control::qtr_defaults(run);
    device.PASS = 0;
    ASSERT_EQ(ovrix::control::qtr_ipar(run, device, ftp), 0);
    // qtr_ipar writes to the device record as well: PASS goes in as 0 and comes back as 1. The
    // password is the clock's time in the layout of ctime, closing line feed included, so the
    // comparison needs a fixed clock and time zone.
    EXPECT_EQ(device.PASS, 1);
    EXPECT_EQ(run.conf.passwordText, "Tue Nov 14 22:13:20 2023\n");
}

TEST_F(RunSetUp, FtpLinkAttachesTheLibrary) {
    device.PROT = 4;
    device.FCHA = 2;
    run.cmdpar.tid = "3";
    setEnv("QTR_LOG", dir.path());
    ASSERT_EQ(ovrix::control::qtr_ipar(run, device, ftp), 0);
    // The number of channels follows the /tid option: "3" attaches 3, and the empty one below
    // attaches 1 while FCHA stays 2. The log file's path is set only after the attach.
    EXPECT_EQ(ftp.calls, (std::vector<std::string>{"attach 3", "string 2 20 " + file("qtr_ftp.log")}));

    ftp.calls.clear();
    run.cmdpar.tid.clear();
    ftp.attachResult = -5;
    // A negative attach result becomes status 25305, and the missing string call shows that the
    // set-up stops there. The list was cleared first so that it holds this round's calls alone.
    EXPECT_EQ(ovrix::control::qtr_ipar(run, device, ftp), 25305);
    EXPECT_EQ(ftp.calls, std::vector<std::string>{"attach 1"});
}

}  // namespace
