// Clone mode against kqsim served from the engine's own clock: a scale's
// records read into its clone file and written to another scale until both
// stores are equal, the entries each read mode takes, every device at once,
// the network configuration that restarts a scale, refused values, and
// clone files with lines longer than 511 characters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clone_mode.h"
#include "engine/connections.h"
#include "engine/dispatcher.h"
#include "engine/report.h"
#include "engine/tcp_link.h"
#include "engine_test_support.h"
#include "kqsim/stores.h"
#include "link_test_support.h"
#include "list_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "records/record_dict.h"
#include "records/vl2_codec.h"

namespace {

using engine_testing::eng;
using listtest::linesOf;

// The list line of record bytes (type 3) with the head's control word,
// department and device.
std::string listLine(int ken, std::span<const std::uint8_t> data, int steu, int abt, int ger = 0) {
    records::Vl2Header h;
    h.type = 3;
    h.ken = static_cast<std::int16_t>(ken);
    h.steu = static_cast<std::int16_t>(steu);
    h.abt = static_cast<std::int16_t>(abt);
    h.ger = static_cast<std::int16_t>(ger);
    std::string line;
    EXPECT_GT(records::RecordToVl2Text(data, h, line), 0) << ken;
    return line;
}

// A record of the ID whose bytes survive the codec both ways unchanged,
// every byte different and the seed in its key, so that what a scale lists
// and a clone write stores again can be compared byte for byte.
kqsim::Record canonicalRecord(int ken, int seed, std::uint16_t abt) {
    records::RecordData bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1 + seed);
    const auto r = kqsim::recordFromVl2(listLine(ken, bytes, 3, abt));
    EXPECT_TRUE(r) << ken;
    return r ? kqsim::Record{r->ken, abt, r->data} : kqsim::Record{};
}

// Base data of the clone lists: short records, records kept per department
// (articles keep theirs), and the label design and keyboard layouts whose
// lines run past 511 characters; two records of each ID with a key. The
// scales are of the kinds that keep label designs (device type flag 1) and
// the large keyboards (program number of the C type).
struct BaseId {
    int ken;
    int records;
};
constexpr BaseId kBaseIds[] = {{202, 2}, {204, 2}, {206, 2}, {207, 2}, {260, 1},
                               {261, 1}, {285, 1}, {315, 1}, {316, 1}};

void baseData(kqsim::Network& net) {
    for (int n = 1; n <= net.scaleCount(); ++n) {
        kqsim::MapEntry entry = net.mapEntry(n);
        entry.progNo = "0C0001-D   ";
        entry.devType = 1;
        net.setMapEntry(n, entry);
    }
    for (const BaseId& id : kBaseIds) {
        for (int i = 0; i < id.records; ++i) net.putRecord(1, canonicalRecord(id.ken, 40 * i, 1));
    }
}

std::vector<std::string> progressLines;

// The progress texts among the report lines the callback gets.
void VELA_STDCALL collectProgress(const char* text) {
    if (std::string_view(text).starts_with("Dev : ")) progressLines.emplace_back(text);
}

class CloneTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_testing::installDefaultIni();
        progressLines.clear();
    }
    void TearDown() override {
        engine::setV32EventFunc(eng(), nullptr);
        if (m_net) engine::CloseTcp(eng());
        m_use.reset();
    }
    // `scales` scales of department 1, opened at function level 4. The
    // configuration file names their base address too: a restarted scale's
    // connections open again from it.
    void open(int scales, void (*prepare)(kqsim::Network&) = nullptr, std::vector<std::uint16_t> departments = {1}) {
        m_net = linktest::startNetwork({.scales = scales, .departments = departments}, prepare, true);
        ASSERT_TRUE(m_net);
        m_clock = std::make_unique<kqsim::DrivingClock>(*m_net, 50);
        m_use = std::make_unique<platform::ScopedClock>(*m_clock);
        engine_testing::setIniKey("general", "ip_offset", m_net->baseAddress());
        ASSERT_EQ(send("-OPENTCP=" + linktest::openItems(*m_net)), "0");
        eng().config.FunctionMode = 4;
        engine::setV32EventFunc(eng(), collectProgress);
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    std::string path(const std::string& name) const { return platform::joinPath(eng().config.data_folder, name); }
    // A file as text mode reads it: CR LF as LF.
    std::string file(const std::string& name) const { return platform::readFile(path(name), true).value_or(""); }
    // The IDs of a clone file's lines.
    std::vector<int> idsIn(const std::string& name) const {
        std::vector<int> ids;
        for (const std::string& line : linesOf(file(name))) ids.push_back(std::stoi(line.substr(1, 5)));
        return ids;
    }
    static bool contains(const std::vector<int>& ids, int ken) {
        return std::find(ids.begin(), ids.end(), ken) != ids.end();
    }

    std::unique_ptr<kqsim::Network> m_net;
    std::unique_ptr<kqsim::DrivingClock> m_clock;
    std::unique_ptr<platform::ScopedClock> m_use;
};

bool sameRecords(const std::vector<kqsim::Record>& a, const std::vector<kqsim::Record>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].ken != b[i].ken || a[i].data != b[i].data) return false;
    }
    return true;
}

TEST_F(CloneTest, ReadFromOneScaleAndWrittenToAnotherMakesTheirStoresEqual) {
    open(2, baseData);
    EXPECT_EQ(send("-CLORN=1"), "End of Clone Mode");
    EXPECT_EQ(progressLines, std::vector<std::string>{"Dev : 01\n"});
    const std::vector<std::string> read = linesOf(file("CloR_01_out.kqf"));
    std::size_t expected = 0;
    for (const BaseId& id : kBaseIds) expected += static_cast<std::size_t>(id.records);
    ASSERT_EQ(read.size(), expected) << file("CloR_01_out.kqf");
    std::size_t longest = 0;
    for (const std::string& line : read) longest = std::max(longest, line.size());
    EXPECT_EQ(longest, 799u);  // a keyboard layout of record 315
    EXPECT_EQ(file("CloR_01_out.kqf").find("\n\n"), std::string::npos);

    EXPECT_EQ(send("-CLOWS=1;2"), "End of Clone Mode");
    for (const BaseId& id : kBaseIds) {
        const auto ken = static_cast<std::uint16_t>(id.ken);
        for (std::uint16_t abt : {0, 1}) {
            const auto source = m_net->records(1, ken, abt);
            EXPECT_TRUE(sameRecords(source, m_net->records(2, ken, abt))) << "record " << ken << " department " << abt;
            if (abt == 1 || records::ClassifyKenID(ken) == 1) {
                EXPECT_EQ(source.size(), static_cast<std::size_t>(id.records)) << ken;
            }
        }
    }
    // Every command line a write to the target alone, one answer line each.
    const std::vector<std::string> commands = linesOf(file("CloW_02_in.kqf"));
    ASSERT_EQ(commands.size(), read.size());
    for (const std::string& line : commands) {
        EXPECT_EQ(line.substr(0, 1) + line.substr(6, 4) + line.substr(14, 2), "0000000") << line.substr(0, 16);
    }
    EXPECT_EQ(linesOf(file("CloW_02_rsp.kqf")).size(), commands.size());
}

// The clone list in the order a clone read walks it.
constexpr int kCloneIds[] = {200, 290, 279, 201, 277, 246, 202, 315, 316, 285, 261, 203, 204, 205, 206, 207,
                             208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,
                             224, 229, 237, 239, 243, 250, 253, 256, 260, 262, 274, 275, 276, 280, 281, 283,
                             291, 292, 293, 294, 295, 296, 300, 301, 302, 303, 306, 308, 309, 312, 317};
// Records kept per department whose lines keep their department in a clone
// write: a department's articles with their additional data, texts, tares
// and keys.
constexpr int kOwnDepartmentIds[] = {207, 208, 209, 210, 211, 213, 214, 215, 216, 217, 229, 253, 300, 303};

bool keepsDepartment(int ken) {
    return std::find(std::begin(kOwnDepartmentIds), std::end(kOwnDepartmentIds), ken) != std::end(kOwnDepartmentIds);
}

// Scale 1 holds a record of every ID of the clone list but its network
// configuration (record 200, made from its map entry): a record the network
// keeps once in its one table, one that keeps its department in department
// 1 and in department 2, and every other in department 1, the first
// department of every scale, where a clone write puts it. The scales have
// device type flags (the K entries are read) and the database circle that
// a primary configuration always sets.
void everyCloneId(kqsim::Network& net) {
    for (int n = 1; n <= net.scaleCount(); ++n) {
        kqsim::MapEntry entry = net.mapEntry(n);
        entry.progNo = "0C0001-D   ";
        entry.devType = 0x07;
        entry.fcg = 4;
        net.setMapEntry(n, entry);
    }
    for (int ken : kCloneIds) {
        if (ken == 200) continue;
        if (records::ClassifyKenID(ken) == 1) {
            net.putRecord(1, canonicalRecord(ken, 3, 0));
            continue;
        }
        for (std::uint16_t abt : {1, 2}) {
            if (abt == 2 && !keepsDepartment(ken)) break;
            kqsim::Record r = canonicalRecord(ken, 4 * abt, abt);
            if (ken == 209) {
                // The article's own record (block 0) and its text block 3.
                r.data[4] = 0;
                net.putRecord(1, r);
                r.data[4] = 3;
            }
            net.putRecord(1, r);
        }
    }
}

TEST_F(CloneTest, EveryIdOfTheCloneListClonesByteForByte) {
    open(2, everyCloneId, {1, 2});
    EXPECT_EQ(send("-CLORP=1"), "End of Clone Mode");
    // Record 262 is only ever written: no scale is asked for it (its read
    // attribute names no device), so there is nothing of it to copy.
    const std::vector<int> read = idsIn("CloR_01_out.kqf");
    for (int ken : kCloneIds) EXPECT_EQ(contains(read, ken), ken != 262) << ken;
    EXPECT_EQ(std::count(read.begin(), read.end(), 209), 4);  // two articles' own records and text blocks
    EXPECT_EQ(send("-CLOWS=1;2"), "End of Clone Mode");
    // No command refused, none sent back as a failed write.
    for (const std::string& answer : linesOf(file("CloW_02_rsp.kqf"))) {
        EXPECT_FALSE(answer.starts_with("02E-1")) << answer;
    }
    for (int ken : kCloneIds) {
        if (ken == 200 || ken == 262) continue;
        const auto id = static_cast<std::uint16_t>(ken);
        std::size_t source = 0;
        for (std::uint16_t abt : {0, 1, 2}) {
            const auto records = m_net->records(1, id, abt);
            source += records.size();
            EXPECT_TRUE(sameRecords(records, m_net->records(2, id, abt))) << "record " << ken << " department " << abt;
            if (ken == 209) {
                EXPECT_FALSE(m_net->textBlocks(1, abt).empty() && abt != 0) << abt;
                EXPECT_TRUE(sameRecords(m_net->textBlocks(1, abt), m_net->textBlocks(2, abt))) << "text blocks " << abt;
            }
        }
        EXPECT_GT(source, 0u) << ken;
    }
    // The network configuration goes to its own device only: scale 1, set
    // up otherwise since the read, gets the read one back byte for byte.
    EXPECT_FALSE(contains(idsIn("CloW_02_in.kqf"), 200));
    const std::string configuration = linesOf(file("CloR_01_out.kqf")).front();
    ASSERT_EQ(configuration.substr(1, 5), "00200") << configuration;
    kqsim::MapEntry changed = m_net->mapEntry(1);
    changed.departments = {1, 2, 7};
    changed.progNo = "424242-X   ";
    m_net->setMapEntry(1, changed);
    testing::internal::CaptureStdout();
    EXPECT_EQ(send("-CLOWS=1;1"), "End of Clone Mode");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_net->counters(1).restarts, 1);
    eng().config.FunctionMode = 4;  // the connections opened again from the configuration file
    EXPECT_EQ(send("-CLORP=1"), "End of Clone Mode");
    EXPECT_EQ(linesOf(file("CloR_01_out.kqf")).front(), configuration);
}

TEST_F(CloneTest, EachReadModeTakesItsEntries) {
    open(1, [](kqsim::Network& net) {
        for (int ken : {202, 290, 246}) net.putRecord(1, canonicalRecord(ken, 0, 1));
    });
    const struct {
        const char* command;
        bool deviceTypeFlags;
        std::vector<int> present, absent;
    } cases[] = {
        {"-CLORN=1", false, {202}, {200, 290, 246}},
        {"-CLORN=1", true, {202, 246}, {200, 290}},
        {"-CLORO=1", false, {202, 290}, {200, 246}},
        {"-CLORP=1", true, {200, 202, 290, 246}, {}},
    };
    for (const auto& c : cases) {
        kqsim::MapEntry entry = m_net->mapEntry(1);
        entry.devType = c.deviceTypeFlags ? 0x04 : 0x00;  // a scale with a cash drawer
        m_net->setMapEntry(1, entry);
        ASSERT_EQ(send("-OPENTCP=" + linktest::openItems(*m_net)), "0");  // the map read again
        eng().config.FunctionMode = 1;
        EXPECT_EQ(send(c.command), "End of Clone Mode") << c.command;
        const std::vector<int> ids = idsIn("CloR_01_out.kqf");
        for (int ken : c.present) EXPECT_TRUE(contains(ids, ken)) << c.command << " " << ken;
        for (int ken : c.absent) EXPECT_FALSE(contains(ids, ken)) << c.command << " " << ken;
    }
}

TEST_F(CloneTest, DeviceZeroReadsEveryScaleOfTheMapWithOneProgressTextEach) {
    open(3, [](kqsim::Network& net) {
        for (int n = 1; n <= 3; ++n) net.putRecord(n, canonicalRecord(202, n, 1));
    });
    EXPECT_EQ(send("-CLORN=0"), "End of Clone Mode");
    EXPECT_EQ(progressLines, (std::vector<std::string>{"Dev : 01\n", "Dev : 02\n", "Dev : 03\n"}));
    for (const char* name : {"CloR_01_out.kqf", "CloR_02_out.kqf", "CloR_03_out.kqf"}) {
        EXPECT_TRUE(contains(idsIn(name), 202)) << name;
    }
}

TEST_F(CloneTest, ValuesOutsideTheDevicesAndGatesAreRefused) {
    open(2);
    for (const char* command :
         {"-CLOWS=1", "-CLOWS=1;2;3", "-CLOWS=1;64", "-CLOWS=64;1", "-CLOWS=a;b", "-CLOWS=;", "-CLOWS=1;", "-CLOWS=;2",
          "-CLOWS=1;2x", "-CLORN=64", "-CLORN=-1", "-CLORP=99", "-CLOWA=64"}) {
        const int requests = m_net->counters(1).requests + m_net->counters(2).requests;
        EXPECT_EQ(send(command), "Not valid values") << command;
        EXPECT_EQ(m_net->counters(1).requests + m_net->counters(2).requests, requests) << command;
    }
    // With one address per scale, device 5 of a base ending in 250 would
    // reach 255.
    engine::SetBaseAddress(eng(), "127.0.0.250");
    EXPECT_EQ(send("-CLORN=5"), "Not valid values");
    EXPECT_EQ(send("-CLOWS=1;5"), "Not valid values");

    eng().config.FunctionMode = 0;
    EXPECT_EQ(send("-CLORN=1"), "Unknown Command -CLORN=1");
    eng().config.FunctionMode = 3;
    EXPECT_EQ(send("-CLOWA=0"), "Unknown Command -CLOWA=0");
    EXPECT_EQ(send("-CLOWS=9;0"), "End of Clone Mode");  // no read file: nothing done
    EXPECT_FALSE(platform::pathExists(path("CloW_00_in.kqf")));
}

TEST_F(CloneTest, NetworkConfigurationGoesOnlyToItsOwnDeviceWhichRestartsWithIt) {
    open(2);
    const kqsim::MapEntry original = m_net->mapEntry(2);
    EXPECT_EQ(send("-CLORP=0"), "End of Clone Mode");
    // Scale 2 is set up otherwise since its read; the clone write of its
    // own file gives it the read configuration back.
    kqsim::MapEntry changed = original;
    changed.progNo = "424242-X   ";
    changed.netMode = 1;
    changed.devType = 2;
    m_net->setMapEntry(2, changed);

    testing::internal::CaptureStdout();
    EXPECT_EQ(send("-CLOWS=1;2"), "End of Clone Mode");
    EXPECT_EQ(m_net->counters(2).restarts, 0);
    for (const std::string& line : linesOf(file("CloW_02_in.kqf"))) EXPECT_NE(line.substr(1, 5), "00200") << line;

    EXPECT_EQ(send("-CLOWA=0"), "End of Clone Mode");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("szWrk " + original.progNo.substr(0, 8)), std::string::npos) << printed;
    EXPECT_EQ(m_net->counters(1).restarts, 1);
    EXPECT_EQ(m_net->counters(2).restarts, 1);
    const kqsim::MapEntry restarted = m_net->mapEntry(2);
    EXPECT_EQ(restarted.progNo, original.progNo);
    EXPECT_EQ(restarted.netMode, original.netMode);
    EXPECT_EQ(restarted.devType, original.devType);
    EXPECT_EQ(restarted.departments, original.departments);
    EXPECT_EQ(restarted.fcg, 4);  // the database circle a primary configuration always carries
    const std::vector<std::string> own = linesOf(file("CloW_02_in.kqf"));
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front().substr(0, 16), "0002000000000002");
    EXPECT_EQ(linesOf(file("CloW_02_rsp.kqf")).front().substr(0, 3), "020");
    // The connections are open again after the restarts.
    EXPECT_EQ(eng().config.tcp_result, 0);
}

// A record-200 line restarts its scale with the configuration it holds, so
// only a well-formed one goes out; any other is answered "02E-1" like every
// clone line that does not convert, and nothing is sent.
TEST_F(CloneTest, OnlyAWellFormedNetworkConfigurationIsSentAndRestartsItsScale) {
    open(2);
    EXPECT_EQ(send("-CLORP=2"), "End of Clone Mode");
    const std::string good = linesOf(file("CloR_02_out.kqf")).front();
    ASSERT_EQ(good.size(), 102u) << good;
    ASSERT_EQ(good.substr(0, 16), "1002000003000002") << good;
    ASSERT_EQ(good.substr(20, 6), "010001") << good;  // one department, number 1
    auto with = [&](std::size_t at, std::string_view text) { return std::string(good).replace(at, text.size(), text); };
    const struct {
        const char* name;
        std::string line;
    } malformed[] = {
        {"a bare header", good.substr(0, 16)},
        {"18 characters", good.substr(0, 18)},
        {"one character short", good.substr(0, 101)},
        {"one character long", good + "0"},
        {"NUL bytes", good.substr(0, 16) + std::string(86, '\0')},
        {"nines", good.substr(0, 16) + std::string(86, '9')},
        {"no departments", with(20, "00")},
        {"17 departments", with(20, "17")},
        {"a counted department 0", with(22, "0000")},
        {"a department with a letter", with(22, "00a1")},
        {"an uncounted department that is no number", with(26, " 12 ")},
        {"net mode 3", with(86, "3")},
        {"device circle not a digit", with(89, "-")},
        {"device type not a digit", with(101, "X")},
        {"a NUL in the program number", with(93, std::string(1, '\0'))},
        {"a control character in the program number", with(90, "\x1b")},
        {"a blank program number", with(90, std::string(11, ' '))},
    };
    for (const auto& c : malformed) {
        engine_testing::writeBytes(path("CloR_02_out.kqf"), c.line + "\r\n");
        const int requests = m_net->counters(2).requests;
        testing::internal::CaptureStdout();
        EXPECT_EQ(send("-CLOWS=2;2"), "End of Clone Mode") << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        EXPECT_EQ(file("CloW_02_rsp.kqf"), "02E-1 (ID not found or incorrect...)\n") << c.name;
        EXPECT_EQ(m_net->counters(2).requests, requests) << c.name;
        EXPECT_EQ(m_net->counters(2).restarts, 0) << c.name;
    }
    engine_testing::writeBytes(path("CloR_02_out.kqf"), good + "\r\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(send("-CLOWS=2;2"), "End of Clone Mode");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("AbtAnz 1\nAbt[0] 1\n"), std::string::npos);
    EXPECT_EQ(file("CloW_02_rsp.kqf").substr(0, 3), "020");
    EXPECT_EQ(m_net->counters(2).restarts, 1);
}

TEST_F(CloneTest, ReadFileLinesAreTakenWholeWithOnlyTheirLineEndsRemoved) {
    open(1);
    const std::string keyboard = listLine(315, canonicalRecord(315, 3, 1).data, 5, 1, 1);
    ASSERT_GT(keyboard.size(), 511u);
    std::string article = kqsim::articleLine(77, 2);
    article.replace(6, 4, "0005");
    article.replace(14, 2, "01");
    // A list that found no valid record ends in a status line: no record.
    const std::string status = "1002064007000000";
    engine_testing::writeBytes(path("CloR_07_out.kqf"), keyboard + "\r\n" + status + "\r\n" + article);
    EXPECT_EQ(send("-CLOWS=7;0"), "End of Clone Mode");
    const std::vector<std::string> commands = linesOf(file("CloW_00_in.kqf"));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "0003150000000000" + keyboard.substr(16));
    // Articles keep their department; the last line's last character stays.
    EXPECT_EQ(commands[1], "0002070000000200" + article.substr(16));
    EXPECT_FALSE(platform::pathExists(path("CloW_00_rsp.kqf")));
}

// Lines a clone write cannot turn into commands still get their answer
// line: one shorter than its head goes into the command file as it stands
// and is answered "02E-1"; an empty line holds nothing and is skipped. The
// read file's last line counts without a line end too.
TEST_F(CloneTest, ShortLinesAreAnsweredAndTheLastLineNeedsNoLineEnd) {
    open(1);
    const std::string first = kqsim::articleLine(77, 1);
    const std::string last = kqsim::articleLine(78, 1);
    engine_testing::writeBytes(path("CloR_07_out.kqf"), first + "\r\n300207\r\n\r\n" + last);
    EXPECT_EQ(send("-CLOWS=7;1"), "End of Clone Mode");
    const std::vector<std::string> commands = linesOf(file("CloW_01_in.kqf"));
    ASSERT_EQ(commands.size(), 3u) << file("CloW_01_in.kqf");
    EXPECT_EQ(commands[1], "300207");
    const std::vector<std::string> answers = linesOf(file("CloW_01_rsp.kqf"));
    ASSERT_EQ(answers.size(), 3u) << file("CloW_01_rsp.kqf");
    EXPECT_EQ(answers[1], "02E-1 (ID not found or incorrect...)");
    for (std::size_t i : {0u, 2u}) EXPECT_EQ(answers[i].substr(0, 6), "000207") << answers[i];
    EXPECT_EQ(m_net->records(1, 207, 1).size(), 2u);  // both articles, the last one too
}

}  // namespace
