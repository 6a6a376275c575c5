#pragma once
// Ovrix over an FTP server end to end: the whole program runs in the
// test's process against a real FTP server on loopback that plays the
// scale (it answers each request file in the in folder with an answer file
// in the out folder, made by the XML writer from the table the test
// gives). The program's looks for answers wait on a fake clock, so only
// the server's own short delay takes real time.
#include <algorithm>
#include <filesystem>

#include "control_fixture.h"
#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrix_control/request.h"
#include "ovrix_link/xml.h"
#include "ovrix_link/xml_transfer.h"
#include "ovrix_link_testing/ftp_test_server.h"
#include "ovrix_link_testing/xml_lint.h"
#include "ovrixsim/ovrixsim.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tables_testing/table_gen.h"

namespace ovrix_ftp_testing {

using namespace ovrix_link_testing;
using tables_testing::Bytes;
using tables_testing::GenTable;
using Telegrams = std::vector<std::vector<std::string>>;

inline constexpr std::size_t kHE93 = 2946;

inline GenTable articles(int count, const std::string& name = "PLST  ") {
    GenTable t;
    t.kind = tables::HeaderKind::HE93;
    t.name = name;
    t.fields = {{"ARNU", tables::INTEGER, 6, true, true, false, tables::fromInt64(1), tables::fromInt64(999999)},
                {"NAME", tables::STRING, 21},
                {"PREI", tables::GELD, 7, true, false, false, tables::fromInt64(-9999999), tables::fromInt64(9999999)}};
    for (int n = 1; n <= count; ++n) {
        // Texts that need the XML entities and the transport's escapes.
        t.records.push_back(
            {{std::int64_t{n}, "A<&>\x1b" + std::to_string(n * 7), std::int64_t{n % 2 ? n * 13 : -n * 13}}});
    }
    return t;
}

inline Bytes recordsOf(const Bytes& file) {
    const std::size_t header = file.size() >= 2 ? tables_testing::u16At(file, 0) : 0;
    return header <= file.size() ? Bytes(file.begin() + static_cast<std::ptrdiff_t>(header), file.end()) : Bytes{};
}

inline std::vector<std::string> withEnd(std::vector<std::string> fields, bool last, int block) {
    if (last) fields.push_back("QUIT0");
    fields.push_back("BLK " + std::to_string(block));
    return fields;
}

class FtpRun : public ovrix_testing::ControlFixture {
protected:
    FtpRun() {
        run.pendingBreak = [] { return platform::BreakSignal::None; };
        setEnv("QTR_LOG", dir.path());
        setEnv("QTR_INIT", dir.path());
    }
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error();
        // The scale's answers to the connection sequence.
        server.setAnswer(
            "PROG", 'N', 'e',
            scaleAnswerFile("PROG", 'n', 0,
                            {{"FLAG64", "VERS2", "REV 50", "DATE1600000000", "PROGQTS25000001", "KUNDSimulated scale",
                              "SONDftp", "LDBV3", "LDBR7", "GDAT1600000100", "COPG850", "QUIT0", "BLK 1"}}));
        server.setAnswer("UHR ", 'N', 'E', scaleAnswerFile("UHR", 'n', 0, {{"QUIT0", "BLK 1"}}));
    }
    // The table the scale serves: its attribute answer and its fetch answer
    // (one telegram per record).
    void serve(const GenTable& table, const std::string& prefix, int scale = 1) {
        ASSERT_TRUE(tables_testing::writeTable(file("served.qt"), table));
        ovrixsim::ServedTable served;
        std::string error;
        ASSERT_TRUE(ovrixsim::loadTableFile(file("served.qt"), table.name, served, error)) << error;
        Telegrams attributes{withEnd(served.attributes, true, 1)};
        Telegrams blocks;
        for (std::size_t i = 0; i < served.records.size(); ++i)
            blocks.push_back(withEnd(served.records[i], i + 1 == served.records.size(), static_cast<int>(i + 1)));
        if (blocks.empty()) blocks.push_back({"QUIT0", "BLK 1"});
        server.setAnswer(prefix, 'K', 'z', scaleAnswerFile(table.name, 'k', scale, attributes));
        server.setAnswer(prefix, 'H', 'q', scaleAnswerFile(table.name, 'h', scale, blocks));
    }
    void device(std::int16_t kind = 5, const std::string& host = {}, const std::string& password = kFtpPassword) {
        ovrix::DevfRec d;
        ovrix::control::deviceDefaults(d);
        d.PROT = kind;
        d.MOST = 1;
        d.DEVI = host.empty() ? server.host() : host;
        d.FUSR = kFtpUser;
        d.PTXT = password;
        d.PFTI = 2;
        d.LOZE = 0;
        d.RCMD = 1;
        writeDeviceFile(d);
    }
    int ovrix(std::vector<std::string> words) { return runOvrix(std::move(words)); }
    std::string onServer(const char* folder, const std::string& name) {
        return platform::readFile(server.folder(folder) + "/" + name).value_or("<missing>");
    }
    std::vector<std::string> names(const char* folder) {
        std::vector<std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(server.folder(folder)))
            all.push_back(e.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
    // The header of a request file on the server, as the scale reads it.
    ovrix::link::AnswerHeader requestHeader(const std::string& name) {
        platform::File f = platform::File::open(server.folder(kInFolder) + "/" + name, "rb");
        ovrix::link::XmlState s;
        ovrix::link::xml_init(s, &f, name, 0, true, ovrix::link::kXmlPlain, "");
        EXPECT_EQ(ovrix::link::xml_read_decl(s), 0) << name;
        return ovrix::link::readAnswerHeader(s);
    }

    // The records of a request file on the server as the scale reads them:
    // each record element's telegram cut at its ESC bytes, the table name
    // and the letter with the scale number first.
    Telegrams requestRecords(const std::string& name) {
        platform::File f = platform::File::open(server.folder(kInFolder) + "/" + name, "rb");
        ovrix::link::XmlState s;
        ovrix::link::xml_init(s, &f, name, 0, true, ovrix::link::kXmlPlain, "");
        Telegrams out;
        if (ovrix::link::xml_read_decl(s) != 0) return out;
        for (int which = 1;; which = 0) {
            ovrix::link::XmlText t{6000, {}};
            if (ovrix::link::xml_next_record(s, false, which, t) != 0) break;
            std::vector<std::string> fields;
            for (std::size_t at = 0; at < t.text.size();) {
                const std::size_t esc = t.text.find('\x1b', at);
                fields.push_back(t.text.substr(at, esc - at));
                at = esc == std::string::npos ? t.text.size() : esc + 1;
            }
            out.push_back(std::move(fields));
        }
        return out;
    }

    FtpTestServer server;
    platform::FakeClock fake;
    platform::ScopedClock guard{fake};
};

}  // namespace ovrix_ftp_testing
