// The TCP telegram transport against a real loopback socket: the test holds
// the scale's end of the connection and writes and reads raw telegram
// bytes. Waits of the program run on the fixture's fake clock.
#include "ovrix_link/tcp_telegram.h"

#include <array>
#include <string>
#include <vector>

#include "ovrix_link_testing/scale_end.h"
#include "ovrix_run/trace.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/net.h"

namespace {

using ovrix::link::TcpTelegrams;
using ovrix::link::TelMsg;

using ovrix_link_testing::tel;

// The tests drive the transport from both ends of one connection: request() fills the request
// state in run.tel, the test picks msg_kind, and tcp sends what the scale end then reads raw. In
// the other direction scaleSends() supplies bytes, tcp parses them into msg->TCPMSG, and the
// outcome shows up in run.tel. Both directions share run.tel and msg, so a test that reads twice
// must take or reset the first block.
class TcpLink : public ovrix_testing::RunFixture {
protected:
    TcpLink() {
        // Makes 16-bit payload values big-endian, which the TIME rows of PayloadsByTable rely on.
        run.conf.inmo = 1;
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(scale.open(run, tcp));
        msg = std::make_unique<TelMsg>();
    }
    // A failed ASSERT leaves only this helper; the calling test runs on.
    void scaleSends(const std::string& bytes) { ASSERT_TRUE(scale.sends(bytes)); }
    std::string scaleReads() { return scale.reads(2000); }
    // Leaves msg_kind alone, so each caller sets it before TCPPut.
    void request(char letter, const std::string& table, std::uint16_t scaleNumber, std::string_view data = {}) {
        run.tel._AktIdent = letter;
        run.tel.tableName = table;
        run.tel.scaleNumber = scaleNumber;
        run.tel.data.assign(data.begin(), data.end());
        // The length counts 14 more than the payload: "WARE  ARNU" gives 24, an empty payload 14.
        run.tel.dataLength = static_cast<std::uint16_t>(data.size() + 14);
    }

    ovrix_link_testing::ScaleEnd scale;
    // Must stay declared before tcp: members are initialised in declaration order, and tcp takes
    // port in its constructor.
    ovrix::link::Port port{run};
    TcpTelegrams tcp{run, port};
    std::unique_ptr<TelMsg> msg;
};

TEST_F(TcpLink, ProgramRequestCarriesTheProgramIdentityAndTheBlockOptions) {
    run.identity.date = 1234567890;
    for (const int check : {1, 2}) {
        // Value 1 yields only the BLKI1 field; value 2 yields BLKS1 as well, placed between BLKI1
        // and the closing BLK.
        run.edvConf.blockcheck = static_cast<std::uint8_t>(check);
        request('N', "PROG  ", 3);
        msg->msg_kind = 2;
        EXPECT_EQ(tcp.TCPPut(*msg), 0);
        const std::string expected =
            check == 2 ? tel({"PROG  ", "N03", "HOVE9", "HORE62", "HODA1234567890", "BLKI1", "BLKS1", "BLK "})
                       : tel({"PROG  ", "N03", "HOVE9", "HORE62", "HODA1234567890", "BLKI1", "BLK "});
        EXPECT_EQ(scaleReads(), expected) << check;
        // TCPPut leaves the write index at the telegram's length after sending, whereas
        // TCPRecvQuit resets it to 0.
        EXPECT_EQ(msg->TCPMSG.s_widx, expected.size());
    }
}

// The clock bytes 15 CD 5B 07 are 0x075BCD15, sent as decimal 123456789. The time bytes 00 1E, FF
// FE and 01 02 become 30, -2 and 258, so the values are signed. One byte short, and none of the
// three fields is sent, not even the two whole ones. For PARA and FILTER the first six payload
// characters replace the table name.
TEST_F(TcpLink, PayloadsByTable) {
    struct Row {
        const char* name;
        const char* table;
        std::string data;
        std::uint8_t flag;
        std::string expected;
    };
    // UHR: the PC clock's four bytes in the PC's order; TIME: three 16-bit
    // values in the scale's order (INMO 1: big-endian).
    const Row rows[] = {
        {"clock", "UHR   ", std::string("\x15\xCD\x5B\x07", 4), 0, tel({"UHR   ", "N01", "UUHR123456789"})},
        {"clock with BLK", "UHR   ", std::string("\x15\xCD\x5B\x07", 4), 0x40,
         tel({"UHR   ", "N01", "UUHR123456789", "BLK "})},
        {"time", "TIME  ", std::string("\x00\x1E\xFF\xFE\x01\x02", 6), 0,
         tel({"TIME  ", "N01", "TIOU30", "MEZE-2", "WDOG258"})},
        {"time of 5 bytes", "TIME  ", std::string("\x00\x1E\xFF\xFE\x01", 5), 0, tel({"TIME  ", "N01"})},
        {"parameter table", "PARA  ", "WARE  ARNU", 0, tel({"WARE  ", "N01", "PARA"})},
        {"parameter answer", "PARA  ", "WARE  ANTW", 0, tel({"WARE  ", "N01"})},
        {"filter", "FILTER", "PLST  ", 0, tel({"PLST  ", "N01"})},
        {"plain", "WARE  ", "", 0x40, tel({"WARE  ", "N01", "BLK "})},
    };
    for (const Row& r : rows) {
        // Set anew for each row; 0x40 is what adds the closing BLK field.
        run.scale.FLAG = r.flag;
        request('N', r.table, 1, r.data);
        msg->msg_kind = 2;
        EXPECT_EQ(tcp.TCPPut(*msg), 0) << r.name;
        EXPECT_EQ(scaleReads(), r.expected) << r.name;
    }
}

TEST_F(TcpLink, UnknownTelegramKindIsRefusedAndNothingIsSent) {
    request('N', "WARE  ", 1);
    msg->msg_kind = 10;
    EXPECT_EQ(tcp.TCPPut(*msg), 25121);
    EXPECT_EQ(run.tel._E_level, 6);
    // An empty read shows that the kind is checked before a byte goes out.
    EXPECT_EQ(scale.reads(50), "");
}

TEST_F(TcpLink, QuitNumbersAndTheAcknowledgementNumber) {
    run.tel._AktIdent = 'n';
    run.tel._FolgKenn = 1;
    scaleSends(tel({"WARE  ", "n01", "QUIT52050", "BLK 3"}));
    // TCPRead returns 0 although the scale reported an error: the return value says that a block
    // arrived, and the scale's verdict is in run.tel.
    EXPECT_EQ(tcp.TCPRead(*msg), 0);
    // The scale's own number is kept here, while _Q_Nummer gets the program's number 25069.
    EXPECT_EQ(run.tel._TCP_Nummer, 52050);
    EXPECT_EQ(run.tel._Q_Nummer, 25069);
    EXPECT_EQ(run.tel.ulTCP_Blknr, 3u);
    EXPECT_EQ(run.tel._FolgKenn, 1);
    EXPECT_EQ(msg->TCPMSG.r_bstat, ovrix::TCP_BUF_COMPL);
    // Index of the BLK field, counted from 0: WARE, n01, QUIT52050, BLK 3.
    EXPECT_EQ(msg->TCPMSG.deidx, 3);

    // Without this the finished first block would still count as not taken, and the next read
    // would end with 4.
    ovrix::link::resetReceiveState(msg->TCPMSG);
    scaleSends(tel({"WARE  ", "n01", "QUIT0", "BLK 4"}));
    EXPECT_EQ(tcp.TCPRead(*msg), 0);
    EXPECT_EQ(run.tel._Q_Nummer, 0);
    // _FolgKenn survived the first answer with its error number and is cleared by QUIT0.
    EXPECT_EQ(run.tel._FolgKenn, 0);
}

TEST_F(TcpLink, ScaleLevelsByAnswerLetter) {
    struct Row {
        char sent;
        std::uint16_t kind;
        std::uint16_t level;
        ovrix::Status status;
    };
    // ELEV 20 on a fetch block counts as level 3; on any other answer the
    // scale's level 2 (a warning) goes through the answer split.
    const Row rows[] = {{'h', 5, 3, 52001}, {'n', 2, 2, 52001}};
    for (const Row& r : rows) {
        ovrix::link::resetReceiveState(msg->TCPMSG);
        run.tel._AktIdent = r.sent;
        msg->msg_kind = r.kind;
        scaleSends(tel({"WARE  ", std::string(1, r.sent) + "01", "QUIT52001", "ELEV20 the scale is busy", "BLK 1"}));
        // The return value is not looked at; level, number and text in run.tel are what the rows
        // compare.
        tcp.TCPCheckGet(*msg);
        EXPECT_EQ(run.tel._E_level, r.level) << r.sent;
        EXPECT_EQ(run.tel._Q_Nummer, r.status) << r.sent;
        EXPECT_EQ(run.tel.messageText, "the scale is busy") << r.sent;
    }
}

TEST_F(TcpLink, MessageTextsAreJoinedAndBounded) {
    run.tel._AktIdent = 'n';
    scaleSends(tel({"WARE  ", "n01", "ELEV10:first", "ETEXsecond", "ETEX", "ETEX" + std::string(300, 'x'), "BLK 1"}));
    EXPECT_EQ(tcp.TCPRead(*msg), 0);
    // One blank joins the parts, and the empty ETEX adds neither text nor a second blank. That
    // makes 13 characters before the 300 x, 313 in all before the cut.
    const std::string expected = ("first second " + std::string(300, 'x')).substr(0, ovrix::kMessageTextMax);
    EXPECT_EQ(run.tel.messageText, expected);
    // ELEV10 is level 1: the tens digit carries the level, and the colon behind the number is not
    // part of the text.
    EXPECT_EQ(run.tel._TCP_Level, 1);
}

TEST_F(TcpLink, BlkAsTheFirstFieldDoesNotCompleteABlock) {
    scaleSends(tel({"BLK "}));
    const std::uint64_t before = clock.millis();
    EXPECT_EQ(tcp.TCPRead(*msg), 4);  // then silence: 2000 empty reads
    EXPECT_EQ(run.tel._Q_Nummer, 25069);
    // Each empty read moves the fake clock by 100 ms, so giving up takes 200 seconds of program
    // time.
    EXPECT_EQ(clock.millis() - before, 2000u * 100);
    EXPECT_EQ(msg->TCPMSG.r_tstat, ovrix::TCP_BUF_DATMI);
}

TEST_F(TcpLink, ChunksCarryingNulBytes) {
    // A chunk opening with NUL is taken from its second byte up to the next
    // NUL; one ending with NUL up to its first NUL.
    scaleSends(std::string("\0WARE  \x1b", 8));
    EXPECT_EQ(tcp.TCPRead(*msg, 8), 4);
    // Seven of the eight bytes arrive; the NUL is dropped and does not count in r_widx. No BLK
    // follows, hence the 4 above.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg->TCPMSG.recv_buf.data()), msg->TCPMSG.r_widx),
              "WARE  \x1b");
}

TEST_F(TcpLink, AcknowledgementLettersAndTheProgramScaleNumber) {
    struct Row {
        std::uint16_t kind;
        const char* table;
        std::string expected;
    };
    // The message kind alone picks the letter: 2 gives N, 5 H, 7 K and 9 S. For PROG the scale
    // number goes out as 00 although scaleNumber is 5.
    const Row rows[] = {
        {2, "PROG  ", tel({"PROG  ", "N00", "ACK 7", "BLK "})},
        {5, "WARE  ", tel({"WARE  ", "H05", "ACK 7", "BLK "})},
        {7, "WARE  ", tel({"WARE  ", "K05", "ACK 7", "BLK "})},
        {9, "WARE  ", tel({"WARE  ", "S05", "ACK 7", "BLK "})},
    };
    for (const Row& r : rows) {
        msg->msg_kind = r.kind;
        run.tel.tableName = r.table;
        run.tel.scaleNumber = 5;
        run.tel.ulTCP_Blknr = 7;
        tcp.TCPRecvQuit(*msg);
        EXPECT_EQ(run.tel._Q_Nummer, 0);
        EXPECT_EQ(scaleReads(), r.expected) << r.kind;
        EXPECT_EQ(msg->TCPMSG.s_widx, 0);
    }
}

TEST_F(TcpLink, FetchSplitWalksBlocksAndFindsFields) {
    msg->msg_kind = 5;
    run.tel._AktIdent = 'h';
    scaleSends(tel(
        {"WARE  ", "h02", "ARNU12", "NAMEApple", "BLK 1", "WARE  ", "h02", "NAMEPear", "ARNU13", "QUIT0", "BLK 2"}));
    EXPECT_EQ(tcp.TCPCheckGet(*msg), 0);
    const ovrix::link::TcpMsg& m = msg->TCPMSG;
    EXPECT_EQ(run.tel.tableName, "WARE  ");
    EXPECT_EQ(run.tel.scaleNumber, 2);
    EXPECT_EQ(run.tel._ablk, 1);
    // Fields are numbered through the whole buffer: 0 and 1 are table name and letter, 2 and 3 the
    // data, 4 is BLK 1. The second block starts at field 5.
    EXPECT_EQ(m.recsidx, 2);
    EXPECT_EQ(m.receidx, 3);
    EXPECT_EQ(m.r_bstat, ovrix::TCP_BUF_COMPL);
    // Already the number of the last block received, although the split still stands on the first
    // one.
    EXPECT_EQ(run.tel.ulTCP_Blknr, 2u);
    EXPECT_EQ(run.tel._FolgKenn, 0);

    // TCPReadData looks up each symbol among the current block's fields and stores offset and
    // width of the text behind the four symbol letters. The offsets point into recv_buf, so they
    // hold only while that buffer is unchanged.
    tables::TBF tbf;
    tbf.TBF_anz = 3;
    tbf.entries[0].symbol = {'A', 'R', 'N', 'U'};
    tbf.entries[1].symbol = {'N', 'A', 'M', 'E'};
    tbf.entries[2].symbol = {'P', 'R', 'I', 'C'};
    EXPECT_EQ(tcp.TCPReadData(*msg, tbf), 0);
    EXPECT_EQ(tbf.entries[0].used, 1);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(m.recv_buf.data()) + tbf.entries[0].offset, tbf.entries[0].width),
        "12");
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(m.recv_buf.data()) + tbf.entries[1].offset, tbf.entries[1].width),
        "Apple");
    EXPECT_EQ(tbf.entries[2].used, 0);
    // A symbol not found keeps the index of the entry before it, and the call still returns 0
    // because others matched.
    EXPECT_EQ(tbf.entries[2].index, tbf.entries[1].index);

    tcp.TCPReadBlock(*msg);
    // Data now starts at field 7; the end index 10 is the BLK 2 field itself, whereas the first
    // block ended one field before its BLK.
    EXPECT_EQ(m.recsidx, 7);
    EXPECT_EQ(m.receidx, 10);
    EXPECT_EQ(m.r_bstat, ovrix::TCP_BUF_COMPL);
    EXPECT_EQ(tcp.TCPReadData(*msg, tbf), 0);
    // NAME now comes before ARNU in the block, so the lookup does not depend on field order.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(m.recv_buf.data()) + tbf.entries[1].offset, tbf.entries[1].width),
        "Pear");

    tables::TBF none;
    none.TBF_anz = 1;
    none.entries[0].symbol = {'X', 'X', 'X', 'X'};
    // Only when no symbol at all matches does the call return 1 and set 25100.
    EXPECT_EQ(tcp.TCPReadData(*msg, none), 1);
    EXPECT_EQ(run.tel._Q_Nummer, 25100);
}

TEST_F(TcpLink, BlkWhereTheTableNameBelongs) {
    msg->msg_kind = 5;
    scaleSends(tel({"BLK ", "BLK 1", "WARE  ", "h01", "ARNU1", "BLK 2"}));
    EXPECT_EQ(tcp.TCPCheckGet(*msg), 25119);
    EXPECT_EQ(run.tel._E_level, 5);
    // The name comes from the block behind the bad one.
    EXPECT_EQ(run.tel.tableName, "WARE  ");
}

TEST_F(TcpLink, AttributeAnswerBecomesFieldRows) {
    msg->msg_kind = 7;
    run.tel.tableName = "WARE  ";
    // After the equals sign come length, minimum, maximum, type, key flag and optional flag.
    // ARNU=6;0;999999;6;1;1 is thus a key of length 6 and type 6 with values up to 999999.
    scaleSends(tel({"WARE  ", "k01", "ARNU=6;0;999999;6;1;1", "NAME=20;0;0;1;0;1", "BITS=2;0;3;7;0;1",
                    "FLGS=2;0;1;8;0;0", "BIGN=19;-5;9223372036854775807;6;0;1", "QUIT0", "BLK 1"}));
    EXPECT_EQ(tcp.TCPCheckGet(*msg), 0);
    EXPECT_EQ(tcp.TCPReadAtt(*msg), 0);
    // Fatal, because the rows below are indexed up to 4. QUIT and BLK are not counted as
    // attributes.
    ASSERT_EQ(run.tel._Q_Feldanz, 5);
    const auto& r = run.tel.attributes;
    EXPECT_EQ(r[0].symbolText(), "ARNU");
    EXPECT_EQ(r[0].length, 6);
    EXPECT_EQ(tables::toInt64(r[0].max), 999999);
    EXPECT_EQ(r[0].type, 6);
    EXPECT_TRUE(r[0].key);
    EXPECT_TRUE(r[0].optional);
    EXPECT_FALSE(r[1].key);
    // BITS was sent with the optional flag 1 and FLGS with 0; for types 7 and 8 the type overrides
    // the flag.
    EXPECT_FALSE(r[2].optional);  // type 7: never carried
    EXPECT_TRUE(r[3].optional);   // type 8: always carried
    EXPECT_EQ(tables::toInt64(r[4].min), -5);
    EXPECT_EQ(r[4].max, tables::kI64Max);
}

TEST_F(TcpLink, MoreAttributesThanRowsAreRefused) {
    msg->msg_kind = 7;
    run.tel.tableName = "WARE  ";
    std::string answer = tel({"WARE  ", "k01"});
    // Names run from A100 to A200, so each keeps the four letters of a symbol.
    for (int i = 0; i < 101; ++i) answer += tel({"A" + std::to_string(100 + i) + "=1;0;9;6;0;1"});
    answer += tel({"QUIT0", "BLK 1"});
    scaleSends(answer);
    EXPECT_EQ(tcp.TCPCheckGet(*msg), 0);
    tcp.TCPReadAtt(*msg);
    EXPECT_EQ(run.tel._Q_Nummer, 25096);
    // The first 100 rows stay filled; the 101st is reported and not stored.
    EXPECT_EQ(run.tel._Q_Feldanz, 100);
}

TEST_F(TcpLink, FieldTableIsNeverOverrun) {
    // 5000 empty fields: more than the table's 1200 entries, and no block
    // can end among them.
    scaleSends(std::string(5000, '\x1b'));
    EXPECT_EQ(tcp.TCPRead(*msg), 4);
    EXPECT_EQ(run.tel._Q_Nummer, 25131);
    EXPECT_EQ(msg->TCPMSG.r_bstat, ovrix::TCP_BUF_OVERF);
    // The write index stops at the last valid entry, 1199, instead of moving past it.
    EXPECT_EQ(msg->TCPMSG.pwidx, ovrix::link::kFieldEntries - 1);
}

TEST_F(TcpLink, TelegramLongerThanTheBufferIsAnErrorOfItsBlock) {
    std::string first = tel({"WARE  ", "h01"});
    while (first.size() < 6100) first += tel({"NAME" + std::string(40, 'a')});
    // The block's end lies beyond the buffer, so no whole block can be handed out and the read
    // returns 4. The next test gets the same buffer state with 0, because a whole block is in
    // front.
    first += tel({"BLK 1"});
    scaleSends(first);
    msg->msg_kind = 5;
    run.tel._AktIdent = 'h';
    EXPECT_EQ(tcp.TCPRead(*msg), 4);
    EXPECT_EQ(run.tel._Q_Nummer, 25131);
    EXPECT_EQ(run.tel.messageText, ">telegram longer than the receive buffer");
    EXPECT_EQ(msg->TCPMSG.r_bstat, ovrix::TCP_BUF_OVERF);
}

TEST_F(TcpLink, FullBufferBehindAWholeBlockIsReadOn) {
    // Two blocks of about 3100 bytes each: together more than the buffer.
    std::string first = tel({"WARE  ", "h01"});
    while (first.size() < 3100) first += tel({"NAME" + std::string(40, 'a')});
    first += tel({"BLK 1"});
    std::string second = tel({"WARE  ", "h01"});
    while (second.size() < 3100) second += tel({"NAME" + std::string(40, 'b')});
    second += tel({"BLK 2"});
    scaleSends(first + second);
    msg->msg_kind = 5;
    run.tel._AktIdent = 'h';
    EXPECT_EQ(tcp.TCPRead(*msg), 0);
    EXPECT_EQ(msg->TCPMSG.r_bstat, ovrix::TCP_BUF_OVERF);
    // Reading stopped because at most one chunk of room was left.
    EXPECT_GE(msg->TCPMSG.r_widx, ovrix::link::kTcpBufferSize - ovrix::link::kReadChunk);
    // The consumer took the first block; the rest is read on from the front.
    msg->TCPMSG.r_bstat = ovrix::TCP_BUF_DATMI;
    // Taking a block means both steps: the state goes back to DATMI and the read index to the
    // first byte of the second block.
    msg->TCPMSG.r_ridx = static_cast<std::uint16_t>(first.size());
    EXPECT_EQ(tcp.TCPRead(*msg), 0);
    EXPECT_EQ(msg->TCPMSG.r_bstat, ovrix::TCP_BUF_COMPL);
    EXPECT_EQ(run.tel.ulTCP_Blknr, 2u);
}

TEST_F(TcpLink, ReadBehindABlockNobodyTookEndsAtOnce) {
    scaleSends(tel({"WARE  ", "h01", "ARNU1", "BLK 1"}) + tel({"WARE  ", "h01", "ARNU2", "BLK 2"}));
    msg->msg_kind = 5;
    EXPECT_EQ(tcp.TCPRead(*msg), 0);
    ASSERT_EQ(msg->TCPMSG.r_bstat, ovrix::TCP_BUF_COMPL);
    // Read again without the block taken: nothing new could come.
    EXPECT_EQ(tcp.TCPRead(*msg), 4);
    EXPECT_EQ(run.tel._Q_Nummer, 25069);
}

TEST_F(TcpLink, ReadOfAnEmptyBufferStartsItsTelegramAfresh) {
    // A conversion that emptied the buffer and left the telegram state
    // complete: the next read still reads.
    msg->msg_kind = 5;
    // The empty buffer outweighs the completed telegram state set next.
    msg->TCPMSG.r_bstat = ovrix::TCP_BUF_EMPTY;
    msg->TCPMSG.r_tstat = ovrix::TCP_BUF_COMPL;
    scaleSends(tel({"WARE  ", "h01", "ARNU2", "BLK 2"}));
    EXPECT_EQ(tcp.TCPRead(*msg), 0);
    EXPECT_EQ(run.tel.ulTCP_Blknr, 2u);
}

TEST_F(TcpLink, LineTheScaleClosedEndsTheReadAtOnce) {
    run.trace.testMode = 2;
    openTraceFile(run, ovrix::TraceFileKind::Debug, file("stderr.log"));
    scaleSends(tel({"WARE  ", "h01", "ARNU1"}));
    scale.close();
    msg->msg_kind = 5;
    EXPECT_EQ(tcp.TCPRead(*msg), 4);
    // The same results as after silence; only the debug line checked below tells a closed line
    // from a timeout.
    EXPECT_EQ(run.tel._Q_Nummer, 25069);
    run.trace.debug.close();
    // Seen as the end of the line, not as reads that came back empty.
    EXPECT_NE(read("stderr.log").find("the line ended before the block did"), std::string::npos);
}

TEST_F(TcpLink, DumpShowsEscAndTheTraceFileKeepsItRaw) {
    run.trace.testMode = 2;
    openTraceFile(run, ovrix::TraceFileKind::Debug, file("stderr.log"));
    run.trace.traceMode = 2;
    openTraceFile(run, ovrix::TraceFileKind::Trace, file("qtr_trc.log"));
    request('N', "WARE  ", 1);
    msg->msg_kind = 2;
    tcp.TCPPut(*msg);
    // Both files are closed before they are read back, so that buffered text has reached them.
    run.trace.debug.close();
    run.trace.trace.close();
    // ESC is shown as five characters, blanks included, which is why three blanks follow WARE.
    EXPECT_NE(read("stderr.log").find("TCPPut: WARE   ESC N01 ESC \r\n"), std::string::npos);
    EXPECT_NE(read("qtr_trc.log").find(" | WARE  \x1bN01\x1b\r\n"), std::string::npos);
}

TEST(TcpCheckBlk, Fields) {
    struct Row {
        std::string field;
        ovrix::Status status;
        std::uint32_t block;
        std::uint16_t length;
    };
    // The length is one more than the bytes up to and including ESC: "BLK 12" with ESC is 7 bytes
    // and gives 8. A missing number counts as block 0, but a missing ESC is refused even behind a
    // valid number.
    const Row rows[] = {
        {"BLK \x1b", 0, 0, 6},  {"BLK 12\x1bX", 0, 12, 8},  {"BLK 4294967295\x1b", 0, 4294967295u, 16},
        {"BLK 3", 25105, 0, 0}, {"BLKX3\x1b", 25105, 0, 0}, {"BL", 25105, 0, 0},
    };
    for (const Row& r : rows) {
        // Preset to 99 so that the zeros expected on failure must have been written by the call.
        std::uint32_t block = 99;
        std::uint16_t length = 99;
        EXPECT_EQ(ovrix::link::TCPCheckBLK(platform::asBytes(r.field), block, length), r.status) << r.field;
        EXPECT_EQ(block, r.block) << r.field;
        EXPECT_EQ(length, r.length) << r.field;
    }
}

TEST(EscVisible, SlicesStopAtTheTargetSize) {
    const std::string text = tel({"WARE  ", "N01"}) + std::string(80, 'z');
    std::size_t pos = 0;
    // pos is advanced by the call, so the second call goes on where this slice ended. A slice may
    // stop up to four characters short of 60 but must not pass it.
    const std::string first = ovrix::link::esc_visible(platform::asBytes(text), pos, 60);
    EXPECT_EQ(first.substr(0, 22), "WARE   ESC N01 ESC zzz");
    EXPECT_GE(first.size(), 56u);
    EXPECT_LE(first.size(), 60u);
    const std::string rest = ovrix::link::esc_visible(platform::asBytes(text), pos, 1000);
    EXPECT_EQ(pos, text.size());
    // Each of the two ESC bytes grows from one character to five, so 91 bytes become 99 characters
    // with nothing lost between the slices.
    EXPECT_EQ(first.size() + rest.size(), text.size() + 8);
}

}  // namespace
