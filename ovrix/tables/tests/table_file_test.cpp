/*
 * Exercises the tbl_ functions on generated table files in a temporary folder, checking both what
 * a handle reports and the bytes left on disk. The fixture builds a table in memory, writes it out
 * and opens it through a smart pointer whose deleter closes the handle. Generated record n holds n
 * in ARTN, so reading that one field tells which record is loaded. A changed record goes to the
 * file when its handle moves on, flushes or closes, so inner scopes and resets mark the points
 * after which the disk is compared. A parameterized fixture on top of the first breaks one length
 * word per case.
 */
#include "tables/table_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tables_testing/table_gen.h"
#include "vela_testing/temp_dir.h"

namespace {

using namespace tables;

// Cases show by their names in test listings.
template <typename T>
requires requires(const T& t) { t.name; }
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as the case types it prints. The constraint keeps it out of overload resolution for types
// without a name member.
void PrintTo(const T& c, std::ostream* os) { *os << c.name; }
using namespace tables_testing;

using Handle = std::unique_ptr<tbl_handle, int (*)(tbl_handle*)>;

// GoogleTest constructs a new fixture object for each test, so m_dir is not shared between tests
// and the default file name can be reused by all of them.
class TableFile : public ::testing::Test {
protected:
    // Records of ARTN (INTEGER 6, 4 bytes), NAME (STRING 8), with n records
    // numbered 1..n named "R<n>".
    GenTable table(int records, HeaderKind kind = HeaderKind::HE922) {
        GenTable t;
        t.kind = kind;
        t.parameter = "WARE";
        t.fields = {{"ARTN", INTEGER, 6, true, true}, {"NAME", STRING, 8}};
        // ARTN equals the record number, which lets artn() double as a check of the position.
        for (int i = 1; i <= records; ++i) t.records.push_back(GenRecord{{i, "R" + std::to_string(i)}});
        return t;
    }
    // Uses EXPECT because a function that returns a value cannot use ASSERT. Calling it again with
    // the same name in one test replaces the earlier table, as the loops over counts and header
    // kinds do.
    std::string make(const GenTable& t, const std::string& name = "TABLE.W03") {
        std::string path = m_dir.file(name);
        EXPECT_TRUE(writeTable(path, t));
        return path;
    }
    // A failed open gives an empty Handle, for which unique_ptr does not call the deleter. The
    // deleter's result is dropped, so tests that check the close call tbl_close themselves.
    static Handle open(const std::string& path) { return Handle(tbl_open(path), tbl_close); }
    // Starts from -1, a value the tests store in no record, so a returned 0 means that an empty
    // record was read.
    static std::int32_t artn(tbl_handle* h) {
        std::int32_t v = -1;
        EXPECT_EQ(tbl_get_long(h, "ARTN", v), 0);
        return v;
    }
    // Appends record n as table() makes it.
    static void append(tbl_handle* h, int n) {
        // A failed ASSERT here leaves this helper but not the calling test, which goes on with its
        // next statement.
        ASSERT_EQ(tbl_append(h), 0);
        ASSERT_EQ(tbl_put_long(h, "ARTN", n), 0);
        ASSERT_EQ(tbl_put_text(h, "NAME", "R" + std::to_string(n)), 0);
    }
    // Offsets of the records of a generated table.
    static std::vector<std::uint32_t> offsets(const GenTable& t) {
        // Running sum of the header size and the record sizes; the final sum is the end of the
        // table and is popped. Three records of 14 bytes after a 1346-byte header give 1346, 1360,
        // 1374 and the dropped 1388. With no records the result is empty.
        std::vector<std::uint32_t> out{static_cast<std::uint32_t>(headerBytes(t).size())};
        for (const GenRecord& r : t.records)
            out.push_back(out.back() + static_cast<std::uint32_t>(recordBytes(t, r).size()));
        out.pop_back();
        return out;
    }
    vela_testing::TempDir m_dir;
};

TEST_F(TableFile, EmptyTableIsBeforeFirstAndPastLast) {
    auto h = open(make(table(0)));
    ASSERT_TRUE(h);
    EXPECT_EQ(tbl_count(h.get()), 0);
    EXPECT_EQ(tbl_bof(h.get()), 1);
    EXPECT_EQ(tbl_eof(h.get()), 1);
    // Positioning in an empty table succeeds, yet the record number stays 1 and both end flags
    // stay set.
    EXPECT_EQ(tbl_goto(h.get(), -1), 0);
    EXPECT_EQ(tbl_recno(h.get()), 1);
    EXPECT_EQ(tbl_bof(h.get()), 1);
    EXPECT_EQ(tbl_eof(h.get()), 1);
    EXPECT_EQ(artn(h.get()), 0);
}

TEST_F(TableFile, GotoLastThenSkipPastAndBack) {
    auto h = open(make(table(5)));
    ASSERT_TRUE(h);
    EXPECT_EQ(artn(h.get()), 1);
    // -2 asks for the last record, here number 5, without the caller knowing the count.
    ASSERT_EQ(tbl_goto(h.get(), -2), 0);
    EXPECT_EQ(tbl_recno(h.get()), 5);
    EXPECT_EQ(artn(h.get()), 5);
    // Stepping past the end sets the flag and loads the empty record but leaves the record number
    // at 5. The step back therefore reloads record 5, not 4, and a further -2 reaches 3.
    ASSERT_EQ(tbl_skip(h.get(), 1), 0);
    EXPECT_EQ(tbl_eof(h.get()), 1);
    EXPECT_EQ(tbl_recno(h.get()), 5);
    EXPECT_EQ(artn(h.get()), 0);  // the empty record
    ASSERT_EQ(tbl_skip(h.get(), -1), 0);
    EXPECT_EQ(tbl_eof(h.get()), 0);
    EXPECT_EQ(tbl_recno(h.get()), 5);
    EXPECT_EQ(artn(h.get()), 5);
    ASSERT_EQ(tbl_skip(h.get(), -2), 0);
    EXPECT_EQ(artn(h.get()), 3);
}

TEST_F(TableFile, GotoZeroLoadsFirstWithBeforeFirst) {
    auto h = open(make(table(3)));
    ASSERT_EQ(tbl_goto(h.get(), 3), 0);
    // Position 0 sets the before-first flag while record 1 is loaded, so the flag and a valid
    // record go together here.
    ASSERT_EQ(tbl_goto(h.get(), 0), 0);
    EXPECT_EQ(tbl_bof(h.get()), 1);
    EXPECT_EQ(tbl_recno(h.get()), 1);
    EXPECT_EQ(artn(h.get()), 1);
    ASSERT_EQ(tbl_skip(h.get(), -1), 0);
    EXPECT_EQ(tbl_bof(h.get()), 1);
    // Record 1 already counts as current, so one step forward lands on 2 and clears the flag.
    ASSERT_EQ(tbl_skip(h.get(), 1), 0);
    EXPECT_EQ(tbl_bof(h.get()), 0);
    EXPECT_EQ(artn(h.get()), 2);
}

TEST_F(TableFile, WalksEveryRecordForwardAndBackward) {
    GenTable t = table(12);
    auto h = open(make(t));
    std::vector<std::int32_t> seen;
    for (; !tbl_eof(h.get()); tbl_skip(h.get(), 1)) seen.push_back(artn(h.get()));
    // Twelve values show that the end flag rises on the step after record 12, not on reaching it.
    EXPECT_EQ(seen.size(), 12u);
    for (int i = 12; i >= 1; --i) {
        ASSERT_EQ(tbl_goto(h.get(), i), 0);
        EXPECT_EQ(artn(h.get()), i);
        std::string name;
        ASSERT_EQ(tbl_get_text(h.get(), "NAME", name), 0);
        EXPECT_EQ(name, "R" + std::to_string(i));
    }
}

TEST_F(TableFile, IndexFileHoldsTheOffsetsAndGoesAtClose) {
    GenTable t = table(5);
    const std::string path = make(t, "A.W03");
    const std::string index = m_dir.file("A.I03");
    auto h = open(path);
    ASSERT_TRUE(h);
    ASSERT_TRUE(platform::pathExists(index));
    EXPECT_EQ(readBytes(index).size(), 4u);  // entry 1 only
    // Finding the last record means following the length words of those before it, which yields
    // the offsets that the flush then puts into the index file.
    ASSERT_EQ(tbl_goto(h.get(), -2), 0);
    ASSERT_EQ(tbl_flush(h.get()), 0);
    const Bytes entries = readBytes(index);
    const auto expected = offsets(t);
    // Each entry is a 4-byte offset, so five records make 20 bytes.
    ASSERT_EQ(entries.size(), 4 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(u32At(entries, 4 * i), expected[i]) << i;
    // release() gives up ownership so that the result of the close can be checked and the deleter
    // does not close the handle a second time.
    EXPECT_EQ(tbl_close(h.release()), 0);
    EXPECT_FALSE(platform::pathExists(index));
}

// 40,000 records of 14 bytes: a walk reads ahead in many pieces, records
// straddle their ends, and the index file gets every entry.
TEST_F(TableFile, LongWalkReachesTheIndexFile) {
    GenTable t = table(40000);
    auto h = open(make(t, "LONG.W07"));
    // ASSERT stops at the first wrong record; EXPECT could report up to 40,000 failures.
    for (int n = 1; n <= 40000; ++n, tbl_skip(h.get(), 1)) ASSERT_EQ(artn(h.get()), n);
    EXPECT_EQ(tbl_eof(h.get()), 1);
    for (int n = 40000; n >= 39000; --n) {
        ASSERT_EQ(tbl_goto(h.get(), n), 0);
        ASSERT_EQ(artn(h.get()), n);
    }
    // Jumps far back from record 39000 and then steps, so the step has to continue from the new
    // position and not from data read for the old one.
    ASSERT_EQ(tbl_goto(h.get(), 2999), 0);
    ASSERT_EQ(tbl_skip(h.get(), 1), 0);
    EXPECT_EQ(artn(h.get()), 3000);
    ASSERT_EQ(tbl_flush(h.get()), 0);
    const Bytes entries = readBytes(m_dir.file("LONG.I07"));
    const auto expected = offsets(t);
    ASSERT_EQ(entries.size(), 4 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(u32At(entries, 4 * i), expected[i]) << i;
}

TEST_F(TableFile, AppendGoesToTheEndAndCountsAtWriteBack) {
    const std::string path = make(table(3));
    const auto sizeBefore = readBytes(path).size();
    // A raw handle, because the test checks the result of tbl_close below.
    tbl_handle* h = tbl_open(path);
    ASSERT_TRUE(h);
    ASSERT_EQ(tbl_append(h), 0);
    // The handle counts the new record at once and shows it as empty, while the count in the file
    // stays 3 until the write-back.
    EXPECT_EQ(tbl_recno(h), 4);
    EXPECT_EQ(tbl_count(h), 4);
    EXPECT_EQ(artn(h), 0);
    ASSERT_EQ(tbl_put_long(h, "ARTN", 44), 0);
    ASSERT_EQ(tbl_put_text(h, "NAME", "Four"), 0);
    // The count is the last four bytes of the 1346-byte header, so it starts at 1342.
    EXPECT_EQ(u32At(readBytes(path), 1342), 3u);  // not yet written back
    ASSERT_EQ(tbl_close(h), 0);

    const Bytes b = readBytes(path);
    EXPECT_EQ(u32At(b, 1342), 4u);
    EXPECT_EQ(b.size(), sizeBefore + 14);
    // The length word counts itself: 2 bytes for the word, 4 for ARTN and 8 for NAME make 14. ARTN
    // follows directly, at offset 2 of the record.
    EXPECT_EQ(u16At(b, sizeBefore), 14);
    EXPECT_EQ(u32At(b, sizeBefore + 2), 44u);
    auto again = open(path);
    ASSERT_EQ(tbl_goto(again.get(), -2), 0);
    EXPECT_EQ(artn(again.get()), 44);
}

TEST_F(TableFile, ManyAppendsInOneSession) {
    const std::string path = make(table(2));
    {
        // No flush is called: moving on to the next append writes back the previous record, and
        // the close at the end of this scope writes record 40.
        auto h = open(path);
        for (int i = 3; i <= 40; ++i) {
            ASSERT_EQ(tbl_append(h.get()), 0);
            ASSERT_EQ(tbl_put_long(h.get(), "ARTN", i), 0);
        }
    }
    auto h = open(path);
    EXPECT_EQ(tbl_count(h.get()), 40);
    for (int i = 1; i <= 40; ++i, tbl_skip(h.get(), 1)) ASSERT_EQ(artn(h.get()), i);
    EXPECT_EQ(tbl_eof(h.get()), 1);
}

TEST_F(TableFile, AppendAfterTrailingBytesStaysInsideTheTable) {
    GenTable t = table(2);
    Bytes b = tableBytes(t);
    // Record 2 ends at 1346 + 28 = 1374 but the file ends at 1377. The append has to start at
    // 1374, since record 3 is looked for where record 2's length says it ends.
    b.insert(b.end(), {0xDE, 0xAD, 0xBE});  // remains of an interrupted write
    const std::string path = m_dir.file("TRAIL.dat");
    ASSERT_TRUE(writeBytes(path, b));
    {
        auto h = open(path);
        ASSERT_EQ(tbl_append(h.get()), 0);
        ASSERT_EQ(tbl_put_long(h.get(), "ARTN", 3), 0);
    }
    auto h = open(path);
    ASSERT_EQ(tbl_goto(h.get(), 3), 0);
    EXPECT_EQ(artn(h.get()), 3);
}

TEST_F(TableFile, AppendAfterACutLastRecordIsAReadError) {
    GenTable t = table(3);
    Bytes b = tableBytes(t);
    b.resize(b.size() - 3);  // the last record ends past the end of the file
    const std::string path = m_dir.file("CUTEND.dat");
    ASSERT_TRUE(writeBytes(path, b));
    {
        auto h = open(path);
        ASSERT_TRUE(h);
        // The new record's place follows from the end of record 3, which lies outside the file.
        // The append fails without raising the count, and the close afterwards leaves the bytes as
        // they were.
        EXPECT_EQ(tbl_append(h.get()), -1);
        EXPECT_EQ(tbl_error(), TBL_E_READ);
        EXPECT_EQ(tbl_count(h.get()), 3);
    }
    EXPECT_EQ(readBytes(path), b);
}

// ---- appends wait in a buffer of the file ------------------------------------

TEST_F(TableFile, AppendedRecordsReachTheFileAsIfWrittenOneByOne) {
    const std::string path = make(table(2));
    auto h = open(path);
    for (int n = 3; n <= 300; ++n) append(h.get(), n);
    // The flush writes the waiting appends and also the current record 300, so the file can be
    // compared with a generated table of 300 records, count included.
    ASSERT_EQ(tbl_flush(h.get()), 0);
    EXPECT_EQ(readBytes(path), tableBytes(table(300)));
    append(h.get(), 301);
    h.reset();
    EXPECT_EQ(readBytes(path), tableBytes(table(301)));
}

// Appends go to the file in whole blocks, which may cut a record in two:
// the count written after them covers the records before the cut, so the
// file is a whole table at any time, short of at most a block of the
// appends.
TEST_F(TableFile, AFullBufferLeavesAWholeTableOnTheDisk) {
    const std::string path = make(table(2));
    const std::size_t header = headerBytes(table(0)).size();
    // The fields have fixed widths, so one sample record gives the size of all of them.
    const std::size_t recordSize = recordBytes(table(0), GenRecord{{1, "R1"}}).size();
    auto h = open(path);
    int n = 2;
    int cuts = 0;
    // Appends until the file has grown three times. Growth in size is the only sign from outside
    // that the buffer was written.
    for (int writes = 0; writes < 3;) {
        const auto before = std::filesystem::file_size(path);
        append(h.get(), ++n);
        const auto size = std::filesystem::file_size(path);
        if (size == before) continue;
        ++writes;
        SCOPED_TRACE("write " + std::to_string(writes) + " at record " + std::to_string(n));
        const Bytes disk = readBytes(path);
        // Records that are complete on disk; a cut one at the end is dropped by the integer
        // division.
        const std::size_t whole = (disk.size() - header) / recordSize;
        if ((disk.size() - header) % recordSize != 0) ++cuts;
        // Record n is still current and not yet written, hence the one extra record. With 14-byte
        // records the limit is 65536 / 14 + 1 = 4682.
        EXPECT_LE(static_cast<std::size_t>(n) - whole, 64 * 1024 / recordSize + 1);  // a block and a record
        // As a crash would leave it: a table of every whole record.
        const std::string copy = m_dir.file("DISK.W03");
        // The check opens a copy, because a second handle on the original would make the writer
        // write its waiting appends and spoil the measurement.
        ASSERT_TRUE(writeBytes(copy, disk));
        auto c = open(copy);
        ASSERT_TRUE(c);
        ASSERT_EQ(static_cast<std::size_t>(tbl_count(c.get())), whole);
        ASSERT_EQ(tbl_goto(c.get(), -2), 0);
        EXPECT_EQ(artn(c.get()), tbl_count(c.get()));
    }
    // 65536 is 14 times 4681 plus 2, so two block ends one block apart cannot both fall between
    // records. Without a cut the test would not have covered the case it is about.
    EXPECT_GT(cuts, 0) << "no write cut a record";
    h.reset();
    EXPECT_EQ(readBytes(path), tableBytes(table(n)));
}

// A handle's current record reaches the file at its next write-back; the
// records it appended before are written before any other handle of the
// file reads, and what it reads is what it would read had each been
// written at once.
TEST_F(TableFile, AnotherHandleOpenedLaterSeesTheAppends) {
    const std::string path = make(table(2));
    auto writer = open(path);
    for (int n = 3; n <= 5; ++n) append(writer.get(), n);
    // Handles on one file have to be matched by the file itself, since the two path strings
    // differ.
    auto reader = open(m_dir.file("./TABLE.W03"));  // the same file, named another way
    ASSERT_TRUE(reader);
    // Four, not five: record 5 is still the writer's current record and has not been written back.
    EXPECT_EQ(tbl_count(reader.get()), 4);
    ASSERT_EQ(tbl_goto(reader.get(), 4), 0);
    EXPECT_EQ(artn(reader.get()), 4);
}

TEST_F(TableFile, AnotherHandlesPositioningWritesTheAppendsFirst) {
    const std::string path = make(table(2));
    auto reader = open(path);
    auto writer = open(path);
    for (int n = 3; n <= 5; ++n) append(writer.get(), n);
    // Moving the reader to a record that was on disk all along is enough to bring the writer's
    // records 3 and 4 out; 5 stays with the writer.
    ASSERT_EQ(tbl_goto(reader.get(), 2), 0);
    EXPECT_EQ(readBytes(path), tableBytes(table(4)));
}

TEST_F(TableFile, TruncationWritesTheAppendsFirst) {
    GenTable t = table(2);
    const std::string path = make(t);
    auto writer = open(path);
    for (int n = 3; n <= 5; ++n) append(writer.get(), n);
    // Works by path while the writer is open. Appends still waiting have to go out before the cut,
    // or they would land in the file after it.
    ASSERT_EQ(tbl_truncate(path), 0);
    EXPECT_EQ(readBytes(path), headerBytes(table(0)));
    // The writer's current record still goes where it stood, with its count,
    // as it did when every append was written at once: records 3 and 4 went
    // with the truncation and leave a hole.
    writer.reset();
    // The expected file has a header with count 5, then 56 zero bytes from 1346 to 1402 where
    // records 1 to 4 stood, then the 14 bytes of record 5, 1416 in all.
    Bytes expected = headerBytes(table(5));
    const auto at = offsets(table(5)).back();
    expected.resize(at, 0);
    const Bytes last = recordBytes(t, GenRecord{{5, "R5"}});
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(readBytes(path), expected);
}

TEST_F(TableFile, BitListSeesTheAppends) {
    GenTable t;
    t.fields = {{"WBIT", GEWICHT, 12}};
    const std::string path = make(t, "WARE1.dat");
    auto writer = open(path);
    ASSERT_EQ(tbl_append(writer.get()), 0);
    ASSERT_EQ(tbl_put_i64(writer.get(), "WBIT", 0, 0x5), 0);
    // The second append writes back the first record. It stays the current record itself, so the
    // list, which is read by path, does not depend on it.
    ASSERT_EQ(tbl_append(writer.get()), 0);
    std::int32_t count = 0;
    std::array<char, 2048> text{};
    ASSERT_EQ(tbl_bit_list(path, count, text), 0);
    EXPECT_EQ(count, 32);
    // 0x5 is binary 101, so the first and third entries are 1; the list numbers bits from 1. The
    // compared part is four entries of six characters.
    EXPECT_EQ(std::string(text.data()).substr(0, 24), "1: 1, 2: 0, 3: 1, 4: 0, ");
}

using TableFileDeathTest = TableFile;

// What is pending when the program ends without closing is written as a
// close would have written it; the current record, never written back,
// is lost as it always was.
TEST_F(TableFileDeathTest, ExitWithoutCloseWritesTheAppends) {
    // The exit runs in a new process that runs this test again up to the
    // statement; the table's path reaches it through the environment.
    constexpr const char* kPathVariable = "TABLES_TEST_EXIT_TABLE";
    std::string path = platform::getEnv(kPathVariable);
    // Only the first process makes a table. The rerun finds the variable set and has to use that
    // same file, or the check at the end would look at a table nobody appended to.
    if (path.empty()) path = make(table(2));
    ASSERT_TRUE(platform::setEnv(kPathVariable, path));
    // A destructor clears the variable even when an assertion leaves the test early, so a later
    // run in the same process does not pick up an old path.
    struct Unset {
        ~Unset() { platform::unsetEnv("TABLES_TEST_EXIT_TABLE"); }
    } unset;
    // std::exit does not destroy local objects but does run exit handlers and static destructors,
    // which leaves the library a last chance to write what is pending. The handle is a plain
    // pointer so that nothing here closes it.
    EXPECT_EXIT(
        {
            tbl_handle* h = tbl_open(path);
            for (int n = 3; n <= 5; ++n) append(h, n);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readBytes(path), tableBytes(table(4)));
}

TEST_F(TableFile, ChangesReachTheFileOnlyWithAWriteBack) {
    const std::string path = make(table(3));
    auto h = open(path);
    ASSERT_EQ(tbl_goto(h.get(), 2), 0);
    ASSERT_EQ(tbl_put_long(h.get(), "ARTN", 222), 0);
    // With true the record is read again from the file, so 222 is discarded and 2 comes back. The
    // following 223 is kept, because the skip writes the changed record back.
    ASSERT_EQ(tbl_refresh(h.get(), true), 0);
    EXPECT_EQ(artn(h.get()), 2);
    ASSERT_EQ(tbl_put_long(h.get(), "ARTN", 223), 0);
    ASSERT_EQ(tbl_skip(h.get(), 1), 0);
    {
        auto other = open(path);
        ASSERT_EQ(tbl_goto(other.get(), 2), 0);
        EXPECT_EQ(artn(other.get()), 223);
    }
    ASSERT_EQ(tbl_put_long(h.get(), "ARTN", 333), 0);
    ASSERT_EQ(tbl_flush(h.get()), 0);
    {
        auto other = open(path);
        ASSERT_EQ(tbl_goto(other.get(), 3), 0);
        EXPECT_EQ(artn(other.get()), 333);
    }
    // Dropped without reloading: the change stays in memory only.
    ASSERT_EQ(tbl_put_long(h.get(), "ARTN", 444), 0);
    // With false the value 444 stays readable but no longer counts as a change, so moving to
    // record 1 does not write it and coming back to 3 reads 333.
    ASSERT_EQ(tbl_refresh(h.get(), false), 0);
    EXPECT_EQ(artn(h.get()), 444);
    ASSERT_EQ(tbl_goto(h.get(), 1), 0);
    ASSERT_EQ(tbl_goto(h.get(), 3), 0);
    EXPECT_EQ(artn(h.get()), 333);
}

TEST_F(TableFile, AnotherHandlesWriteIsSeenAtTheNextPositioning) {
    const std::string path = make(table(5));
    auto reader = open(path);
    // Opened without an index file, so the index file belongs to the reader alone.
    Handle writer(tbl_open_ex(path, false, false), tbl_close);
    ASSERT_EQ(artn(reader.get()), 1);  // record 1 read: the records after it may sit in a read buffer
    ASSERT_EQ(tbl_goto(writer.get(), 2), 0);
    ASSERT_EQ(tbl_put_long(writer.get(), "ARTN", 99), 0);
    ASSERT_EQ(tbl_flush(writer.get()), 0);
    // The step has to fetch record 2 from the file again; data read ahead along with record 1
    // would still hold 2 in place of 99.
    ASSERT_EQ(tbl_skip(reader.get(), 1), 0);
    EXPECT_EQ(artn(reader.get()), 99);
    ASSERT_EQ(tbl_truncate(path), 0);
    // The step fails instead of reporting the end of the table.
    EXPECT_EQ(tbl_skip(reader.get(), 1), -1);  // record 3 is gone with the truncation
    EXPECT_EQ(tbl_error(), TBL_E_READ);
}

TEST_F(TableFile, RefreshAfterAppendKeepsTheRecordCounted) {
    const std::string path = make(table(1));
    {
        auto h = open(path);
        ASSERT_EQ(tbl_append(h.get()), 0);
        ASSERT_EQ(tbl_put_long(h.get(), "ARTN", 9), 0);
        // Reloading throws away the 9 but not the record: it stays in the table as an empty one,
        // and the count stays 2 after closing and reopening.
        ASSERT_EQ(tbl_refresh(h.get(), true), 0);
        EXPECT_EQ(artn(h.get()), 0);
        EXPECT_EQ(tbl_count(h.get()), 2);
    }
    auto h = open(path);
    EXPECT_EQ(tbl_count(h.get()), 2);
    ASSERT_EQ(tbl_goto(h.get(), 2), 0);
    EXPECT_EQ(artn(h.get()), 0);
}

TEST_F(TableFile, ReindexRebuildsEveryEntryAndKeepsThePosition) {
    GenTable t = table(6);
    const std::string path = make(t);
    auto h = open(path);
    ASSERT_EQ(tbl_goto(h.get(), 4), 0);
    // Position 4 has not needed the later offsets, yet the rebuild writes all six entries, and
    // they are in the file without a flush.
    ASSERT_EQ(tbl_reindex(h.get()), 0);
    EXPECT_EQ(tbl_recno(h.get()), 4);
    EXPECT_EQ(artn(h.get()), 4);
    const Bytes entries = readBytes(m_dir.file("TABLE.I03"));
    const auto expected = offsets(t);
    ASSERT_EQ(entries.size(), 4 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(u32At(entries, 4 * i), expected[i]);
}

TEST_F(TableFile, TruncateLeavesTheHeaderWithCountZero) {
    GenTable t = table(200, HeaderKind::HE93);
    const std::string path = make(t);
    Bytes before = readBytes(path);
    // A leftover index would hold offsets of records that are gone, so truncation has to remove it
    // along with the records.
    ASSERT_TRUE(writeBytes(m_dir.file("TABLE.I03"), {1, 2, 3, 4}));
    ASSERT_EQ(tbl_truncate(path), 0);
    Bytes after = readBytes(path);
    ASSERT_EQ(after.size(), 2946u);
    EXPECT_EQ(u32At(after, 2942), 0u);
    // Builds the expected result from the old bytes: the 2946-byte header of this kind with just
    // its last four bytes, the count, set to zero. Any other changed header byte fails the
    // comparison.
    before.resize(2946);
    for (std::size_t i : {2942, 2943, 2944, 2945}) before[i] = 0;
    EXPECT_EQ(after, before);
    EXPECT_FALSE(platform::pathExists(m_dir.file("TABLE.I03")));
}

TEST_F(TableFile, TruncateRefusesWhatIsNoTable) {
    const std::string path = m_dir.file("X.dat");
    Bytes junk(3000, 0x55);
    // 1200 is 0x04B0, stored low byte first as B0 04. The file is refused with a header error and
    // left unchanged, whereas a file that does not exist gives an open error.
    junk[0] = 1200 & 0xFF;
    junk[1] = 1200 >> 8;
    ASSERT_TRUE(writeBytes(path, junk));
    EXPECT_EQ(tbl_truncate(path), -1);
    EXPECT_EQ(tbl_error(), TBL_E_HEADER);
    EXPECT_EQ(readBytes(path), junk);
    EXPECT_EQ(tbl_truncate(m_dir.file("missing.dat")), -1);
    EXPECT_EQ(tbl_error(), TBL_E_OPEN);
}

// Three causes give three codes: no file to open, a file without a valid header, and a valid table
// whose index file cannot be created.
TEST_F(TableFile, OpenFailures) {
    EXPECT_EQ(tbl_open(m_dir.file("missing.W01")), nullptr);
    EXPECT_EQ(tbl_error(), TBL_E_OPEN);

    const std::string junk = m_dir.file("junk.W01");
    ASSERT_TRUE(writeBytes(junk, {0xD0, 0x07, 1, 2, 3}));
    const std::string index = m_dir.file("junk.I01");
    ASSERT_TRUE(writeBytes(index, {9, 9}));
    EXPECT_EQ(tbl_open(junk), nullptr);
    EXPECT_EQ(tbl_error(), TBL_E_HEADER);
    EXPECT_EQ(readBytes(index), (Bytes{9, 9}));  // not a table: the index name is not touched

    const std::string noIndex = make(table(1), "sub.W01");
    ASSERT_TRUE(platform::makeFolder(m_dir.file("sub.I01")));  // a folder where the index would go
    EXPECT_EQ(tbl_open(noIndex), nullptr);
    EXPECT_EQ(tbl_error(), TBL_E_INDEX);
}

// A count the library cannot hold as a record number would read as an
// empty table whose first append overwrote record 1.
TEST_F(TableFile, RecordCountOf2To31OrMoreIsADamagedHeader) {
    // The first value is 2^31 and the second 2^32 - 1; as signed 32-bit numbers they would read as
    // -2147483648 and -1. Both ways of opening refuse them before an index file appears or the
    // table changes.
    for (std::uint32_t count : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        GenTable t = table(2);
        t.recordCount = count;
        const std::string path = make(t);
        const Bytes before = readBytes(path);
        EXPECT_EQ(tbl_open(path), nullptr);
        EXPECT_EQ(tbl_error(), TBL_E_HEADER);
        EXPECT_EQ(tbl_open_ex(path, true, true), nullptr);
        EXPECT_EQ(tbl_error(), TBL_E_HEADER);
        EXPECT_EQ(readBytes(path), before);
        EXPECT_FALSE(platform::pathExists(m_dir.file("TABLE.I03")));
    }
    GenTable t = table(2);
    t.recordCount = 0x7FFFFFFF;  // the largest count still opens (and walks into a read error)
    auto h = open(make(t));
    ASSERT_TRUE(h);
    EXPECT_EQ(tbl_count(h.get()), 0x7FFFFFFF);
}

TEST_F(TableFile, TableNamedLikeItsOwnIndexIsNeverEmptied) {
    GenTable t = table(3);
    const std::string path = make(t, "SELF.###");
    const Bytes before = readBytes(path);
    EXPECT_EQ(tbl_open(path), nullptr);
    EXPECT_EQ(tbl_error(), TBL_E_INDEX);
    EXPECT_EQ(readBytes(path), before);
    // Truncation normally removes the index file. Here that name is the table's own, so the
    // removal must be skipped, leaving the bare 1346-byte header.
    ASSERT_EQ(tbl_truncate(path), 0);
    EXPECT_EQ(readBytes(path).size(), 1346u);  // emptied, not removed
}

TEST_F(TableFile, OpenExStoresTheSymbolAndMayWorkWithoutIndex) {
    const std::string path = make(table(4));
    // With false as the second argument no index file appears, and positioning still works without
    // it.
    tbl_handle* h = tbl_open_ex(path, false, false);
    ASSERT_TRUE(h);
    EXPECT_STREQ(tbl_symbol(h), "WARE");
    EXPECT_FALSE(platform::pathExists(m_dir.file("TABLE.I03")));
    ASSERT_EQ(tbl_goto(h, 4), 0);
    EXPECT_EQ(artn(h), 4);
    ASSERT_EQ(tbl_close(h), 0);

    // Opened this way the index file outlives the close, unlike with tbl_open, which removes it.
    h = tbl_open_ex(path, true, false);
    ASSERT_TRUE(h);
    ASSERT_EQ(tbl_close(h), 0);
    EXPECT_TRUE(platform::pathExists(m_dir.file("TABLE.I03")));  // kept as asked
}

TEST_F(TableFile, HeaderValues) {
    GenTable t = table(1);
    t.scaleVersion = 7;
    t.scaleRevision = 25;
    t.writerVersion = 9;
    t.writerRevision = 62;
    t.scaleNumber = 12;
    t.ident = "ABCDEFGHIJKLMN";
    auto h = open(make(t));
    // Version and revision are joined as version * 100 + revision: 7 and 25 give 725, 9 and 62
    // give 962.
    EXPECT_EQ(tbl_scale_version(h.get()), 725);
    EXPECT_EQ(tbl_writer_version(h.get()), 962);
    EXPECT_EQ(tbl_scale_number(h.get()), 12);
    // The 14 letters written come back cut to 11.
    EXPECT_STREQ(tbl_header_ident(h.get()), "ABCDEFGHIJK");
}

// A null handle gives -1 from the calls that return numbers, a null pointer from tbl_symbol, and 0
// from tbl_bof, so callers cannot test for one common value.
TEST_F(TableFile, BadHandleIsRefused) {
    EXPECT_EQ(tbl_goto(nullptr, 1), -1);
    EXPECT_EQ(tbl_error(), TBL_E_HANDLE);
    EXPECT_EQ(tbl_count(nullptr), -1);
    EXPECT_EQ(tbl_recno(nullptr), -1);
    EXPECT_EQ(tbl_close(nullptr), -1);
    EXPECT_EQ(tbl_symbol(nullptr), nullptr);
    EXPECT_EQ(tbl_scale_number(nullptr), -1);
    EXPECT_EQ(tbl_bof(nullptr), 0);
}

TEST_F(TableFile, FieldFlagsAreWrittenBackWithAChangedRecord) {
    for (HeaderKind kind : {HeaderKind::HE922, HeaderKind::HE93, HeaderKind::Old}) {
        const std::string path = make(table(2, kind), "FLAGS.dat");
        {
            auto h = open(path);
            // Changes a flag kept with the field descriptions, not in the record. It goes to the
            // file together with a changed record, which is why ARTN is altered as well before the
            // close.
            ASSERT_EQ(tbl_set_optional(h.get(), "NAME", 0), 0);
            EXPECT_EQ(tbl_field_optional(h.get(), "NAME"), 0);
            ASSERT_EQ(tbl_put_long(h.get(), "ARTN", 7), 0);
        }
        auto h = open(path);
        EXPECT_EQ(artn(h.get()), 7);
        // The old header's slots are never rewritten.
        EXPECT_EQ(tbl_field_optional(h.get(), "NAME"), kind == HeaderKind::Old ? 1 : 0);
    }
}

// Damaged files: a walk that meets a bad length word stops with 110 and the
// records before it stay reachable.
struct DamageCase {
    // Becomes the suffix of the test name, so it must be unique among the cases and made of
    // characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::size_t recordToBreak;  // 1-based
    std::uint16_t lengthWord;
};

class Damaged : public TableFile, public ::testing::WithParamInterface<DamageCase> {
protected:
    // Five records, the case's record with the case's length word.
    std::string damagedTable() {
        GenTable t = table(5);
        Bytes b = tableBytes(t);
        // The case counts from 1 and the vector from 0: record 3 is entry 2, at 1346 + 28 = 1374.
        const auto at = offsets(t)[GetParam().recordToBreak - 1];
        // The length word is stored low byte first, so 0xFFF0 is written as F0 FF.
        b[at] = static_cast<std::uint8_t>(GetParam().lengthWord);
        b[at + 1] = static_cast<std::uint8_t>(GetParam().lengthWord >> 8);
        const std::string path = m_dir.file("BAD.dat");
        EXPECT_TRUE(writeBytes(path, b));
        return path;
    }
};

TEST_P(Damaged, WalkStopsWithReadError) {
    auto h = open(damagedTable());
    ASSERT_TRUE(h);
    // Reaching record 5 means following the length words from the start, so the walk meets the
    // broken one at record 3 or 4. The failure must not spoil the offsets already found, which the
    // next goto relies on.
    EXPECT_EQ(tbl_goto(h.get(), 5), -1);
    EXPECT_EQ(tbl_error(), TBL_E_READ);
    ASSERT_EQ(tbl_goto(h.get(), 2), 0);
    EXPECT_EQ(artn(h.get()), 2);
}

// A walk record by record stops on the damaged record the same way, and
// keeps the record before it.
TEST_P(Damaged, StepByStepWalkStopsAtTheDamage) {
    const std::size_t broken = GetParam().recordToBreak;
    auto h = open(damagedTable());
    ASSERT_TRUE(h);
    // Stops one record short of the damage: with record 3 broken there is one step, to 2; with
    // record 4 broken there are two, to 3.
    for (std::size_t n = 1; n + 1 < broken; ++n) ASSERT_EQ(tbl_skip(h.get(), 1), 0);
    ASSERT_EQ(tbl_recno(h.get()), static_cast<std::int32_t>(broken - 1));
    EXPECT_EQ(tbl_skip(h.get(), 1), -1);
    EXPECT_EQ(tbl_error(), TBL_E_READ);
    EXPECT_EQ(tbl_recno(h.get()), static_cast<std::int32_t>(broken - 1));
    EXPECT_EQ(artn(h.get()), static_cast<std::int32_t>(broken - 1));
}

// 0 and 1 are smaller than the 2-byte length word itself. From record 3 at 1374, 0xFFF0 points far
// past the file's end at 1416. 40 is more than the 14 bytes a record of these fields takes.
INSTANTIATE_TEST_SUITE_P(LengthWords, Damaged,
                         ::testing::Values(DamageCase{"Zero", 3, 0}, DamageCase{"One", 3, 1},
                                           DamageCase{"PastTheEnd", 3, 0xFFF0},
                                           DamageCase{"LongerThanTheBuffer", 4, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record whose length word stops before its last fields reads them as
// empty, whether it is reached step by step or directly: nothing of the
// longer record before it shows through.
TEST_F(TableFile, FieldsBeyondAShortRecordReadAsEmpty) {
    GenTable t;
    t.fields = {{"ARTN", INTEGER, 6}, {"QUAN", INTEGER, 6}, {"NAME", STRING, 8}};
    t.records = {GenRecord{{1, 11, "FIRST"}}, GenRecord{{2, 22, "SECOND"}}};
    // Only two records are generated, so the count is set by hand to include the third, appended
    // below as raw bytes. Its length word is 6, 2 for itself and 4 for ARTN, where a full record
    // has 18.
    t.recordCount = 3;
    Bytes b = tableBytes(t);
    // Record 3: just its length word and ARTN.
    for (std::uint8_t byte : {6, 0, 3, 0, 0, 0}) b.push_back(byte);
    const std::string path = m_dir.file("SHORT.dat");
    ASSERT_TRUE(writeBytes(path, b));
    for (const bool stepwise : {true, false}) {
        SCOPED_TRACE(stepwise ? "step by step" : "directly");
        auto h = open(path);
        ASSERT_TRUE(h);
        if (stepwise) {
            ASSERT_EQ(tbl_skip(h.get(), 1), 0);
            ASSERT_EQ(tbl_skip(h.get(), 1), 0);
        } else {
            // Loads the full record 2 first, so that 22 and SECOND are in memory and would show if
            // the short record did not clear them.
            ASSERT_EQ(tbl_goto(h.get(), 2), 0);
            ASSERT_EQ(tbl_goto(h.get(), 3), 0);
        }
        EXPECT_EQ(artn(h.get()), 3);
        // Starts from a value other than the expected 0, as name does with its question mark, so a
        // call that left its output alone would fail the check.
        std::int32_t quan = -1;
        ASSERT_EQ(tbl_get_long(h.get(), "QUAN", quan), 0);
        EXPECT_EQ(quan, 0);
        std::string name = "?";
        ASSERT_EQ(tbl_get_text_raw(h.get(), "NAME", name), 0);
        EXPECT_EQ(name, "");
    }
}

TEST_F(TableFile, FailedLoadKeepsTheCurrentRecordWhole) {
    GenTable t = table(3);
    Bytes b = tableBytes(t);
    b.resize(b.size() - 3);  // the last record is cut short
    const std::string path = m_dir.file("CUT.dat");
    ASSERT_TRUE(writeBytes(path, b));
    {
        auto h = open(path);
        ASSERT_EQ(tbl_goto(h.get(), 2), 0);
        EXPECT_EQ(tbl_goto(h.get(), 3), -1);
        EXPECT_EQ(tbl_error(), TBL_E_READ);
        EXPECT_EQ(tbl_recno(h.get()), 2);
        EXPECT_EQ(artn(h.get()), 2);
        // The change is made after the failed move and is written at the close. It has to land on
        // record 2 with its ARTN intact, which the reopened table confirms.
        ASSERT_EQ(tbl_put_text(h.get(), "NAME", "Two"), 0);
    }
    auto h = open(path);
    ASSERT_EQ(tbl_goto(h.get(), 2), 0);
    EXPECT_EQ(artn(h.get()), 2);
    std::string name;
    ASSERT_EQ(tbl_get_text(h.get(), "NAME", name), 0);
    EXPECT_EQ(name, "Two");
}

TEST_F(TableFile, CountBeyondTheRecordsIsAReadError) {
    GenTable t = table(3);
    t.recordCount = 10;
    auto h = open(make(t));
    ASSERT_TRUE(h);
    ASSERT_EQ(tbl_goto(h.get(), 3), 0);
    // The header promises ten records but the data ends after three, so the fourth is an error and
    // not the end of the table. Appending and reindexing fail too, as both depend on records up to
    // the tenth.
    EXPECT_EQ(tbl_goto(h.get(), 4), -1);
    EXPECT_EQ(tbl_error(), TBL_E_READ);
    EXPECT_EQ(tbl_append(h.get()), -1);
    EXPECT_EQ(tbl_reindex(h.get()), -1);
}

TEST_F(TableFile, DamagedFirstRecordStillOpens) {
    GenTable t = table(2);
    Bytes b = tableBytes(t);
    // 1346 is where the first record starts, so these two bytes zero its length word.
    b[1346] = 0;
    b[1347] = 0;
    const std::string path = m_dir.file("FIRST.dat");
    ASSERT_TRUE(writeBytes(path, b));
    auto h = open(path);
    ASSERT_TRUE(h);
    // Opening succeeds and stands at the end of the table, since there is no record to show. The
    // read error comes with the explicit move to record 1.
    EXPECT_EQ(tbl_eof(h.get()), 1);
    EXPECT_EQ(tbl_goto(h.get(), 1), -1);
    EXPECT_EQ(tbl_error(), TBL_E_READ);
}

TEST_F(TableFile, RecordBufferCoversTheFieldsWhenTheHeaderUndercounts) {
    GenTable t = table(2);
    // The fields need 14 bytes, so a buffer sized from this header value alone could not hold ARTN
    // and NAME.
    t.recordLength = 2;  // smaller than the fields need
    auto h = open(make(t));
    ASSERT_TRUE(h);
    ASSERT_EQ(tbl_goto(h.get(), 2), 0);
    EXPECT_EQ(artn(h.get()), 2);
    std::string name;
    ASSERT_EQ(tbl_get_text(h.get(), "NAME", name), 0);
    EXPECT_EQ(name, "R2");
}

TEST_F(TableFile, RecordTooLongForItsLengthWordIsNoTable) {
    GenTable t = table(0);
    // The fields add up to 96,000 bytes, while a 16-bit length word reaches 65,535. The table has
    // no records, so the refusal comes from the field descriptions alone.
    t.fields = {{"BIG1", STRING, 32000}, {"BIG2", STRING, 32000}, {"BIG3", STRING, 32000}};
    EXPECT_EQ(tbl_open(make(t)), nullptr);
    EXPECT_EQ(tbl_error(), TBL_E_HEADER);
}

}  // namespace
