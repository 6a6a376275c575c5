// Ovrix end to end against the simulated scale: the table send.
#include <algorithm>
#include <optional>

#include "scale_fixture.h"
#include "status_records.h"

namespace {

using namespace ovrix_testing;

class Send : public ScaleFixture {
protected:
    // The scale keeps the table's fields but none of its records.
    void startEmptyScale() { startScale(articles(0)); }

    void writeData(const GenTable& table, const std::string& name = "plst.qt") {
        ASSERT_TRUE(tables_testing::writeTable(file(name), table));
    }

    std::vector<std::vector<std::string>> recordsOfFile(const std::string& name) {
        ovrixsim::ServedTable t;
        std::string error;
        EXPECT_TRUE(ovrixsim::loadTableFile(file(name), "PLST", t, error)) << error;
        return t.records;
    }

    // The ARNU values of the records the scale received, in order.
    std::vector<std::string> sentNumbers() {
        std::vector<std::string> numbers;
        for (const auto& t : scale->received()) {
            if (t.size() < 3 || t[1].empty() || t[1][0] != 'S') continue;
            for (const std::string& f : t)
                if (f.rfind("ARNU", 0) == 0) numbers.push_back(f);
        }
        return numbers;
    }

    std::vector<StatusRecord> statusRecords(const std::string& name) { return statusRecordsOf(file(name)); }

    int send(std::vector<std::string> more = {}, const char* letter = "/cmdS") {
        std::vector<std::string> words{"/devfdev.dat", letter, "/tabPLST", "/tid1", "/datfplst.qt"};
        words.insert(words.end(), more.begin(), more.end());
        return ovrix(words);
    }
};

TEST_F(Send, RecordsOfTheFileBecomeTheScalesRecords) {
    startEmptyScale();
    writeData(articles(300));
    EXPECT_EQ(send({"/stafplst.sta"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->table("PLST").records, recordsOfFile("plst.qt"));
    EXPECT_EQ(scale->counters().recordsReceived, 300);
    EXPECT_EQ(requests("PLST  ", 'K'), 1);

    // Every record has its status record: the record itself behind two
    // zeros, and the count in the header.
    const std::vector<StatusRecord> statuses = statusRecords("plst.sta");
    ASSERT_EQ(statuses.size(), 300u);
    EXPECT_EQ(headerCount("plst.sta"), 300u);
    const Bytes data = recordsOf(tables_testing::readBytes(file("plst.qt")));
    std::size_t at = 0;
    for (const StatusRecord& s : statuses) {
        EXPECT_EQ(s.status, 0u);
        EXPECT_EQ(s.level, 0u);
        const std::size_t length = tables_testing::u16At(data, at);
        EXPECT_EQ(s.data, Bytes(data.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                data.begin() + static_cast<std::ptrdiff_t>(at + length)));
        at += length;
    }
}

TEST_F(Send, FetchThenSendLeavesTheScaleAsItWas) {
    startScale(articles(60));
    const std::vector<std::vector<std::string>> before = scale->table("PLST").records;
    ASSERT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(send(), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->counters().recordsReceived, 60);
    EXPECT_EQ(scale->table("PLST").records, before);
}

TEST_F(Send, DroppedConnectionResumesBehindTheLastAcknowledgedRecord) {
    startEmptyScale();
    ovrixsim::Faults f;
    f.dropAfterSentBlock = 5;
    scale->setFaults(f);
    writeData(articles(20));
    EXPECT_EQ(send({"/stafplst.sta"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->counters().drops, 1);

    // No record twice, none missing, in the file's order.
    std::vector<std::string> expected;
    for (int n = 1; n <= 20; ++n) expected.push_back("ARNU" + std::to_string(n));
    EXPECT_EQ(sentNumbers(), expected);
    EXPECT_EQ(scale->table("PLST").records, recordsOfFile("plst.qt"));
    // The status file keeps the first five answers and goes on behind them.
    EXPECT_EQ(statusRecords("plst.sta").size(), 20u);
    EXPECT_EQ(headerCount("plst.sta"), 20u);
}

TEST_F(Send, WithTheConnectionSetUpTheTableNamesTheDataFile) {
    startEmptyScale();
    ASSERT_EQ(ovrix({"/devfdev.dat", "/cmdI"}), 0);
    writeData(articles(7), "PLST");
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdS", "/tabPLST", "/tid1"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->counters().recordsReceived, 7);
    // A table name that leads out of the folder is refused by the send.
    EXPECT_NE(ovrix({"/devfdev.dat", "/cmdS", "/tab../PL", "/tid1"}), 0);
    EXPECT_NE(read("qtr_bat.log").find("Q25133 L3"), std::string::npos);
    EXPECT_EQ(scale->counters().recordsReceived, 7);
}

TEST_F(Send, SendThatFailsForGoodKeepsTheAnswersOfTheAcknowledgedRecords) {
    startEmptyScale();
    ASSERT_EQ(ovrix({"/devfdev.dat", "/cmdI"}), 0);
    ovrixsim::Faults f;
    f.dropAfterSentBlock = 5;
    scale->setFaults(f);
    // After the drop the scale answers nothing more.
    scaleClock->onPoll = [&] {
        if (scale->counters().drops == 1 && scale->counters().connections == 2) {
            ovrixsim::Faults silent;
            silent.silent = true;
            scale->setFaults(silent);
        }
    };
    writeData(articles(12));
    EXPECT_NE(send({"/stafplst.sta"}), 0);
    const std::vector<StatusRecord> statuses = statusRecords("plst.sta");
    ASSERT_EQ(statuses.size(), 12u);
    for (std::size_t n = 0; n < statuses.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(statuses[n].status == 0, n < 5);
    }
    EXPECT_EQ(headerCount("plst.sta"), 12u);
}

// The scale's answer to the third record, and what the send makes of it.
struct Answer {
    const char* name;
    std::uint16_t status;
    std::uint16_t level;
    int received;                // records the scale receives
    std::size_t kept;            // ... and keeps
    std::uint32_t statusInFile;  // the third record's status record
    std::uint32_t levelInFile;
    const char* logLine;  // the answer's line in the batch log
};

class SendAnswers : public Send, public ::testing::WithParamInterface<Answer> {};

TEST_P(SendAnswers, GoInToTheStatusFileAndTheSendGoesOn) {
    const Answer& a = GetParam();
    startEmptyScale();
    // A refusal counts as an error of the transfer; more of them than the
    // command's retries would end the try for a reconnection.
    device(5);
    ovrixsim::Faults f;
    f.refuseSentBlock = 3;
    f.refuseStatus = a.status;
    f.refuseLevel = a.level;
    scale->setFaults(f);
    writeData(articles(8));
    EXPECT_EQ(send({"/stafplst.sta"}), 0) << read("qtr_bat.log");
    const std::vector<StatusRecord> statuses = statusRecords("plst.sta");
    ASSERT_EQ(statuses.size(), 8u);
    for (std::size_t n = 0; n < statuses.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(statuses[n].status, n == 2 ? a.statusInFile : 0u);
        EXPECT_EQ(statuses[n].level, n == 2 ? a.levelInFile : 0u);
    }
    EXPECT_EQ(scale->counters().recordsReceived, a.received) << read("qtr_bat.log");
    EXPECT_EQ(scale->table("PLST").records.size(), a.kept);
    EXPECT_NE(read("qtr_bat.log").find(a.logLine), std::string::npos) << read("qtr_bat.log");
}

// A status without a level refuses the record and the send goes on; a
// warning (level 1 or 2) is logged and taken as success, and its number and
// level reach the status file; an error of level 3 ends the try, and the
// next one sends that record again.
INSTANTIATE_TEST_SUITE_P(Scale, SendAnswers,
                         ::testing::Values(Answer{"refused", 52030, 0, 8, 7, 52030, 0, "Q52030 L0"},
                                           Answer{"warningOfLevelOne", 52001, 1, 8, 8, 52001, 1, "Q52001 L1"},
                                           Answer{"warning", 52001, 2, 8, 8, 52001, 2, "Q52001 L2"},
                                           Answer{"error", 52030, 3, 9, 8, 0, 0, "Q52030 L3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter file of an 'R' command: key marks name the fields to send,
// range marks the key ranges that select the records.
GenTable keyMarks(std::vector<tables_testing::GenRecord> records, tables::HeaderKind kind = tables::HeaderKind::HE93) {
    return tables_testing::makeTable(kind,
                                     {{"CONF", tables::INTEGER, 1},
                                      {"MINI", tables::INTEGER, 9},
                                      {"MAXI", tables::INTEGER, 9},
                                      {"SYMB", tables::STRING, 5},
                                      {"KEYF", tables::INTEGER, 1}},
                                     std::move(records));
}
tables_testing::GenRecord keyMark(std::int64_t mark, std::int64_t lower, std::int64_t upper, const char* symbol,
                                  std::int64_t range) {
    return tables_testing::GenRecord{{mark, lower, upper, std::string(symbol), range}};
}

TEST_F(Send, ParameterFileOfAnRNamesTheFieldsToSend) {
    startEmptyScale();
    writeData(articles(10));
    // The key range selects records on the HDLC link only: over TCP the
    // scale's own limits of the key do.
    ASSERT_TRUE(tables_testing::writeTable(
        file("sel.qt"),
        keyMarks({keyMark(1, 0, 0, "ARNU", 0), keyMark(1, 0, 0, "PREI", 0), keyMark(0, 4, 8, "ARNU", 1)})));
    EXPECT_EQ(send({"/parfsel.qt"}, "/cmdR"), 0) << read("qtr_bat.log");
    std::vector<std::vector<std::string>> expected;
    for (const auto& r : recordsOfFile("plst.qt")) expected.push_back({r[0], r[2]});
    EXPECT_EQ(scale->table("PLST").records, expected);
    EXPECT_EQ(requests("PLST  ", 'K'), 1);
}

// A parameter file that does not name the key field, in the forms such a
// file takes. The records still go with their own keys: sent without them,
// each would reach the scale under the key's minimum and overwrite one
// record there.
struct Selection {
    const char* name;
    tables::HeaderKind kind;
    std::vector<tables_testing::GenRecord> marks;
    std::optional<std::uint32_t> count;  // the header's record count; none: the records'
    bool priceSent;                      // the marks name the price
};

void PrintTo(const Selection& c, std::ostream* os) { *os << c.name; }

class SendSelection : public Send, public ::testing::WithParamInterface<Selection> {};

TEST_P(SendSelection, KeysGoWithTheirRecords) {
    const Selection& c = GetParam();
    startEmptyScale();
    writeData(articles(6));
    GenTable parameters = keyMarks(c.marks, c.kind);
    parameters.recordCount = c.count;
    ASSERT_TRUE(tables_testing::writeTable(file("sel.qt"), parameters));
    EXPECT_EQ(send({"/parfsel.qt", "/stafplst.sta"}, "/cmdR"), 0) << read("qtr_bat.log");

    std::vector<std::string> keys;
    for (int n = 1; n <= 6; ++n) keys.push_back("ARNU" + std::to_string(n));
    EXPECT_EQ(sentNumbers(), keys);
    std::vector<std::vector<std::string>> expected;
    for (const auto& r : recordsOfFile("plst.qt"))
        expected.push_back(c.priceSent ? std::vector<std::string>{r[0], r[2]} : std::vector<std::string>{r[0]});
    EXPECT_EQ(scale->table("PLST").records, expected);
    for (const StatusRecord& s : statusRecords("plst.sta")) EXPECT_EQ(s.status, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ParameterFiles, SendSelection,
    ::testing::Values(
        Selection{"keyFieldNotMarked",
                  tables::HeaderKind::HE93,
                  {keyMark(1, 0, 0, "PREI", 0), keyMark(0, 1, 9, "ARNU", 1)},
                  std::nullopt,
                  true},
        Selection{"noKeyMarks", tables::HeaderKind::HE93, {keyMark(0, 1, 9, "ARNU", 1)}, std::nullopt, false},
        Selection{"countOfZero", tables::HeaderKind::HE93, {keyMark(1, 0, 0, "PREI", 0)}, 0u, true},
        Selection{"olderHeader", tables::HeaderKind::HE922, {keyMark(1, 0, 0, "PREI", 0)}, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Send, RecordWhoseKeyTheScaleCannotTakeIsPassedOver) {
    // The scale takes article numbers up to 7.
    GenTable served = articles(0);
    served.fields[0].max = tables::fromInt64(7);
    startScale(served);
    writeData(articles(10));
    EXPECT_EQ(send({"/stafplst.sta"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->counters().recordsReceived, 7);
    std::vector<std::vector<std::string>> expected = recordsOfFile("plst.qt");
    expected.resize(7);
    EXPECT_EQ(scale->table("PLST").records, expected);
    // The records left out say why in the status file.
    const std::vector<StatusRecord> statuses = statusRecords("plst.sta");
    ASSERT_EQ(statuses.size(), 10u);
    for (std::size_t n = 0; n < statuses.size(); ++n) {
        EXPECT_EQ(statuses[n].status, n < 7 ? 0u : 25112u) << n;
        EXPECT_EQ(statuses[n].level, n < 7 ? 0u : 2u) << n;
    }
}

TEST_F(Send, EmptyFileWithoutDeleteAllSendsNothing) {
    startEmptyScale();
    writeData(articles(0));
    send();
    EXPECT_EQ(scale->counters().recordsReceived, 0);
    EXPECT_EQ(requests("PLST  ", 'K'), 0);
    EXPECT_NE(read("qtr_bat.log").find("Q25149"), std::string::npos) << read("qtr_bat.log");
}

TEST_F(Send, ParameterDataRunsTheListDialogue) {
    startScale(articles(3));
    writeData(articles(0));
    EXPECT_EQ(send({"/pextDELALL"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->counters().lists, 1);
    EXPECT_EQ(requests("PLST  ", 'L'), 1);
    EXPECT_EQ(requests("PLST  ", 'K'), 0);
    EXPECT_EQ(scale->counters().recordsReceived, 0);
}

TEST_F(Send, MenuTimeGoesToTheScaleOnceBeforeTheSend) {
    startEmptyScale();
    writeData(articles(2));
    EXPECT_EQ(send({"/ment2"}), 0) << read("qtr_bat.log");
    std::vector<std::vector<std::string>> time;
    for (const auto& t : scale->received())
        if (t.size() >= 3 && t[0] == "TIME  " && t[2].rfind("ACK", 0) != 0) time.push_back(t);
    ASSERT_EQ(time.size(), 1u);
    // A type S scale of version 250 takes the three values as fields.
    EXPECT_EQ(time[0][1], "N01");
    EXPECT_NE(std::find(time[0].begin(), time[0].end(), "MEZE2"), time[0].end());
    EXPECT_EQ(scale->counters().recordsReceived, 2);
}

TEST_F(Send, TimeTableRequestTakesTheMenuTimeOfItsCommand) {
    startEmptyScale();
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdN", "/tabTIME", "/tid1", "/ment1"}), 0) << read("qtr_bat.log");
    std::vector<std::vector<std::string>> time;
    for (const auto& t : scale->received())
        if (t.size() >= 3 && t[0] == "TIME  " && t[2].rfind("ACK", 0) != 0) time.push_back(t);
    ASSERT_EQ(time.size(), 1u);
    EXPECT_NE(std::find(time[0].begin(), time[0].end(), "MEZE1"), time[0].end());
}

TEST_F(Send, NamesThatLeadOutOfTheFolderAreRefused) {
    startEmptyScale();
    writeData(articles(2));
    EXPECT_NE(send({"/staf../plst.sta"}), 0);
    EXPECT_FALSE(std::filesystem::exists(file("../plst.sta")));
    EXPECT_NE(ovrix({"/devfdev.dat", "/cmdS", "/tab../x", "/tid1"}), 0);
    EXPECT_EQ(scale->counters().recordsReceived, 0);
}

}  // namespace
