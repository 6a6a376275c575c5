// Ovrix end to end against the simulated scale: the table fetch.
#include <filesystem>
#include <functional>

#include "ovrix_control/transfer.h"
#include "platform/clock.h"
#include "platform/spawned_child.h"
#include "scale_fixture.h"
#include "tables/byte_order.h"

namespace {

using namespace ovrix_testing;

// Runs ovrix commands against a simulated scale and compares the exit code, the telegrams the
// scale received and the files left behind. A test usually starts the scale with a table, sets
// faults, calls ovrix() and then reads the fetched table and the logs. Commands within a test
// share the folder, above all qtrinit.0, which tells a later command that the connection is set
// up, and the scale's counters add up across them. Hooks on scaleClock look at the state while a
// command is still running. Two tests differ: one calls qtr_trans directly, one starts the program
// as a child process.
class Fetch : public ScaleFixture {};

TEST_F(Fetch, TableInSeveralBlocksWithItsCountAfterEachBlock) {
    const GenTable table = articles(kRecords);
    startScale(table);
    std::vector<std::pair<int, std::uint32_t>> seen;
    int acknowledged = 0;
    // The hook runs while the fetch is under way, so the header is read from disk in the middle of
    // the transfer. An entry is added whenever the number of acknowledged records has changed; a
    // check after the end could not show that the count had kept up.
    scaleClock->onPoll = [&] {
        const int now = scale->counters().recordsAcknowledged;
        if (now != acknowledged) {
            acknowledged = now;
            seen.emplace_back(now, headerCount("plst.qt"));
        }
    };
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");

    const Bytes fetched = tables_testing::readBytes(file("plst.qt"));
    ASSERT_GE(fetched.size(), kHE93);
    EXPECT_EQ(tables_testing::u16At(fetched, 0), kHE93);
    // The record count of this header kind is the four bytes at 2942; the tests below read it
    // there too.
    EXPECT_EQ(tables_testing::u32At(fetched, 2942), static_cast<std::uint32_t>(kRecords));
    EXPECT_EQ(recordsOf(fetched), recordsOf(tables_testing::tableBytes(table)));
    // The header counted the records of every acknowledged block as it went.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kRecords));
    for (const auto& [records, count] : seen) EXPECT_EQ(count, static_cast<std::uint32_t>(records));
    // One block for each record of this table.
    EXPECT_EQ(scale->counters().groups, kRecords);
    EXPECT_EQ(requests("PROG  ", 'N'), 1);
    EXPECT_EQ(requests("UHR   ", 'N'), 1);
    EXPECT_EQ(requests("PLST  ", 'K'), 1);
    // The connection is set up: the program-information file stays.
    EXPECT_TRUE(std::filesystem::exists(file("qtrinit.0")));
    EXPECT_FALSE(std::filesystem::exists(file("plst.qt.tmp")));
}

TEST_F(Fetch, WithoutADataFileTheTableNamesTheFile) {
    const GenTable table = articles(12);
    startScale(table);
    // There is no /datf here, so the output goes to a file with the table's name, PLST.
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1"}), 0);
    EXPECT_EQ(recordsOf(tables_testing::readBytes(file("PLST"))), recordsOf(tables_testing::tableBytes(table)));
}

TEST_F(Fetch, WithTheConnectionSetUpNoProgramRequestGoesOut) {
    setEnv("QTR_LOCK", "1");
    startScale(articles(30));
    // The set-up leaves a header without records, hence exactly kHE93 bytes. The fetch that
    // follows finds this file and does not ask for the program again, so the PROG count taken next
    // must not move.
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdI"}), 0);
    EXPECT_EQ(std::filesystem::file_size(file("qtrinit.0")), kHE93);
    const int programRequests = requests("PROG  ", 'N');
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0);
    EXPECT_EQ(requests("PROG  ", 'N'), programRequests);
    EXPECT_EQ(headerCount("plst.qt"), 30u);
    // Ends the set-up: afterwards neither the program-information file nor a lock file may remain.
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdT"}), 0);
    EXPECT_FALSE(std::filesystem::exists(file("qtrinit.0")));
    EXPECT_FALSE(std::filesystem::exists(file("qtr_lock.0")));
}

TEST_F(Fetch, SendOfAnEmptyFileEndsBeforeTheLinkIsTouched) {
    startScale(articles(1));
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(0)));
    // With qtrinit.0 in place no set-up is needed that could open a connection first. Zero
    // connections then show that the empty send file was noticed before the link was opened.
    ASSERT_TRUE(tables_testing::writeTable(file("qtrinit.0"), articles(0)));
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdS", "/tabPLST", "/tid1", "/datfplst.qt"}), 99);
    EXPECT_EQ(scale->counters().connections, 0);
    EXPECT_NE(read("qtr_bat.log").find("Q25149 L1"), std::string::npos);
}

TEST_F(Fetch, ProgramInformationFileThatHoldsNothingEndsWithEight) {
    startScale(articles(1));
    // One byte cannot even hold the two-byte header length. This ends the command with 8, whereas
    // the longer damaged files of FetchWithDamagedProgramInfo count as missing and are replaced.
    platform::writeFile(file("qtrinit.0"), "x");
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 8);
    EXPECT_EQ(scale->counters().connections, 0);
    EXPECT_NE(read("qtr_err.log").find("Q25156 L5"), std::string::npos);
}

// A program-information file that is no whole table-file header of the
// program fetch, or anything but a plain file in its place, counts as
// missing: the command sets the connection up itself, asks the scale for
// its program and writes the file anew, never through a link.
struct DamagedInfo {
    const char* name;
    // A function rather than a string of bytes, because some cases plant links and because the
    // folder is known only when the test runs.
    std::function<void(const vela_testing::TempDir&)> plant;  // into the run's folder
};

class FetchWithDamagedProgramInfo : public ScaleFixture, public ::testing::WithParamInterface<DamagedInfo> {
protected:
    // What a link in the file's place points at, untouched throughout.
    Bytes target() { return tables_testing::tableBytes(articles(1)); }
};

void PrintTo(const DamagedInfo& info, std::ostream* os) { *os << info.name; }

TEST_P(FetchWithDamagedProgramInfo, CountsAsMissing) {
    const GenTable table = articles(4);
    startScale(table);
    // Written for each case, though only LinkToATable points at it. The last check compares it
    // with target() to show that nothing went through the link.
    ASSERT_TRUE(tables_testing::writeTable(file("elsewhere.qt"), articles(1)));
    GetParam().plant(dir);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    // One PROG request shows that the planted file was not taken for a connection already set up.
    EXPECT_EQ(requests("PROG  ", 'N'), 1);
    EXPECT_EQ(recordsOf(tables_testing::readBytes(file("plst.qt"))), recordsOf(tables_testing::tableBytes(table)));
    // A plain file with the scale's whole header stands in its place now.
    EXPECT_FALSE(std::filesystem::is_symlink(file("qtrinit.0")));
    const Bytes info = tables_testing::readBytes(file("qtrinit.0"));
    ASSERT_EQ(info.size(), kHE93);
    EXPECT_EQ(tables_testing::u16At(info, 0), kHE93);
    EXPECT_EQ(tables_testing::readBytes(file("elsewhere.qt")), target());
}

INSTANTIATE_TEST_SUITE_P(
    Damage, FetchWithDamagedProgramInfo,
    ::testing::Values(DamagedInfo{"RandomBytes",
                                  [](const vela_testing::TempDir& f) {
                                      // The pattern runs 1, 8, 15 and so on, so the first two
                                      // bytes read as a header length of 1 + 8 * 256 = 2049. The
                                      // file is long enough for that; its content is what is
                                      // wrong.
                                      std::string bytes(3000, '\0');
                                      for (std::size_t i = 0; i < bytes.size(); ++i)
                                          bytes[i] = static_cast<char>(i * 7 + 1);
                                      platform::writeFile(f.file("qtrinit.0"), bytes);
                                  }},
                      DamagedInfo{"HeaderOfNoKind",
                                  [](const vela_testing::TempDir& f) {
                                      // The first two bytes read as 0x0707 = 1799, more than the
                                      // 1200 bytes in the file.
                                      platform::writeFile(f.file("qtrinit.0"), std::string(1200, '\x07'));
                                  }},
                      DamagedInfo{"HeaderCutShort",
                                  [](const vela_testing::TempDir& f) {
                                      // The beginning is that of a good header, but 2000 bytes end
                                      // before the record count at 2942. A check of the length
                                      // field without the file's size would accept it.
                                      Bytes whole = tables_testing::tableBytes(articles(0));
                                      whole.resize(2000);
                                      platform::writeFile(f.file("qtrinit.0"), std::string(whole.begin(), whole.end()));
                                  }},
                      DamagedInfo{"OldHeaderKind",
                                  [](const vela_testing::TempDir& f) {
                                      // A well-formed table file of another header kind, so it is
                                      // not enough that the header can be parsed.
                                      GenTable old = articles(0);
                                      old.kind = tables::HeaderKind::Old;
                                      old.fields.resize(2);
                                      ASSERT_TRUE(tables_testing::writeTable(f.file("qtrinit.0"), old));
                                  }},
                      DamagedInfo{"LinkToATable",
                                  [](const vela_testing::TempDir& f) {
                                      // The target is a whole table file and would read well
                                      // through the link; the link itself is the reason to pass it
                                      // over.
                                      std::filesystem::create_symlink(f.file("elsewhere.qt"), f.file("qtrinit.0"));
                                  }},
                      DamagedInfo{"LinkToNowhere",
                                  [](const vela_testing::TempDir& f) {
                                      // A check that follows links finds nothing here, although
                                      // the name is taken. Opening it to create a file would make
                                      // the target instead.
                                      std::filesystem::create_symlink(f.file("nowhere"), f.file("qtrinit.0"));
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fetch, SetUpOverADamagedProgramInformationFileWritesNoneThroughALink) {
    startScale(articles(3));
    ASSERT_TRUE(tables_testing::writeTable(file("elsewhere.qt"), articles(1)));
    // The same rule on the way through /cmdI: the link is replaced by a plain file, and the table
    // it pointed at keeps its bytes.
    std::filesystem::create_symlink(file("elsewhere.qt"), file("qtrinit.0"));
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdI"}), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(file("qtrinit.0")));
    EXPECT_EQ(std::filesystem::file_size(file("qtrinit.0")), kHE93);
    EXPECT_EQ(tables_testing::readBytes(file("elsewhere.qt")), tables_testing::tableBytes(articles(1)));
}

TEST_F(Fetch, LevelFiveReconnectsOnceWithoutFileAndTriesAgainWithIt) {
    startScale(articles(5));
    ovrixsim::Faults f;
    f.onlyTable = "PLST";
    // Level 5 makes the command reconnect, which level 3 does not. Whether another try follows
    // depends on qtrinit.0: the first run starts without it and sends one H request, the second
    // finds it and sends two, so the total goes from 1 to 3.
    f.errorLevel = 5;
    scale->setFaults(f);
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(0)));
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 99);
    EXPECT_EQ(requests("PLST  ", 'H'), 1);
    EXPECT_EQ(scale->counters().connections, 2);  // one reconnection, no further try

    // With the program-information file the try after the reconnection runs.
    ASSERT_TRUE(std::filesystem::exists(file("qtrinit.0")));
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 99);
    EXPECT_EQ(requests("PLST  ", 'H'), 3);
}

TEST_F(Fetch, PollingKeepsTheLinkBetweenCommands) {
    startScale(articles(3));
    ASSERT_EQ(ovrix({"/devfdev.dat", "/cmdI"}), 0);
    // The set-up has used a connection of its own. Polling may add one more, however many passes
    // it makes.
    const int before = scale->counters().connections;
    // Keeps the command file from being written again on later polls, when the end of polling has
    // already been asked for.
    bool dropped = false;
    scaleClock->onPoll = [&] {
        // The end of polling comes once the fetch ran twice.
        if (!dropped && requests("PLST  ", 'H') >= 2) {
            dropped = true;
            platform::writeFile(file("qtr_cmd.dat"), "/devfdev.dat /cmdT\n");
        }
    };
    // /wait5000 repeats the fetch, so this call returns only because the hook puts /cmdT into
    // qtr_cmd.dat. That command also takes qtrinit.0 away, as checked below.
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt", "/wait5000"}), 0);
    // One connection for all the polling passes.
    EXPECT_EQ(scale->counters().connections, before + 1);
    EXPECT_GE(requests("PLST  ", 'H'), 2) << read("qtr_bat.log");
    EXPECT_FALSE(std::filesystem::exists(file("qtrinit.0")));
}

TEST_F(Fetch, SingleRequestsAndTheirAnswerFiles) {
    startScale(articles(3));
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdN", "/tabUHR", "/tid1"}), 0);
    // The local clock (the tests' zone is UTC) as the scale counts it.
    const std::uint32_t sent = scale->counters().clock;
    // Both bounds are in seconds. The test's clock is read after the command, so a time sent
    // during it cannot be later.
    EXPECT_GE(sent, 1'700'000'000u);
    EXPECT_LE(sent, static_cast<std::uint32_t>(scaleClock->seconds()));
    EXPECT_FALSE(std::filesystem::exists(file("UHR")));  // an answer without data leaves no file

    // This answer carries one record, so a file named after the table is written, unlike for UHR.
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdN", "/tabWARE", "/tid1"}), 0);
    const Bytes ware = tables_testing::readBytes(file("WARE"));
    ASSERT_GE(ware.size(), kHE93);
    EXPECT_EQ(tables_testing::u16At(ware, 0), kHE93);
    EXPECT_EQ(tables_testing::u32At(ware, 2942), 1u);
}

TEST_F(Fetch, DroppedConnectionIsReconnectedAndTheFetchTriedAgain) {
    const GenTable table = articles(100);
    startScale(table);
    ovrixsim::Faults f;
    // The break comes after 30 of the 100 records and happens once. The second try writes the
    // table anew, so the file ends with 100 records; appended to the first try's it would have
    // 130.
    f.dropAfterBlock = 30;
    scale->setFaults(f);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->counters().drops, 1);
    EXPECT_GE(scale->counters().connections, 2);
    EXPECT_EQ(requests("PLST  ", 'H'), 2);
    EXPECT_EQ(recordsOf(tables_testing::readBytes(file("plst.qt"))), recordsOf(tables_testing::tableBytes(table)));
    EXPECT_NE(read("qtr_bat.log").find("Q25069 L4"), std::string::npos);
}

TEST_F(Fetch, BrokenOffFetchCountsTheWholeRecordsItLeaves) {
    startScale(articles(100));
    // A retry count of 0 means no second try, so what the break left is still on disk to be looked
    // at.
    device(0);
    ovrixsim::Faults f;
    f.dropAfterBlock = 20;
    scale->setFaults(f);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 99);
    EXPECT_EQ(requests("PLST  ", 'H'), 1);
    const Bytes fetched = tables_testing::readBytes(file("plst.qt"));
    EXPECT_EQ(tables_testing::u32At(fetched, 2942), 20u);
    // The header's count and the whole records found in the bytes must agree, so that a reader
    // going by the count neither misses a record nor runs past the end.
    EXPECT_EQ(wholeRecords(fetched), 20u);
    EXPECT_EQ(recordsOf(fetched), recordsOf(tables_testing::tableBytes(articles(20))));
}

TEST_F(Fetch, ResumedFetchAppendsBehindTheCountedRecords) {
    // The modifier x: the try after the break appends to what the first
    // one wrote; this scale sends its table from the start again.
    startScale(articles(30));
    ovrixsim::Faults f;
    f.dropAfterBlock = 14;
    scale->setFaults(f);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    scaleClock->onPoll = [&] {
        // The hook can run before the file exists, or while it is shorter than a header. There is
        // no count to compare at such a moment, so it is passed over.
        if (!std::filesystem::exists(file("plst.qt"))) return;
        const Bytes now = tables_testing::readBytes(file("plst.qt"));
        if (now.size() >= kHE93) seen.emplace_back(tables_testing::u32At(now, 2942), wholeRecords(now));
    };
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdHx", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    EXPECT_EQ(requests("PLST  ", 'H'), 2);
    // At every moment the count on disk is the number of whole records.
    for (const auto& [count, whole] : seen) EXPECT_EQ(count, whole);
    const Bytes fetched = tables_testing::readBytes(file("plst.qt"));
    // 14 records from the first try and 30 from the second; articles 1 to 14 therefore stand in
    // the file twice.
    EXPECT_EQ(tables_testing::u32At(fetched, 2942), 44u);
    Bytes expected = recordsOf(tables_testing::tableBytes(articles(14)));
    const Bytes all = recordsOf(tables_testing::tableBytes(articles(30)));
    expected.insert(expected.end(), all.begin(), all.end());
    EXPECT_EQ(recordsOf(fetched), expected);
}

TEST_F(Fetch, LevelThreeOnEveryTryEndsAfterTheTriesWithoutReconnection) {
    startScale(articles(40));
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(0)));
    ovrixsim::Faults f;
    f.onlyTable = "PLST";
    // Level 3 fails the try but leaves the link usable: the second try goes over the same
    // connection, where level 5 would cost a reconnection.
    f.errorLevel = 3;
    scale->setFaults(f);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 99);
    EXPECT_EQ(requests("PLST  ", 'H'), 2);  // the retry count 1, plus one
    EXPECT_EQ(scale->counters().connections, 1) << read("qtr_bat.log");
    EXPECT_NE(read("qtr_err.log").find("Q52001 L3"), std::string::npos) << read("qtr_err.log");
}

TEST_F(Fetch, AnswerForAnotherTableIsPassedOverAndTheCommandTriedAgain) {
    const GenTable table = articles(15);
    startScale(table);
    ovrixsim::Faults f;
    f.onlyTable = "PLST";
    f.wrongTableName = 1;
    scale->setFaults(f);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    // The K request is repeated after the answer with the wrong name, over a connection opened
    // anew, and the table still arrives whole.
    EXPECT_EQ(requests("PLST  ", 'K'), 2);
    EXPECT_GE(scale->counters().connections, 2);
    EXPECT_EQ(recordsOf(tables_testing::readBytes(file("plst.qt"))), recordsOf(tables_testing::tableBytes(table)));
}

TEST_F(Fetch, ImportFolderTakesThePlaceOfTheScale) {
    startScale(articles(5));
    std::filesystem::create_directory(file("import"));
    const GenTable imported = articles(30);
    ASSERT_TRUE(tables_testing::writeTable(file("import/plst.qt"), imported));
    setEnv("QTR_DATA", dir.path());
    // The folders are joined as given: the import value ends in a separator.
    setEnv("QTR_IMP", "import/");
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0);
    // Neither K nor H reaches the scale. The result equals the import file byte for byte, header
    // included, and the batch log still gets its line with 30 records and status 0.
    EXPECT_EQ(requests("PLST  ", 'H'), 0);
    EXPECT_EQ(requests("PLST  ", 'K'), 0);
    EXPECT_EQ(tables_testing::readBytes(file("plst.qt")), tables_testing::tableBytes(imported));
    EXPECT_NE(read("qtr_bat.log").find("H   PLST @  1 #M        30 #B       30 Q    0 L0"), std::string::npos)
        << read("qtr_bat.log");
}

TEST_F(Fetch, KeepAliveBlockWritesNoRecord) {
    const GenTable table = articles(25);
    startScale(table);
    ovrixsim::Faults f;
    // A block without a record must not turn into an empty one: the file has the 25 served records
    // and no more.
    f.dummyFrame = true;
    scale->setFaults(f);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0);
    EXPECT_EQ(recordsOf(tables_testing::readBytes(file("plst.qt"))), recordsOf(tables_testing::tableBytes(table)));
}

// A receipt journal: STYP 1 opens a receipt, 4 closes it (scale programs
// below 7.00); the last receipt lacks its end.
TEST_F(Fetch, ReceiptJournalWithAGapIsMarked) {
    GenTable journal;
    journal.kind = tables::HeaderKind::HE93;
    journal.name = "BOKA  ";
    journal.fields = {
        {"STYP", tables::INTEGER, 4, true, false, false, tables::fromInt64(0), tables::fromInt64(9999)},
        {"BONU", tables::INTEGER, 9, true, true, false, tables::fromInt64(0), tables::fromInt64(999999999)}};
    // Read together with bonu: receipt 7 is 1 2 4, receipt 8 is 1 2 2 4, and receipt 9 is 1 2
    // without the closing 4.
    const int styp[] = {1, 2, 4, 1, 2, 2, 4, 1, 2};
    const int bonu[] = {7, 7, 7, 8, 8, 8, 8, 9, 9};
    for (int i = 0; i < 9; ++i) journal.records.push_back({{std::int64_t{styp[i]}, std::int64_t{bonu[i]}}});
    startScale(journal, "BOKA");
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabBOKA", "/tid1", "/datfboka.qt"}), 0) << read("qtr_bat.log");
    tables::tbl_handle* h = tables::tbl_open(file("boka.qt"));
    ASSERT_NE(h, nullptr);
    std::vector<int> marked;
    // Records are numbered from 1 here.
    for (tables::tbl_goto(h, 1); !tables::tbl_eof(h); tables::tbl_skip(h, 1)) {
        std::int16_t v = 0;
        tables::tbl_get_short(h, "STYP", v);
        marked.push_back(v);
        // Ends the loop should the end of the table never be reported. Nine records are expected,
        // so more than 20 is a failure already.
        if (marked.size() > 20) break;
    }
    tables::tbl_close(h);
    // Both records of the open receipt 9 get 9995 in place of their 1 and 2; the closed receipts
    // keep their values.
    EXPECT_EQ(marked, (std::vector<int>{1, 2, 4, 1, 2, 2, 4, 9995, 9995}));
}

// A receipt journal fetched into a data folder: the scale serves it as
// the whole journal (BOKA) and as the receipts since the last fetch (BOKS).
class ReceiptFetch : public ScaleFixture {
protected:
    ReceiptFetch() {
        journal.kind = tables::HeaderKind::HE93;
        journal.name = "BOKA  ";
        journal.fields = {
            {"STYP", tables::INTEGER, 4, true, false, false, tables::fromInt64(0), tables::fromInt64(9999)},
            {"BONU", tables::INTEGER, 9, true, true, false, tables::fromInt64(0), tables::fromInt64(999999999)}};
        // Three whole receipts.
        const int styp[] = {1, 2, 4, 1, 2, 2, 4, 1, 4};
        for (int i = 0; i < 9; ++i) journal.records.push_back({{std::int64_t{styp[i]}, std::int64_t{7 + i / 3}}});
        std::filesystem::create_directory(file("journal"));
    }
    void startJournalScale() {
        startScale(journal, "BOKA");
        // The same table file is registered a second time under BOKS, the name fetch() asks for.
        ASSERT_TRUE(scale->addTableFile(file("served.qt"), "BOKS")) << scale->error();
    }
    // /datd names a folder and not a file, so the command picks the names itself: Boks.tmp while
    // the journal is incomplete, a name beginning with Boka_ once it is published.
    int fetch() { return ovrix({"/devfdev.dat", "/cmdH", "/tabBOKS", "/tid1", "/datd" + file("journal")}); }
    // The journal files published in the data folder.
    std::vector<std::string> finalFiles() {
        // The prefix test leaves Boks.tmp out, so a journal still waiting does not count as
        // published.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(file("journal")))
            if (entry.path().filename().string().rfind("Boka_", 0) == 0) names.push_back(entry.path().string());
        return names;
    }
    std::string temporary() { return file("journal/Boks.tmp"); }

    GenTable journal;
};

TEST_F(ReceiptFetch, BrokenFetchPublishesNothingAndTheNextOneOneWholeFile) {
    startJournalScale();
    device(0);  // no try after the break
    ovrixsim::Faults f;
    f.dropAfterBlock = 4;
    scale->setFaults(f);
    EXPECT_EQ(fetch(), 99) << read("qtr_bat.log");
    EXPECT_TRUE(finalFiles().empty());
    // The partial journal waits under its temporary name, counted whole.
    const Bytes partial = tables_testing::readBytes(temporary());
    EXPECT_GT(wholeRecords(partial), 0u);
    // The journal has nine records. The test does not fix how many arrived before the break, just
    // that some did and not the whole, and that the header agrees.
    EXPECT_LT(wholeRecords(partial), 9u);
    EXPECT_EQ(tables_testing::u32At(partial, 2942), wholeRecords(partial));

    // The next command completes: one final file, the journal once.
    EXPECT_EQ(fetch(), 0) << read("qtr_bat.log");
    const std::vector<std::string> published = finalFiles();
    ASSERT_EQ(published.size(), 1u);
    // Fifteen characters are "Boka_" and ten digits, the seconds padded with zeros.
    EXPECT_EQ(std::filesystem::path(published[0]).filename().string().size(), 15u);
    // An exact match also shows that the records of the broken fetch were not left in front of the
    // new ones.
    EXPECT_EQ(recordsOf(tables_testing::readBytes(published[0])), recordsOf(tables_testing::tableBytes(journal)));
    EXPECT_FALSE(std::filesystem::exists(temporary()));
}

TEST_F(ReceiptFetch, TryAfterABreakPublishesOneWholeFile) {
    startJournalScale();
    ovrixsim::Faults f;
    // Here the retry count is not set to 0, so the same command tries again after the break.
    // Publishing waits for the try that completes, which gives one file and not one for each try.
    f.dropAfterBlock = 4;
    scale->setFaults(f);
    EXPECT_EQ(fetch(), 0) << read("qtr_bat.log");
    EXPECT_EQ(scale->counters().drops, 1);
    const std::vector<std::string> published = finalFiles();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(recordsOf(tables_testing::readBytes(published[0])), recordsOf(tables_testing::tableBytes(journal)));
    EXPECT_FALSE(std::filesystem::exists(temporary()));
}

TEST_F(ReceiptFetch, AFinalNameTakenAlreadyIsNeverReplaced) {
    // Journals published in the seconds around this fetch (an earlier fetch
    // of the same second, a clock set back) keep their bytes; the new
    // journal takes a free second of its own.
    startJournalScale();
    // The seconds of the journal's name, from the test's clock.
    const platform::LocalTime t = platform::clock().localNow();
    // tm_to_secs takes the year from 1900 and the month from 0, as in the C library's tm, while
    // LocalTime has them as on a calendar.
    const std::int64_t now = tables::tm_to_secs({t.year - 1900, t.month - 1, t.day, t.hour, t.minute, t.second});
    std::vector<std::string> earlier;
    // Seven names, from one second before now to five seconds after. The fetch's own second is
    // thus taken even if the clock moves on a little before the journal is published.
    for (std::int64_t s = now - 1; s <= now + 5; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "journal/Boka_%010lld", static_cast<long long>(s));
        earlier.push_back(file(name));
        ASSERT_TRUE(tables_testing::writeBytes(earlier.back(), Bytes{'o', 'l', 'd'}));
    }
    EXPECT_EQ(fetch(), 0) << read("qtr_bat.log");
    for (const std::string& name : earlier) EXPECT_EQ(tables_testing::readBytes(name), (Bytes{'o', 'l', 'd'})) << name;
    const std::vector<std::string> published = finalFiles();
    // One more than was planted. The loop below picks out the name that was not there before,
    // since the fetch decides which second it takes.
    ASSERT_EQ(published.size(), earlier.size() + 1);
    std::vector<std::string> fresh;
    for (const std::string& name : published)
        if (std::find(earlier.begin(), earlier.end(), name) == earlier.end()) fresh.push_back(name);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(recordsOf(tables_testing::readBytes(fresh[0])), recordsOf(tables_testing::tableBytes(journal)));
    EXPECT_FALSE(std::filesystem::exists(temporary()));
}

TEST_F(ReceiptFetch, NoFreeFinalNameEndsWithAnErrorAndKeepsTheJournalForTheNextTry) {
    // Every final name of the minute the fetch may take is there already:
    // the journal waits under its temporary name, and the command says so
    // with an error instead of ending 0 with no journal published.
    startJournalScale();
    // One try only, so the error in the log belongs to the publishing and no later try can hide
    // it.
    device(0);
    const platform::LocalTime t = platform::clock().localNow();
    const std::int64_t now = tables::tm_to_secs({t.year - 1900, t.month - 1, t.day, t.hour, t.minute, t.second});
    std::vector<std::string> earlier;
    // From now - 1 to now + 180 is 182 names, well over the minute, so time passing during the
    // fetch does not lead to a free one.
    for (std::int64_t s = now - 1; s <= now + 180; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "journal/Boka_%010lld", static_cast<long long>(s));
        earlier.push_back(file(name));
        ASSERT_TRUE(tables_testing::writeBytes(earlier.back(), Bytes{'o', 'l', 'd'}));
    }
    EXPECT_EQ(fetch(), 99) << read("qtr_bat.log");
    EXPECT_NE(read("qtr_bat.log").find("Q25134 L3"), std::string::npos) << read("qtr_bat.log");
    const std::string errors = read("qtr_err.log");
    // 17 is EEXIST on Linux: the name wanted for Boks.tmp was already there.
    EXPECT_NE(errors.find("Boks.tmp, errno=17"), std::string::npos) << errors;
    for (const std::string& name : earlier) EXPECT_EQ(tables_testing::readBytes(name), (Bytes{'o', 'l', 'd'})) << name;
    EXPECT_EQ(finalFiles().size(), earlier.size());
    // Unlike after a broken fetch, the journal is complete here and lacks nothing but its final
    // name.
    const Bytes kept = tables_testing::readBytes(temporary());
    EXPECT_EQ(recordsOf(kept), recordsOf(tables_testing::tableBytes(journal)));
    EXPECT_EQ(tables_testing::u32At(kept, 2942), wholeRecords(kept));
}

TEST_F(Fetch, RepeatedBlockReplacesWhatItWroteBefore) {
    // A resumed fetch after the scale reported 52050 for the block received
    // last: the file goes back to where that block began, whatever the
    // length of its records.
    startScale(articles(5));
    GenTable before = articles(0);
    for (int n = 1; n <= 4; ++n) {
        GenTable one = articles(n);
        before.records.push_back(one.records.back());
    }
    const Bytes beforeBytes = tables_testing::tableBytes(before);
    ASSERT_TRUE(tables_testing::writeBytes(file("plst.qt"), beforeBytes));
    ovrix::Run& r = run;
    // Two records of the last block (records 3 and 4) began at this position.
    const Bytes firstTwo = tables_testing::tableBytes([&] {
        GenTable t = before;
        t.records.resize(2);
        return t;
    }());
    // Equal numbers say that the block the scale complained of is the one received last, which is
    // the case in which the file goes back. recordsInLastBlock is 2 because records 3 and 4 of the
    // four on disk came with it.
    r.duplicate.errorBlock = 9;
    r.duplicate.lastBlock = 9;
    r.duplicate.recordsInLastBlock = 2;
    // A byte position and not a record number: the size of a table file with two records is the
    // place where record 3 begins.
    r.duplicate.positionBeforeLastBlock = static_cast<std::int64_t>(firstTwo.size());
    // The transfer runs on its own here, over a link the test opens.
    ovrix::control::Frame frame(r);
    // No command line or device file is read in this test, so the settings that qtr_open works
    // with are filled in by hand before the call.
    r.conf._prot = 1;
    r.conf._modart = 2;
    r.conf.scaleType = 'S';
    r.conf.scaleVersion = 250;
    r.chan.IPAddr = "127.0.0.1";
    r.chan.PortAddr = scale->port();
    ASSERT_EQ(ovrix::link::qtr_open(frame.links(), r.chan, r.hdlc, r.edvConf, r.conf), 0);
    ovrix::QtrFile f;
    f.commandLetter = 'H';
    f._D_Name = "PLST";
    f._fsw = file("plst.qt");
    f.scaleNumber = 1;
    f.dataKind = 2;
    // Marks the fetch as a continuation, so that plst.qt is cut back and added to rather than
    // begun anew.
    f.continuation = 1;
    EXPECT_EQ(ovrix::control::qtr_trans(frame.links(), f), 0);
    const Bytes after = tables_testing::readBytes(file("plst.qt"));
    Bytes expected = recordsOf(firstTwo);
    const Bytes served = recordsOf(tables_testing::tableBytes(articles(5)));
    expected.insert(expected.end(), served.begin(), served.end());
    EXPECT_EQ(recordsOf(after), expected);
    // Two records kept and five served make 7; appending without going back would give 4 + 5 = 9.
    EXPECT_EQ(tables_testing::u32At(after, 2942), 7u);
}

TEST_F(Fetch, BreakDuringAFetchEndsWithSix) {
    // The program in a process of its own against the scale on its thread,
    // which stops sending after the fifth block.
    scale = std::make_unique<ovrixsim::Scale>(options);
    ASSERT_TRUE(tables_testing::writeTable(file("served.qt"), articles(50)));
    ASSERT_TRUE(scale->addTableFile(file("served.qt"), "PLST"));
    ovrixsim::Faults f;
    // The pause holds the child in the middle of its 50 records, so the signal cannot arrive after
    // the fetch has already ended.
    f.pauseAfterBlock = 5;
    scale->setFaults(f);
    ASSERT_TRUE(scale->start()) << scale->error();
    device();
    platform::SpawnedChild child;
    platform::ChildOptions childOptions;
    childOptions.workingFolder = dir.path();
    // Both variables point into the test's folder, where the error log is read afterwards.
    childOptions.env = {{"QTR_LOG", dir.path()}, {"QTR_INIT", dir.path()}};
    ASSERT_TRUE(
        child.start({OVRIX_PROGRAM, "/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}, childOptions));
    // Waits for the scale's own counter instead of a fixed time. The signal goes out once five
    // records are acknowledged, which is also the count expected in the file at the end.
    ASSERT_TRUE(scale->waitFor([](const ovrixsim::Counters& c) { return c.recordsAcknowledged >= 5; }, 60'000))
        << child.output();
    child.sendBreak(platform::BreakSignal::Interrupt);
    const platform::ChildResult r = child.wait(60'000);
    // Code 6 shows that the program handled the signal and ended by itself; killed by the signal,
    // it would not have returned a code of its own.
    EXPECT_EQ(r.exitCode, 6) << r.output;
    EXPECT_NE(read("qtr_err.log").find(" BREAK SIGNAL  abortion by user"), std::string::npos);
    scale->stop();
    // The fetch's records so far are in the file, and its count says so.
    EXPECT_EQ(headerCount("plst.qt"), 5u);
}

// A parameter file for a fetch: its first record is what the scale is
// asked with.
GenTable priceSelection(std::vector<tables_testing::GenRecord> records) {
    return tables_testing::makeTable(tables::HeaderKind::HE93,
                                     {{"ARNU", tables::INTEGER, 6}, {"MENG", tables::INTEGER, 4}}, std::move(records));
}

TEST_F(Fetch, ParameterFileRecordGoesOutWithTheRequest) {
    const GenTable table = articles(12);
    startScale(table);
    // Two records, to show that just the first is used: 42 and 5 go out, while 7 and 3 must not
    // appear in the request.
    ASSERT_TRUE(tables_testing::writeTable(
        file("sel.qt"), priceSelection({{{std::int64_t{42}, std::int64_t{5}}}, {{std::int64_t{7}, std::int64_t{3}}}})));
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt", "/parfsel.qt"}), 0)
        << read("qtr_bat.log");

    // Acknowledgements begin with the same two fields as the request, PLST and H01. Those whose
    // third field starts with ACK are left out, so that one telegram should remain.
    std::vector<std::vector<std::string>> fetches;
    for (const auto& t : scale->received())
        if (t.size() >= 3 && t[0] == "PLST  " && t[1] == "H01" && t[2].rfind("ACK", 0) != 0) fetches.push_back(t);
    ASSERT_EQ(fetches.size(), 1u) << read("qtr_bat.log");
    // The table and letter, then the first record's fields (and the block
    // mark this scale asks for), and no more.
    EXPECT_EQ(fetches[0], (std::vector<std::string>{"PLST  ", "H01", "ARNU42", "MENG5", "BLK "}));
    EXPECT_EQ(recordsOf(tables_testing::readBytes(file("plst.qt"))), recordsOf(tables_testing::tableBytes(table)));
}

struct BadParameterFile {
    const char* name;
    bool written;  // false: the file is not there
    const char* statusLine;
};

class FetchParameterFile : public ScaleFixture, public ::testing::WithParamInterface<BadParameterFile> {};

TEST_P(FetchParameterFile, ThatGivesNoRecordEndsTheFetchBeforeItsRequest) {
    startScale(articles(12));
    // With written false, /parf names a file that does not exist; otherwise the file has a header
    // and no record. The two are told apart in the batch log, as Q25126 and Q25151.
    if (GetParam().written) {
        ASSERT_TRUE(tables_testing::writeTable(file("sel.qt"), priceSelection({})));
    }
    EXPECT_NE(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt", "/parfsel.qt"}), 0);
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find(GetParam().statusLine), std::string::npos) << batch;
    // The parameter file is read before the request goes out, so the scale must not have seen an H
    // telegram at all.
    EXPECT_EQ(requests("PLST  ", 'H'), 0);
    EXPECT_EQ(headerCount("plst.qt"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, FetchParameterFile,
                         ::testing::Values(BadParameterFile{"missing", false, "Q25126 L3"},
                                           BadParameterFile{"withoutRecords", true, "Q25151 L3"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
