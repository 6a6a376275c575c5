// The engine's side of the records library: VL2 lines with the log lines of
// log level 2, and the record documentation through its two options.
#include "engine/record_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "records/record_dict.h"
#include "records/vl2_codec.h"

namespace {

using engine_testing::eng;

// Passes the command as a C string, so it ends at the first zero byte, and returns the
// dispatcher's answer text.
std::string send(const std::string& command) { return engine::kqVelaCmd(eng(), command.c_str()); }

class RecordLinesTest : public ::testing::Test {
protected:
    void SetUp() override { engine_testing::installDefaultIni(); }
    // Reads the log from the configured data folder at the moment of the call, so it has to be
    // called after the action under test.
    std::string log() const {
        return engine_testing::fileBytes(platform::joinPath(eng().config.data_folder, "VelaX.Log"));
    }
};

// The wireless configuration with a password, a WEP key and a WPA phrase.
std::string secretLine() {
    std::string list = records::RecordDefText(0, 0, 332);
    list.erase(0, 12);
    std::string line = records::Vl2HeaderLine(332, list).replace(0, 16, "0003320000000000");
    // Each replacement is as long as the text it covers, so the fixed offsets of the later fields
    // stay valid: 6 characters at 82, 7 at 185, 9 at 215.
    line.replace(82, 6, "geheim");
    line.replace(185, 7, "wepkey1");
    line.replace(215, 9, "wpasecret");
    return line;
}

// The secret line into a Telegram and back at a log level; the line back.
std::string roundTrip(std::uint8_t logLevel) {
    // The level must be set before both conversions, since each of them may write its own log
    // line.
    eng().config.log_level = logLevel;
    records::Telegram t;
    std::string line = secretLine();
    EXPECT_GT(engine::vl2LineToTelegram(eng(), line, t), 0);
    std::string back;
    EXPECT_GT(engine::telegramToVl2Line(eng(), back, t), 0);
    return back;
}

TEST_F(RecordLinesTest, LogLevelTwoShowsTheLinesWithoutTheirSecrets) {
    EXPECT_NE(roundTrip(2).find("geheim"), std::string::npos);  // the answer keeps it
    const std::string text = log();
    // Both prefixes are looked for first; otherwise an empty log would satisfy the checks that the
    // secrets are absent.
    EXPECT_NE(text.find("CmdIn : "), std::string::npos);
    EXPECT_NE(text.find("RspOut: "), std::string::npos);
    EXPECT_EQ(text.find("geheim"), std::string::npos);
    EXPECT_EQ(text.find("wpasecret"), std::string::npos);
}

TEST_F(RecordLinesTest, OtherLevelsLogNoLines) {
    // The same secret line is converted as at level 2, so only the level can account for the
    // missing log lines.
    roundTrip(1);
    EXPECT_EQ(log().find("CmdIn : "), std::string::npos);
    EXPECT_EQ(log().find("RspOut: "), std::string::npos);
}

TEST_F(RecordLinesTest, ConfiguredCodePageAndFieldCodesReachTheCodec) {
    eng().config.OemToAnsi_mode = 1;
    std::string line =
        "0002060000000000"
        "0007"
        "K\xE4se" +
        std::string(16, ' ') +
        "0003"
        "01";
    records::Telegram t;
    // The result is the number of data bytes: 2 for the number, 20 for the name, 2 and 1 for the
    // last fields. The name starts at byte 2, which puts its second letter at byte 3.
    ASSERT_EQ(engine::vl2LineToTelegram(eng(), line, t), 25);
    EXPECT_EQ(t.Data[3], 0x84);  // OEM 850 a-umlaut
}

TEST_F(RecordLinesTest, DocumentationThroughTheDispatcher) {
    const std::string command = send("-KQIDEDT=206");
    EXPECT_EQ(command.substr(0, 46), "Line;Pos;IDName;Type;Length;MinValue;MaxValue\n");
    // The answer uses bare line feeds while the file holds the disk form, so the answer is
    // converted before the two are compared.
    EXPECT_EQ(engine_testing::fileBytes(platform::joinPath(engine_testing::standardFolder(), "Rsp206doc.csv")),
              platform::toDiskText(command));
    EXPECT_EQ(send("-KQIDDOC=206").substr(0, 13), "- Command : \n");
}

TEST_F(RecordLinesTest, UnwritableDocumentationFileIsReported) {
    const std::string folder = engine_testing::standardFolder();
    platform::setWriteFaultAfter(1, "Rsp206doc.csv");
    const std::string answer = send("-KQIDEDT=206");
    // The fault setting is global and is cleared before the checks, so that a failure here cannot
    // disturb later writes.
    platform::setWriteFaultAfter(0);
    // The match stops after the colon, leaving the wording of the reason open; the file's full
    // path must be named.
    EXPECT_NE(answer.find("Cannot write " + platform::joinPath(folder, "Rsp206doc.csv") + ": "), std::string::npos)
        << answer;
    EXPECT_EQ(eng().config.last_error, engine::kErrConfigFile);
}

}  // namespace
