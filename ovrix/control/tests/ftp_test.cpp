// Ovrix over an FTP server end to end (see ftp_fixture.h).
#include "ftp_fixture.h"

namespace {

using namespace ovrix_ftp_testing;
using namespace ovrix_link_testing;

TEST_F(FtpRun, FetchThroughKindFive) {
    const GenTable table = articles(60);
    serve(table, "PLST");
    device();
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");

    const Bytes fetched = tables_testing::readBytes(file("plst.qt"));
    ASSERT_GE(fetched.size(), kHE93);
    EXPECT_EQ(tables_testing::u32At(fetched, 2942), 60u);
    EXPECT_EQ(recordsOf(fetched), recordsOf(tables_testing::tableBytes(table)));

    // Every request went up under its name and stays for the scale; every
    // answer was taken and removed there and here.
    EXPECT_EQ(names(kInFolder),
              (std::vector<std::string>{"plst__01.H01", "plst__01.K00", "prog__00.N00", "uhr __00.N00"}));
    EXPECT_TRUE(names(kOutFolder).empty());
    for (const char* left : {"plst__01.H01", "plst__01.q01", "prog__00.e00", "uhr __00.E00"})
        EXPECT_FALSE(std::filesystem::exists(file(left))) << left;
    const ovrix::link::AnswerHeader h = requestHeader("plst__01.H01");
    EXPECT_EQ(h.table, "PLST  ");
    EXPECT_EQ(h.letter, 'H');
    EXPECT_EQ(h.scale, 1);
    // The clock request carries the PC's time as its one record.
    EXPECT_NE(onServer(kInFolder, "uhr __00.N00").find("<ov_r>UUHR"), std::string::npos);

    // The session log holds the login, never the password.
    const std::string log = read("qtr_ftp.log");
    EXPECT_NE(log.find("PASS ******"), std::string::npos);
    EXPECT_EQ(log.find(kFtpPassword), std::string::npos);
    EXPECT_EQ(read("qtr_bat.log").find(kFtpPassword), std::string::npos);
}

TEST_F(FtpRun, SequenceNumbersFollowTheListingAndWrapAfterNinetyNine) {
    serve(articles(3), "PLST");
    // Left by earlier runs: 07 for the table, 08 for the clock, and the
    // program request at its limit with 00 taken.
    for (const char* name : {"plst__01.H07", "uhr __00.N08", "prog__00.N99", "prog__00.N00"})
        ASSERT_TRUE(platform::writeFile(server.folder(kInFolder) + "/" + name, "x"));
    device();
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    const std::vector<std::string> in = names(kInFolder);
    for (const char* made : {"plst__01.K08", "plst__01.H09", "uhr __00.N09", "prog__00.N01"})
        EXPECT_NE(std::find(in.begin(), in.end(), made), in.end()) << made;
    EXPECT_EQ(onServer(kInFolder, "prog__00.N99"), "x");
}

// Answer files a scale should never write: a record element longer than
// the receive buffer holds. The fetch ends with a status the logs name, and
// the table fetched before stays whole.
class FtpLongRecord : public FtpRun, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FtpLongRecord, IsAnErrorOfItsBlockAndTheFetchEnds) {
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(7)));
    const Bytes before = tables_testing::readBytes(file("plst.qt"));
    // Written by hand: the program's own writer takes no record so long.
    server.setAnswer("PLST", 'H', 'q',
                     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<ov_xmlfile>\n<ov_header>\n"
                     "<ov_table>PLST</ov_table>\n<ov_cmd>h</ov_cmd>\n<ov_id>1</ov_id>\n</ov_header>\n<ov_data>\n"
                     "<ov_r>ARNU1\x1bNAME" +
                         std::string(GetParam(), 'x') +
                         "\x1bQUIT0\x1b"
                         "BLK 1\x1b</ov_r>\n</ov_data>\n</ov_xmlfile>\n");
    device();
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 99);
    EXPECT_NE(read("qtr_bat.log").find("Q25131 L4"), std::string::npos) << read("qtr_bat.log");
    EXPECT_EQ(tables_testing::readBytes(file("plst.qt")), before);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FtpLongRecord, ::testing::Values(6104u, 70000u, 200000u));

TEST_F(FtpRun, ScaleNumberNoScaleHoldsIsNotTaken) {
    // Nineteen digits: more than any number a scale number holds.
    const GenTable table = articles(4);
    serve(table, "PLST");
    std::string answer = scaleAnswerFile("PLST  ", 'h', 1, {{"ARNU1", "QUIT0", "BLK 1"}});
    const std::string id = "<ov_id>1</ov_id>";
    ASSERT_NE(answer.find(id), std::string::npos) << answer;
    answer.replace(answer.find(id), id.size(), "<ov_id>9999999999999999999</ov_id>");
    server.setAnswer("PLST", 'H', 'q', answer);
    device();
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    EXPECT_NE(read("qtr_bat.log").find("H   PLST @  1"), std::string::npos) << read("qtr_bat.log");
}

TEST_F(FtpRun, KindFourConnectsAndSendsNothing) {
    device(4);
    EXPECT_EQ(ovrix({"/devfdev.dat", "/cmdN", "/tabWARE", "/tid1"}), 0) << read("qtr_bat.log");
    EXPECT_TRUE(names(kInFolder).empty());
    const std::string log = read("qtr_ftp.log");
    EXPECT_NE(log.find("230"), std::string::npos) << log;
    EXPECT_NE(log.find("PASS ******"), std::string::npos);
    EXPECT_EQ(log.find("STOR"), std::string::npos);
    EXPECT_EQ(log.find(kFtpPassword), std::string::npos);
}

TEST_F(FtpRun, WrongPasswordIsRefusedByTheServer) {
    device(5, {}, "not-the-password");
    EXPECT_NE(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0);
    EXPECT_NE(read("qtr_ftp.log").find("530"), std::string::npos);
    EXPECT_EQ(read("qtr_ftp.log").find("not-the-password"), std::string::npos);
    EXPECT_TRUE(names(kInFolder).empty());
    EXPECT_FALSE(std::filesystem::exists(file("plst.qt")));
}

TEST_F(FtpRun, NothingListeningIsRefused) {
    // A port of the server's own that nobody listens on any more.
    const std::string host = server.host();
    server.stop();
    device(5, host);
    EXPECT_NE(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0);
    // 25300 - (-10061)
    EXPECT_NE(read("qtr_err.log").find("Q35361"), std::string::npos) << read("qtr_err.log");
}

TEST_F(FtpRun, NoAnswerAfterTheLastLookFetchesNothing) {
    // The table file is there, so the fetch request is the only one; the
    // scale takes it and never answers.
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(0)));
    device();
    EXPECT_NE(ovrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0);
    EXPECT_NE(read("qtr_bat.log").find("Q25069 L4"), std::string::npos) << read("qtr_bat.log");
    // Level 4 reconnects: the connection sequence and the fetch ran twice.
    EXPECT_EQ(names(kInFolder), (std::vector<std::string>{"plst__01.H00", "plst__01.H01", "prog__00.N00",
                                                          "prog__00.N01", "uhr __00.N00", "uhr __00.N01"}));
    EXPECT_FALSE(std::filesystem::exists(file("plst__01.H00")));
    EXPECT_EQ(tables_testing::u32At(tables_testing::readBytes(file("plst.qt")), 2942), 0u);
}

TEST_F(FtpRun, DroppedDataConnectionFailsTheFetchWithALevel) {
    // An answer long enough that the server drops its data connection
    // part-way (a name starting with "drop" does that).
    const GenTable table = articles(2000, "DROP  ");
    serve(table, "DROP");
    ASSERT_TRUE(tables_testing::writeTable(file("drop.qt"), articles(0, "DROP  ")));
    device();
    EXPECT_NE(ovrix({"/devfdev.dat", "/cmdH", "/tabDROP", "/tid1", "/datfdrop.qt"}), 0);
    // 25300 - (-6), the transfer that ended early, at level 3: the
    // transmission control tried again.
    EXPECT_NE(read("qtr_bat.log").find("Q25306 L3"), std::string::npos) << read("qtr_bat.log");
    EXPECT_EQ(tables_testing::u32At(tables_testing::readBytes(file("drop.qt")), 2942), 0u);
    // Nothing half-fetched is left here; the answers (one per try) stay on
    // the server.
    EXPECT_FALSE(std::filesystem::exists(file("drop__01.q00")));
    EXPECT_EQ(names(kOutFolder), (std::vector<std::string>{"drop__01.q00", "drop__01.q01"}));
}

TEST_F(FtpRun, RefusedUploadEndsTheRequestAtLevelThree) {
    device();
    // The server refuses every upload of this table (550).
    EXPECT_NE(ovrix({"/devfdev.dat", "/cmdN", "/tabREFU", "/tid1"}), 0);
    EXPECT_NE(read("qtr_bat.log").find("Q25850 L3"), std::string::npos) << read("qtr_bat.log");
    for (const std::string& name : names(kInFolder)) EXPECT_NE(name.rfind("refu", 0), 0u) << name;
}

// The table send through kind 5: the whole table goes up in one request
// file and the scale's one answer file ends the send.
class FtpSend : public FtpRun {
protected:
    void SetUp() override {
        FtpRun::SetUp();
        ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), table));
        device();
    }
    void answer(char letter, const std::vector<std::string>& fields) {
        server.setAnswer("PLST", letter, 'Z',
                         scaleAnswerFile("PLST", static_cast<char>(letter - 'A' + 'a'), 1, {fields}));
    }
    int send(const std::string& command = "/cmdS", const std::string& data = "/datfplst.qt") {
        return ovrix({"/devfdev.dat", command, "/tabPLST", "/tid1", data, "/stafplst.sta"});
    }
    // The records of the table file, as the scale keeps them.
    Telegrams tableRecords() {
        ovrixsim::ServedTable t;
        std::string error;
        EXPECT_TRUE(ovrixsim::loadTableFile(file("plst.qt"), "PLST", t, error)) << error;
        return t.records;
    }
    std::vector<std::string> requests() {
        std::vector<std::string> plst;
        for (const std::string& name : names(kInFolder))
            if (name.rfind("plst", 0) == 0) plst.push_back(name);
        return plst;
    }

    GenTable table = articles(250);
};

TEST_F(FtpSend, TheTableGoesUpInOneRequestFile) {
    for (const char letter : {'S', 'R'}) {
        SCOPED_TRACE(letter);
        answer(letter, {"QUIT0", "BLK 1"});
        EXPECT_EQ(send(std::string("/cmd") + letter), 0) << read("qtr_bat.log");
        // The sequence numbers count per table, whatever the letter.
        const std::string name = letter == 'S' ? "plst__01.S00" : "plst__01.R01";
        ASSERT_EQ(onServer(kInFolder, name).substr(0, 5), "<?xml");
        EXPECT_TRUE(wellFormed(server.folder(kInFolder) + "/" + name));
        const ovrix::link::AnswerHeader h = requestHeader(name);
        EXPECT_EQ(h.table, "PLST  ");
        EXPECT_EQ(h.letter, letter);
        EXPECT_EQ(h.scale, 1);

        // Exactly the table's records, in the file's order, one element
        // each, behind the table name and the letter with the scale.
        Telegrams sent = requestRecords(name);
        ASSERT_EQ(sent.size(), table.records.size());
        for (std::vector<std::string>& fields : sent) {
            ASSERT_GE(fields.size(), 2u);
            EXPECT_EQ(fields[0], "PLST  ");
            EXPECT_EQ(fields[1], std::string(1, letter) + "01");
            fields.erase(fields.begin(), fields.begin() + 2);
        }
        EXPECT_EQ(sent, tableRecords());

        // The answer was taken and removed, here and on the server.
        EXPECT_TRUE(names(kOutFolder).empty());
        EXPECT_FALSE(std::filesystem::exists(file(letter == 'S' ? "plst__01.Z00" : "plst__01.Z01")));
    }
    // Each command went up once.
    EXPECT_EQ(requests(), (std::vector<std::string>{"plst__01.R01", "plst__01.S00"}));
    // No block follows the one answer: the status file keeps its header
    // with the two status fields and no status record.
    const Bytes status = tables_testing::readBytes(file("plst.sta"));
    ASSERT_EQ(status.size(), kHE93);
    EXPECT_EQ(tables_testing::u16At(status, 2940), tables_testing::u16At(tables_testing::tableBytes(table), 2940) + 8);
}

TEST_F(FtpSend, APreparedTransferFileGoesUpUnchanged) {
    const std::string prepared =
        scaleAnswerFile("PLST", 'S', 1, {{"ARNU7", "NAMEsent as it is"}, {"ARNU8", "NAMEa&b"}});
    ASSERT_TRUE(platform::writeFile(file("ready.xml"), prepared));
    answer('S', {"QUIT0", "BLK 1"});
    // The first command sets the connection up; the second finds it set
    // up, where a data file without table records would be refused before
    // the link is touched.
    for (const char* name : {"plst__01.S00", "plst__01.S01"}) {
        EXPECT_EQ(send("/cmdS", "/datfready.xml"), 0) << read("qtr_bat.log");
        EXPECT_EQ(onServer(kInFolder, name), prepared);
    }
    EXPECT_TRUE(std::filesystem::exists(file("qtrinit.0")));
    EXPECT_EQ(platform::readFile(file("ready.xml")), prepared);
    EXPECT_TRUE(names(kOutFolder).empty());
}

TEST_F(FtpSend, TheScalesErrorEndsTheSendWithItsStatus) {
    answer('S', {"ELEV30 memory full", "QUIT52030", "BLK 1"});
    EXPECT_NE(send(), 0);
    const std::string batch = read("qtr_bat.log");
    EXPECT_NE(batch.find("Q52030 L3"), std::string::npos) << batch;
    EXPECT_NE(batch.find("memory full"), std::string::npos) << batch;
    // Level 3 tries the transfer again: the whole table went up twice.
    EXPECT_EQ(requests(), (std::vector<std::string>{"plst__01.S00", "plst__01.S01"}));
    EXPECT_EQ(requestRecords("plst__01.S01").size(), table.records.size());
}

TEST_F(FtpSend, NoAnswerAfterTheLastLookIsLevelFour) {
    EXPECT_NE(send(), 0);
    EXPECT_NE(read("qtr_bat.log").find("Q25069 L4"), std::string::npos) << read("qtr_bat.log");
    // Level 4 reconnects and sends the table again.
    EXPECT_EQ(requests(), (std::vector<std::string>{"plst__01.S00", "plst__01.S01"}));
    EXPECT_FALSE(std::filesystem::exists(file("plst__01.S00")));
}

TEST_F(FtpSend, ATableShortOfItsCountSendsNothing) {
    // The header counts 250 records; the file ends inside the last one.
    Bytes bytes = tables_testing::readBytes(file("plst.qt"));
    bytes.resize(bytes.size() - 3);
    ASSERT_TRUE(platform::writeFile(file("plst.qt"), std::string(bytes.begin(), bytes.end())));
    answer('S', {"QUIT0", "BLK 1"});
    EXPECT_NE(send(), 0);
    EXPECT_NE(read("qtr_bat.log").find("Q25149 L3"), std::string::npos) << read("qtr_bat.log");
    // The scale never sees a part of the table as the whole.
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(names(kOutFolder).empty());
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind("plst__", 0), 0u) << e.path();
}

TEST_F(FtpSend, KindFourSendsNoTable) {
    // Kind 4 only connects: its request sends nothing, so no answer comes
    // and the send does not pass for done.
    device(4);
    answer('S', {"QUIT0", "BLK 1"});
    EXPECT_NE(send(), 0);
    EXPECT_NE(read("qtr_bat.log").find("Q25093 L3"), std::string::npos) << read("qtr_bat.log");
    EXPECT_TRUE(names(kInFolder).empty());
    EXPECT_EQ(read("qtr_ftp.log").find("STOR"), std::string::npos);
}

// The request layer's FTP road on a link opened by hand: the road of a
// table send, which the table send will take (a prepared transfer file
// goes out unchanged under the request name, a table's records one record
// element each), and answers the request does not take.
class FtpRequestRoad : public FtpRun {
protected:
    void SetUp() override {
        FtpRun::SetUp();
        ASSERT_EQ(ftp.fceAttach(1), 1);
        run.conf._prot = 5;
        run.conf._modart = 1;
        run.conf.ftpUser = kFtpUser;
        run.conf.passwordText = kFtpPassword;
        run.conf.ftpPollTicks = 1;
        run.chan.ddId = server.host();
        ASSERT_EQ(ovrix::link::qtr_open(links, run.chan, run.hdlc, run.edvConf, run.conf), 0);
        run.tel._AktIdent = 'S';
        run.tel.tableName = "PLST  ";
        run.tel.scaleNumber = 1;
        server.setAnswer("PLST", 'S', 'e', scaleAnswerFile("PLST", 's', 1, {{"QUIT0", "BLK 1"}}));
    }
    ovrix::link::FtpLibrary ftp;
    ovrix::link::Port port{run, ftp};
    ovrix::link::Links links{run, port};
    std::unique_ptr<ovrix::link::TelMsg> msg = std::make_unique<ovrix::link::TelMsg>();
};

class ThreeRecords : public ovrix::link::RequestRecords {
public:
    int next(std::string& telegram, ovrix::Status&) override {
        if (m_n == 3) return 1;
        ++m_n;
        telegram = "ARNU" + std::to_string(m_n) + "\x1bNAMEa<" + std::to_string(m_n) + "\x1b";
        return m_n == 2 ? 2 : 0;  // the second is left out
    }

private:
    int m_n = 0;
};

TEST_F(FtpRequestRoad, PreparedFileGoesOutUnchanged) {
    const std::string prepared = scaleAnswerFile("PLST", 'S', 1, {{"ARNU1", "NAMEx"}});
    ASSERT_TRUE(platform::writeFile(file("prepared.xml"), prepared));
    msg->XML.file_mode = 3;
    msg->XML.preparedFile = file("prepared.xml");
    msg->msg_kind = ovrix::link::kKindDataBlock;
    EXPECT_EQ(ovrix::control::edv_req(links, *msg), 0) << run.tel._Q_Nummer;
    EXPECT_EQ(run.tel._AktIdent, 's');
    EXPECT_EQ(onServer(kInFolder, "plst__01.S00"), prepared);
    EXPECT_TRUE(names(kOutFolder).empty());
}

TEST_F(FtpRequestRoad, TableRecordsGoOutOneElementEach) {
    ThreeRecords records;
    msg->XML.file_mode = 2;
    msg->XML.records = &records;
    msg->msg_kind = ovrix::link::kKindDataBlock;
    EXPECT_EQ(ovrix::control::edv_req(links, *msg), 0) << run.tel._Q_Nummer;
    const std::string sent = onServer(kInFolder, "plst__01.S00");
    EXPECT_NE(sent.find("<ov_r>ARNU1\x1bNAMEa&lt;1\x1b</ov_r>\n<ov_r>ARNU3"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("ARNU2"), std::string::npos);
    EXPECT_NE(sent.find("<ov_cmd>S</ov_cmd>"), std::string::npos);
}

TEST_F(FtpRequestRoad, AnswerForAnotherTableEndsTheRequest) {
    // Looking again would find the same file again and again.
    run.tel._AktIdent = 'N';
    run.tel.tableName = "WARE  ";
    server.setAnswer("WARE", 'N', 'e', scaleAnswerFile("PLST", 'n', 1, {{"QUIT0", "BLK 1"}}));
    msg->XML.file_mode = 2;
    msg->msg_kind = ovrix::link::kKindAnswer;
    EXPECT_EQ(ovrix::control::edv_req(links, *msg), 3);
    EXPECT_EQ(run.tel._Q_Nummer, 25095);
    // Not taken: the answer stays where the scale put it.
    EXPECT_EQ(names(kOutFolder), std::vector<std::string>{"ware__01.e00"});
}

TEST_F(FtpRequestRoad, AnswerWithAnotherLetterIsAnError) {
    run.tel._AktIdent = 'N';
    run.tel.tableName = "WARE  ";
    server.setAnswer("WARE", 'N', 'e', scaleAnswerFile("WARE", 'h', 1, {{"QUIT0", "BLK 1"}}));
    msg->XML.file_mode = 2;
    msg->msg_kind = ovrix::link::kKindAnswer;
    EXPECT_EQ(ovrix::control::edv_req(links, *msg), 5);
    EXPECT_EQ(run.tel._Q_Nummer, 25093);
}

}  // namespace
