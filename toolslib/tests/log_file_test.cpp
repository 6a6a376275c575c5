#include "log_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "toolslib/zntools.h"
#include "vela_testing/temp_dir.h"

namespace {

using vela_testing::TempDir;

class LogFile : public ::testing::Test {
protected:
    void SetUp() override { m_clock.setLocal(platform::civilTime(2026, 3, 5, 9, 7, 1)); }
    std::string logPath() const { return m_dir.file("VelaX.Log"); }
    std::string read() const { return platform::readFile(logPath()).value_or("<missing>"); }

    platform::FakeClock m_clock;
    platform::ScopedClock m_scoped{m_clock};
    TempDir m_dir;
};

constexpr const char* kStamp = "05.03.2026  09:07:01";

std::string openingLines() {
    std::string s = "Date/Time            : Modulname                      LogID   LogText\r\n";
    s += std::string(92, '-') + "\r\n";
    s += std::string(kStamp) + " : ZnToolLib                      00001   Create LogFile\r\n";
    s += std::string(kStamp) + " : ZnToolLib                      00001   V100R000 2013.08.21 WIN32 Bit\r\n";
    return s;
}

TEST_F(LogFile, NewFileStartsWithFourOpeningLines) {
    EXPECT_EQ(FmWriteLog(10000, "kq_vlsbase", "xESendCmd 0:0", m_dir.path().c_str()), 0);
    EXPECT_EQ(read(), openingLines() + kStamp + " : kq_vlsbase                     10000   xESendCmd 0:0\r\n");
}

TEST_F(LogFile, IdsAndTagsAreFormatted) {
    struct Case {
        std::uint32_t id;
        std::string tag;
        std::string expect;
    };
    const std::string tag35(35, 'T');
    const Case cases[] = {
        {20002, "sock_mta", std::string(kStamp) + " : sock_mta                       20002   x"},
        {7, "kq_Base", std::string(kStamp) + " : kq_Base                        00007   x"},
        {7, tag35, std::string(kStamp) + " : " + tag35 + " 00007   x"},
        {4000000000u, "", std::string(kStamp) + " : " + std::string(30, ' ') + " 4000000000   x"},
    };
    for (const auto& c : cases) EXPECT_EQ(toolslib::formatLogEntry(kStamp, c.tag.c_str(), c.id, "x"), c.expect) << c.id;
}

TEST_F(LogFile, UnopenableFolderAnswersMinusOne) {
    errno = 0;
    EXPECT_EQ(FmWriteLog(1, "m", "t", m_dir.file("no/such/folder").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Fills the log with `lines` lines of equal length so that it holds exactly
// `bytes` bytes on disk (the last line takes up the rest).
void fillLog(const std::string& path, std::size_t bytes, std::size_t lines) {
    std::string data;
    data.reserve(bytes);
    const std::size_t per = bytes / lines;
    for (std::size_t i = 0; i + 1 < lines; ++i) data += std::string(per - 2, 'a') + "\r\n";
    data += std::string(bytes - data.size() - 2, 'z') + "\r\n";
    ASSERT_EQ(data.size(), bytes);
    ASSERT_TRUE(platform::writeFile(path, data));
}

struct RotationCase {
    const char* name;
    std::size_t bytes;
    std::size_t lines;
    bool leftover;                       // a TmpT.Log left by an interrupted rotation
    std::size_t expectBytesBeforeEntry;  // what stays of the old text (-1: all)
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class LogRotation : public LogFile, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(LogRotation, KeepsWhatTheRulesSay) {
    const auto& c = GetParam();
    fillLog(logPath(), c.bytes, c.lines);
    if (c.leftover) {
        ASSERT_TRUE(platform::writeFile(m_dir.file("TmpT.Log"), "left\r\n"));
    }
    ASSERT_EQ(FmWriteLog(5, "m", "t", m_dir.path().c_str()), 0);
    const std::string entry = std::string(kStamp) + " : m                              00005   t\r\n";
    std::string text = read();
    ASSERT_GE(text.size(), entry.size());
    EXPECT_EQ(text.substr(text.size() - entry.size()), entry);
    if (c.expectBytesBeforeEntry == 0)
        // A leftover rotation file makes the new log non-empty: no opening lines.
        EXPECT_EQ(text, c.leftover ? "left\r\n" + entry : openingLines() + entry);
    else
        EXPECT_EQ(text.size(), c.expectBytesBeforeEntry + entry.size());
    EXPECT_FALSE(platform::pathExists(m_dir.file("TmpT.Log")));
}

INSTANTIATE_TEST_SUITE_P(Cases, LogRotation,
                         ::testing::Values(
                             // Exactly at the limit: not rotated.
                             RotationCase{"AtLimit", 2'048'000, 10'000, false, 2'048'000},
                             // One byte more, but no more than 10,500 lines: everything goes.
                             RotationCase{"OneMore", 2'048'001, 10'000, false, 0},
                             RotationCase{"Exactly10500Lines", 2'100'000, 10'500, false, 0},
                             // 10,600 lines of 200 bytes: 100 lines stay.
                             RotationCase{"KeepsTail", 2'120'000, 10'600, false, 100 * 200},
                             // A leftover rotation file stays in front of what is kept.
                             RotationCase{"Leftover", 2'048'001, 10'000, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogFile, AnEntryThatCannotBeWrittenAnswersMinusOneAndKeepsTheLog) {
    ASSERT_EQ(FmWriteLog(1, "m", "first", m_dir.path().c_str()), 0);
    const std::string before = read();
    platform::setWriteFaultAfter(1);
    EXPECT_EQ(FmWriteLog(2, "m", "second", m_dir.path().c_str()), -1);
    EXPECT_EQ(read(), before);
}

// A rotation whose copy fails keeps the log whole and leaves TmpT.Log as it
// found it; the entry still goes to the end of the old log.
TEST_F(LogFile, RotationThatCannotCopyKeepsTheLog) {
    for (bool leftover : {false, true}) {
        fillLog(logPath(), 2'048'001, 10'600);
        const std::string tmp = m_dir.file("TmpT.Log");
        if (leftover) {
            ASSERT_TRUE(platform::writeFile(tmp, "left\r\n"));
        }
        const std::string before = read();
        platform::setWriteFaultAfter(1);
        ASSERT_EQ(FmWriteLog(5, "m", "t", m_dir.path().c_str()), 0) << leftover;
        EXPECT_EQ(read(), before + kStamp + " : m                              00005   t\r\n") << leftover;
        EXPECT_EQ(platform::readFile(tmp).value_or("<missing>"), leftover ? "left\r\n" : "<missing>");
        platform::removeFile(tmp);
    }
}

TEST_F(LogFile, LongLinesCountAsSeveralWhenDropped) {
    // 5,250 lines of 300 characters read as 10,500 pieces of 255 and less:
    // all of them are dropped although only 5,250 lines were there.
    std::string data;
    for (int i = 0; i < 5'250; ++i) data += std::string(300, 'b') + "\r\n";
    data += std::string(500'000 - 2, 'c') + "\r\n";
    ASSERT_TRUE(platform::writeFile(logPath(), data));
    ASSERT_EQ(FmWriteLog(5, "m", "t", m_dir.path().c_str()), 0);
    std::string text = read();
    EXPECT_EQ(text.substr(0, 10), std::string(10, 'c'));
}

// The log lies in a folder others may share: a link planted under its name
// (or under the rotation's name) never redirects an entry.
TEST_F(LogFile, APlantedLinkIsNotWrittenThrough) {
    namespace fs = std::filesystem;
    TempDir elsewhere;
    ASSERT_TRUE(platform::writeFile(elsewhere.file("victim"), "kept"));
    for (const std::string& target : {elsewhere.file("victim"), elsewhere.file("created")}) {
        fs::create_symlink(target, logPath());
        errno = 0;
        EXPECT_EQ(FmWriteLog(1, "m", "t", m_dir.path().c_str()), -1);
        EXPECT_EQ(errno, ELOOP);
        EXPECT_TRUE(fs::is_symlink(logPath()));
        fs::remove(logPath());
    }
    fillLog(logPath(), 2'048'001, 10'600);
    const std::string before = read();
    fs::create_symlink(elsewhere.file("victim"), m_dir.file("TmpT.Log"));
    ASSERT_EQ(FmWriteLog(5, "m", "t", m_dir.path().c_str()), 0);
    EXPECT_EQ(read(), before + kStamp + " : m                              00005   t\r\n");
    EXPECT_EQ(platform::readFile(elsewhere.file("victim")).value_or("<missing>"), "kept");
    EXPECT_FALSE(platform::pathExists(elsewhere.file("created")));
}

}  // namespace
