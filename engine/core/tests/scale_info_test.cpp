// The scale information and the net-map, scale and view commands against
// kqsim served from the engine's own clock, in a folder without the
// windows library: the extended and wireless map, the scale lists with
// their golden files, the scales' clock, the device information texts, the
// USB version, and the rows and program numbers on their own.
#include "engine/scale_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data_folder.h"
#include "engine/dispatcher.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine_test_support.h"
#include "link_test_support.h"
#include "list_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "records/vl2_codec.h"
#include "scale_info_test_support.h"

namespace {

using engine_testing::eng;
using listtest::linesOf;

// Splits at each semicolon and keeps empty columns. The text behind the last semicolon is always
// added, so 35 semicolons give 36 columns and an empty row gives one empty column.
std::vector<std::string> columnsOf(const std::string& row) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = row.find(';', start)) != std::string::npos; start = at + 1) {
        out.push_back(row.substr(start, at - start));
    }
    out.push_back(row.substr(start));
    return out;
}

// ---------------------------------------------------------------- rows

engine::DeviceInfo deviceInfo(std::uint8_t devType, std::vector<std::uint16_t> departments) {
    engine::DeviceInfo info;
    info.entry.State = 2;
    info.entry.Device = 4;
    info.entry.NodeID = 4;
    // The count takes the full size of the list, while the loop below stops at the capacity of
    // DepNo.
    info.entry.DepCnt = static_cast<std::uint8_t>(departments.size());
    for (std::size_t i = 0; i < departments.size() && i < info.entry.DepNo.size(); ++i) {
        info.entry.DepNo[i] = departments[i];
    }
    info.entry.DevType = devType;
    // Eleven characters, as long as the blank-padded "LC05b1-1   " of the simulated scales. The
    // XYZ shows that the row carries the tail as well.
    const std::string prog = "LC05b1-1XYZ";
    std::copy(prog.begin(), prog.end(), info.entry.ProgNo.begin());
    return info;
}

TEST(DeviceInfoRow, ShowsTheDepartmentsAndTheDeviceType) {
    struct Case {
        const char* name;
        std::uint8_t devType;
        std::vector<std::uint16_t> departments;
        const char* depColumn;
        const char* typeColumn;
    };
    // The device type is a set of bits: 4 gives CASH and its absence USER, 1 adds LBM, 2 adds PP
    // and 8 adds PP2. So 4 | 1 reads [CASH+LBM] and 2 | 8 reads [USER+PP+PP2].
    const Case cases[] = {
        {"cash with LBM", 4 | 1, {12, 13}, "[12,13]", "[CASH+LBM]"},
        {"user", 0, {1}, "[1]", "[USER]"},
        {"both printers", 2 | 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "[1,2,3,4,5,6,7,8,9,10]", "[USER+PP+PP2]"},
        {"no department", 4, {}, "]", "[CASH]"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> columns = columnsOf(engine::DeviceInfoRow(deviceInfo(c.devType, c.departments)));
        // An assertion that ends the test, because the lines below index into the columns.
        ASSERT_EQ(columns.size(), 36u) << c.name;
        EXPECT_EQ(columns[4], c.depColumn) << c.name;
        EXPECT_EQ(columns[9], c.typeColumn) << c.name;
        EXPECT_EQ(columns[8], "LC05b1-1XYZ") << c.name;
    }
}

TEST(DeviceInfoRow, ShowsEveryValueOfTheDescriptionInItsColumn) {
    engine::DeviceInfo info = deviceInfo(0, {1});
    // A reference into info: each change of d, also the later one of Usb, shows in the next row
    // made from info.
    records::ScaleDescription& d = info.scale;
    d.ScaleType = 65535;
    d.CellVersion = "CELLVERSION1";  // 12 characters: the row shows 11
    d.Cells = {{{-1, -6000, 1}, {2, 15000, 2}, {3, 30000, 3}}};
    d.PrinterVersion = "P1";
    d.PrinterType = 7;
    d.EthMode = 1;
    d.RamInt = -5;
    d.RamExt = 8192;
    d.EEProm = 512;
    d.MAC = "0050C2AB1001X";  // 13 of 13
    // 16 characters, of which the row shows 15. KeyBVersion below is likewise cut from 5 to 4,
    // whereas the 13 characters of the MAC fit whole.
    d.Netmask = "255.255.255.255X";
    d.Gateway = "127.0.0.1";
    d.NetTimming = 100;
    d.BootLoaderVersion = "B3";
    d.TotalKeys = 80;
    d.KeyBVersion = "K1234";
    d.Wireless = 1;
    d.Usb = 1;
    const std::vector<std::string> c = columnsOf(engine::DeviceInfoRow(info));
    const std::vector<std::string> expected = {
        "65535",           "CELLVERSION", "-1",  "-6000", "1",  "2",    "15000", "2",      "3",
        "30000",           "3",           "P1",  "7",     "1",  "-5",   "8192",  "512",    "0050C2AB1001X",
        "255.255.255.255", "127.0.0.1",   "100", "B3",    "80", "K123", "1",     "plugged"};
    ASSERT_EQ(c.size(), 36u);
    // The first ten columns come from the map entry. The description fills the other 26, each cell
    // as digit, range and decimal.
    EXPECT_EQ(std::vector<std::string>(c.begin() + 10, c.end()), expected);
    d.Usb = 2;
    EXPECT_EQ(columnsOf(engine::DeviceInfoRow(info)).back(), "unplugged");
}

TEST(DeviceInfoRow, AnInactiveEntryGivesAnEmptyRow) {
    engine::DeviceInfo info = deviceInfo(4, {1});
    // State 0 suppresses the whole row, separators included. State 1 still gives a row, as the
    // test of the entry without a usable device number shows.
    info.entry.State = 0;
    EXPECT_EQ(engine::DeviceInfoRow(info), "");
}

TEST(ProgramNumber, DecodesEachPieceByItsRule) {
    struct Case {
        const char* progNo;
        const char* country;
        const char* scale;
        const char* application;
        const char* display;
    };
    // The second letter picks the scale: C, R and U are known here, X is not. The digit before the
    // dash and the character behind it form the country code, so "LU06b2-K" gives 2-K, Lettland. A
    // piece that is missing or unknown stays empty without spoiling the others, as "LC0" shows.
    // The names are single-byte Latin-1 text, where \xD6 is the capital O umlaut.
    const Case cases[] = {
        {"LR05b1-5", "\xD6sterreich", "Sorn-scale", "sales", "matrix display"},
        {"LC03a1-1", "Deutschland", "kQ-scale", "cash", "segment display"},
        {"LU06b2-K", "Lettland", "Tz-scale", "cash", "matrix Gui display"},
        {"LU07b1-G", "Ru\xDFland", "Tz-scale", "sales", "matrix Gui display"},
        {"LC07a2-E", "Rum\xE4nien", "kQ-scale", "sales", ""},
        {"LX04c1-X", "", "", "", ""},
        {"LC0", "", "kQ-scale", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const engine::ProgramNumberParts p = engine::DecodeProgramNumber(c.progNo);
        EXPECT_EQ(p.country, c.country) << c.progNo;
        EXPECT_EQ(p.scale, c.scale) << c.progNo;
        EXPECT_EQ(p.application, c.application) << c.progNo;
        EXPECT_EQ(p.display, c.display) << c.progNo;
    }
}

TEST(ProgramNumber, TheCountryTableHoldsFortySevenCodes) {
    const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    int named = 0;
    for (char group : {'1', '2', '3'}) {
        for (char c : digits) {
            // Must be a fresh string for each of the 3 * 36 = 108 codes: CountryName leaves the
            // name alone for an unknown code, so a reused string would count the previous country
            // again.
            std::string name;
            engine::CountryName(std::string{group, '-', c}, name);
            named += !name.empty();
        }
    }
    EXPECT_EQ(named, 47);
    const std::pair<const char*, const char*> known[] = {
        {"1-1", "Deutschland"}, {"1-3", "Schweiz (franz\xF6sisch)"}, {"1-E", "Belgien (fl\xE4misch)"},
        {"1-S", "T\xFCrkei"},   {"2-4", "Canada (franz\xF6sisch)"},  {"2-K", "Lettland"},
    };
    for (const auto& [code, expected] : known) {
        std::string name;
        engine::CountryName(code, name);
        EXPECT_EQ(name, expected) << code;
    }
}

TEST(ProgramNumber, AnUnknownCountryLeavesTheNameAsItWas) {
    std::string name = "before";
    engine::CountryName("2-C", name);
    EXPECT_EQ(name, "before");
    engine::CountryName("2-C ", name);
    EXPECT_EQ(name, "before");
    // A known code overwrites the same string, so the two results before it come from the codes
    // and not from a function that never writes.
    engine::CountryName("1-T", name);
    EXPECT_EQ(name, "Vereinigte Arabische Emirate");
}

// ------------------------------------------------------- without a network

class OfflineCommands : public ::testing::Test {
protected:
    void SetUp() override { engine_testing::installDefaultIni(); }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
};

TEST_F(OfflineCommands, TheNumberTableCoversOneTo200InFortyLines) {
    const std::vector<std::string> lines = linesOf(send("-VXTABLE"));
    ASSERT_EQ(lines.size(), 40u);
    // The numbers run down the columns: line k holds k, k + 40, k + 80, k + 120 and k + 160, which
    // makes 5 * 40 = 200. The hex value has two lower-case digits.
    EXPECT_EQ(lines.front(), "Vx : Num=001 Hex=01 | Num=041 Hex=29 | Num=081 Hex=51 | Num=121 Hex=79 | Num=161 Hex=a1");
    EXPECT_EQ(lines.back(), "Vx : Num=040 Hex=28 | Num=080 Hex=50 | Num=120 Hex=78 | Num=160 Hex=a0 | Num=200 Hex=c8");
}

TEST_F(OfflineCommands, TheDefaultListRequestOfARecordId) {
    EXPECT_EQ(send("-KIDL=207"), records::BuildListRequestLine(207));
    // Zero and text that is no number are refused alike, with the command repeated in the answer.
    EXPECT_EQ(send("-KIDL=0"), "Unknown Command -KIDL=0");
    EXPECT_EQ(send("-KIDL=x"), "Unknown Command -KIDL=x");
}

TEST_F(OfflineCommands, DeviceInformationIsEmptyBeforeTheFirstRefresh) {
    testing::internal::CaptureStdout();
    const std::string one = send("-KQINFO=1");
    const std::string all = send("-KQINFO=0");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(one, "");
    // The full answer is five lines joined by four line ends. Before a refresh even the labels
    // such as "AnzDep:" are missing, so the line ends are what remains.
    EXPECT_EQ(all, "\n\n\n\n");
}

TEST_F(OfflineCommands, AUsbVersionWithoutAnyScaleIsEmpty) { EXPECT_EQ(send("-USBVER"), ""); }

TEST(UsbVersion, ADeviceNumberOutsideTheNetworkIsRefusedUnsent) {
    engine_testing::installDefaultIni();
    for (int device : {0, 64, 255}) {
        // Starts with a text to prove that a refused call empties it, so a caller cannot take an
        // earlier version for the answer.
        std::string text = "old";
        EXPECT_EQ(engine::ReadUsbVersion(eng(), device, text), 2) << device;
        EXPECT_EQ(text, "") << device;
    }
}

// ------------------------------------------------------- against scales

// Every scale a kQ-scale of the same program: the records only such scales
// receive (the USB version) reach them all.
void kqScales(kqsim::Network& net) {
    for (int n = 1; n <= net.scaleCount(); ++n) {
        // The entry is read, changed and set again so that its other fields keep the simulator's
        // values.
        kqsim::MapEntry e = net.mapEntry(n);
        e.progNo = "LC05b1-1   ";
        net.setMapEntry(n, e);
    }
}

class ScaleCommands : public listtest::DrivenNetworkTest {
protected:
    // prepare is handed over before -OPENTCP is sent, so the engine meets the changed map when it
    // connects. It is a plain function pointer: lambdas passed here cannot capture anything.
    void open(int scales, void (*prepare)(kqsim::Network&) = nullptr) {
        startDriven(scales, prepare);
        ASSERT_EQ(send("-OPENTCP=" + linktest::openItems(*m_net)), "0");
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    std::string dataFile(const std::string& name) { return platform::joinPath(eng().config.data_folder, name); }
    // The counters run on from the start of the network and include the requests of opening it, so
    // callers compare two readings.
    int requestsOf(int scales) {
        int n = 0;
        for (int s = 1; s <= scales; ++s) n += m_net->counters(s).requests;
        return n;
    }
};

// One command against a network of 1 and of 3 plain scales; `expected`
// gives the answer for n scales.
struct CommandCase {
    const char* command;
    std::string (*expected)(int scales);
};

// Most figures are offset by the scale number, so a value from the wrong scale shows up. Scale 1
// has type 301, cells 2;6001;3, 3;15001;3 and -6;30001;2, and ends in 1;plugged; scale 2 ends in
// 0;unplugged.
std::string extMap(int scales) {
    std::string text =
        "State;Device;NodeID;DepCnt;DepNo;NetMode;FCG;DevG;ProgNo;DecType;ScaleType;CellVersion;Digit1;Range1;"
        "Decimal1;Digit2;Range2;Decimal2;Digit3;Range3;Decimal3;PrinterVersion;PrinterType;EthMode;RamInt;RamExt;"
        "EEProm;MAC;Netmask;Gateway;NetTimming;BootLoaderVersion;TotalKeys;KeyBVersion;Wireless;Usb\n";
    for (int n = 1; n <= scales; ++n) {
        const std::string k = std::to_string(n);
        text += "2;" + k + ";" + k + ";2;[1,2];0;0;1;LC05b1-1   ;[USER];" + std::to_string(300 + n) + ";CELL-V2." + k +
                ";" + std::to_string(1 + n) + ";" + std::to_string(6000 + n) + ";3;" + std::to_string(2 + n) + ";" +
                std::to_string(15000 + n) + ";3;" + std::to_string(-(5 + n)) + ";" + std::to_string(30000 + n) +
                ";2;PRN-V1." + k + ";" + std::to_string(n % 4) + ";1;" + std::to_string(2048 + n) + ";" +
                std::to_string(8192 + n) + ";" + std::to_string(512 + n) + ";0050C2AB100" + k +
                ";255.255.255.0;127.0.0.254;" + std::to_string(100 + n) + ";BOOT-V3." + k + ";" +
                std::to_string(80 + n) + ";K" + k + ";" + std::to_string(n % 2) + ";" +
                (n % 2 == 1 ? "plugged" : "unplugged") + "\n";
    }
    return text;
}

std::string wifiMap(int scales) {
    std::string text = "DepNo;Dev;Wifi;ProgNo\n";
    for (int n = 1; n <= scales; ++n) text += "1;" + std::to_string(n) + ";" + std::to_string(n % 2) + ";LC05b1-1   \n";
    return text;
}

std::string scaleNet(int scales) {
    std::string text;
    // The fixed "0" makes a two-digit device number for up to nine scales. A semicolon stands
    // between entries but not behind the last, unlike in kqInfo below.
    for (int n = 1; n <= scales; ++n) text += (n > 1 ? ";0" : "0") + std::to_string(n) + "|LC05b1-1   ";
    return text;
}

// Each value is followed by a semicolon, also the last, so two scales give "Dev:1;2;". The program
// numbers come last, with neither a label nor a closing line end.
std::string kqInfo(int scales) {
    std::string dep = "AnzDep:", dev = "Dev:", fcg = "FCG:", typ = "Typ:", prog;
    for (int n = 1; n <= scales; ++n) {
        dep += "2;";
        dev += std::to_string(n) + ";";
        fcg += "0;";
        typ += "0;";
        prog += "LC05b1-1   ;";
    }
    return dep + "\n" + dev + "\n" + fcg + "\n" + typ + "\n" + prog;
}

class EveryScaleCommand : public ScaleCommands, public ::testing::WithParamInterface<int> {};

TEST_P(EveryScaleCommand, AnswersForEveryScaleOfTheNetwork) {
    const int scales = GetParam();
    open(scales, kqScales);
    // The open set the clocks; back to the simulator's own time.
    const std::uint8_t time[8] = {17, 12, 26, 19, 30, 0, 3, 0};
    // The bytes are day, month, year from 2000, hour, minute, second and weekday, where 3 is
    // Donnerstag, then a last byte whose 0 gives MEZ.
    for (int n = 1; n <= scales; ++n) m_net->setTime(n, time);
    const CommandCase cases[] = {
        {"-EXTMAP", extMap},
        {"-VEXTMAP", extMap},  // no windows library here: the data, no file
        {"-WIFIMAP", wifiMap},
        {"-SCALENET", scaleNet},
        {"-KQINFO=99", kqInfo},
        {"-KQINFO=0", kqInfo},
        {"-USBVER", [](int) { return std::string("USB-V1.01"); }},
        {"-GETTIME", [](int) { return std::string("Donnerstag  17.12.2026 19:30:00 MEZ"); }},
    };
    std::vector<std::string> answers;
    testing::internal::CaptureStdout();
    // The answers are collected first and compared after the capture has ended; a failure message
    // printed in between would land in the captured text.
    for (const CommandCase& c : cases) answers.push_back(send(c.command));
    const std::string printed = testing::internal::GetCapturedStdout();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[i], cases[i].expected(scales)) << cases[i].command;
    }
    // Each -KQINFO= printed the memory report of every scale.
    std::size_t reports = 0;
    for (std::size_t at = 0; (at = printed.find("Ger : ", at)) != std::string::npos; ++at) ++reports;
    // Two of the commands are -KQINFO=, and each reports once per scale, so three scales give six
    // reports.
    EXPECT_EQ(reports, static_cast<std::size_t>(2 * scales));
    EXPECT_FALSE(platform::pathExists(dataFile("RspExtmap.csv")));
}

TEST_P(EveryScaleCommand, TheFullScaleListIsAnsweredAndWritten) {
    const int scales = GetParam();
    open(scales, kqScales);
    // Keeps the address up to and including its last dot; the rows add the scale number as three
    // digits.
    const std::string head = m_net->baseAddress().substr(0, m_net->baseAddress().rfind('.') + 1);
    std::string expected = "Scale IP;Dev;ProgNo;Country;Scale;Appl;Display";
    for (int n = 1; n <= scales; ++n)
        expected += "\n" + head + "00" + std::to_string(n) + ";0" + std::to_string(n) +
                    ";LC05b1-1   ;Deutschland;kQ-scale;sales;matrix display";
    EXPECT_EQ(send("-SCALEINFO"), expected);
    // The file holds the answer itself, changed only by the conversion to disk text.
    EXPECT_EQ(engine_testing::fileBytes(dataFile("ScaleInfo.csv")), platform::toDiskText(expected));
}

TEST_P(EveryScaleCommand, SetTimeSetsEveryScaleAndAnswersTheTime) {
    const int scales = GetParam();
    open(scales, kqScales);
    std::vector<int> before;
    // Opening the connections has already set the clocks, so the counts are taken here and the
    // command must add exactly one write per scale.
    for (int n = 1; n <= scales; ++n) before.push_back(m_net->counters(n).timeWrites);
    const std::string answer = send("-SETTIME");
    for (int n = 1; n <= scales; ++n) EXPECT_EQ(m_net->counters(n).timeWrites - before[n - 1], 1) << n;
    // The answer is the first scale's clock as it now stands.
    const std::vector<std::uint8_t> t = m_net->time(1);
    char date[16];
    std::snprintf(date, sizeof date, "%02u.%02u.%04u", t[0], t[1], 2000u + t[2]);
    // Only the date is looked up in the answer; its weekday and time stay unchecked.
    EXPECT_NE(answer.find(date), std::string::npos) << answer;
}

INSTANTIATE_TEST_SUITE_P(OneAndThree, EveryScaleCommand, ::testing::Values(1, 3));

TEST_F(ScaleCommands, TheGoldenNetworkGivesTheGoldenFiles) {
    open(3, scaleinfotest::goldenNetwork);
    EXPECT_EQ(send("-NETMAP"), scaleinfotest::golden("RspNetmap.csv", *m_net));
    EXPECT_EQ(send("-EXTMAP"), scaleinfotest::golden("RspExtmap.csv", *m_net));
    EXPECT_EQ(send("-SCALEINFO"), scaleinfotest::golden("ScaleInfo.csv", *m_net));
    EXPECT_EQ(engine_testing::fileBytes(dataFile("ScaleInfo.csv")),
              platform::toDiskText(scaleinfotest::golden("ScaleInfo.csv", *m_net)));
}

TEST_F(ScaleCommands, WithoutTheWindowsLibraryTheMapViewsAnswerTheDataAndWriteNoFile) {
    // A precondition: the test describes what happens without this library, so it stops here if
    // the library is present.
    ASSERT_FALSE(platform::pathExists(engine::znBaseDllPath()));
    open(3, scaleinfotest::goldenNetwork);
    EXPECT_EQ(send("-VNETMAP"), scaleinfotest::golden("RspNetmap.csv", *m_net));
    EXPECT_EQ(send("-VEXTMAP"), scaleinfotest::golden("RspExtmap.csv", *m_net));
    EXPECT_FALSE(platform::pathExists(dataFile("RspNetmap.csv")));
    EXPECT_FALSE(platform::pathExists(dataFile("RspExtmap.csv")));
}

TEST_F(ScaleCommands, AnEntryWithoutAUsableDeviceNumberIsNeverAsked) {
    // Device 0 would name every scale of the department: the first to answer
    // would give its description to the wrong row.
    open(1, [](kqsim::Network& net) {
        net.appendMapEntry({.state = 2, .device = 0, .nodeId = 7, .departments = {1}, .progNo = "LC03a1-1   "});
    });
    const int before = requestsOf(1);
    const std::vector<std::string> rows = linesOf(send("-EXTMAP"));
    EXPECT_EQ(requestsOf(1) - before, 1);  // scale 1's own description only
    // The heading, scale 1 and the appended entry: an entry that is not asked still keeps its row.
    ASSERT_EQ(rows.size(), 3u);
    // The status poll found no scale behind it.
    EXPECT_EQ(rows[2].substr(0, rows[2].find(";LC03a1-1")), "1;0;7;1;[1];0;0;1");
    // Columns 10 and 11 are the scale type and the cell version, the start of the description.
    // They show 0 and an empty text because no description was fetched for this entry.
    EXPECT_EQ(columnsOf(rows[2])[10], "0");
    EXPECT_EQ(columnsOf(rows[2])[11], "");
}

TEST_F(ScaleCommands, DeviceInformationKeepsTheLastRefresh) {
    open(3, kqScales);
    testing::internal::CaptureStdout();
    const std::string first = send("-KQINFO=1");
    const std::string refreshed = send("-KQINFO=99");
    const std::string again = send("-KQINFO=99");
    const std::string printed = testing::internal::GetCapturedStdout();
    // Opening the connections is not enough: a single line stays empty until -KQINFO=99 has
    // refreshed the data.
    EXPECT_EQ(first, "");
    EXPECT_EQ(refreshed, kqInfo(3));
    EXPECT_EQ(again, kqInfo(3));  // refreshed, not doubled
    const int before = requestsOf(3);
    struct Case {
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {"-KQINFO=1", "AnzDep:2;2;2;"},
        {"-KQINFO=2", "Dev:1;2;3;"},
        {"-KQINFO=6", "Typ:0;0;0;"},
        {"-KQINFO=7", "FCG:0;0;0;"},
        {"-KQINFO=3", "Unknown Command -KQINFO=3"},
    };
    std::vector<std::string> answers;
    testing::internal::CaptureStdout();
    for (const Case& c : cases) answers.push_back(send(c.command));
    const std::string memory = testing::internal::GetCapturedStdout();
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].answer) << cases[i].command;
    // Only the memory reports asked the scales: one request per scale each.
    EXPECT_EQ(requestsOf(3) - before, 3 * 5);
    EXPECT_NE(memory.find("Abt : 0001  Ger : 03"), std::string::npos);
    EXPECT_NE(printed.find("Abt : 0001  Ger : 01"), std::string::npos);
}

TEST_F(ScaleCommands, TheUsbVersionIsDeviceOnesTextUpToItsZero) {
    open(3, [](kqsim::Network& net) {
        kqScales(net);
        net.setUsbVersion(1, "USB 2.0 rev. 7 with a text longer than its field");
        // A different text at scale 2 proves that the answer comes from device 1.
        net.setUsbVersion(2, "other");
    });
    // The text is cut to 25 characters.
    EXPECT_EQ(send("-USBVER"), "USB 2.0 rev. 7 with a tex");
    const records::Telegram asked = m_net->lastRequest(1);
    EXPECT_EQ(asked.Ken, 314);
    EXPECT_EQ(asked.Len, 485);
    EXPECT_EQ(asked.Ger, 1);
    // The number is stored low byte first: 1003 is 0x03EB, so Data[0] is 0xEB and Data[1] is 0x03.
    // The shift binds tighter than the |.
    EXPECT_EQ(asked.Data[0] | asked.Data[1] << 8, 1003);
}

TEST_F(ScaleCommands, TheScaleTimeShowsAWeekdayOutsideTheTableAsItsNumber) {
    open(1);
    const std::uint8_t t[8] = {1, 2, 27, 3, 4, 5, 9, 1};
    m_net->setTime(1, t);
    // Weekday 9 has no name and is shown as the digit. The last byte of 1 turns MEZ into MESZ.
    EXPECT_EQ(send("-GETTIME"), "9  01.02.2027 03:04:05 MESZ");
}

TEST_F(ScaleCommands, AScaleListThatCannotBeWrittenIsStillAnsweredAndTheFailureLogged) {
    open(3, scaleinfotest::goldenNetwork);
    // The folder of that name is in the way of the file.
    ASSERT_TRUE(platform::makeFolder(dataFile("ScaleInfo.csv")));
    // Cleared so that the code checked below can only come from this command.
    eng().config.last_error = 0;
    EXPECT_EQ(send("-SCALEINFO"), scaleinfotest::golden("ScaleInfo.csv", *m_net));
    EXPECT_EQ(eng().config.last_error, engine::kErrConfigFile);
}

TEST_F(ScaleCommands, TheShortScaleListOfAnEmptyMapIsEmpty) {
    open(1);
    // Empties the engine's own copy while the scale stays connected. Both lists are built from
    // this copy, so neither finds the scale again, and -SCALEINFO is left with its heading,
    // without a line end.
    eng().netMap.NetMap = {};
    EXPECT_EQ(send("-SCALENET"), "");
    EXPECT_EQ(send("-SCALEINFO"), "Scale IP;Dev;ProgNo;Country;Scale;Appl;Display");
}

}  // namespace
