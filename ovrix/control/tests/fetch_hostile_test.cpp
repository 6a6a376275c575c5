// Ovrix end to end against a simulated scale that answers a fetch with what
// no scale should send: every such fetch ends, with a status the logs name,
// and the table file on disk always counts the whole records it holds.
#include <filesystem>

#include "ovrix_link/tcp_telegram.h"
#include "platform/file.h"
#include "scale_fixture.h"

namespace {

using namespace ovrix_testing;

std::string tel(std::initializer_list<std::string_view> fields) { return ovrix::link::escTelegram(fields); }

// A telegram of the fetch with `count` copies of one field in its middle.
std::string blockWith(const std::string& field, int count) {
    std::string s = tel({"PLST  ", "h01"});
    for (int n = 0; n < count; ++n) s += tel({field});
    return s + tel({"QUIT0", "BLK 1"});
}

struct Hostile {
    const char* name;
    std::string bytes;   // in place of the first block of the fetch
    bool close;          // the scale closes the connection behind them
    const char* status;  // what the batch log says of the try
    int exitCode = 99;   // of a command whose every try failed so
    // Level 5 ends a command without the program-information file after
    // its reconnection: no try follows.
    bool triedAgain = true;
};

std::vector<Hostile> hostileAnswers() {
    return {
        {"FieldOf7000Bytes", blockWith("NAME" + std::string(7000, 'x'), 1), false, "Q25131 L4"},
        {"FieldOf10000BytesThenClosed", blockWith("NAME" + std::string(10000, 'x'), 1), true, "Q25131 L4"},
        {"FieldsOfABlockBeyondTheFieldTable", blockWith("A", 1300), false, "Q25131 L4"},
        {"ManyFieldsBeyondTheBuffer", blockWith("ARNU1", 1300), true, "Q25131 L4"},
        {"BytesWithoutEsc", std::string(20000, 'A'), false, "Q25131 L4"},
        {"EscBytesOnly", std::string(20000, '\x1b'), true, "Q25131 L4"},
        {"NulBytesOnly", std::string(20000, '\0'), false, "Q25069 L4"},
        {"ClosedInsideABlock", tel({"PLST  ", "h01", "ARNU1", "NAMEhalf"}), true, "Q25069 L4"},
        {"Silence", "", false, "Q25069 L4"},
        {"FirstBlockBeginsWithBlk", tel({"BLK 1", "ARNU1", "NAMEx", "QUIT0", "BLK 2"}), false, "Q25119 L5", 99, false},
        // The number of an unexpected letter is that of an unknown command.
        {"BlockOfAnotherLetter", tel({"PLST  ", "n01", "ARNU1", "NAMEx", "QUIT0", "BLK 1"}), false, "Q25093 L4", 10},
    };
}

class FetchHostile : public ScaleFixture, public ::testing::WithParamInterface<std::tuple<Hostile, bool>> {
protected:
    const Hostile& hostile() const { return std::get<0>(GetParam()); }
    // false: every fetch gets the hostile answer; true: the first only.
    bool once() const { return std::get<1>(GetParam()); }
};

TEST_P(FetchHostile, EndsWithItsStatusAndAConsistentFile) {
    const GenTable served = articles(40);
    startScale(served);
    // The table fetched before: a fetch that fails before its first record
    // leaves it whole.
    const GenTable before = articles(30);
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), before));
    const Bytes beforeBytes = tables_testing::readBytes(file("plst.qt"));
    ovrixsim::Faults f;
    f.rawGroup = 1;
    f.rawBytes = hostile().bytes;
    f.closeAfterRaw = hostile().close;
    f.rawTimes = once() ? 1 : -1;
    scale->setFaults(f);

    const int code = ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"});
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find(hostile().status), std::string::npos) << batch;
    const Bytes after = tables_testing::readBytes(file("plst.qt"));
    EXPECT_EQ(headerCountOf(file("plst.qt")), wholeRecords(after));
    if (once() && hostile().triedAgain) {
        // The next try takes the table whole.
        EXPECT_EQ(code, 0) << batch;
        EXPECT_EQ(recordsOf(after), recordsOf(tables_testing::tableBytes(served)));
    } else {
        EXPECT_EQ(code, hostile().exitCode) << batch;
        EXPECT_EQ(after, beforeBytes);
    }
    // No new table is left beside the file.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".vela-", 0), 0u) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Answers, FetchHostile,
                         ::testing::Combine(::testing::ValuesIn(hostileAnswers()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Once" : "_Always");
                         });

}  // namespace

namespace {

// A warning of the scale on one block of a fetch, and where it comes.
struct Warning {
    const char* name;
    int group;            // the block (of 10) that carries it
    std::uint16_t level;  // ELEV level: 1 warns; 2 makes a fetch block an error
};

class FetchWarning : public ScaleFixture, public ::testing::WithParamInterface<Warning> {};

TEST_P(FetchWarning, BlockIsWrittenAndAcknowledgedOnceAndTheWarningLogged) {
    const Warning& w = GetParam();
    const GenTable table = articles(10);
    startScale(table);
    ovrixsim::Faults f;
    f.warnGroup = w.group;
    f.warnLevel = w.level;
    f.warnStatus = 52001;
    scale->setFaults(f);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");

    const Bytes fetched = tables_testing::readBytes(file("plst.qt"));
    EXPECT_EQ(recordsOf(fetched), recordsOf(tables_testing::tableBytes(table)));
    EXPECT_EQ(headerCountOf(file("plst.qt")), 10u);
    // No block acknowledged twice.
    std::vector<std::string> acks;
    for (const auto& t : scale->received())
        if (t.size() >= 3 && t[0] == "PLST  " && t[1] == "H01" && t[2].rfind("ACK ", 0) == 0) acks.push_back(t[2]);
    std::vector<std::string> distinct = acks;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(acks.size(), distinct.size());
    EXPECT_NE(read("qtr_bat.log").find("simulated warning"), std::string::npos) << read("qtr_bat.log");
    if (w.level == 1) {
        EXPECT_EQ(requests("PLST  ", 'H'), 1);
        EXPECT_EQ(acks.size(), 10u);
    } else {
        // Level 2 on a fetch block counts as 3: the block is not taken, the
        // error log has it, and the try is repeated.
        EXPECT_EQ(requests("PLST  ", 'H'), 2);
        EXPECT_NE(read("qtr_err.log").find("simulated warning"), std::string::npos) << read("qtr_err.log");
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, FetchWarning,
                         ::testing::Values(Warning{"FirstLevel1", 1, 1}, Warning{"MiddleLevel1", 5, 1},
                                           Warning{"LastLevel1", 10, 1}, Warning{"FirstLevel2", 1, 2},
                                           Warning{"MiddleLevel2", 5, 2}, Warning{"LastLevel2", 10, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Attribute answers that no field list can take: refused before a file
// is written.
struct BadAttributes {
    const char* name;
    std::vector<std::string> fields;
};

class FetchAttributes : public ScaleFixture, public ::testing::WithParamInterface<BadAttributes> {};

TEST_P(FetchAttributes, AreRefusedBeforeAnythingIsWritten) {
    startScale(articles(5));
    device(0);
    ovrixsim::Faults f;
    f.attributeFields = GetParam().fields;
    scale->setFaults(f);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 99);
    EXPECT_NE(read("qtr_bat.log").find("Q25099 L4"), std::string::npos) << read("qtr_bat.log");
    EXPECT_FALSE(std::filesystem::exists(file("plst.qt")));
    EXPECT_EQ(requests("PLST  ", 'H'), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FetchAttributes,
    ::testing::Values(BadAttributes{"TextOf30000Bytes", {"ARNU=6;1;999999;6;1;1", "NAME=30000;0;0;1;0;1"}},
                      BadAttributes{"NegativeLength", {"ARNU=6;1;999999;6;1;1", "NAME=-5;0;0;1;0;1"}},
                      BadAttributes{"LengthBeyondSixteenBits", {"ARNU=6;1;999999;6;1;1", "NAME=70000;0;0;1;0;1"}},
                      BadAttributes{"NumberOf30000Digits", {"ARNU=30000;1;999999;6;1;1"}},
                      BadAttributes{"TypeZero", {"ARNU=6;1;999999;0;1;1"}},
                      BadAttributes{"TypeTwelve", {"ARNU=6;1;999999;12;1;1"}},
                      BadAttributes{"TypeBeyondAByte", {"ARNU=6;1;999999;257;1;1"}},
                      BadAttributes{"RecordsLongerThanTheRecordBuffer",
                                    {"NAME=1000;0;0;1;0;1", "TEXT=1000;0;0;1;0;1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A fetch whose writes fail: a failure before the first record leaves the
// table fetched before whole; one later leaves the records written, counted.
// The error log names the failure either way.
struct WriteFault {
    const char* name;
    int write;  // the write to the table file that fails (1: the header)
    bool keepsPrevious;
};

class FetchWriteFault : public ScaleFixture, public ::testing::WithParamInterface<WriteFault> {
protected:
    ~FetchWriteFault() override { platform::setWriteFaultAfter(0); }
};

TEST_P(FetchWriteFault, KeepsTheFileWholeAndNamesTheError) {
    startScale(articles(40));
    device(0);
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(30)));
    const Bytes before = tables_testing::readBytes(file("plst.qt"));
    platform::setWriteFaultAfter(GetParam().write, "plst.qt");
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 99);
    platform::setWriteFaultAfter(0);
    const Bytes after = tables_testing::readBytes(file("plst.qt"));
    if (GetParam().keepsPrevious) {
        EXPECT_EQ(after, before);
    } else {
        EXPECT_GT(wholeRecords(after), 0u);
        EXPECT_LT(wholeRecords(after), 40u);
        EXPECT_EQ(recordsOf(after), recordsOf(tables_testing::tableBytes([&] {
                      GenTable t = articles(40);
                      t.records.resize(wholeRecords(after));
                      return t;
                  }())));
    }
    EXPECT_EQ(headerCountOf(file("plst.qt")), wholeRecords(after));
    const std::string errors = read("qtr_err.log");
    EXPECT_NE(errors.find("fname=plst.qt, errno=5"), std::string::npos) << errors;
    EXPECT_NE(read("qtr_bat.log").find("Q25134 L3"), std::string::npos) << read("qtr_bat.log");
}

// Every block writes its record and then the count: the 2n-th write is the
// n-th record, the (2n+1)-th its count.
INSTANTIATE_TEST_SUITE_P(Writes, FetchWriteFault,
                         ::testing::Values(WriteFault{"Header", 1, true}, WriteFault{"FirstRecord", 2, true},
                                           WriteFault{"TwelfthRecord", 24, false},
                                           WriteFault{"CountOfTheTwelfthRecord", 25, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
