// The N-th write fails, for N = 1, 2, ... until the operation gets through:
// after every failure the table must still open and hold its records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "tables/table_file.h"
#include "tables_testing/table_gen.h"
#include "vela_testing/temp_dir.h"

namespace {

using namespace tables;
using namespace tables_testing;

using Handle = std::unique_ptr<tbl_handle, int (*)(tbl_handle*)>;

// Makes sure no armed fault outlives a case.
struct FaultGuard {
    explicit FaultGuard(int n) { platform::setWriteFaultAfter(n); }
    ~FaultGuard() { platform::setWriteFaultAfter(0); }
};

GenTable numbered(int records, HeaderKind kind) {
    GenTable t;
    t.kind = kind;
    t.fields = {{"ARTN", INTEGER, 6}, {"NAME", STRING, 12}};
    for (int i = 1; i <= records; ++i) t.records.push_back(GenRecord{{i * 11, "Name" + std::to_string(i)}});
    return t;
}

// The table opens, counts between `least` and `most` records, and record n
// holds n * 11 for every counted record.
void expectIntact(const std::string& path, int least, int most) {
    Handle h(tbl_open(path), tbl_close);
    ASSERT_TRUE(h) << "error " << tbl_error();
    const int count = tbl_count(h.get());
    EXPECT_GE(count, least);
    EXPECT_LE(count, most);
    for (int n = 1; n <= count; ++n) {
        ASSERT_EQ(tbl_goto(h.get(), n), 0) << "record " << n << " error " << tbl_error();
        std::int32_t v = 0;
        ASSERT_EQ(tbl_get_long(h.get(), "ARTN", v), 0);
        EXPECT_EQ(v, n * 11) << "record " << n;
    }
}

class Faults : public ::testing::TestWithParam<HeaderKind> {
protected:
    // A copy of what the file holds right now, as a crash would leave it:
    // opening the file itself would first write what its handles have
    // appended.
    std::string onDisk(const std::string& path) {
        const std::string copy = m_dir.file("ONDISK.W01");
        EXPECT_TRUE(writeBytes(copy, readBytes(path)));
        return copy;
    }
    // Appends `count` records to a table of three and flushes, with the
    // n-th write failing, for n = 1, 2, ... until all of it gets through
    // (changeSlots: the field slots are to be rewritten as well). After a
    // failure the file as it stands holds a whole table, and once the handle
    // is closed it holds every record whose append was reported done.
    void appendUnderEveryFailingWrite(int count, bool changeSlots) {
        for (int n = 1; n < 100; ++n) {
            SCOPED_TRACE("write " + std::to_string(n) + " fails");
            const std::string path = m_dir.file("APPEND.W01");
            ASSERT_TRUE(writeTable(path, numbered(3, GetParam())));
            tbl_handle* h = tbl_open(path);
            ASSERT_TRUE(h);
            if (changeSlots) {
                ASSERT_EQ(tbl_set_optional(h, "NAME", 1), 0);
            }
            int appended = 0;
            bool failed = false;
            {
                FaultGuard fault(n);
                while (!failed && appended < count) {
                    failed = tbl_append(h) != 0;
                    if (failed) break;
                    ++appended;
                    ASSERT_EQ(tbl_put_long(h, "ARTN", (3 + appended) * 11), 0);
                    ASSERT_EQ(tbl_put_text(h, "NAME", "New"), 0);
                }
                failed = failed || tbl_flush(h) != 0;
            }
            if (failed) {
                EXPECT_EQ(tbl_error(), TBL_E_WRITE);
                expectIntact(onDisk(path), 3, 3 + appended);
            }
            EXPECT_EQ(tbl_close(h), 0);
            expectIntact(path, 3 + appended, 3 + appended);
            if (!failed) return;
        }
        ADD_FAILURE() << "no attempt got through";
    }
    vela_testing::TempDir m_dir;
};

TEST_P(Faults, AppendSurvivesEveryFailingWrite) { appendUnderEveryFailingWrite(2, true); }

// Appends wait in a buffer that is written whenever it is full: a failure
// there is reported by the append that wrote it.
TEST_P(Faults, AppendsBeyondOneBufferSurviveEveryFailingWrite) {
    appendUnderEveryFailingWrite(6000, false);  // records of 18 bytes: more than one buffer
}

// Another handle's read writes the appends first; when that fails, the read
// reports it and the appends wait for the next try.
TEST_P(Faults, FailedWriteOfAppendsIsReportedByTheReadThatWroteThem) {
    const std::string path = m_dir.file("SHARED.W01");
    const GenTable t = numbered(3, GetParam());
    ASSERT_TRUE(writeTable(path, t));
    Handle reader(tbl_open(path), tbl_close);
    Handle writer(tbl_open(path), tbl_close);
    for (int i = 4; i <= 5; ++i) {
        ASSERT_EQ(tbl_append(writer.get()), 0);
        ASSERT_EQ(tbl_put_long(writer.get(), "ARTN", i * 11), 0);
    }
    {
        FaultGuard fault(1);
        EXPECT_EQ(tbl_goto(reader.get(), 2), -1);
        EXPECT_EQ(tbl_error(), TBL_E_WRITE);
    }
    EXPECT_EQ(readBytes(path), tableBytes(t));
    ASSERT_EQ(tbl_goto(reader.get(), 2), 0);
    expectIntact(onDisk(path), 4, 4);
    writer.reset();
    expectIntact(path, 5, 5);
}

TEST_P(Faults, TruncateSurvivesEveryFailingWrite) {
    bool succeeded = false;
    for (int n = 1; n < 10 && !succeeded; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " fails");
        const std::string path = m_dir.file("TRUNC.W01");
        const GenTable t = numbered(5, GetParam());
        ASSERT_TRUE(writeTable(path, t));
        int rc = 0;
        {
            FaultGuard fault(n);
            rc = tbl_truncate(path);
        }
        if (rc != 0) {
            EXPECT_EQ(tbl_error(), TBL_E_WRITE);
            Handle h(tbl_open(path), tbl_close);
            ASSERT_TRUE(h);
            const int count = tbl_count(h.get());
            EXPECT_TRUE(count == 0 || count == 5) << count;
            h.reset();
            expectIntact(path, 0, 5);
            continue;
        }
        const Bytes b = readBytes(path);
        EXPECT_EQ(b.size(), layoutOf(GetParam()).length);
        EXPECT_EQ(u32At(b, layoutOf(GetParam()).countAt), 0u);
        succeeded = true;
    }
    EXPECT_TRUE(succeeded);
}

TEST_P(Faults, FailedWriteBackIsReportedAndRetried) {
    const std::string path = m_dir.file("RETRY.W01");
    ASSERT_TRUE(writeTable(path, numbered(3, GetParam())));
    Handle h(tbl_open(path), tbl_close);
    ASSERT_EQ(tbl_goto(h.get(), 2), 0);
    ASSERT_EQ(tbl_put_long(h.get(), "ARTN", 99), 0);
    {
        FaultGuard fault(1);
        EXPECT_EQ(tbl_goto(h.get(), 3), -1);
        EXPECT_EQ(tbl_error(), TBL_E_WRITE);
    }
    EXPECT_EQ(tbl_recno(h.get()), 2);
    ASSERT_EQ(tbl_goto(h.get(), 3), 0);
    Handle other(tbl_open(path), tbl_close);
    ASSERT_EQ(tbl_goto(other.get(), 2), 0);
    std::int32_t v = 0;
    ASSERT_EQ(tbl_get_long(other.get(), "ARTN", v), 0);
    EXPECT_EQ(v, 99);
}

TEST_P(Faults, IndexThatCannotBeWrittenFailsTheOpenCleanly) {
    const std::string path = m_dir.file("INDEX.W01");
    ASSERT_TRUE(writeTable(path, numbered(2, GetParam())));
    {
        FaultGuard fault(1);
        EXPECT_EQ(tbl_open(path), nullptr);
        EXPECT_EQ(tbl_error(), TBL_E_INDEX);
    }
    EXPECT_FALSE(platform::pathExists(m_dir.file("INDEX.I01")));
    expectIntact(path, 2, 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Faults, ::testing::Values(HeaderKind::HE922, HeaderKind::HE93, HeaderKind::Old),
                         [](const auto& info) {
                             switch (info.param) {
                                 case HeaderKind::HE922: return std::string("HE922");
                                 case HeaderKind::HE93: return std::string("HE93");
                                 case HeaderKind::Old: break;
                             }
                             return std::string("Old");
                         });

}  // namespace
