// qt_zap run as a program on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/paths.h"
#include "tables_testing/table_gen.h"
#include "vela_testing/temp_dir.h"

namespace {

using namespace tables;
using namespace tables_testing;

// Puts the program's path in front, so the caller's first entry becomes argv[1]. The time-out
// keeps a hanging program from blocking the test run.
platform::ChildResult qtZap(std::vector<std::string> args) {
    args.insert(args.begin(), QT_ZAP_PATH);
    platform::ChildOptions options;
    options.timeoutMs = 20'000;
    return platform::runChild(args, options);
}

GenTable tenRecords(HeaderKind kind) {
    GenTable t;
    t.kind = kind;
    // 284 bytes per record: the length word, 2 + 4 + 276 bytes of data.
    t.fields = {{"ARTN", INTEGER, 4}, {"PRIC", GELD, 6}, {"TEXT", STRING, 276}};
    for (int i = 0; i < 10; ++i) t.records.push_back(GenRecord{{i, i * 100, "Article " + std::to_string(i)}});
    return t;
}

class QtZap : public ::testing::Test {
protected:
    vela_testing::TempDir m_dir;
};

// Compares the whole remaining file with the old header, so a change to any byte other than the
// record count fails the test.
TEST_F(QtZap, EmptiesAnHE922TableOfTenRecords) {
    const std::string path = m_dir.file("WARE.W05");
    const GenTable t = tenRecords(HeaderKind::HE922);
    ASSERT_TRUE(writeTable(path, t));
    Bytes before = readBytes(path);
    // 1346 header bytes plus 2840 bytes of records, 4186 in all.
    ASSERT_EQ(before.size(), 1346u + 10 * 284);
    auto r = qtZap({path});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "");
    const Bytes after = readBytes(path);
    ASSERT_EQ(after.size(), 1346u);
    EXPECT_EQ(u32At(after, 1342), 0u);
    before.resize(1346);
    // The count is the header's last four bytes, 1342 to 1345. They are cleared in the copy, and
    // everything before them must match the original.
    before[1342] = before[1343] = before[1344] = before[1345] = 0;
    EXPECT_EQ(after, before);
    EXPECT_FALSE(platform::pathExists(m_dir.file("WARE.I05")));
}

TEST_F(QtZap, EveryHeaderKindAndAnEmptyTable) {
    // Both kinds reuse one path, so each round writes the table anew. Header length and count
    // position come from layoutOf because they differ by kind.
    for (HeaderKind kind : {HeaderKind::HE93, HeaderKind::Old}) {
        const std::string path = m_dir.file("KIND.dat");
        ASSERT_TRUE(writeTable(path, tenRecords(kind)));
        // The extra arguments must change nothing, since the program reads only the first.
        auto r = qtZap({path, "ignored", "arguments"});
        EXPECT_EQ(r.exitCode, 0);
        const Bytes after = readBytes(path);
        ASSERT_EQ(after.size(), layoutOf(kind).length);
        EXPECT_EQ(u32At(after, layoutOf(kind).countAt), 0u);
        EXPECT_FALSE(platform::pathExists(m_dir.file("KIND.###")));
    }
    // With no records and a count of 0 already, the file must come out byte for byte the same.
    GenTable empty = tenRecords(HeaderKind::HE922);
    empty.records.clear();
    const std::string path = m_dir.file("EMPTY");
    ASSERT_TRUE(writeTable(path, empty));
    const Bytes before = readBytes(path);
    EXPECT_EQ(qtZap({path}).exitCode, 0);
    EXPECT_EQ(readBytes(path), before);
    EXPECT_FALSE(platform::pathExists(m_dir.file("EMPTY.idx")));
}

// On a full disk no new file can be written, while the table is emptied in
// place. The index file's name leads to /dev/full, where every write fails
// with "no space left on device".
TEST_F(QtZap, EmptiesATableWhenNoIndexFileCanBeWritten) {
    if (!platform::pathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string path = m_dir.file("FULL.W07");
    ASSERT_TRUE(writeTable(path, tenRecords(HeaderKind::HE922)));
    // FULL.I07 is the index name belonging to FULL.W07. If opening tried to build an index there,
    // the write would fail and the program would end with code 2 and a message.
    std::filesystem::create_symlink("/dev/full", m_dir.file("FULL.I07"));
    auto r = qtZap({path});
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.exitCode, 0);
    const Bytes after = readBytes(path);
    ASSERT_EQ(after.size(), 1346u);
    EXPECT_EQ(u32At(after, 1342), 0u);
}

TEST_F(QtZap, RefusesAFileThatIsNoTable) {
    const std::string path = m_dir.file("OTHER.dat");
    // The first two bytes hold 2000 with the low byte first, 0xD0 then 0x07; the rest is filler.
    // The open fails before the truncation is reached, so the file must stay as it was.
    Bytes junk(4000, 0x41);
    junk[0] = 2000 & 0xFF;
    junk[1] = 2000 >> 8;
    ASSERT_TRUE(writeBytes(path, junk));
    auto r = qtZap({path});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "qt_open(): Fehlercode 103.\n");
    EXPECT_EQ(readBytes(path), junk);
}

// Exit code 2 is the same as for a file that is no table; only the number in the message tells the
// two apart.
TEST_F(QtZap, MissingFile) {
    auto r = qtZap({m_dir.file("missing.W01")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "qt_open(): Fehlercode 100.\n");
}

TEST_F(QtZap, NoArgument) {
    auto r = qtZap({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "Syntax:  qt_zap <QT-File>\n");
}

}  // namespace
