// The list commands against kqsim served from the engine's own clock:
// "-CSVL=" and its sisters over one and three scales in every output form,
// merged lists where the scales disagree, the list files and where they
// land, and the faults a list must survive (a scale that stops in the
// middle, one that repeats a record, answers of another record ID).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "engine/connections.h"
#include "engine/data_folder.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/list_reads.h"
#include "engine_test_support.h"
#include "kqsim/stores.h"
#include "link_test_support.h"
#include "list_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "records/html_sql.h"
#include "records/record_dict.h"

namespace {

using engine_testing::eng;

using listtest::linesOf;

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A VL2 line into the stores of the scales that keep its class.
void share(kqsim::Network& net, const std::string& line, int device = 0) {
    const auto r = kqsim::recordFromVl2(line);
    ASSERT_TRUE(r) << line;
    kqsim::putByClass(net, *r, device);
}

// A VL2 line into one scale's store only.
void putOn(kqsim::Network& net, int scale, const std::string& line) {
    const auto r = kqsim::recordFromVl2(line);
    ASSERT_TRUE(r) << line;
    net.putRecord(scale, *r);
}

// Articles 1..3 in department 1 and 10..11 in department 2 on every scale.
void articles(kqsim::Network& net) {
    kqsim::putArticles(net, 1, 1, 3);
    kqsim::putArticles(net, 2, 10, 2);
}

class ListTest : public listtest::DrivenNetworkTest {
protected:
    // A network of `scales` scales serving departments 1 and 2, opened at
    // function level 3.
    void open(int scales, void (*prepare)(kqsim::Network&) = articles) {
        startDriven(scales, prepare);
        ASSERT_EQ(send("-OPENTCP=" + linktest::openItems(*m_net)), "0");
        eng().config.FunctionMode = 3;
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    // Every call sets the standard data folder up again: the list files and
    // the log land there.
    std::string path(const std::string& name) const { return platform::joinPath(eng().config.data_folder, name); }
    std::string file(const std::string& name) const { return engine_testing::fileBytes(path(name)); }
};

const std::string kArticleHeader =
    "Ken;Abt;Ger;Plu;Ean;Bezeichnung;VK1;VK2;MwSt1;MwSt2;EK;SANr;StP1;StP2;StL1;StL2;Wgr;"
    "TaraNr;ArtFlg1;RGL;GGL;KText";

std::string articleRow(int plu, int abt) {
    const std::string ean = std::to_string(2000000 + plu);
    return "207;" + std::to_string(abt) + ";0;" + std::to_string(plu) + ";\"" + std::string(13 - ean.size(), '0') +
           ean + "\";\"Artikel " + std::to_string(plu) + "\";" + std::to_string(100 + plu) + ";0;1;0;" +
           std::to_string(50 + plu) + ";0;0;0;0;0;" + std::to_string(1 + plu) + ";0;\"0000\";0;0;0";
}

std::string articleRows() {
    std::string rows;
    for (int plu : {1, 2, 3}) rows += articleRow(plu, 1) + "\n";
    for (int plu : {10, 11}) rows += articleRow(plu, 2) + "\n";
    return rows;
}

// One case of the table over "-CSVL=" and its sisters.
struct ListCase {
    const char* name;
    const char* command;
    // The whole answer; "@rows" stands for the five article rows of the form.
    std::string answer;
    std::int32_t lastError;  // 0: unchanged
};

class ListCommands : public ListTest, public ::testing::WithParamInterface<int> {};

TEST_P(ListCommands, AnswerEveryFormWhateverTheNumberOfScales) {
    open(GetParam());
    const std::string csv = kArticleHeader + "\n" + articleRows() + "\n";
    const std::string vl2 = send("-VKQL=207");
    const std::string html = send("-HTML=207");
    const std::vector<ListCase> cases = {
        {"csv known ID", "-CSVL=207", csv, 0},
        {"csv unknown ID", "-CSVL=100", "Unknown Csv ID = 100", engine::kErrUnknownCsvId},
        {"csv out of range", "-CSVL=999", "Unknown Csv ID = 999", engine::kErrUnknownCsvId},
        {"csv empty item", "-CSVL=", "Unknown Csv ID = 0", engine::kErrUnknownCsvId},
        {"csv trailing separator", "-CSVL=207;",
         "Beg Ken207\n" + csv + "End Ken207\nBeg Ken\nUnknown Csv ID = 0End Ken\n", engine::kErrUnknownCsvId},
        {"csv several items", "-CSVL=207;100;207",
         "Beg Ken207\n" + csv + "End Ken207\nBeg Ken100\nUnknown Csv ID = 100End Ken100\nBeg Ken207\n" + csv +
             "End Ken207\n",
         engine::kErrUnknownCsvId},
        {"csv item too long", "-CSVL=00000000000207", "Unknown Csv ID = 207", engine::kErrUnknownCsvId},
        {"csv item of 13 characters", "-CSVL=0000000000207", csv, 0},
        {"vl2 unknown ID", "-VKQL=100", "Unknown kQ ID = 100", engine::kErrUnknownVl2Id},
        {"vl2 several items are not framed", "-VKQL=100;101", "Unknown kQ ID = 100Unknown kQ ID = 101",
         engine::kErrUnknownVl2Id},
        {"vl2 empty item", "-VKQL=", "Unknown kQ ID = 0", engine::kErrUnknownVl2Id},
        {"vl2 trailing separator", "-VKQL=207;", vl2 + "Unknown kQ ID = 0", engine::kErrUnknownVl2Id},
        {"vl2 several items", "-VKQL=207;207", vl2 + vl2, 0},
        {"sql unknown ID", "-SQLL=100", "Unknown Sql ID = 100", 0},
        {"sql empty item", "-SQLL=", "Unknown Sql ID = 0", 0},
        {"html empty ID", "-HTML=", "Unknown Csv ID = 0", engine::kErrUnknownCsvId},
        {"html takes one ID", "-HTML=207;", html, 0},
        {"html unknown ID", "-HTML=100", "Unknown Csv ID = 100", engine::kErrUnknownCsvId},
    };
    for (const ListCase& c : cases) {
        eng().config.last_error = 0;
        EXPECT_EQ(send(c.command), c.answer) << c.name;
        EXPECT_EQ(eng().config.last_error, c.lastError) << c.name;
    }
}

TEST_P(ListCommands, Vl2ListEndsWithOneTypeOneLine) {
    open(GetParam());
    const auto lines = linesOf(send("-VKQL=207"));
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i][0], i + 1 < lines.size() ? '3' : '1') << lines[i];
        EXPECT_EQ(lines[i].substr(1, 5), "00207");
    }
    EXPECT_EQ(lines[0].substr(16, 6), "000001");
    EXPECT_EQ(lines[4].substr(10, 6), "000200");  // department 2, device 0
    EXPECT_EQ(lines[4].substr(16, 6), "000011");
}

TEST_P(ListCommands, SqlListHasOneStatementPerRecord) {
    open(GetParam());
    const auto lines = linesOf(send("-SQLL=207"));
    ASSERT_EQ(lines.size(), 6u);  // five statements and the read step's LF
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i].rfind("INSERT INTO PluData(", 0), 0u) << lines[i];
    EXPECT_NE(lines[4].find("\"Artikel 11\""), std::string::npos);
}

TEST_P(ListCommands, HtmlTableWithHeaderAndAlternatingRows) {
    open(GetParam());
    const std::string html = send("-HTML=207");
    EXPECT_EQ(html.rfind("<table border=\"1\">\n<caption>Bediener</caption>\n<tr", 0), 0u) << html;
    EXPECT_TRUE(html.ends_with("</tr>\n\n</table>")) << html;
    EXPECT_EQ(countOf(html, "<tr bgcolor=\"#99CC99\">"), 3u);
    EXPECT_EQ(countOf(html, "<tr bgcolor=\"#99FFCC\">"), 2u);
    EXPECT_LT(html.find("#99CC99"), html.find("#99FFCC"));
    EXPECT_NE(html.find("Artikel 11"), std::string::npos);
}

// A scale that sends every answer twice (a repeating switch, a confused
// firmware): each list form answers as from sound scales, and so does the
// command after it. With three scales the copy also comes while another
// scale's answer is still owed (the third answers late), so it must not be
// counted for that one either.
TEST_P(ListCommands, AScaleThatAnswersTwiceListsEveryRecordOnceInEveryForm) {
    open(GetParam());
    const char* forms[] = {"-VKQL=207", "-CSVL=207", "-HTML=207", "-SQLL=207", "-XMLF=207",
                           "-VKQF=207", "-CSVF=207", "-HTMF=207", "-SQLF=207", "-VKQL=206;207;206"};
    // The SQL rows carry the time of their making, which the driven clock moves.
    const auto answerOf = [this](const char* form) {
        return std::regex_replace(send(form), std::regex("\"[0-9.]{10}  [0-9:]{8}\""), "\"time\"");
    };
    std::vector<std::string> sound;
    for (const char* form : forms) sound.push_back(answerOf(form));
    ASSERT_EQ(linesOf(sound[0]).size(), 5u);
    m_net->setFaults(1, {.answersTwice = true});
    if (GetParam() == 3) m_net->setFaults(3, {.lateMs = 400});
    for (std::size_t i = 0; i < std::size(forms); ++i) EXPECT_EQ(answerOf(forms[i]), sound[i]) << forms[i];
    EXPECT_EQ(file("VelaX.Log").find("repeated a record"), std::string::npos);
    for (int n = 1; n <= GetParam(); ++n) m_net->setFaults(n, {});
    for (std::size_t i = 0; i < std::size(forms); ++i) EXPECT_EQ(answerOf(forms[i]), sound[i]) << forms[i];
}

INSTANTIATE_TEST_SUITE_P(Scales, ListCommands, ::testing::Values(1, 3));

TEST_F(ListTest, AnswersSentTwiceAreDroppedAndTracedAtTheTraceLevel) {
    open(1);
    const std::string sound = send("-VKQL=207");
    engine_testing::setIniKey("debug", "log_level", "5");
    m_net->setFaults(1, {.answersTwice = true});
    EXPECT_EQ(send("-VKQL=207"), sound);
    const std::string log = file("VelaX.Log");
    // Seven reads (five records and two ends of table), each answered twice.
    EXPECT_EQ(countOf(log, "DID 1: answer dropped (sent before the request)"), 6u) << log;
}

TEST_F(ListTest, MergedListTakesEveryRecordOnceAndMarksWhereTheScalesDisagree) {
    open(3, [](kqsim::Network& n) {
        kqsim::putArticles(n, 1, 1, 3);
        putOn(n, 2, kqsim::articleLine(4, 1));            // only scale 2 has article 4
        putOn(n, 3, kqsim::articleLine(2, 1, "Anders"));  // scale 3 names article 2 otherwise
    });
    const auto lines = linesOf(send("-VKQL=207"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(16, 6), "000002");
    EXPECT_EQ(lines[1].substr(6, 2), "0F");  // the devices disagreed
    EXPECT_EQ(lines[0].substr(6, 2), "00");
    EXPECT_EQ(lines[3].substr(16, 6), "000004");
    const std::string csv = send("-CSVL=207");
    EXPECT_EQ(countOf(csv, "\n207;1;"), 4u) << csv;
}

TEST_F(ListTest, RecordsWithoutAnswersEndTheListAsThePartsOfTheAnswerSay) {
    open(1, nullptr);
    EXPECT_EQ(send("-CSVL=207"), kArticleHeader + "\n\n\n");  // header, the list's LF, the read step's LF
    const std::string vl2 = send("-VKQL=207");
    EXPECT_EQ(vl2.substr(0, 10), "1002074000") << vl2;
    EXPECT_EQ(linesOf(vl2).size(), 1u);
    EXPECT_EQ(send("-SQLL=207"), "\n\n");
}

TEST_F(ListTest, ListFilesLandInTheDataFolderNamedByTheIdAsTyped) {
    open(1);
    const std::string csv = send("-CSVF=0207");
    EXPECT_EQ(file("Rsp0207out.csv"), platform::toDiskText(csv));
    const std::string vl2 = send("-VKQF=207");
    EXPECT_EQ(file("Rsp207out.kqf"), platform::toDiskText(vl2));
    const std::string html = send("-HTMF=207");
    EXPECT_EQ(file("Rsp207out.htm"), platform::toDiskText(html));
    const std::string sql = send("-SQLF=207");
    EXPECT_EQ(file("Sql207out.txt"), platform::toDiskText(sql));
    EXPECT_EQ(send("-CSVL= 207"), csv);
    EXPECT_EQ(eng().openFileCount, 0);
}

// A known ID whose text cannot name a file is refused, and the answer says
// why instead of calling the ID unknown; an unknown ID stays unknown.
TEST_F(ListTest, OnlyDigitIdTextsNameAFile) {
    open(1);
    struct Case {
        const char* command;
        const char* answer;
        std::int32_t lastError;
    };
    const Case cases[] = {
        {"-CSVF=207x", "Csv ID \"207x\" refused: a list file is named by the ID's digits only",
         engine::kErrUnknownCsvId},
        {"-CSVF=206/../../x", "Csv ID \"206/../../x\" refused: a list file is named by the ID's digits only",
         engine::kErrUnknownCsvId},
        {"-VKQF=207.", "kQ ID \"207.\" refused: a list file is named by the ID's digits only",
         engine::kErrUnknownVl2Id},
        {"-SQLF=207 ", "Sql ID \"207 \" refused: a list file is named by the ID's digits only", 0},
        {"-HTMF=207;", "Csv ID \"207;\" refused: a list file is named by the ID's digits only",
         engine::kErrUnknownCsvId},
        {"-XMLF=207x", "Xml ID \"207x\" refused: a list file is named by the ID's digits only", 0},
        {"-HTMF=+", "Unknown Csv ID = 0", engine::kErrUnknownCsvId},
        {"-XMLF=100x", "Unknown Xml ID = 100", 0},
    };
    for (const Case& c : cases) {
        eng().config.last_error = 0;
        EXPECT_EQ(send(c.command), c.answer) << c.command;
        EXPECT_EQ(eng().config.last_error, c.lastError) << c.command;
    }
    for (const char* pattern : {"Rsp*", "Sql*", "Lst*"}) {
        EXPECT_TRUE(platform::listFolder(eng().config.data_folder, pattern).empty()) << pattern;
    }
    EXPECT_NE(file("VelaX.Log").find("Csv ID \"206/../../x\" refused"), std::string::npos);
}

TEST_F(ListTest, SqlListLoadsIntoSqlite) {
    open(3);
    send("-SQLTBL=2");
    const std::string sql = send("-SQLF=207");
    EXPECT_EQ(countOf(sql, "INSERT"), 5u) << sql;
    const std::string script =
        file("SqlTbl_Son.sql") + ";\n" + file("Sql207out.txt") + "\nSELECT count(*) FROM PluData;\n";
    ASSERT_TRUE(platform::writeFile(path("in.sql"), script));
    const std::string cmd =
        "sqlite3 '" + path("t.db") + "' < '" + path("in.sql") + "' > '" + path("out.txt") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << file("out.txt");
    EXPECT_EQ(file("out.txt"), "5\n");
}

TEST_F(ListTest, XmlListWritesTheCsvAndOneElementPerRow) {
    open(1);
    const std::string answer = send("-XMLF=207");
    EXPECT_EQ(answer, send("-CSVL=207"));  // the answer is the CSV list, not XML
    EXPECT_EQ(file("Rsp207out.csv"), platform::toDiskText(answer));
    const std::string xml = file("Lst207out.xml");
    EXPECT_EQ(countOf(xml, "<Bezeichnung>Artikel"), 5u) << xml;
    const std::string cmd = "xmllint --noout '" + path("Lst207out.xml") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(ListTest, ViewWithoutZnBaseStillWritesTheFile) {
    if (platform::pathExists(engine::znBaseDllPath())) GTEST_SKIP() << "ZnBase is built beside the engine";
    open(1);
    EXPECT_EQ(send("-VKQV=207"), "Cannot load " + platform::libraryFileName("ZnBase"));
    EXPECT_EQ(linesOf(file("Rsp207out.kqf")).size(), 5u);
    EXPECT_EQ(send("-CSVV=207;207"), "Beg Ken207\nCannot load " + platform::libraryFileName("ZnBase") +
                                         "End Ken207\nBeg Ken207\nCannot load " + platform::libraryFileName("ZnBase") +
                                         "End Ken207\n");
}

TEST_F(ListTest, AScaleThatStopsMidListEndsTheList) {
    open(1);
    m_net->setFaults(1, {.stopAfterListAnswers = 2});
    const auto lines = linesOf(send("-VKQL=207"));
    // Two articles of department 1; department 2 gets no answer either.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0], '3');
    EXPECT_EQ(lines[1][0], '1');
    // The answer is the one the list always gave; the log tells it was cut.
    const std::string log = file("VelaX.Log");
    EXPECT_NE(log.find("list of record 207, department 1, cut after 2 records: no answer from node 1"),
              std::string::npos)
        << log;
}

TEST_F(ListTest, AScaleThatRepeatsARecordCannotKeepTheListGoing) {
    open(1);
    m_net->setFaults(1, {.repeatRecord = true});
    const auto lines = linesOf(send("-VKQL=207"));
    // The first article of each department, then the walk stops: the
    // repeated record is no answer to the read, and the log says so.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(16, 6), "000001");
    EXPECT_EQ(lines[1].substr(16, 6), "000010");
    EXPECT_EQ(lines[1][0], '1');
    EXPECT_NE(
        file("VelaX.Log").find("cut after 1 records: no answer from node 1 (its answers did not fit the request)"),
        std::string::npos);
}

TEST_F(ListTest, AnswersOfAnotherRecordIdAreNoAnswers) {
    open(1);
    m_net->setFaults(1, {.answerKen = 206});
    EXPECT_EQ(send("-CSVL=207"), kArticleHeader + "\n\n\n");
}

TEST_F(ListTest, WirelessSecretsNeverReachTheLog) {
    open(1, [](kqsim::Network& n) {
        std::string line =
            "300332000300010"
            "1"
            "1";
        auto text = [&line](const std::string& t, std::size_t w) { line += t + std::string(w - t.size(), ' '); };
        text("127.0.0.9", 15);
        text("255.0.0.0", 15);
        text("127.0.0.1", 15);
        text("Waage1", 20);
        text("Geheim123", 16);
        text("admin", 16);
        text("Laden", 66);
        line +=
            "01"
            "1"
            "1"
            "1";
        text("WepSchluessel", 26);
        line +=
            "1"
            "1"
            "1"
            "1";
        text("WpaPassPhrase", 130);
        share(n, line, 1);
    });
    engine_testing::setIniKey("debug", "log_level", "3");
    const std::string answer = send("-VKQL=332");
    EXPECT_NE(answer.find("Geheim123"), std::string::npos) << answer;
    const std::string log = file("VelaX.Log");
    EXPECT_NE(log.find("RspStr: "), std::string::npos);
    for (const char* secret : {"Geheim123", "WepSchluessel", "WpaPassPhrase"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(ListTest, ArticleTextBlocksFollowTheirArticle) {
    open(1, [](kqsim::Network& n) {
        share(n, kqsim::blockLine(1, 1, 0, "Brot"));
        share(n, kqsim::blockLine(1, 1, 1, "Zutaten: Mehl"));
        share(n, kqsim::blockLine(1, 1, 2, "Wasser"));
        share(n, kqsim::blockLine(2, 1, 0, "Semmel"));
        share(n, kqsim::blockLine(2, 1, 3, "Salz"));
    });
    const auto lines = linesOf(send("-VKQL=209"));
    ASSERT_EQ(lines.size(), 5u) << send("-VKQL=209");
    const char* expected[] = {"0000010Brot", "0000011Zutaten: Mehl", "0000012Wasser", "0000020Semmel", "0000023Salz"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].substr(16, 6) + lines[i].substr(22, 1) + lines[i].substr(23), expected[i]) << lines[i];
    }
    const std::string html = send("-HTML=209");
    // Blocks take the colour of the step that read them.
    EXPECT_EQ(countOf(html, "#99CC99"), 3u) << html;
    EXPECT_EQ(countOf(html, "#99FFCC"), 2u);
    // A repeated article is not read again, nor are its blocks.
    m_net->setFaults(1, {.repeatRecord = true});
    EXPECT_EQ(linesOf(send("-VKQL=209")).size(), 3u);
}

TEST_F(ListTest, TextDatabasesOfEveryActiveDeviceWithTheirNames) {
    open(2, [](kqsim::Network& n) {
        for (int device : {1, 2}) {
            for (std::uint16_t db : {20, 21, 23})
                share(n, kqsim::textDatabaseLine(db, 1, device, 1000, 100 * device), device);
        }
    });
    const std::string csv = send("-CSVL=297");
    const auto lines = linesOf(csv);
    ASSERT_EQ(lines.size(), 8u) << csv;
    EXPECT_EQ(lines[0], "Ken;Abt;Ger;DatNr;DatName;MaxRec;UsedRec;FreeRec");
    EXPECT_EQ(lines[1], "297;1;1;20;Etiketten;1000;100;900");
    EXPECT_EQ(lines[3], "297;1;1;23;Artikel;1000;100;900");
    EXPECT_EQ(lines[5], "297;1;2;21;Zutaten;1000;200;800");
}

TEST_F(ListTest, DeviceListIsOneEndLine) {
    open(3);
    const std::string answer = send("-VKQL=5");
    ASSERT_EQ(answer.size(), 211u) << answer;
    EXPECT_EQ(answer.substr(0, 18), "100005000000000003");
    EXPECT_EQ(answer.substr(18, 9), "010020030");
    EXPECT_EQ(answer.substr(27, 3), "000");
}

TEST_F(ListTest, SpecialRecordFromTheFirstActiveDevice) {
    open(2, [](kqsim::Network& n) { n.putRecord(1, kqsim::Record{596, 0, {7, 8, 9}}); });
    const std::string answer = send("-VKQL=596");
    EXPECT_EQ(answer.substr(0, 6), "000596") << answer;
    EXPECT_EQ(m_net->lastRequest(1).Fnc, 0xC2);
    EXPECT_EQ(m_net->lastRequest(1).Abt, 0);
}

TEST_F(ListTest, EveryDeviceAnswersItsOwnLine) {
    open(3);
    const auto lines = linesOf(send("-CSVL=201"));
    // Header, one row per active device, the last one ended by the read step's LF.
    EXPECT_EQ(lines.size(), 4u);
}

TEST_F(ListTest, DictionaryQueriesAndFixedTexts) {
    open(1, nullptr);
    EXPECT_EQ(send("-CSVH=207"), kArticleHeader);
    EXPECT_EQ(send("-DEFW=207"), records::RecordDefText(0, 0, 207));
    EXPECT_EQ(send("-DEFR=207"), records::RecordDefText(1, 0, 207));
    EXPECT_NE(send("-KLST").find("206;"), std::string::npos);
    EXPECT_EQ(send("-SQLTXT=4711"), "text not found");
    EXPECT_EQ(send("-SQLTBL=2"), records::SqlCreateTable(2));
    EXPECT_EQ(file("SqlTbl_Son.sql"), platform::toDiskText(records::SqlCreateTable(2)));
    EXPECT_EQ(send("-CSVX="), "255");
}

}  // namespace
