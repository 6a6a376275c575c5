// The request layer over a real loopback socket whose scale end the test
// holds: each case puts the scale's answer on the line, runs one request
// and looks at the telegram state. Waits run on the fake clock.
#include "ovrix_control/request.h"

#include <array>
#include <functional>
#include <string>

#include "ovrix_control/receive_checks.h"
#include "ovrix_link_testing/scale_end.h"
#include "ovrix_run/logs.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/bytes.h"
#include "platform/net.h"

namespace {

using ovrix::control::edv_req;
using ovrix::control::edv_se_data;

using ovrix_link_testing::tel;

// All cases work on one run: command() fills run.tel, edv_req reads it and leaves its result
// there, and the scale's end is the other side of links.tcp. Nothing connects on demand, so the
// constructor has to open that end before the first request.
class Request : public ovrix_testing::RunFixture {
protected:
    Request() {
        // Three errors are allowed here, so a single bad answer keeps its own level; the retry
        // test lowers _wcmd to 1 to get past the count.
        run.conf.scaleType = 'S';
        run.conf._wcmd = 3;
        EXPECT_TRUE(scale.open(run, links.tcp));
        msg = std::make_unique<ovrix::link::TelMsg>();
    }
    // A failed ASSERT_TRUE leaves only this helper, not the test that called it, which then goes
    // on without an answer on the line.
    void scaleSends(const std::string& bytes) { ASSERT_TRUE(scale.sends(bytes)); }
    std::string scaleReads() { return scale.reads(); }
    // Sets just the fields that describe a request. Error count, level and status stay as the last
    // request left them, so a test that needs a fresh state must reset run.tel itself.
    void command(char letter, const char* table, std::uint16_t kind, std::uint16_t scaleNumber = 1) {
        run.tel._AktIdent = letter;
        run.tel.tableName = table;
        run.tel.scaleNumber = scaleNumber;
        run.tel.dataLength = 14;
        msg->msg_kind = kind;
    }

    ovrix_link_testing::ScaleEnd scale;
    // Must stay ahead of links, which takes a reference to it: members are built in the order they
    // are declared.
    ovrix::link::Port port{run};
    ovrix::link::Links links{run, port};
    std::unique_ptr<ovrix::link::TelMsg> msg;
};

TEST_F(Request, MutatedAnswers) {
    struct Row {
        const char* name;
        char letter;
        const char* table;
        std::uint16_t kind;
        std::string answer;
        // What edv_req returns, while status is compared with _Q_Nummer. For scale errors the
        // first digit after ELEV decides: ELEV30 with QUIT52001 gives level 3 and status 52001,
        // but the warning ELEV10 ends as 0 and 0 and is only counted in reported.
        std::uint16_t level;
        ovrix::Status status;
        // Runs after level and status are compared; rows that need no more leave it null.
        std::function<void(ovrix::Run&)> check;
    };
    // Longer than the fields it goes into, so that the cut shows: KUND keeps 80 characters and the
    // warehouse list 128.
    const std::string longText(300, 'k');
    const Row rows[] = {
        {"program", 'N', "PROG  ", 2,
         tel({"PROG  ", "n00", "FLAG64", "VERS8", "REV 12", "DATE1600000000", "PROGQT" + std::string(30, '9'),
              "KUND" + longText, "SONDspecial", "LDBV3", "LDBR4", "IBDT5", "COPG6", "QUIT0", "BLK 9"}),
         0, 0,
         [](ovrix::Run& r) {
             // VERS8 and REV 12 combine as 8 * 100 + 12.
             EXPECT_EQ(r.conf.scaleVersion, 812);
             EXPECT_EQ(r.scale.FLAG, 64);
             // The answer carries QT and thirty nines; twelve characters are kept, and the same
             // twelve stand at offset 8 of the answer data.
             EXPECT_EQ(r.scale.PROG, "QT" + std::string(10, '9'));
             EXPECT_EQ(r.scale.KUND.size(), 80u);
             EXPECT_EQ(r.scale.COPG, 6);
             EXPECT_EQ(r.tel.ulTCP_Blknr, 9u);
             ASSERT_EQ(r.tel.data.size(), ovrix::control::kProgAnswerBytes);
             EXPECT_EQ(r.tel.data[1], 8);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.tel.data.data()) + 8, 12),
                       "QT" + std::string(10, '9'));
         }},
        {"program of version 7.20", 'N', "PROG  ", 2,
         tel({"PROG  ", "n00", "VERS7", "REV 20", "DATE1", "LDBV3", "COPG6", "QUIT0", "BLK 1"}), 0, 0,
         [](ovrix::Run& r) {
             // VERS7 and REV 20 make 720, enough for LDBV to be taken, while the COPG6 in the same
             // answer is passed over.
             EXPECT_EQ(r.scale.LDBV, 3);
             EXPECT_EQ(r.scale.COPG, 0xFFFF);  // only from 8.00
         }},
        {"program too old", 'N', "PROG  ", 2,
         tel({"PROG  ", "n00", "FLAG0", "VERS1", "REV 99", "DATE1", "PROGX", "QUIT0", "BLK 1"}), 6, 25129, nullptr},
        {"program without data", 'N', "PROG  ", 2, tel({"PROG  ", "n00", "FLAG0", "QUIT0", "BLK 1"}), 0, 0,
         [](ovrix::Run& r) { EXPECT_EQ(r.conf.scaleVersion, 0); }},
        {"warehouse list cut to its field", 'N', "WARE  ", 2,
         tel({"WARE  ", "n01", "WRSO7", "WRIS8", "WLIS" + longText, "QUIT0", "BLK 2"}), 0, 0,
         [](ovrix::Run& r) {
             // Two numbers of four bytes, a length of two bytes and 128 characters of text: 8 + 2
             // + 128 = 138. Without a text, as in the next row, only the 8 bytes of the numbers
             // remain.
             EXPECT_EQ(r.tel.dataLength, 138);
             EXPECT_EQ(r.tel.data[0], 7);
             EXPECT_EQ(r.tel.data[4], 8);
             // The text's length, low byte first.
             EXPECT_EQ(r.tel.data[8] | r.tel.data[9] << 8, 128);
         }},
        {"warehouse numbers only", 'N', "WARE  ", 2, tel({"WARE  ", "n01", "WRSO1", "WRIS2", "QUIT0", "BLK 2"}), 0, 0,
         [](ovrix::Run& r) { EXPECT_EQ(r.tel.dataLength, 8); }},
        {"another scale answers", 'N', "UHR   ", 2, tel({"UHR   ", "n07", "QUIT0", "BLK 1"}), 0, 0,
         [](ovrix::Run& r) { EXPECT_EQ(r.tel.scaleNumber, 7); }},
        {"answer letter not the request's", 'N', "UHR   ", 2, tel({"UHR   ", "k01", "QUIT0", "BLK 1"}), 5, 25093,
         [](ovrix::Run& r) { EXPECT_EQ(r.tel.errorCount, 1); }},
        {"answer for another table, then silence", 'N', "UHR   ", 2, tel({"UHR2  ", "n01", "QUIT0", "BLK 1"}), 4, 25069,
         nullptr},
        {"block field in place of the table name", 'N', "UHR   ", 2, tel({"BLK 1", "BLK 2", "n01", "X", "BLK 3"}), 5,
         25119, [](ovrix::Run& r) { EXPECT_EQ(r.tel.reported, 1); }},
        {"scale warning", 'N', "UHR   ", 2, tel({"UHR   ", "n01", "ELEV10 almost", "QUIT52001", "BLK 1"}), 0, 0,
         [](ovrix::Run& r) { EXPECT_EQ(r.tel.reported, 1); }},
        {"scale error level 3", 'N', "UHR   ", 2, tel({"UHR   ", "n01", "ELEV30 no", "QUIT52001", "BLK 1"}), 3, 52001,
         nullptr},
        {"scale error level 6", 'N', "UHR   ", 2, tel({"UHR   ", "n01", "ELEV60", "QUIT52002", "BLK 1"}), 6, 52002,
         nullptr},
        {"block zero needs no acknowledgement", 'N', "UHR   ", 2, tel({"UHR   ", "n01", "QUIT0", "BLK "}), 0, 0,
         [](ovrix::Run& r) { EXPECT_EQ(r.tel.ulTCP_Blknr, 0u); }},
        {"highest block number", 'N', "UHR   ", 2, tel({"UHR   ", "n01", "QUIT0", "BLK 4294967295"}), 0, 0,
         [](ovrix::Run& r) { EXPECT_EQ(r.tel.ulTCP_Blknr, 4294967295u); }},
        {"attributes", 'K', "WARE  ", 7,
         tel({"WARE  ", "k01", "ARNU=6;1;999999;6;1;1", "NAME=20;0;0;1;0;1", "QUIT0", "BLK 1"}), 0, 0,
         [](ovrix::Run& r) {
             // One for each attribute field of the answer, here ARNU and NAME; QUIT and BLK are
             // not counted.
             EXPECT_EQ(r.tel._Q_Feldanz, 2);
             EXPECT_EQ(r.tel._FolgKenn, 1);
             EXPECT_EQ(r.tel.attributes[1].symbolText(), "NAME");
         }},
        {"no attributes", 'K', "WARE  ", 7, tel({"WARE  ", "k01", "QUIT0", "BLK 1"}), 0, 0,
         [](ovrix::Run& r) { EXPECT_EQ(r.tel._Q_Feldanz, 0); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one run. Without the reset, errorCount and reported would add up over the
        // rows, and the 812 of the first row would still be there when the program without data
        // expects version 0.
        run.tel = ovrix::Tel{};
        run.scale = ovrix::ScaleProgram{};
        run.conf.scaleVersion = 0;
        // The program request goes out with scale number 0, matching the n00 in its answers; the
        // other tables ask scale 1.
        command(r.letter, r.table, r.kind, r.letter == 'N' && std::string(r.table) == "PROG  " ? 0 : 1);
        // The answer has to be on the line before the request runs, because edv_req does not
        // return to the test until it has read one or its wait has run out.
        scaleSends(r.answer);
        EXPECT_EQ(edv_req(links, *msg), r.level);
        EXPECT_EQ(run.tel._Q_Nummer, r.status);
        if (r.check) r.check(run);
        // Takes the request and any acknowledgement off the line, so they don't pile up for the
        // next row.
        scaleReads();
    }
}

TEST_F(Request, FetchAndSendRequestsAwaitNoAnswer) {
    command('H', "WARE  ", 5);
    EXPECT_EQ(edv_req(links, *msg), 0);
    // The letter turns to lower case, the form in which the scale's answer carries it.
    EXPECT_EQ(run.tel._AktIdent, 'h');
    EXPECT_EQ(run.tel._FolgKenn, 1);
    EXPECT_EQ(scaleReads(), tel({"WARE  ", "H01"}));

    command('S', "WARE  ", 9);
    EXPECT_EQ(edv_req(links, *msg), 0);
    EXPECT_EQ(run.tel._AktIdent, 's');
    // Unlike the fetch, the send request puts nothing on the line; the data block is the first
    // thing the scale gets.
    EXPECT_EQ(scaleReads(), "");
}

TEST_F(Request, LinkKindsWithoutTheirLayer) {
    // No answer is waiting, and over TCP that silence would end in level 4 and status 25069. These
    // kinds return 0 at once instead.
    for (const std::uint8_t kind : {std::uint8_t{4}, std::uint8_t{3}}) {
        run.conf._prot = kind;
        command('N', "UHR   ", 2);
        EXPECT_EQ(edv_req(links, *msg), 0) << int(kind);
        EXPECT_EQ(run.tel._Q_Nummer, 0);
    }
}

TEST_F(Request, ErrorsPastTheRetryCountBecomeLevelFourAndEndTheTries) {
    run.conf._wcmd = 1;
    // run.tel is not reset between the rounds, so the errors add up: the second one exceeds the
    // _wcmd of 1, and the scale's level 3 is raised to 4.
    for (int n = 0; n < 2; ++n) {
        command('N', "UHR   ", 2);
        scaleSends(tel({"UHR   ", "n01", "ELEV30", "QUIT52001", "BLK 1"}));
        edv_req(links, *msg);
        scaleReads();
    }
    EXPECT_EQ(run.tel._E_level, 4);
    EXPECT_EQ(run.commandTries, 1);
    EXPECT_EQ(run.conf.batchMode, 0);
}

TEST_F(Request, BlocksOfAFetchAndTheirAcknowledgement) {
    command('H', "WARE  ", 5);
    edv_req(links, *msg);
    // Removes the fetch request, so that the last comparison sees the acknowledgement alone.
    scaleReads();
    // Both blocks arrive in one piece. The first has no QUIT, so one edv_re_data call reads on to
    // the second, whose QUIT0 clears _FolgKenn.
    scaleSends(tel({"WARE  ", "h01", "ARNU1", "BLK 1", "WARE  ", "h01", "ARNU2", "QUIT0", "BLK 2"}));
    EXPECT_EQ(ovrix::control::edv_re_data(links, *msg), 0);
    EXPECT_EQ(run.tel._AktIdent, 'h');
    EXPECT_EQ(run.tel._FolgKenn, 0);
    EXPECT_EQ(run.tel.ulTCP_Blknr, 2u);
    EXPECT_EQ(ovrix::control::edv_re_quit(links, *msg), 0);
    // A single acknowledgement with the highest block number covers both blocks; block 1 gets none
    // of its own.
    EXPECT_EQ(scaleReads(), tel({"WARE  ", "H01", "ACK 2", "BLK "}));
}

TEST_F(Request, SentBlockIsAcknowledged) {
    command('S', "WARE  ", 9);
    ovrix::link::TcpMsg& m = msg->TCPMSG;
    const std::string block = tel({"WARE  ", "S01", "ARNU5"});
    std::copy(block.begin(), block.end(), m.send_buf.begin());
    // The caller hands over the finished telegram in send_buf and its length in s_widx; both are
    // set again before the second send.
    m.s_widx = static_cast<std::uint16_t>(block.size());
    scaleSends(tel({"WARE  ", "s01", "QUIT0", "BLK 1"}));
    EXPECT_EQ(ovrix::control::edv_se_data(links, *msg), 0);
    EXPECT_EQ(scaleReads(), block);

    m.s_widx = static_cast<std::uint16_t>(block.size());
    std::copy(block.begin(), block.end(), m.send_buf.begin());
    scaleSends(tel({"WARE  ", "n01", "QUIT0", "BLK 2"}));
    // edv_se_data returns the status, where edv_req returns the level. The letter n does not
    // answer an S, and here that is level 4, not the 5 it is for a request.
    EXPECT_EQ(ovrix::control::edv_se_data(links, *msg), 25093);
    EXPECT_EQ(run.tel._E_level, 4);
}

TEST_F(Request, FailedPutIsReportedWithItsLevel) {
    scale.close();
    command('N', "UHR   ", 2);
    // The peer is gone: the first write may still be taken by the system,
    // the ones after it are refused.
    for (int n = 0; n < 3 && run.tel._Q_Nummer != 25068; ++n) edv_req(links, *msg);
    // The loop stops at the first 25068, so level and report count are those of the refused write
    // and not of a later try.
    EXPECT_EQ(run.tel._Q_Nummer, 25068);
    EXPECT_EQ(run.tel._E_level, 2);
    EXPECT_EQ(run.tel.reported, 1);
}

}  // namespace
