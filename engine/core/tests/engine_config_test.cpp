/*
 * Checks how the engine's settings get their defaults, travel to and from the ini file, are
 * clamped to their ranges and are shown as text. It also covers the choice of data folder, the
 * first start without an ini file, the program list, the log file commands and error reports. The
 * tests work on the one engine object behind eng(), so the fixture gives it a fresh configuration,
 * a temporary folder and a fake clock before a test runs. Tests use either the ini file in that
 * temporary folder or the standard folder prepared by installDefaultIni. Files and printed texts
 * are often compared byte for byte, so key order, spaces and line ends count.
 */
#include "engine/engine_config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "engine/data_folder.h"
#include "engine/dispatcher.h"
#include "engine/engine_log.h"
#include "engine/write_failures.h"
#include "engine_test_support.h"
#include "ini_file.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

using engine_testing::fileBytes;
using engine_testing::writeBytes;

// Thursday, 5 March 2026, 09:07:01.
platform::LocalTime fixedTime() { return platform::civilTime(2026, 3, 5, 9, 7, 1); }

// Common ground of the tests below: a config reset to its initial values, with the data folder set
// to a temporary directory that belongs to the test.
class EngineConfigTest : public ::testing::Test {
protected:
    // Only config is replaced here. Other engine state, such as failures, carries over, so tests
    // that depend on it clear it themselves. The paths are set after the reset because the reset
    // would wipe them.
    void SetUp() override {
        m_clock.setLocal(fixedTime());
        eng().config = engine::EngineConfig{};
        eng().config.data_folder = m_dir.path();
        // A fixed text, so that the expected ini file and report can be spelled out as constants.
        // The log entries the tests look for are found in VelaX.Log in data_folder, not under this
        // path.
        eng().config.log_file = "/x/VelaX.Log";
    }
    // The order of the members matters: m_useClock refers to m_clock and m_ini is built from
    // m_dir, so both must be declared after what they use.
    platform::FakeClock m_clock;
    platform::ScopedClock m_useClock{m_clock};
    vela_testing::TempDir m_dir;
    std::string m_ini = m_dir.file("kQVela.ini");
};

// The whole file as written from the defaults, with CRLF line ends. last_update is the fixture's
// fixed time with German day and month names, Thursday, 5 March giving "Don" and "Mrz", and two
// spaces before the hour. There is no [Store] section because no store name or address is set.
const char* const kDefaultIni =
    "[general]\r\n"
    "last_update=Don 2026 Mrz 05  09:07:01\r\n"
    "ip_offset=192.168.100.10\r\n"
    "device_range=63\r\n"
    "first_device=1\r\n"
    "port_mapping=0\r\n"
    "vx_mode=0\r\n"
    "OemToAnsi_mode=0\r\n"
    "[timing]\r\n"
    "report=100\r\n"
    "receive=25\r\n"
    "send=10\r\n"
    "[debug]\r\n"
    "log_level=1\r\n"
    "log_file=/x/VelaX.Log\r\n"
    "log_udpserver=127.0.0.1\r\n"
    "[DmsServer]\r\n"
    "IpAddress=127.0.0.1\r\n"
    "Mode=0\r\n";

// The fields are first given values other than their defaults, so that a field that is reset can
// be told from one that is left alone. FunctionMode 4 goes back to 0, for example, while
// RequestedFunctionMode keeps its 4.
TEST_F(EngineConfigTest, DefaultsLeaveThePathsAndRunStateAlone) {
    auto& c = eng().config;
    c.ini_file = "ini";
    c.StoreNo = 3;
    c.RequestedFunctionMode = 4;
    c.last_error = 70008;
    c.FunctionMode = 4;
    c.kelso_mode = 1;
    c.work_folder = "w";
    engine::setDefaultValues(eng());
    EXPECT_EQ(c.ip_offset, "192.168.100.10");
    EXPECT_EQ(c.device_range, 63);
    EXPECT_EQ(c.first_device, 1);
    EXPECT_EQ(c.report, 100);
    EXPECT_EQ(c.send, 10);
    EXPECT_EQ(c.receive, 25);
    EXPECT_EQ(c.log_level, 1);
    EXPECT_EQ(c.log_udpserver, "127.0.0.1");
    EXPECT_EQ(c.dms_ip_address, "127.0.0.1");
    EXPECT_EQ(c.FunctionMode, 0);
    EXPECT_EQ(c.kelso_mode, 0);
    EXPECT_EQ(c.work_folder, "");
    EXPECT_EQ(c.ini_file, "ini");
    EXPECT_EQ(c.StoreNo, 3);
    EXPECT_EQ(c.RequestedFunctionMode, 4);
    EXPECT_EQ(c.last_error, 70008);
    EXPECT_EQ(c.data_folder, m_dir.path());
}

TEST_F(EngineConfigTest, WrittenFromNothingTheFileHoldsTheKeysInTheirOrder) {
    engine::setDefaultValues(eng());
    // The call that finds no file writes it and returns -1. The second call finds the file in
    // place and returns 4.
    EXPECT_EQ(engine::createDefaultIni(eng(), m_ini), -1);
    EXPECT_EQ(fileBytes(m_ini), kDefaultIni);
    EXPECT_EQ(engine::createDefaultIni(eng(), m_ini), 4);
}

// A name without an address writes no [Store] section at all, not even a part of one.
TEST_F(EngineConfigTest, StoreKeysOnlyWhenNameAndAddressAreBothSet) {
    engine::setDefaultValues(eng());
    auto& c = eng().config;
    c.StoreName = "Markt";
    engine::writekQIni(eng(), m_ini);
    EXPECT_EQ(fileBytes(m_ini).find("[Store]"), std::string::npos);
    // Starts the second write from nothing again, since the check below expects [Store] between
    // [debug] and [DmsServer], the order of a newly made file.
    platform::removeFile(m_ini);
    c.StoreAddress = "Hauptstr. 1";
    c.StoreNo = 7;
    engine::writekQIni(eng(), m_ini);
    const std::string bytes = fileBytes(m_ini);
    EXPECT_NE(bytes.find("log_udpserver=127.0.0.1\r\n[Store]\r\nStoreName=Markt\r\nStoreAddress=Hauptstr. 1\r\n"
                         "StoreNo=7\r\n[DmsServer]\r\n"),
              std::string::npos)
        << bytes;
}

TEST_F(EngineConfigTest, ReadBackGivesTheWrittenValues) {
    engine::setDefaultValues(eng());
    auto& c = eng().config;
    c.ip_offset = "127.0.9.1";
    c.device_range = 12;
    c.report = 500;
    c.log_udpserver = "127.0.0.2";
    c.dms_mode = 1;
    engine::writekQIni(eng(), m_ini);
    // Puts the defaults back in memory, so that the values checked below can only have come from
    // the file.
    engine::setDefaultValues(eng());
    EXPECT_EQ(engine::readkQIni(eng(), m_ini), 0);
    EXPECT_EQ(c.ip_offset, "127.0.9.1");
    EXPECT_EQ(c.device_range, 12);
    EXPECT_EQ(c.report, 500);
    EXPECT_EQ(c.log_udpserver, "127.0.0.2");
    EXPECT_EQ(c.dms_mode, 1);
}

// A missing file is reported with -1, and the attempt to read it must not create it.
TEST_F(EngineConfigTest, MissingFileLeavesTheRecordAlone) {
    eng().config.ip_offset = "keep";
    EXPECT_EQ(engine::readkQIni(eng(), m_dir.file("absent.ini")), -1);
    EXPECT_EQ(eng().config.ip_offset, "keep");
    EXPECT_FALSE(platform::pathExists(m_dir.file("absent.ini")));
}

TEST_F(EngineConfigTest, SqlModeIsReadButNeverWritten) {
    writeBytes(m_ini, "[general]\r\nsql_mode=1\r\n");
    EXPECT_EQ(engine::readkQIni(eng(), m_ini), 0);
    EXPECT_EQ(eng().config.sql_mode, 1);
    // Memory now says 0 and the file says 1, so a write of this key would show. The key keeps both
    // its value and its place, and the newly written keys follow it within the section.
    eng().config.sql_mode = 0;
    engine::writekQIni(eng(), m_ini);
    EXPECT_NE(fileBytes(m_ini).find("[general]\r\nsql_mode=1\r\nlast_update="), std::string::npos);
}

TEST_F(EngineConfigTest, AddressFieldsHoldFifteenCharacters) {
    // This address has 16 characters, one more than the field holds, so its last digit is cut off.
    // Fifteen is the length of the longest dotted IPv4 address.
    writeBytes(m_ini, "[general]\r\nip_offset=127.000.000.0011\r\n");
    engine::readkQIni(eng(), m_ini);
    EXPECT_EQ(eng().config.ip_offset, "127.000.000.001");
}

// The file has no log_level key. Setting up the data folder then takes 0, while a full read of the
// same file takes 1.
TEST_F(EngineConfigTest, LogLevelDefaultsDifferBetweenReadAndSetUp) {
    engine_testing::installDefaultIni();
    writeBytes(engine_testing::standardIni(), "[general]\r\nip_offset=127.0.0.1\r\n");
    engine::setupDataFolder(eng(), "kQVela.ini");
    EXPECT_EQ(eng().config.log_level, 0);
    EXPECT_EQ(engine::readkQIni(eng(), eng().config.ini_file), 0);
    EXPECT_EQ(eng().config.log_level, 1);
}

// Runs the fixture's set-up once for each device range in the value list below.
class ClampDeviceRange : public EngineConfigTest, public ::testing::WithParamInterface<std::int32_t> {};

// The parameter first goes into the file unchecked, then the clamp runs. With 64, memory and file
// both end at 63 and the other network keys are rewritten from memory. With 12 or any other value
// in range the file would stay as it was.
TEST_P(ClampDeviceRange, OutOfRangeBecomes63InMemoryAndFile) {
    engine::setDefaultValues(eng());
    auto& c = eng().config;
    c.ini_file = m_ini;
    c.device_range = GetParam();
    engine::writekQIni(eng(), m_ini);
    // Changed in memory only: the clamp writes the network keys from memory.
    c.ip_offset = "127.0.4.1";
    c.first_device = 5;
    c.log_level = 4;
    engine::clampDeviceRange(eng());
    const bool inRange = GetParam() >= 1 && GetParam() <= 63;
    const std::int32_t expected = inRange ? GetParam() : 63;
    EXPECT_EQ(c.device_range, expected);
    engine::TIniFile ini(eng(), m_ini);
    // The fallback of -1 is none of the expected values, so a missing key cannot pass for a
    // correct one.
    EXPECT_EQ(ini.readInteger("general", "device_range", -1), expected);
    // Shows whether the clamp wrote. In range the file still has the address and first device from
    // before the change in memory; out of range it has the changed ones.
    EXPECT_EQ(ini.readString("general", "ip_offset", ""), inRange ? "192.168.100.10" : "127.0.4.1");
    EXPECT_EQ(ini.readInteger("general", "first_device", -1), inRange ? 1 : 5);
    const std::string log = fileBytes(m_dir.file("VelaX.Log"));
    // The log must name the write exactly when the range was corrected.
    EXPECT_EQ(log.find("Fnc:WritekQNetIPAddr") != std::string::npos, !inRange) << log;
}

// Both limits, the values just outside them, and a negative one.
INSTANTIATE_TEST_SUITE_P(Values, ClampDeviceRange, ::testing::Values(0, 1, 63, 64, -5));

// setDmsMode changes the file and leaves config.dms_mode at 0, while getDmsMode answers from the
// file. After the call the two therefore differ, 1 in the file and 0 in memory.
TEST_F(EngineConfigTest, DmsModeLivesInTheFileInUse) {
    engine::setDefaultValues(eng());
    eng().config.ini_file = m_ini;
    engine::writekQIni(eng(), m_ini);
    EXPECT_EQ(engine::getDmsMode(eng()), 0);
    engine::setDmsMode(eng(), 1);
    EXPECT_EQ(engine::getDmsMode(eng()), 1);
    EXPECT_EQ(eng().config.dms_mode, 0);
    EXPECT_NE(fileBytes(m_ini).find("[DmsServer]\r\nIpAddress=127.0.0.1\r\nMode=1\r\n"), std::string::npos);
}

// The section is added at the end, and [general] does not even get a last_update key.
TEST_F(EngineConfigTest, WriteDmsTouchesOnlyItsSection) {
    writeBytes(m_ini, "[general]\r\nip_offset=1.2.3.4\r\n");
    eng().config.dms_ip_address = "127.0.0.5";
    eng().config.dms_mode = 1;
    engine::writeDmskQIni(eng(), m_ini);
    EXPECT_EQ(fileBytes(m_ini), "[general]\r\nip_offset=1.2.3.4\r\n[DmsServer]\r\nIpAddress=127.0.0.5\r\nMode=1\r\n");
}

// The settings part shared by both forms of the report, with plain LF line ends. The letters in
// brackets are those of the -CONFIG items, and the receive timeout, 25, stands before the send
// timeout, 10.
const char* const kReportLines =
    "IpOffset    [I] : 192.168.100.10\n"
    "DevRange    [R] : 63\n"
    "FirstDevice [K] : 1\n"
    "PortMapping [M] : 0\n"
    "RepTimeout  [B] : 100\n"
    "RxTimeout   [T] : 25\n"
    "TxTimeout   [S] : 10\n"
    "LogLevel    [X] : 1\n"
    "VxMode      [V] : 0\n"
    "LogFileName [F] : /x/VelaX.Log\n"
    "LogUdpSrv   [D] : 127.0.0.1\n";

// With 0 the report is only a header with the file name and the settings.
TEST_F(EngineConfigTest, ConfigTextOfAnOrdinaryCall) {
    engine::setDefaultValues(eng());
    const std::string dashes(53, '-');
    EXPECT_EQ(engine::configText(eng(), 0), dashes + "\n- Filename : kQVela.ini\n" + dashes + "\n" + kReportLines);
}

// With 1 the report also says that standard values were set and explains the config string. The
// closing rule has 54 dashes, one more than the others, and the spaces at the end of a line are
// part of the text.
TEST_F(EngineConfigTest, ConfigTextOfTheFirstStart) {
    engine::setDefaultValues(eng());
    const std::string dashes(53, '-');
    EXPECT_EQ(engine::configText(eng(), 1),
              dashes + "\n- Configuration file is setting to standard values   \n- Filename : kQVela.ini\n" + dashes +
                  "\n" + kReportLines + dashes +
                  "\n[-CONFIG=I<IP-Offset>;R<DevRange>;K<FirstDevic>;\n"
                  "  M<PortMapping>;B<RepTimeout>;T<RxTimeout>;S<TxTimeout>;\n"
                  "  X<LogLevel>;V<VxMode>;D<LogUdpServer>;\n"
                  "]\n"
                  "---------- config string -----------------------------\n"
                  "- config command string in [...] see obove !\n"
                  "- each value is optional if not changed standard is using\n"
                  "\n"
                  "---------- run config gui ----------------------------\n"
                  "- runconfig Velakq -RUNCONFIG\n" +
                  std::string(54, '-') + "\n");
}

TEST_F(EngineConfigTest, DataFolderPathsOfBothBrands) {
    engine_testing::installDefaultIni();
    // kelso_mode selects the brand's standard folder, and "DEFAULT" asks for that folder. The ini
    // file, both logs and the program list must all move with it.
    for (bool kelso : {false, true}) {
        eng().config.kelso_mode = kelso ? 1 : 0;
        const std::string folder = engine_testing::standardFolder(kelso);
        EXPECT_EQ(engine::setupDataFolder(eng(), "DEFAULT"), folder);
        EXPECT_EQ(eng().config.ini_file, folder + "/kQVela.ini");
        EXPECT_EQ(eng().config.log_file, folder + "/VelaX.Log");
        EXPECT_EQ(eng().config.journal_log_file, folder + "/kQTaf.Log");
        engine::registerProgram(eng());
        EXPECT_TRUE(platform::isRegularFile(folder + "/kQVela.def"));
    }
}

TEST_F(EngineConfigTest, WorkspaceFolderIsUsedAsGiven) {
    engine::setDefaultValues(eng());
    // The ini file must exist before the set-up, because a workspace without one counts as a first
    // start and ends the process.
    engine::writekQIni(eng(), m_ini);
    EXPECT_EQ(engine::setupDataFolder(eng(), m_dir.path()), m_dir.path());
    EXPECT_EQ(eng().config.ini_file, m_ini);
}

TEST_F(EngineConfigTest, FirstStartInAWorkspaceWritesTheFileAndEndsTheProcess) {
    // While this object lives, the end of the process arrives as a ProcessExit exception, so the
    // test can go on and check the exit code.
    engine_testing::ExitIntercept intercept;
    ::testing::internal::CaptureStdout();
    try {
        engine::setupDataFolder(eng(), m_dir.path());
        ADD_FAILURE() << "the process did not end";
    } catch (const engine_testing::ProcessExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, engine::configText(eng(), 1) + "\n");
    EXPECT_TRUE(platform::isRegularFile(m_ini));
}

// A first start that cannot write its configuration file names the file and
// the reason, leaves no empty file behind (which would make the next start
// run on the built-in defaults) and still ends the process.
TEST_F(EngineConfigTest, FirstStartThatCannotWriteTheFileSaysWhich) {
    // One way for the write to fail: the folder to start in, the exact output expected, and
    // whether the failure is injected or comes from the folder itself.
    struct Case {
        const char* name;
        std::string folder;
        std::string expected;
        bool injected;
    };
    const std::string missing = m_dir.file("no-such-folder");
    const Case cases[] = {
        // The log cannot be written there either, and says so first.
        {"MissingWorkspace", missing,
         "Cannot write " + missing + "/VelaX.Log: No such file or directory\nCannot write " + missing +
             "/kQVela.ini: No such file or directory\n",
         false},
        {"FailedWrite", m_dir.path(), "Cannot write " + m_ini + ": Input/output error\n", true},
    };
    for (const Case& c : cases) {
        engine_testing::ExitIntercept intercept;
        // The fixture does not reset this state, and the loop runs two cases within one test, so
        // failures noted earlier must not affect the output compared here.
        eng().failures.clear();
        // The fault is tied to the name of the ini file. The log in the same folder can still be
        // written, so only one line is expected in this case.
        if (c.injected) platform::setWriteFaultAfter(1, "kQVela.ini");
        ::testing::internal::CaptureStdout();
        // Starts at 0, so a set-up that returns without ending the process fails the check for
        // code 1.
        int code = 0;
        try {
            engine::setupDataFolder(eng(), c.folder);
        } catch (const engine_testing::ProcessExit& e) {
            code = e.code;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected) << c.name;
        EXPECT_EQ(code, 1) << c.name;
        EXPECT_FALSE(platform::pathExists(c.folder + "/kQVela.ini")) << c.name;
    }
}

// A first start whose standard data folder cannot be made (a read-only
// file system; here a file where the brand's folder belongs) names the
// folder and the reason, not the missing file's "No such file or directory".
TEST_F(EngineConfigTest, FirstStartWhereTheDataFolderCannotBeMadeSaysWhy) {
    const std::string brand = platform::commonAppDataFolder() + "/Garrow";
    std::error_code ec;
    std::filesystem::remove_all(brand, ec);
    // A plain file now has the name of the brand's folder, so making the folder fails with EEXIST
    // and nothing below it can be created.
    engine_testing::writeBytes(brand, "not a folder");
    const std::string folder = engine_testing::standardFolder();
    const std::string reason = ": the folder " + brand + " could not be made: " + platform::errorText(EEXIST) + "\n";
    engine_testing::ExitIntercept intercept;
    eng().failures.clear();
    ::testing::internal::CaptureStdout();
    int code = 0;
    try {
        engine::setupDataFolder(eng(), "kQVela.ini");
    } catch (const engine_testing::ProcessExit& e) {
        code = e.code;
    }
    // Both files lie in the folder that could not be made, so both lines end in the same reason,
    // the log's first.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Cannot write " + folder + "/VelaX.Log" + reason + "Cannot write " + folder + "/kQVela.ini" + reason);
    EXPECT_EQ(code, 1);
    // Takes the blocking file away, so that later tests can make the folder again.
    std::filesystem::remove(brand, ec);
}

// Values of the file outside their ranges give way to the defaults, as the
// same values given as configuration items are refused.
TEST_F(EngineConfigTest, ValuesOutsideTheirRangesAreReadAsTheDefaults) {
    // A key with the text stored for it, the value a read must give, and the config field it lands
    // in. The member pointer lets one loop check different fields.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        std::int32_t expected;
        std::int32_t engine::EngineConfig::*field;
    };
    using C = engine::EngineConfig;
    const Case cases[] = {
        {"general", "device_range", "0", 63, &C::device_range},
        {"general", "device_range", "64", 63, &C::device_range},
        {"general", "device_range", "12", 12, &C::device_range},
        {"general", "first_device", "0", 1, &C::first_device},
        {"general", "first_device", "64", 1, &C::first_device},
        {"general", "first_device", "63", 63, &C::first_device},
        {"general", "port_mapping", "2", 0, &C::port_mapping},
        {"general", "port_mapping", "1", 1, &C::port_mapping},
        {"timing", "report", "99", 100, &C::report},
        {"timing", "report", "1001", 100, &C::report},
        {"timing", "report", "1000", 1000, &C::report},
        {"timing", "receive", "9", 25, &C::receive},
        {"timing", "receive", "101", 25, &C::receive},
        {"timing", "receive", "10", 10, &C::receive},
        {"timing", "send", "-10", 10, &C::send},
        {"timing", "send", "100", 100, &C::send},
        {"DmsServer", "Mode", "2", 0, &C::dms_mode},
        {"DmsServer", "Mode", "1", 1, &C::dms_mode},
    };
    for (const Case& c : cases) {
        writeBytes(m_ini, std::string("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n");
        // None of the cases expects -7, so a read that left the field alone would be noticed.
        eng().config.*c.field = -7;
        ASSERT_EQ(engine::readkQIni(eng(), m_ini), 0);
        EXPECT_EQ(eng().config.*c.field, c.expected) << c.key << "=" << c.value;
    }
    // 261 is 256 + 5, so it would look like 5 if it were cut to one byte before the range check.
    for (const char* level : {"6", "-1", "261"}) {
        writeBytes(m_ini, std::string("[debug]\r\nlog_level=") + level + "\r\n");
        engine::readkQIni(eng(), m_ini);
        EXPECT_EQ(eng().config.log_level, 1) << level;
    }
}

// Here a log level out of range becomes 0, whereas readkQIni turns it into 1. getDmsMode looks at
// the file on each call, so the key changed after the set-up is seen at once.
TEST_F(EngineConfigTest, StoredDmsModeAndLogLevelOutsideTheirRangesCountAsZero) {
    engine_testing::installDefaultIni();
    engine_testing::setIniKey("DmsServer", "Mode", "2");
    engine_testing::setIniKey("debug", "log_level", "9");
    engine::setupDataFolder(eng(), "kQVela.ini");
    EXPECT_EQ(eng().config.log_level, 0);
    EXPECT_EQ(engine::getDmsMode(eng()), 0);
    engine_testing::setIniKey("DmsServer", "Mode", "1");
    EXPECT_EQ(engine::getDmsMode(eng()), 1);
}

TEST_F(EngineConfigTest, ProgramListHasOneLinePerProgram) {
    engine_testing::installDefaultIni();
    engine::registerProgram(eng());
    // The program's path is the key, so registering again replaces its line and adds no second
    // one.
    engine::registerProgram(eng());
    const std::string def = engine_testing::standardFolder() + "/kQVela.def";
    EXPECT_EQ(fileBytes(def), "[VelakQList]\r\n" + platform::programPath() + "=V112R000 2015.10.03 Win32 Bit\r\n");
    // The old text must be replaced, not added to. The answer has LF line ends although the file
    // has CRLF.
    std::string answer = "old";
    engine::listPrograms(eng(), answer);
    EXPECT_EQ(answer, "[VelakQList]\n" + platform::programPath() + "=V112R000 2015.10.03 Win32 Bit\n");
}

TEST_F(EngineConfigTest, LongProgramPathsAreListedWhole) {
    // Two programs whose paths differ only far from their ends keep a line
    // each, and an older program's line stays.
    engine_testing::installDefaultIni();
    const std::string def = engine_testing::standardFolder() + "/kQVela.def";
    // The two paths differ only in their second character, followed by more than 300 equal ones.
    // Comparing only the ends, or keys cut short at the front, would risk mixing them up.
    const std::string tail = "/" + std::string(300, 'f') + "/VelakQ";
    writeBytes(def, "[VelakQList]\r\n/a" + tail + "=V112R000 2015.10.03 Win32 Bit\r\n");
    engine::TIniFile(eng(), def).writeString("VelakQList", "/b" + tail, "V112R000 2015.10.03 Win32 Bit");
    EXPECT_EQ(fileBytes(def), "[VelakQList]\r\n/a" + tail + "=V112R000 2015.10.03 Win32 Bit\r\n/b" + tail +
                                  "=V112R000 2015.10.03 Win32 Bit\r\n");
}

TEST_F(EngineConfigTest, ProgramListOfAFreshFolderIsEmpty) {
    std::error_code ec;
    // With the folder gone there is no list to read, and the answer must become empty rather than
    // keep its old text.
    std::filesystem::remove_all(platform::commonAppDataFolder() + "/Garrow", ec);
    std::string answer = "old";
    engine::listPrograms(eng(), answer);
    EXPECT_EQ(answer, "");
}

TEST_F(EngineConfigTest, LogFileCommandsUseTheStandardFolder) {
    engine_testing::installDefaultIni();
    const std::string log = engine_testing::standardFolder() + "/VelaX.Log";
    writeBytes(log, "one\r\ntwo\r\n");
    // Points the engine at another folder, to show that the commands still work on the log in the
    // standard one.
    eng().config.data_folder = m_dir.path();
    std::string answer;
    // Mode 0 returns the log with LF line ends, and mode 2 deletes it. Once the log is gone,
    // deleting answers with an error text, but reading just gives an empty answer.
    engine::logFileCmd(eng(), 0, answer);
    EXPECT_EQ(answer, "one\ntwo\n");
    engine::logFileCmd(eng(), 2, answer);
    EXPECT_EQ(answer, "Delete OK");
    EXPECT_FALSE(platform::pathExists(log));
    engine::logFileCmd(eng(), 2, answer);
    EXPECT_EQ(answer, "Delete Error");
    engine::logFileCmd(eng(), 0, answer);
    EXPECT_EQ(answer, "");
}

// Mode 1 sets the ini file, 2 the log and 3 the journal log. The path is built from data_folder,
// then both stored and returned.
TEST_F(EngineConfigTest, BuildFilePathSetsOnePathPerMode) {
    auto& c = eng().config;
    EXPECT_EQ(engine::buildFilePath(eng(), 1, "a.ini"), m_dir.path() + "/a.ini");
    EXPECT_EQ(engine::buildFilePath(eng(), 2, "b.log"), m_dir.path() + "/b.log");
    EXPECT_EQ(engine::buildFilePath(eng(), 3, "c.log"), m_dir.path() + "/c.log");
    EXPECT_EQ(c.ini_file, m_dir.path() + "/a.ini");
    EXPECT_EQ(c.log_file, m_dir.path() + "/b.log");
    EXPECT_EQ(c.journal_log_file, m_dir.path() + "/c.log");
}

TEST_F(EngineConfigTest, SmallHelpers) {
    // 0 means present, for a folder as well as a file, and -1 means absent.
    EXPECT_EQ(engine::fileExists(m_dir.path()), 0);
    EXPECT_EQ(engine::fileExists(m_dir.file("none")), -1);
    // The byte E4 is outside ASCII and must come through unchanged, as must the minus sign and the
    // digit.
    std::string text = "abc\xE4-1z";
    engine::upperCase(text);
    EXPECT_EQ(text, "ABC\xE4-1Z");
    EXPECT_EQ(engine::getCommonAppData(), platform::commonAppDataFolder());
    // ZnBase is looked for beside the engine, never in the current folder.
    EXPECT_EQ(engine::znBaseDllPath(), platform::programFolder() + "/libZnBase.so");
    const auto before = m_clock.millis();
    // The sleep moves the fake clock forward by 3000 ms, so the test does not really wait.
    engine::sleepSeconds(3);
    EXPECT_EQ(m_clock.millis() - before, 3000U);
}

// Both forms store their code in last_error, the later one replacing the earlier, and log the
// code, the entry text and the detail, which is either a text or a number.
TEST_F(EngineConfigTest, ErrorReportsStoreTheCodeAndLogTheEntryText) {
    engine::reportErrorText(eng(), engine::kErrFileNotFound, "kq_test", "cmd.txt");
    EXPECT_EQ(eng().config.last_error, 70008);
    engine::reportErrorNumber(eng(), engine::kErrUnknownCsvId, "kq_test", 206);
    EXPECT_EQ(eng().config.last_error, 70006);
    const std::string log = fileBytes(m_dir.file("VelaX.Log"));
    EXPECT_NE(log.find("70008   File not found : cmd.txt\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("70006   Unknown CSV ID : 206\r\n"), std::string::npos) << log;
}

}  // namespace
