// Names from outside never leave the working folder: on every road that
// names a file from the command's table name or status-file name (the
// fetch's data file, a single request's answer file, the send's data and
// status files), a name with "..", "/" or "\" is refused with 25133,
// level 3, before the scale is asked, and no file is made or read through
// it.
#include <filesystem>

#include "scale_fixture.h"

namespace {

using namespace ovrix_testing;

struct NameRoad {
    const char* name;
    std::vector<const char*> words;  // behind /devfdev.dat and /tid1
    const char* outside;             // the file the name points at, from the working folder
    bool planted;                    // a table lies there beforehand
};

void PrintTo(const NameRoad& road, std::ostream* os) { *os << road.name; }

// The command runs in a folder of the test's own folder, so that the
// parent a name leads up to is the test's too.
class OutsideName : public ScaleFixture, public ::testing::WithParamInterface<NameRoad> {
protected:
    OutsideName() {
        std::filesystem::create_directories(file("work/sub"));
        std::filesystem::current_path(file("work"));
    }
    std::string inWork(const std::string& name) const { return file("work/" + name); }
};

TEST_P(OutsideName, IsRefusedBeforeTheScaleIsAsked) {
    const NameRoad& road = GetParam();
    startScale(articles(3));
    const std::string outside = inWork(road.outside);
    ASSERT_TRUE(tables_testing::writeTable(inWork("plst.qt"), articles(2)));
    if (road.planted) {
        ASSERT_TRUE(tables_testing::writeTable(outside, articles(2)));
    }
    const auto before = road.planted ? tables_testing::readBytes(outside) : tables_testing::Bytes{};

    std::vector<std::string> words{"/devf../dev.dat", "/tid1"};
    words.insert(words.end(), road.words.begin(), road.words.end());
    EXPECT_NE(ovrix(words), 0);

    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find("Q25133 L3"), std::string::npos) << batch;
    // Nothing went to the scale for the table, no record either way.
    for (const auto& t : scale->received())
        EXPECT_TRUE(t.empty() || t[0] == "PROG  " || t[0] == "UHR   " || t[0] == "") << t[0];
    EXPECT_EQ(scale->counters().recordsReceived, 0);
    // The file the name points at is as it was (or still not there).
    if (road.planted) {
        EXPECT_EQ(tables_testing::readBytes(outside), before);
    } else {
        EXPECT_FALSE(std::filesystem::exists(outside));
    }
    EXPECT_EQ(tables_testing::readBytes(inWork("plst.qt")), tables_testing::tableBytes(articles(2)));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OutsideName,
    ::testing::Values(
        NameRoad{"FetchUpward", {"/cmdH", "/tab../zz"}, "../zz", false},
        NameRoad{"FetchIntoAFolder", {"/cmdH", "/tabsub/zz"}, "sub/zz", false},
        NameRoad{"FetchWithBackslash", {"/cmdH", "/tab..\\zz"}, "..\\zz", false},
        NameRoad{"FetchAppending", {"/cmdHx", "/tabsub/zz"}, "sub/zz", true},
        NameRoad{"SingleRequestUpward", {"/cmdN", "/tab../zz"}, "../zz", false},
        NameRoad{"SingleRequestIntoAFolder", {"/cmdN", "/tabsub/zz"}, "sub/zz", false},
        NameRoad{"SendUpward", {"/cmdS", "/tab../zz"}, "../zz", true},
        NameRoad{"SendFromAFolder", {"/cmdS", "/tabsub/zz"}, "sub/zz", true},
        NameRoad{"StatusFileUpward", {"/cmdS", "/tabPLST", "/datfplst.qt", "/staf../zz"}, "../zz", false},
        NameRoad{"StatusFileIntoAFolder", {"/cmdS", "/tabPLST", "/datfplst.qt", "/stafsub/zz"}, "sub/zz", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
