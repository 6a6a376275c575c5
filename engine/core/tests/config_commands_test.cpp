// The configuration, store, data-folder and log commands through the whole
// command frame (data-folder set-up, dispatcher, answer), against the real
// configuration files of a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "engine/config_items.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

using engine_testing::fileBytes;
using engine_testing::standardFolder;
using engine_testing::standardIni;

// Runs one command through the whole frame on the engine that eng() hands out, so what one call
// leaves in it, such as last_error, is still there for the next call.
std::string send(const std::string& command) { return engine::kqVelaCmd(eng(), command.c_str()); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ConfigCommandTest : public ::testing::Test {
protected:
    // Most tests rewrite the configuration file, so the default one is put back before each of
    // them; kFreshList and reportFor() rely on its values.
    void SetUp() override { engine_testing::installDefaultIni(); }
};

// The -GETCONFIG answer for the default file. A and C stand without a value because no store is
// chosen; with store 4 in StoreFiles they carry its name and address. Tests also compare against
// this list to show that a command left the settings alone.
const char kFreshList[] = "I192.168.100.10;R63;K1;M0;B100;T25;S10;X1;V0;O0;L0;A;C;D127.0.0.1\n";

// Builds the complete report, so a comparison also proves that the items a command did not name
// kept their defaults. The rows of the SetCase table call this while the tests are being
// registered, before any SetUp has run, so standardFolder() must already give its final path by
// then.
std::string reportFor(const std::string& ip, const std::string& range, const std::string& logLevel = "1") {
    return "IpAddress   [I] : " + ip + "\nDevRange    [R] : " + range +
           "\nFirstDevice [K] : 1\nPortMapping [M] : 0\nRepTimeout  [B] : 100\nRxTimeout   [T] : 25\n"
           "TxTimeout   [S] : 10\nLogLevel    [X] : " +
           logLevel +
           "\nVxMode      [V] : 0\nOemToAnsi   [E] : 0\n"
           "LogFileName [F] : " +
           standardFolder() + "/VelaX.Log\nLogUdpSrv   [D] : 127.0.0.1\n";
}

struct SetCase {
    // Becomes the last part of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* label;
    std::string command;
    std::string answer;
    std::vector<std::string> iniHas;  // lines of kQVela.ini afterwards
    std::vector<std::string> iniLacks;
};
// GoogleTest finds this overload through the namespace of SetCase and prints the label for a
// failed row instead of the raw bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.label; }

class SetConfigTest : public ConfigCommandTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetConfigTest, AnswerAndFile) {
    const auto& c = GetParam();
    // Has to be read before the command runs, since it is the reference for the rows that expect
    // no write.
    const std::string before = fileBytes(standardIni());
    const std::string answer = send(c.command);
    if (!c.answer.empty()) {  // empty: only the file is checked
        EXPECT_EQ(answer, c.answer);
    }
    const std::string after = fileBytes(standardIni());
    // A row without any expected key must leave the file the same byte for byte. A row whose
    // command does write therefore has to name at least one key, even if its main interest is the
    // answer.
    if (c.iniHas.empty() && c.iniLacks.empty()) {
        EXPECT_EQ(after, before) << "nothing may be written";
    }
    for (const auto& l : c.iniHas) {
        // The line end pins the value to its last character: "device_range=1" is not satisfied by
        // "device_range=10". The start is not pinned, so "Mode=1" would also be found at the end
        // of a longer key.
        EXPECT_TRUE(contains(after, l + "\r\n")) << l << "\n" << after;
    }
    for (const auto& l : c.iniLacks) {
        // Searched as a bare fragment. A leading line feed ties it to the start of a line:
        // "\nvx_mode=7" must be absent although "StoreName=Shopvx_mode=7" contains the same words.
        EXPECT_FALSE(contains(after, l)) << l << "\n" << after;
    }
}

// N alone does not make a list valid, but a "!" item does, and the answer is then the normal
// report. Refusals follow the report when another item was taken and stand alone otherwise. X261
// is there because 261 - 256 = 5 would pass as a level if the number were narrowed to a byte
// before the range check. The D value has 17 characters and keeps 15, which drops ".9". Control
// characters inside A and C are removed, so their text stays on one line of the file.
INSTANTIATE_TEST_SUITE_P(
    Items, SetConfigTest,
    ::testing::Values(
        SetCase{"address_and_range",
                "-SETCONFIG=I127.0.1.50;R10",
                reportFor("127.0.1.50", "10"),
                {"ip_offset=127.0.1.50", "device_range=10"},
                {}},
        SetCase{"store_config_is_the_same",
                "-SETSTORECFG=I127.0.1.10",
                reportFor("127.0.1.10", "63"),
                {"ip_offset=127.0.1.10"},
                {}},
        SetCase{"only_store_number_is_not_valid", "-SETCONFIG=N5", "Unknown command", {}, {}},
        SetCase{"bang_makes_it_valid", "-SETCONFIG=N5;!", reportFor("192.168.100.10", "63"), {"device_range=63"}, {}},
        // Numbers outside their ranges are refused, and the answer names them.
        SetCase{"range_zero_is_refused", "-SETCONFIG=R0", "Refused item R0: out of range 1..63\n", {}, {}},
        SetCase{"every_number_outside_its_range_is_refused",
                "-SETCONFIG=R64;K0;K64;M2;B99;B1001;T9;T101;S9;S101;X6",
                "Refused item R64: out of range 1..63\nRefused item K0: out of range 1..63\n"
                "Refused item K64: out of range 1..63\nRefused item M2: out of range 0..1\n"
                "Refused item B99: out of range 100..1000\nRefused item B1001: out of range 100..1000\n"
                "Refused item T9: out of range 10..100\nRefused item T101: out of range 10..100\n"
                "Refused item S9: out of range 10..100\nRefused item S101: out of range 10..100\n"
                "Refused item X6: out of range 0..5\n",
                {},
                {}},
        SetCase{"a_refused_item_leaves_the_others",
                "-SETCONFIG=R-1;I127.1.1.2",
                reportFor("127.1.1.2", "63") + "Refused item R-1: out of range 1..63\n",
                {"ip_offset=127.1.1.2", "device_range=63"},
                {}},
        SetCase{"numbers_at_their_limits",
                "-SETCONFIG=R1;K63;M1;B1000;T10;S100;X5",
                "",
                {"device_range=1", "first_device=63", "port_mapping=1", "report=1000", "receive=10", "send=100",
                 "log_level=5"},
                {}},
        SetCase{"dms_mode_outside_0_and_1_is_refused", "-SETDMSCFG=M2", "Refused item M2: out of range 0..1\n", {}, {}},
        SetCase{"unknown_letters_and_empty_items_skipped",
                "-SETCONFIG=Z1;;I127.1.1.1;",
                reportFor("127.1.1.1", "63"),
                {"ip_offset=127.1.1.1"},
                {}},
        SetCase{"later_item_wins", "-SETCONFIG=R5;R7", reportFor("192.168.100.10", "7"), {"device_range=7"}, {}},
        SetCase{"log_level_is_not_cut_to_its_low_byte",
                "-SETCONFIG=X261",
                "Refused item X261: out of range 0..5\n",
                {},
                {}},
        SetCase{"address_cut_to_its_field", "-SETCONFIG=D1.2.3.4.5.6.7.8.9", "", {"log_udpserver=1.2.3.4.5.6.7.8"}, {}},
        SetCase{"line_breaks_cannot_add_keys",
                "-SETCONFIG=AShop\r\nvx_mode=7;CMain\x01 St",
                "",
                {"StoreName=Shopvx_mode=7", "StoreAddress=Main St"},
                {"\nvx_mode=7"}},
        SetCase{"y_outside_the_folder_is_not_valid",
                "-SETCONFIG=Y../evil.ini",
                "Refused item Y../evil.ini: not a file name inside the data folder\n",
                {},
                {}},
        SetCase{"y_absolute_is_not_valid",
                "-SETCONFIG=Y/tmp/evil.ini",
                "Refused item Y/tmp/evil.ini: not a file name inside the data folder\n",
                {},
                {}},
        SetCase{"empty_value", "-SETCONFIG=", "no valid parameters", {}, {}},
        SetCase{"dms_form",
                "-SETDMSCFG=I127.0.0.9;M1",
                "IpAddress   [I] : 127.0.0.9\nDevRange    [M] : 1\n",
                {"IpAddress=127.0.0.9", "Mode=1"},
                {}},
        SetCase{"dms_form_knows_only_i_and_m", "-SETDMSCFG=R5;X3", "Unknown command", {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// A configuration file longer than 128 lines: the change reaches the file
// and no line of it is lost.
TEST_F(ConfigCommandTest, SetConfigSavesInAFileOfManyCommentLines) {
    std::string comments;
    for (int i = 1; i <= 130; ++i) comments += "; note " + std::to_string(i) + "\r\n";
    const std::string original = fileBytes(standardIni());
    engine_testing::writeBytes(standardIni(), comments + original);
    EXPECT_EQ(send("-SETCONFIG=I127.0.0.10"), reportFor("127.0.0.10", "63"));
    const std::string after = fileBytes(standardIni());
    // Comparing the whole prefix shows that the notes kept their order and that nothing was
    // inserted among them.
    EXPECT_EQ(after.substr(0, comments.size()), comments);
    // The leading line end proves that the key still starts a line of its own and was not joined
    // to a note.
    EXPECT_TRUE(contains(after, "\r\nip_offset=127.0.0.10\r\n")) << after;
    // This command reads the file again, so the reading side has to get past the notes as well.
    EXPECT_EQ(send("-GETCONFIG"), "I127.0.0.10;R63;K1;M0;B100;T25;S10;X1;V0;O0;L0;A;C;D127.0.0.1\n");
}

TEST_F(ConfigCommandTest, CutAddressShowsInTheReport) {
    // The table row for this cut checks only the file. Here the report must show the stored 15
    // characters too, not the text as it was typed.
    EXPECT_TRUE(contains(send("-SETCONFIG=D1.2.3.4.5.6.7.8.9"), "LogUdpSrv   [D] : 1.2.3.4.5.6.7.8\n"));
}

// A list that changed nothing, or refused an item, leaves error 70004, so
// that the programs that send it end with a state of their own; a list that
// took every item leaves the last error as it was.
TEST_F(ConfigCommandTest, RefusedItemsAndListsThatChangeNothingSetTheCommandError) {
    struct Case {
        const char* command;
        const char* lastError;
    };
    const Case cases[] = {
        {"-SETCONFIG=R0", "70004"},        {"-SETCONFIG=Z1", "70004"},
        {"-SETCONFIG=N5", "70004"},        {"-SETCONFIG=R0;I127.1.1.2", "70004"},
        {"-SETDMSCFG=M2", "70004"},        {"-SETCONFIG=Y../x.ini", "70004"},
        {"-SETCONFIG=R5;I127.1.1.2", "0"}, {"-SETDMSCFG=M1", "0"},
    };
    for (const Case& c : cases) {
        // A list that succeeds does not clear the error, so without this reset the rows that
        // expect "0" would still see the 70004 of the row before them.
        eng().config.last_error = 0;
        send(c.command);
        // -LASTERR goes through the same frame, which therefore must not reset the error before
        // the command has reported it.
        EXPECT_EQ(send("-LASTERR"), c.lastError) << c.command;
    }
    eng().config.last_error = 0;
    // The answer puts each refusal on its own line, while the log joins them with "; " so that one
    // command stays one log entry.
    send("-SETCONFIG=R0;X6");
    EXPECT_TRUE(contains(fileBytes(standardFolder() + "/VelaX.Log"),
                         "Unknown Command : Refused item R0: out of range 1..63; Refused item X6: out of range 0..5"));
}

TEST_F(ConfigCommandTest, EmptyValuesSetTheParameterError) {
    // -DATADIR takes its words exactly: "storecfg" in small letters and "COMMONX" with an extra
    // letter count as bad parameters, while COMMON and STORECFG are accepted in DataDirAndCheck.
    for (const char* command : {"-SETCONFIG=", "-SETDMSCFG=", "-SETSTORECFG=", "-CHECKCFG=", "-DATADIR=",
                                "-DATADIR=storecfg", "-DATADIR=COMMONX"}) {
        eng().config.last_error = 0;
        EXPECT_EQ(send(command), "no valid parameters") << command;
        EXPECT_EQ(send("-LASTERR"), "70005") << command;
    }
    // These two give the same answer but leave the last error at 0, so here only the answer text
    // shows the refusal.
    for (const char* command : {"-SETHOSTIP=", "-SETSTORENO="}) {
        eng().config.last_error = 0;
        EXPECT_EQ(send(command), "no valid parameters") << command;
        EXPECT_EQ(send("-LASTERR"), "0") << command;
    }
}

TEST_F(ConfigCommandTest, GetConfigLists) {
    EXPECT_EQ(send("-GETCONFIG"), kFreshList);
    // Naming the standard file gives the same list as naming none, and -GETSTORECFG gives it for a
    // value that is neither a path nor a store number.
    EXPECT_EQ(send("-GETCONFIG=" + standardIni()), kFreshList);
    EXPECT_EQ(send("-GETSTORECFG=anything"), kFreshList);
    EXPECT_EQ(send("-GETDMSCFG"), "I127.0.0.1;M0\n");
    // sql_mode is never written: an L item lasts until the file is read again.
    send("-SETCONFIG=L1");
    EXPECT_TRUE(contains(send("-GETCONFIG"), ";L0;"));
}

TEST_F(ConfigCommandTest, YItemWritesAnotherFileOfTheDataFolder) {
    const std::string before = fileBytes(standardIni());
    // Y redirects the write of its own list, so the address lands in other.ini and the standard
    // file must stay the same byte for byte.
    send("-SETCONFIG=Yother.ini;I10.9.9.9");
    EXPECT_EQ(fileBytes(standardIni()), before);
    EXPECT_TRUE(contains(fileBytes(standardFolder() + "/other.ini"), "ip_offset=10.9.9.9\r\n"));
}

TEST_F(ConfigCommandTest, DataDirAndCheck) {
    EXPECT_EQ(send("-DATADIR=COMMON"), platform::commonAppDataFolder());
    EXPECT_EQ(send("-DATADIR=STORECFG"), standardIni());
    EXPECT_EQ(send("-CHECKCFG=" + standardIni()), "4");
    vela_testing::TempDir dir;
    // Checking a file that does not exist answers -1 but also creates it with the default values,
    // which is why the second check of the same path answers 4.
    EXPECT_EQ(send("-CHECKCFG=" + dir.file("new.ini")), "-1");
    EXPECT_TRUE(contains(fileBytes(dir.file("new.ini")), "ip_offset=192.168.100.10\r\n"));
    EXPECT_EQ(send("-CHECKCFG=" + dir.file("new.ini")), "4");
}

TEST_F(ConfigCommandTest, ViewConfigOfThisAndOtherFiles) {
    // The view labels the address "IpOffset", while the report after -SETCONFIG calls it
    // "IpAddress", so reportFor() cannot be used here.
    EXPECT_TRUE(contains(send("-VIEWCONFIG"), "IpOffset    [I] : 192.168.100.10\n"));
    vela_testing::TempDir dir;
    platform::writeFile(dir.file("other.ini"), "[general]\nip_offset=127.1.1.1\ndevice_range=7\n", true);
    // The path follows the command word directly, without an equals sign.
    const std::string other = send("-VIEWCONFIG" + dir.file("other.ini"));
    EXPECT_TRUE(contains(other, "IpOffset    [I] : 127.1.1.1\n")) << other;
    EXPECT_TRUE(contains(other, "DevRange    [R] : 7\n"));
    // Viewing another file must not leave its values behind. The engine field is checked before
    // the next command, because -GETCONFIG reads the standard file again and would hide a
    // leftover.
    EXPECT_EQ(eng().config.ip_offset, "192.168.100.10");
    EXPECT_EQ(send("-GETCONFIG"), kFreshList);
    EXPECT_EQ(send("-VIEWCONFIG" + dir.file("missing.ini")), "Configuration file not found");
    // The path exists, so a plain existence test would not be enough to give this answer.
    EXPECT_EQ(send("-VIEWCONFIG" + dir.path()), "Configuration file not found");  // a folder
}

TEST_F(ConfigCommandTest, SetHostIp) {
    EXPECT_EQ(send("-SETHOSTIP=10.0.0.5"), "Old Host IP Address : 192.168.100.10\nNew Host IP Address : 10.0.0.5");
    EXPECT_TRUE(contains(fileBytes(standardIni()), "ip_offset=10.0.0.5\r\n"));
    // The old address is now the one set by the first call, so the change was kept between the
    // commands.
    EXPECT_EQ(send("-SETHOSTIP=10.0.0.6"), "Old Host IP Address : 10.0.0.5\nNew Host IP Address : 10.0.0.6");
}

// Store folders: names in mixed case, one store without an address.
TEST_F(ConfigCommandTest, StoreFiles) {
    const std::string folder = standardFolder();
    // Writes one store file. For an empty address the StoreAddress key is left out altogether, not
    // written with an empty value.
    auto store = [&](const std::string& name, const std::string& no, const std::string& storeName,
                     const std::string& address) {
        std::string t = "[Store]\nStoreName=" + storeName + "\n";
        if (!address.empty()) t += "StoreAddress=" + address + "\n";
        platform::writeFile(folder + "/" + name, t + "StoreNo=" + no + "\n", true);
    };
    // A folder without store files gives an empty list, not an error text.
    EXPECT_EQ(send("-GETSTORELIST"), "");
    store("Store001.cfg", "1", "Market", "Main Street 1");
    store("Store002.cfg", "2", "Kiosk", "");
    // Store002 has no address and is left out of the list.
    EXPECT_EQ(send("-GETSTORELIST"), "1: Market,Main Street 1");
    store("store003.CFG", "3", "Depot", "Dock 3");
    store("Store.cfg", "9", "Old", "Nowhere");
    // Upper and lower case do not matter in the file name, so store003.CFG is listed. Store.cfg
    // has no number in its name and is not, although its content is complete.
    EXPECT_EQ(send("-GETSTORELIST"), "1: Market,Main Street 1;3: Depot,Dock 3");

    // The number is filled to three digits to form the name, so 1 selects Store001.cfg, and the
    // answer is the path of the file now in use.
    EXPECT_EQ(send("-SETSTORENO=1"), folder + "/Store001.cfg");
    EXPECT_EQ(send("-SETSTORENO=8"), standardIni());  // no such store: unchanged
    std::filesystem::create_directory(folder + "/Store007.cfg");
    EXPECT_EQ(send("-SETSTORENO=7"), standardIni());  // a folder is no store file
    EXPECT_EQ(send("-NEWSTORE=0"), "Unknown Command -NEWSTORE=0");
    // Store001.cfg already exists, and an existing store is answered with -1. The second
    // -NEWSTORE=4 below meets the same rule with a file the command made itself.
    EXPECT_EQ(send("-NEWSTORE=1"), "-1");
    EXPECT_EQ(send("-NEWSTORE=4"), folder + "/Store004.cfg");
    EXPECT_EQ(send("-NEWSTORE=4"), "-1");
    // A number after -GETCONFIG selects that store's file. The A and C texts are the ones
    // -NEWSTORE put there; the other items equal the defaults.
    EXPECT_EQ(send("-GETCONFIG=4"),
              "I192.168.100.10;R63;K1;M0;B100;T25;S10;X1;V0;O0;L0;ANew Store;CNew Street 10, 90000 New City;"
              "D127.0.0.1\n");
    // The selection lasts one call: the next command is back on kQVela.ini.
    EXPECT_EQ(send("-GETCONFIG"), kFreshList);
    EXPECT_TRUE(contains(send("-GETSTORELIST"), "4: New Store,New Street 10, 90000 New City"));
}

// Numbers that no store file can carry ("Store-05.cfg", "Store2147483647.cfg")
// are refused and make no file.
TEST_F(ConfigCommandTest, StoreNumbersOutsideTheirRangeAreRefused) {
    const std::string folder = standardFolder();
    // -5 lies below the range and 1000 is the first number with four digits. 2147483647 is the
    // largest signed 32-bit value, and 4294967296 is 2 to the power of 32, which would turn into 0
    // if it were cut to 32 bits.
    for (const char* number : {"-5", "1000", "2147483647", "4294967296"}) {
        const std::string n = number;
        EXPECT_EQ(send("-NEWSTORE=" + n), "no valid parameters") << n;
        EXPECT_EQ(send("-SETSTORENO=" + n), "no valid parameters") << n;
        // Unlike the two commands above, -GETCONFIG does not refuse the number but answers with
        // the standard list.
        EXPECT_EQ(send("-GETCONFIG=" + n), kFreshList) << n;
        // The "!" makes the list valid, so the N item is really looked at and has to be dropped
        // for its number alone.
        send("-SETCONFIG=N" + n + ";!");
        EXPECT_EQ(eng().config.StoreNo, 0) << n;
    }
    // Must come before the last command of this test, which creates a store file at the upper
    // limit, 999.
    EXPECT_EQ(platform::listFolder(folder, "Store*"), std::vector<std::string>{});
    EXPECT_EQ(send("-NEWSTORE=999"), folder + "/Store999.cfg");
}

TEST_F(ConfigCommandTest, StoreListOfAFolderThatCannotBeOpened) {
    // StoreList is called directly because the command frame begins with its own data-folder
    // set-up, which would come between this assignment and the listing.
    eng().config.data_folder = standardFolder() + "/missing";
    EXPECT_EQ(engine::StoreList(eng()), "Unable to open directory");
}

struct CfnCase {
    const char* label;
    const char* file;
    // The order is always I, M, R, B, T, S, X, whatever the order of the lines in the file.
    const char* items;
};
void PrintTo(const CfnCase& c, std::ostream* os) { *os << c.label; }

class ReadCfnTest : public ConfigCommandTest, public ::testing::WithParamInterface<CfnCase> {};

TEST_P(ReadCfnTest, ItemList) {
    vela_testing::TempDir dir;
    // ReadCfnFile takes no path and finds vlethnet.cfn in the current folder. The change of folder
    // outlives the test, so each test that depends on the current folder must set its own.
    std::filesystem::current_path(dir.path());
    platform::writeFile(dir.file("vlethnet.cfn"), GetParam().file, false);
    std::string items;
    // Ends the test on a failed read, since the item list would then mean nothing.
    ASSERT_EQ(engine::ReadCfnFile(items), 0);
    EXPECT_EQ(items, GetParam().items);
}

// Items the file does not give are filled in as an empty I, M0, R63, B100, T30, S15 and X1. R
// keeps two digits, B five and X one, so -R123 becomes R12, and leading zeros go, so 00250 becomes
// 250. An address ends at its first semicolon; otherwise the rest of its line would be taken as
// further items when the list is applied.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadCfnTest,
    ::testing::Values(
        CfnCase{"only_range", "-R16\r\n", "I;M0;R16;B100;T30;S15;X1"},
        CfnCase{"all", "-I10.1.2.3\r\n-M1\r\n-R08\r\n-B00250\r\n-X4\r\n", "I10.1.2.3;M1;R8;B250;T30;S15;X4"},
        CfnCase{"bare_line_feeds", "-I10.1.2.3\n-R5\n", "I10.1.2.3;M0;R5;B100;T30;S15;X1"},
        CfnCase{"last_line_without_end_keeps_its_last_character", "-R5\r\n-I10.1.2.3",
                "I10.1.2.3;M0;R5;B100;T30;S15;X1"},
        CfnCase{"fixed_widths", "-R123\r\n-B1234567\r\n-X89\r\n", "I;M0;R12;B12345;T30;S15;X8"},
        CfnCase{"other_lines_ignored", "# comment\r\nR10\r\n-Z5\r\n-\r\n\r\n", "I;M0;R63;B100;T30;S15;X1"},
        CfnCase{"address_cannot_add_items", "-I10.1.2.3;X0;D10.9.9.9\r\n-X4\r\n", "I10.1.2.3;M0;R63;B100;T30;S15;X4"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigCommandTest, ReadCfnAppliesTheFileOrLeavesThePreset) {
    vela_testing::TempDir dir;
    std::filesystem::current_path(dir.path());
    // Without a vlethnet.cfn in the current folder the command is answered as unknown, so the file
    // may only be written after this check.
    EXPECT_EQ(send("-READCFN="), "Unknown Command -READCFN=");
    platform::writeFile(dir.file("vlethnet.cfn"), "-I10.7.7.7\r\n-R16\r\n", false);
    // RxTimeout 30 and TxTimeout 15 come from the item list of the file, not from the default
    // configuration with 25 and 10. FirstDevice and the other settings that the list does not
    // carry keep their configured values.
    EXPECT_EQ(send("-READCFN="),
              "IpAddress   [I] : 10.7.7.7\nDevRange    [R] : 16\nFirstDevice [K] : 1\n"
              "PortMapping [M] : 0\nRepTimeout  [B] : 100\nRxTimeout   [T] : 30\n"
              "TxTimeout   [S] : 15\nLogLevel    [X] : 1\nVxMode      [V] : 0\n"
              "OemToAnsi   [E] : 0\nLogFileName [F] : " +
                  standardFolder() + "/VelaX.Log\nLogUdpSrv   [D] : 127.0.0.1\n");
}

// The log line of one entry: the module in 30 columns, the id, the text.
std::string entry(const std::string& module, const std::string& id, const std::string& text) {
    std::string m = module;
    m.resize(30, ' ');
    return " : " + m + " " + id + "   " + text + "\r\n";
}

TEST_F(ConfigCommandTest, RemoteLogWritesOneLineAtLogLevelOne) {
    const std::string log = standardFolder() + "/VelaX.Log";
    // Line breaks are removed from module and text, so a sender cannot start a log line of its
    // own. The number 5 is logged as 40005, that is 40000 + 5.
    EXPECT_EQ(send("-REMOTELOG=5;My\nTool;he\rllo"), "OK");
    EXPECT_TRUE(contains(fileBytes(log), entry("MyTool", "40005", "hello"))) << fileBytes(log);

    send("-SETCONFIG=X0");
    // At log level 0 the answer is still OK, but no entry is written.
    EXPECT_EQ(send("-REMOTELOG=6;Other;quiet"), "OK");
    EXPECT_FALSE(contains(fileBytes(log), " 40006 "));
}

TEST_F(ConfigCommandTest, RemoteLogCutsModuleAndText) {
    send("-REMOTELOG=1;" + std::string(40, 'm') + ";" + std::string(150, 't'));
    const std::string text = fileBytes(standardFolder() + "/VelaX.Log");
    // The module is cut from 40 to 25 characters and the text from 150 to 100. The five blanks and
    // the line end that entry() adds make the match fail if either were longer.
    EXPECT_TRUE(contains(text, entry(std::string(25, 'm'), "40001", std::string(100, 't')))) << text;
}

TEST_F(ConfigCommandTest, LogAndProgramListCommands) {
    // Gives the log an entry to find, since the commands themselves are logged.
    send("-VERSION");
    EXPECT_TRUE(contains(send("-GETLOGFILE"), "-VERSION"));
    EXPECT_TRUE(contains(send("-LISTVELAKQ"), "V112R000"));
    EXPECT_EQ(send("-DELLOGFILE"), "Delete OK");
}

TEST_F(ConfigCommandTest, CopyVlsAppl) {
    vela_testing::TempDir dir;
    // The program file and both copies are looked up in the current folder, which is still empty
    // for the first call.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(send("-COPYVLSAPPL"), "could not copy VelaTz file");
    // The literal is split because the E would otherwise be read as another digit of the hex
    // escape. The length 12 is that one byte plus the 11 characters of the text.
    platform::writeFile(dir.file("VelakQ"),
                        std::string("\x7f"
                                    "ELF program",
                                    12),
                        false);
    EXPECT_EQ(send("-COPYVLSAPPL"), "copy VlsAdmin file successfully\ncopy VelaTz file successfully");
    EXPECT_EQ(fileBytes(dir.file("VlsAdmin")), fileBytes(dir.file("VelakQ")));
    EXPECT_EQ(fileBytes(dir.file("VelaTz")), fileBytes(dir.file("VelakQ")));
}

}  // namespace
