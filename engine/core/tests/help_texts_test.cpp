// The help menus, the DMS menu, the fiscal diagram and the option list
// through the dispatcher: the menu table's level and brand conditions, the
// column layout and widths, and the gate of the option list.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/dispatcher.h"
#include "engine/engine.h"
#include "engine_test_support.h"
#include "list_test_support.h"
#include "option_table.h"

namespace {

using engine_testing::eng;
using listtest::linesOf;

// Commands act on the engine that eng() returns, and its settings stay in place between calls. So
// the level and brand that at() sends still hold for the menu command that follows.
std::string send(const std::string& command) { return engine::kqVelaCmd(eng(), command.c_str()); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HelpTextTest : public ::testing::Test {
protected:
    void SetUp() override { engine_testing::installDefaultIni(); }
    // The brand first: the sister brand's switch also sets level 0.
    void at(int level, int kelso = 0) {
        // In the reverse order at(4, 1) would end at level 0, and the SisterBrandLevel4 case would
        // be given the level 0 menu.
        send("-KELSOMODE=" + std::to_string(kelso));
        send("-FNCMODE=" + std::to_string(level));
    }
};

// The option texts of a menu's entry lines, in order.
std::vector<std::string> entryOptions(const std::string& menu) {
    std::vector<std::string> out;
    for (const std::string& line : linesOf(menu)) {
        // Keeps framed entry lines only: a dash line has no blank after its first dash, and the
        // title line does not end in a dash.
        if (line.rfind("- ", 0) != 0 || line.size() < 60 || line.back() != '-') continue;
        // One of the SendFile lines is also 60 characters long and ends in a dash, but its text
        // does not follow the entry columns, so the cut below would return a fragment.
        if (line.rfind("- SendFile", 0) == 0) continue;
        // The columns hold for a six-letter word such as VelakQ: the word starts at 28 and a blank
        // follows at 34. The option then fills 35 to 58, and the closing dash stands at 59.
        std::string option = line.substr(35, 24);
        // Strips the padding on the right. If the field is all blanks, the search gives npos, npos
        // + 1 wraps to 0 and the option becomes empty.
        option.erase(option.find_last_not_of(' ') + 1);
        out.push_back(option);
    }
    return out;
}

// One menu to check. The two option lists are samples, while the line count covers the whole menu,
// so a row that neither list names still fails the test when it appears or goes away.
struct MenuCase {
    const char* name;
    int level;
    int kelso;
    std::size_t lines;
    std::vector<std::string> shown;
    std::vector<std::string> missing;
};
// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one HelpTextTest already has.
class HelpMenuTest : public HelpTextTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(HelpMenuTest, RowsByLevelAndBrand) {
    const MenuCase& c = GetParam();
    at(c.level, c.kelso);
    const std::string menu = send("-CMENUE=VelakQ");
    EXPECT_EQ(linesOf(menu).size(), c.lines);
    // Options are compared as whole strings with their placeholders, so "-CSVL=207" does not match
    // a row with another number. Their order in the menu is not checked.
    const std::vector<std::string> options = entryOptions(menu);
    for (const std::string& o : c.shown) {
        EXPECT_NE(std::find(options.begin(), options.end(), o), options.end()) << o;
    }
    for (const std::string& o : c.missing) {
        EXPECT_EQ(std::find(options.begin(), options.end(), o), options.end()) << o;
    }
    EXPECT_EQ(menu.back(), '\n');
}

const std::vector<std::string> kCsv = {"-CSVC=<CSV CmdStr>", "-XMLF=<KenID>", "-BINTOVL2=<Filename>", "-CSVL=207"};
// The all-scales entry -CLOWA=<0> is kept out of this list because level 2 shows the clone group
// without it. Cases that need both add it themselves.
const std::vector<std::string> kClone = {"-CLORN=<ScaleNo.>", "-CLOWS=<ScaleNo.>", "-WAIT=<seconds>"};

// The first list is taken by value, so joining leaves the shared constants unchanged.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Levels do not simply add rows: level 2 has 51 lines against 52 at level 1, and level 3 shows the
// CSV group but hides the clone group that levels 1 and 2 show. The sister brand has one line less
// than the same level otherwise, 36 against 37 and 69 against 70.
INSTANTIATE_TEST_SUITE_P(
    Levels, HelpMenuTest,
    ::testing::Values(MenuCase{"Level0",
                               0,
                               0,
                               37,
                               {"-VERSION", "-VKQV=<KenID>", "-KLST", "-VKQF=207"},
                               plus(plus(kCsv, kClone), {"-CLOWA=<0>"})},
                      MenuCase{"Level1", 1, 0, 52, plus(kClone, {"-CLOWA=<0>"}), kCsv},
                      // The clone group without the all-scales entry, and no CSV groups.
                      MenuCase{"Level2", 2, 0, 51, kClone, plus(kCsv, {"-CLOWA=<0>"})},
                      MenuCase{"Level3", 3, 0, 55, kCsv, plus(kClone, {"-CLOWA=<0>"})},
                      MenuCase{"Level4", 4, 0, 70, plus(plus(kCsv, kClone), {"-CLOWA=<0>"}), {}},
                      MenuCase{"SisterBrand", 0, 1, 36, {"-VKQL=<KenID>"}, {"-VKQV=<KenID>"}},
                      MenuCase{"SisterBrandLevel4", 4, 1, 69, {"-CLOWA=<0>", "-CSVF=207"}, {"-VKQV=<KenID>"}}),
    [](const ::testing::TestParamInfo<MenuCase>& i) { return std::string(i.param.name); });

TEST_F(HelpTextTest, MenuColumnsAndDashLines) {
    at(4);
    const std::vector<std::string> lines = linesOf(send("-CMENUE=VelakQ"));
    // 14 characters of command plus 46.
    EXPECT_EQ(lines[0], std::string(60, '-'));
    EXPECT_EQ(lines[1], "- kQVela.dll Library <STD> V112R000 2015.10.03 Win32 Bit");
    EXPECT_EQ(lines[3], "- Get  Version              VelakQ -VERSION                -");
    EXPECT_EQ(lines[4].find("VelakQ"), 28u);  // column 29
    for (const std::string& line : lines) {
        // SendFile lines are left out because they need not fill the frame: the one with
        // (kQVela.ini) is 59 characters long, one short of the dash line.
        if (line.rfind("- ", 0) == 0 && line.back() == '-' && line.rfind("- SendFile", 0) != 0) {
            EXPECT_EQ(line.size(), 60u) << line;
        }
    }
    EXPECT_EQ(lines[lines.size() - 3], "- SendFile -> VelakQ -i<CmdFile> -o<RspFile> -w<WorkSpace> -");
    EXPECT_EQ(lines[lines.size() - 2], "- SendFile -> VelakQ -i<CmdFile> -o<RspFile> (kQVela.ini) -");
    EXPECT_EQ(lines.back(), std::string(60, '-'));
}

// The length is that of the whole command plus 46. An empty word leaves "-CMENUE=", so 8 + 46 =
// 54, and 16 letters give 24 + 46 = 70. With 17 letters the sum would be 71, but the line takes 75
// and keeps that length for 40 letters too.
TEST_F(HelpTextTest, DashLineGrowsWithTheWordUpTo70ThenJumpsTo75) {
    const struct {
        std::string word;
        std::size_t dashes;
    } cases[] = {
        {"", 54}, {"VelaTz", 60}, {std::string(16, 'w'), 70}, {std::string(17, 'w'), 75}, {std::string(40, 'w'), 75}};
    for (const auto& c : cases) {
        const std::vector<std::string> lines = linesOf(send("-CMENUE=" + c.word));
        EXPECT_EQ(lines.front(), std::string(c.dashes, '-')) << c.word;
        EXPECT_EQ(lines.back(), std::string(c.dashes, '-')) << c.word;
    }
}

TEST_F(HelpTextTest, MenuWithoutAWordLeavesItOut) {
    const std::vector<std::string> lines = linesOf(send("-CMENUE="));
    // The blanks on both sides of the missing word stay, so the option starts at 29 and the line
    // is 54 characters long, which matches the 54 dashes for an empty word.
    EXPECT_EQ(lines[3], "- Get  Version               -VERSION                -");
    EXPECT_EQ(lines[lines.size() - 3], "- SendFile ->  -i<CmdFile> -o<RspFile> -w<WorkSpace> -");
}

TEST_F(HelpTextTest, DmsMenuHasNoConditions) {
    const std::string dash(60, '-');
    const std::string expected = dash + "\n- kQVela.dll Library <DMS> V112R000 2015.10.03 Win32 Bit\n" + dash +
                                 "\n- Get  Version              VelakQ -VERSION                -\n"
                                 "- Get  Revision History     VelakQ -REVISION               -\n" +
                                 dash + "\n- Configuration Commands\n" + dash +
                                 "\n- View FiscalInfo           VelakQ -FISCALVIEW             -\n" + dash + "\n";
    // Compares the whole text at the lowest and highest level in both brands, so a condition on
    // either one would show up as a difference.
    for (int level : {0, 4}) {
        for (int kelso : {0, 1}) {
            at(level, kelso);
            EXPECT_EQ(send("-CDMSMN=VelakQ"), expected) << level << kelso;
        }
    }
}

TEST_F(HelpTextTest, FiscalViewIs41FramedLinesWhateverTheState) {
    const std::string text = send("-FISCALVIEW");
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(lines[0].rfind("- Fiscal Api VelakQ + VelaxDms ---", 0), 0u);
    EXPECT_EQ(lines[1], "-" + std::string(60, ' ') + "-");
    // This line opens with a blank instead of a dash, which is why the loop below checks the width
    // and the last character but not the first.
    EXPECT_EQ(lines[8], std::string(61, ' ') + "-");
    EXPECT_EQ(lines[7], std::string(62, '-'));
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), 62u) << line;
        EXPECT_EQ(line.back(), '-') << line;
    }
    for (const char* part : {"WaWi", "Fiscal = off", "Fiscal = On", "|Api|", "VelaXDms", "Ethernet", "S1", "Sn",
                             "- Fiscal On  = Communication VelakQ direct to VelaXDms DB",
                             "-              scale is pulling automatically base data",
                             "- Set VelaXDms State : VelakQ -VELAXDMS=<0/1=Off/On>", "- update : 2015.08.05"}) {
        EXPECT_TRUE(contains(text, part)) << part;
    }
    // The first text was read before any level or brand was sent. Asking again at level 4 in the
    // sister brand must give the same bytes.
    at(4, 1);
    EXPECT_EQ(send("-FISCALVIEW"), text);
}

TEST_F(HelpTextTest, OptionListOpensAtLevelFourOnly) {
    at(3);
    // Below level 4 the answer is the one for an unknown command, so the caller gets no hint that
    // the option exists.
    EXPECT_EQ(send("-DXRZ25=1"), "Unknown Command -DXRZ25=1");
    at(4);
    const std::string list = send("-DXRZ25=1");
    EXPECT_EQ(send("-DXRZ25=987"), list);  // the number has no effect
    const std::vector<std::string> lines = linesOf(list);
    ASSERT_EQ(lines.size(), 83u);
    EXPECT_EQ(list.back(), '\n');  // no contact line unless one is set
    EXPECT_EQ(lines[0], "VelakQ Std Commands : ");
    EXPECT_EQ(lines[1], std::string(78, '-'));
    EXPECT_EQ(lines[2], "[-OPENTCP=]     : WL1 OpenTcp                       Exp: ");
    EXPECT_TRUE(contains(list, "\n[-VNETMAP]      : W_1 "));
    EXPECT_TRUE(contains(list, "\n[-CSVV=]        : W_4 "));
    EXPECT_TRUE(contains(list, "\n[-CLOWA=]       : WL2 Write AllDev Clone Data File  Exp: \n"));
    EXPECT_TRUE(contains(list, "\n[-SETHOSTIP=]   : WL1 Set HostIP Offset             Exp: <IP Addres> \n"));
    EXPECT_TRUE(contains(list,
                         "\n                      Copy VelaTz.Exe and           Exp: \n"
                         "                      Copy VlsAdmin.Exe             Exp: \n"));
    EXPECT_TRUE(contains(list, "Exp: <Dep;Dev>\n\n"));
    EXPECT_TRUE(contains(list, "\n[-SOFTUPD=]     : WL4 Software Update  Exp: \n"));
    EXPECT_TRUE(contains(list, "\nVelakQ Admin Commands : \n"));

    // Every entry line: option column, tag, description column, hint.
    std::size_t entries = 0;
    std::set<std::string> listed;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] != '[') continue;
        // Entries are counted apart from the set below, which would merge an option listed twice
        // and hide the repeat.
        ++entries;
        // The option fills columns 0 to 15, the tag stands at 18 to 20, and the description runs
        // from 22 to 51, so the hint starts at 52.
        EXPECT_EQ(line.substr(16, 2), ": ") << line;
        EXPECT_EQ(line[21], ' ') << line;
        // The -SOFTUPD= description is not padded to the full width. Its hint starts at column 39,
        // so the fixed position does not apply.
        if (line.rfind("[-SOFTUPD=]", 0) != 0) {
            EXPECT_EQ(line.substr(52, 5), "Exp: ") << line;
        }
        listed.insert(line.substr(1, line.find(']') - 1));
    }
    EXPECT_EQ(entries, 48u + 26u);
    // The list names the engine's own options (two spelled its own way).
    for (const std::string& option : listed) {
        // These two texts differ from the keywords in the option table, so an exact lookup would
        // fail. The check runs one way only: a table option that the list leaves out goes
        // unnoticed here.
        if (option == "-GETCONFIG'='" || option == "-KQIDOC=") continue;
        const auto table = engine::optionTable();
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const engine::Option& o) {
            return option == o.keyword;
        })) << option;
    }
}

TEST_F(HelpTextTest, ContactLineComesFromTheSetting) {
    engine_testing::setIniKey("general", "support_contact", "Support desk: see your installer");
    at(4);
    const std::string list = send("-DXRZ25=0");
    // The contact text has 32 characters, and the line end of the last list line before it makes
    // 33. The comparison also shows that no line end follows the contact.
    EXPECT_EQ(list.substr(list.size() - 33), "\nSupport desk: see your installer");
}

}  // namespace
