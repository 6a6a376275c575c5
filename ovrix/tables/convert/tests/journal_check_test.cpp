// The receipt-journal check on real journal files: incomplete ends marked,
// receipts with sentinels or changed numbers flagged.
#include "ovrix_convert/journal_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "convert_fixture.h"
#include "ovrix_convert/statuses.h"
#include "ovrix_run/logs.h"
#include "tables/table_file.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace ovrix::convert;
using namespace tables;
using convert_testing::ConvertFixture;

// (STYP, BONU) per record.
using Journal = std::vector<std::pair<int, int>>;

// Each test writes a small journal, runs a check on the file and reads the STYP column back,
// because the checks report by changing STYP in place. The base class is built first, so `path`
// can already use its folder. No file exists until a test calls `write`.
class ReceiptJournal : public ConvertFixture {
protected:
    // STYP and BONU vary; ARTN is 77 in every record. A failed assertion here only leaves this
    // helper, so the test itself runs on.
    void write(const Journal& records) {
        tables_testing::GenTable t;
        t.kind = HeaderKind::HE922;
        t.name = "BOKA  ";
        t.fields = {{"STYP", INTEGER, 4}, {"BONU", INTEGER, 9}, {"ARTN", INTEGER, 6}};
        for (const auto& [styp, bonu] : records) t.records.push_back({{styp, bonu, 77}});
        ASSERT_TRUE(tables_testing::writeTable(path, t));
    }
    // Records are numbered from 1. A journal that cannot be opened gives an empty list, which
    // matches no expected list with values in it. The handle closes itself on return, so the next
    // check finds the file free.
    std::vector<int> styps() {
        std::unique_ptr<tbl_handle, int (*)(tbl_handle*)> h(tbl_open(path), tbl_close);
        std::vector<int> values;
        if (!h) return values;
        for (std::int32_t n = 1; n <= tbl_count(h.get()); ++n) {
            tbl_goto(h.get(), n);
            std::int16_t v = 0;
            tbl_get_short(h.get(), "STYP", v);
            values.push_back(v);
        }
        return values;
    }

    const std::string path = file("BOKA");
};

// The last record already carries the end marker 4, so the end check returns 1 and changes
// nothing, and the group check finds each receipt closed under one number.
TEST_F(ReceiptJournal, CompleteJournalStaysAsItIs) {
    write({{1, 100}, {2, 100}, {4, 100}, {1, 101}, {2, 101}, {4, 101}});
    EXPECT_EQ(boka_check_end(path, 4), 1);
    EXPECT_EQ(boka_mark_groups(run, path, 4, 20000), 1);
    EXPECT_EQ(styps(), (std::vector<int>{1, 2, 4, 1, 2, 4}));
    EXPECT_TRUE(out.text().empty());
}

// The walk starts at the last record and goes back: the 2 and the 1 of receipt 101 become 9995,
// and the 4 that closes receipt 100 stops it.
TEST_F(ReceiptJournal, IncompleteLastReceiptIsMarked) {
    write({{1, 100}, {2, 100}, {4, 100}, {1, 101}, {2, 101}});
    EXPECT_EQ(boka_check_end(path, 4), 0);
    EXPECT_EQ(styps(), (std::vector<int>{1, 2, 4, 9995, 9995}));
    // The marked records tell the group check that the journal has a gap.
    EXPECT_EQ(boka_mark_groups(run, path, 4, 20000), 0);
}

// One backward walk: the journal before it, the marker that closes a receipt, the expected return
// value and the STYP column afterwards.
struct WalkCase {
    const char* name;
    std::int16_t endMarker;
    Journal journal;
    int result;
    std::vector<int> after;
};

class BackwardWalk : public ReceiptJournal, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(BackwardWalk, StopsAtTheEndOfTheLastReceipt) {
    const WalkCase& c = GetParam();
    write(c.journal);
    EXPECT_EQ(boka_check_end(path, c.endMarker), c.result);
    EXPECT_EQ(styps(), c.after);
}

// What stops the walk depends on the end marker. With 10000 it passes the 9995 in record 4, marks
// record 3 too and stops at record 2. With 4 the same 9995 stops it, so only record 5 is marked. A
// journal of one record returns 1 even though its STYP 2 is no end marker.
INSTANTIATE_TEST_SUITE_P(
    Journals, BackwardWalk,
    ::testing::Values(
        WalkCase{"marked_record_does_not_stop_10000",
                 10000,
                 {{1, 1}, {10000, 1}, {1, 2}, {9995, 2}, {2, 2}},
                 0,
                 {1, 10000, 9995, 9995, 9995}},
        WalkCase{"marked_record_stops_4", 4, {{1, 1}, {4, 1}, {1, 2}, {9995, 2}, {2, 2}}, 0, {1, 4, 1, 9995, 9995}},
        WalkCase{"sentinel_stops", 4, {{1, 1}, {9997, 1}, {2, 1}}, 0, {1, 9997, 9995}},
        WalkCase{"no_end_at_all_ends_at_the_first", 10000, {{1, 1}, {2, 1}, {3, 1}}, 0, {9995, 9995, 9995}},
        WalkCase{"single_record_not_examined", 4, {{2, 1}}, 1, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file and a file of three bytes both give 1, the same value as a complete journal, so
// the return value alone does not show that the journal was read.
TEST_F(ReceiptJournal, UnreadableJournalIsLeftAlone) {
    EXPECT_EQ(boka_check_end(path, 4), 1);
    EXPECT_EQ(boka_mark_groups(run, path, 4, 20000), 1);
    ASSERT_TRUE(tables_testing::writeBytes(path, {1, 2, 3}));
    EXPECT_EQ(boka_check_end(path, 4), 1);
    EXPECT_EQ(boka_mark_groups(run, path, 4, 20000), 1);
    EXPECT_TRUE(out.text().empty());
}

TEST_F(ReceiptJournal, OldIndexFileIsRemovedFirst) {
    write({{1, 1}, {4, 1}});
    ASSERT_TRUE(tables_testing::writeBytes(path + ".idx", {9, 9, 9, 9}));
    boka_check_end(path, 4);
    EXPECT_FALSE(std::filesystem::exists(path + ".idx"));
}

// Flagging adds the offset 20000 to STYP, so 1 becomes 20001 and 9997 becomes 29997. Receipt 8 has
// no sentinel and keeps its values.
TEST_F(ReceiptJournal, SentinelInAReceiptFlagsIt) {
    run.conf.printLevel = 1;
    run.tel._Q_Nummer = 321;
    run.tel._E_level = 1;
    write({{1, 7}, {2, 7}, {9997, 7}, {2, 7}, {4, 7}, {1, 8}, {4, 8}});
    EXPECT_EQ(boka_mark_groups(run, path, 4, 20000), 0);
    // Up to the sentinel when it is met, then the rest of the receipt at its end.
    EXPECT_EQ(styps(), (std::vector<int>{20001, 20002, 29997, 20002, 20004, 1, 4}));
    // The sentinel is reported on the console, while the run's own status number and level must
    // still be 321 and 1 afterwards.
    EXPECT_NE(out.text().find("BOKA STYP=9997"), std::string::npos);
    EXPECT_EQ(run.tel._Q_Nummer, 321);
    EXPECT_EQ(run.tel._E_level, 1);
}

// The third record has BONU 6 inside receipt 5. All records up to the end marker are flagged,
// including those that were read before the number changed.
TEST_F(ReceiptJournal, ChangedReceiptNumberFlagsTheWholeReceipt) {
    setEnv("QTR_LOG", dir.path());
    ASSERT_EQ(ovrix::qtr_log_open(run), 0);
    run.tel._AktIdent = 'h';
    write({{1, 5}, {2, 5}, {2, 6}, {4, 5}, {1, 9}, {4, 9}});
    EXPECT_EQ(boka_mark_groups(run, path, 4, 20000), 0);
    EXPECT_EQ(styps(), (std::vector<int>{20001, 20002, 20002, 20004, 1, 4}));
    ovrix::qtr_log_close(run);
    // The message names the record and the status; the status line carries both.
    EXPECT_NE(read("qtr_cmd.log").find("Q25166 L1"), std::string::npos);
}

// The second pass returns 1 and adds no further offset. Adding it again would turn 20001 into
// 40001, which no longer fits the 16-bit value `styps` reads.
TEST_F(ReceiptJournal, FlaggedRecordsKeepTheirValues) {
    write({{1, 5}, {2, 5}, {2, 6}, {4, 5}});
    ASSERT_EQ(boka_mark_groups(run, path, 4, 20000), 0);
    EXPECT_EQ(boka_mark_groups(run, path, 4, 20000), 1);
    EXPECT_EQ(styps(), (std::vector<int>{20001, 20002, 20002, 20004}));
}

// With 10000 as the end marker, that value closes a receipt instead of spoiling it, as receipt 4
// shows. Receipt 3 is flagged for its 9998; its end record becomes 30000, still below the 16-bit
// limit of 32767.
TEST_F(ReceiptJournal, EndMarkerOfNewerScales) {
    write({{1, 3}, {9998, 3}, {10000, 3}, {1, 4}, {10000, 4}});
    EXPECT_EQ(boka_mark_groups(run, path, 10000, 20000), 0);
    EXPECT_EQ(styps(), (std::vector<int>{20001, 29998, 30000, 1, 10000}));
}

}  // namespace
