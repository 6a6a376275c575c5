// Named settings: the environment first, then the configuration file with
// its reading rules.
#include "ovrix_run/settings.h"

#include "ovrix_run_testing/run_fixture.h"
#include "platform/file.h"

namespace {

class Settings : public ovrix_testing::RunFixture {
protected:
    // Sets the path but reads nothing yet; the file is loaded by the first lookup that needs it.
    void useConfig(const std::string& bytes) {
        platform::writeFile(file("ovrix.cfg"), bytes);
        run.config.path = file("ovrix.cfg");
    }
};

// Either "=" or blanks may separate name and value. Leading blanks before the name are skipped,
// and so are those between name and value.
TEST_F(Settings, BothSeparatorsCommentsAndValues) {
    useConfig("QTR_LOCK=1\r\n# a comment\r\n  QTR_INIT   /var/ovrix/init  \r\nQTR_EMPTY=\r\n");
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_LOCK"), "1");
    // The value keeps its trailing blanks; the name ends at its first blank.
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_INIT"), "/var/ovrix/init  ");
    // A name with nothing behind its separator is found with an empty value, which differs from
    // nullopt for a name that is absent.
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_EMPTY"), "");
    EXPECT_EQ(ovrix::qtr_getenv(run, "qtr_lock"), std::nullopt);  // case counts
    EXPECT_EQ(ovrix::qtr_getenv(run, "# a comment"), std::nullopt);
}

TEST_F(Settings, EnvironmentComesFirst) {
    useConfig("QTR_LOCK=1\n");
    setEnv("QTR_LOCK", "3");
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_LOCK"), "3");
    setEnv("QTR_LOCK", "");
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_LOCK"), "");  // set, though empty
}

// Entries before the empty line stay valid; those behind it are not seen.
TEST_F(Settings, AnEmptyLineEndsTheReading) {
    useConfig("QTR_LOCK=1\n\nQTR_INIT /x\n");
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_LOCK"), "1");
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_INIT"), std::nullopt);
}

// Unlike an empty line, this also discards the entries read before it, so QTR_LOCK is lost too.
TEST_F(Settings, ALineWithoutSeparatorDisablesTheWholeFile) {
    useConfig("QTR_LOCK=1\nNOSEPARATOR\nQTR_INIT /x\n");
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_LOCK"), std::nullopt);
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_INIT"), std::nullopt);
    EXPECT_FALSE(run.config.loaded);
}

// An empty file leaves nothing loaded, so the next lookup reads again and finds 2. From then on
// the loaded entries are used, and the change to 3 goes unnoticed.
TEST_F(Settings, FileIsReadOnceButAnEmptyOneAgain) {
    useConfig("");
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_LOCK"), std::nullopt);
    platform::writeFile(file("ovrix.cfg"), "QTR_LOCK=2\n");
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_LOCK"), "2");
    platform::writeFile(file("ovrix.cfg"), "QTR_LOCK=3\n");
    EXPECT_EQ(ovrix::qtr_getenv(run, "QTR_LOCK"), "2");
}

TEST_F(Settings, FiftyEntriesAtMostAndLongLinesSplit) {
    std::string text;
    // K0 to K50 are 51 entries; K49 is the fiftieth and the last one kept.
    for (int i = 0; i < 51; ++i) text += "K" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    useConfig(text);
    EXPECT_EQ(ovrix::qtr_getenv(run, "K49"), "49");
    EXPECT_EQ(ovrix::qtr_getenv(run, "K50"), std::nullopt);

    // A second run is needed because the first has already loaded its file. Line A has 302
    // characters: 255 are read first, and the remaining 47 hold no separator.
    ovrix::Run other(out);
    platform::writeFile(file("long.cfg"), "A=" + std::string(300, 'v') + "\nB=2\n");
    other.config.path = file("long.cfg");
    // A line is read 255 characters at a time; its rest reads as a line of
    // its own (and, with neither separator, spoils the file).
    EXPECT_EQ(ovrix::conf_lookup(other, "B"), std::nullopt);
}

TEST_F(Settings, NoFileNoValue) {
    EXPECT_EQ(ovrix::conf_lookup(run, "QTR_LOCK"), std::nullopt);
    run.config.path = file("missing.cfg");
    EXPECT_EQ(ovrix::conf_lookup(run, "QTR_LOCK"), std::nullopt);
}

// Decimal reading stops at the first character that is no digit: "12abc" gives 12 and "0x1F" gives
// 0. Reading with base takes 0x as hexadecimal (31) and a leading 0 as octal (8). Without any
// leading digit the result is nullopt, not 0.
TEST_F(Settings, NumbersDecimalAndWithBase) {
    useConfig("A=12abc\nB=0x1F\nC=010\nD=abc\n");
    EXPECT_EQ(ovrix::settingDecimal(run, "A"), 12);
    EXPECT_EQ(ovrix::settingDecimal(run, "B"), 0);
    EXPECT_EQ(ovrix::settingWithBase(run, "B"), 31);
    EXPECT_EQ(ovrix::settingWithBase(run, "C"), 8);
    EXPECT_EQ(ovrix::settingDecimal(run, "D"), std::nullopt);
    EXPECT_EQ(ovrix::settingDecimal(run, "E"), std::nullopt);
}

}  // namespace
