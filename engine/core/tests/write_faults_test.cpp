// Every writer of the engine's files, and of the DMS exchange, against a
// write that fails: the first write to its file fails (the fault injection
// of the platform file layer, aimed at the file by its name), the bytes that
// were there before stay as they were, and the failure is reported where
// the writer reports: in the command's answer, in its result, in the log and
// as the engine's last error.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "dmsdriver/dms_exchange.h"
#include "dmsfake/dms_fake.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/net_map.h"
#include "engine/read_all.h"
#include "engine/write_failures.h"
#include "engine_test_support.h"
#include "ini_file.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/vl2_codec.h"
#include "records/xml_writer.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

using engine_testing::fileBytes;
using engine_testing::standardFolder;
using engine_testing::standardIni;

const std::string kVersion = "V112R000 2015.10.03 Win32 Bit";
// The reason the fault injection gives.
const std::string kReason = ": Input/output error";

std::string send(const std::string& command) { return engine::kqVelaCmd(eng(), command.c_str()); }

// The exchange names of the DMS cases: request Cmd0815.txt, answer Rsp0815.ssq.
std::string dmsFile(const char* folder, const char* name) {
    return platform::joinPath(platform::joinPath(platform::dmsRootFolder(), folder), name);
}

class WriteFaults;

struct WriterCase {
    const char* name;
    // The file whose first write fails, by its name (a shell pattern).
    const char* faultFile;
    // Puts the earlier bytes in place and answers the file that holds them.
    std::function<std::string(WriteFaults&)> prepare;
    // Runs the writer once; what it answers (its answer text or its result).
    std::function<std::string(WriteFaults&, const std::string& file)> write;
    // What the answer must hold; empty when it does not name the file.
    std::function<std::string(const std::string& file)> says;
    // The engine reports the failure (last error 70001, a log line); the DMS
    // driver, a library of its own, reports through its result alone.
    bool engineReports = true;
};
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class WriteFaults : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override {
        engine_testing::installDefaultIni();
        send("-VERSION");  // the data folder, and this program in kQVela.def
        eng().config.last_error = 0;
        ASSERT_TRUE(dmsfake::makeExchangeFolders(platform::dmsRootFolder()));
    }
    void TearDown() override { platform::setWriteFaultAfter(0); }

public:
    std::string dataFile(const std::string& name) const { return platform::joinPath(standardFolder(), name); }
    std::string log() const { return fileBytes(dataFile("VelaX.Log")); }
    vela_testing::TempDir work;
};

// The bytes a file holds, or a mark for a file that is not there; for a
// name pattern, the names of the files that match it.
std::string bytesOf(const std::string& path) {
    const std::string name = platform::baseName(path);
    if (name.find('*') == std::string::npos) return platform::readFile(path).value_or("<no file>");
    std::string names = "files:";
    for (const auto& n : platform::listFolder(platform::dirName(path), name)) names += " " + n;
    return names;
}

// Runs one exchange with the fake service answering at once.
std::string exchange(const std::string& request, const std::string& response) {
    dmsfake::ExchangeWorker service(platform::dmsRootFolder(), dmsfake::Answer::InTime, 0);
    dmsfake::DrivingClock clock(service);
    platform::ScopedClock use(clock);
    dmsdriver::ExchangeOptions options;
    options.root = platform::dmsRootFolder();
    return "result " + std::to_string(dmsdriver::exchange(request, response, options));
}

// A request of one line for the service and one it refuses.
std::string dmsRequest(WriteFaults& f) {
    const std::string path = f.work.file("Cmd0815.txt");
    EXPECT_TRUE(platform::writeFile(path, "10020700000001Apple\n10020700200002Bad\n", true));
    return path;
}

std::string cannotWrite(const std::string& file) { return "Cannot write " + file + kReason + "\n"; }

// Puts earlier bytes into a file and answers the file.
std::string holding(const std::string& path, const std::string& bytes) {
    engine_testing::writeBytes(path, bytes);
    return path;
}

// The answer of a writer that reports through its result.
std::function<std::string(const std::string&)> answers(const std::string& text) {
    return [text](const std::string&) { return text; };
}

// One exchange of the request with the given response file.
std::string exchangeTo(WriteFaults& f, const std::string& response) { return exchange(dmsRequest(f), response); }

TEST_P(WriteFaults, EarlierBytesStayAndTheFailureIsReported) {
    const WriterCase& c = GetParam();
    const std::string file = c.prepare(*this);
    const std::string before = bytesOf(file);
    platform::setWriteFaultAfter(1, c.faultFile);
    const std::string answer = c.write(*this, file);
    platform::setWriteFaultAfter(0);

    EXPECT_EQ(bytesOf(file), before) << file;
    if (c.says) {
        EXPECT_NE(answer.find(c.says(file)), std::string::npos) << answer;
    }
    if (c.engineReports) {
        EXPECT_EQ(eng().config.last_error, engine::kErrConfigFile);
        // A name pattern stands for a file whose name the writer chose.
        const std::size_t star = file.find('*');
        const std::string named = star == std::string::npos ? file + kReason : file.substr(0, star);
        if (c.faultFile != std::string("VelaX.Log")) {
            EXPECT_NE(log().find("70001   Cofiguration File Error : Cannot write " + named), std::string::npos)
                << log();
        }
    }
    // No temporary file is left beside the file.
    EXPECT_EQ(platform::listFolder(platform::dirName(file), ".vela-*"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriteFaults,
    ::testing::Values(
        WriterCase{"Log", "VelaX.Log", [](WriteFaults& f) { return f.dataFile("VelaX.Log"); },
                   [](WriteFaults&, const std::string&) {
                       engine::writeLog(eng(), 10000, "kq_test", "one more line");
                       return std::string();
                   },
                   nullptr},
        WriterCase{"Ini", "kQVela.ini", [](WriteFaults&) { return standardIni(); },
                   [](WriteFaults&, const std::string&) { return send("-SETCONFIG=I127.0.0.10"); }, cannotWrite},
        WriterCase{"StoreFile", "Store001.cfg",
                   [](WriteFaults& f) {
                       send("-NEWSTORE=1");
                       return f.dataFile("Store001.cfg");
                   },
                   [](WriteFaults&, const std::string&) { return send("-SETCONFIG=YStore001.cfg;I127.0.0.11"); },
                   cannotWrite},
        WriterCase{"NewStoreFile", "Store002.cfg", [](WriteFaults& f) { return f.dataFile("Store002.cfg"); },
                   [](WriteFaults&, const std::string&) { return send("-NEWSTORE=2"); }, cannotWrite},
        WriterCase{"ProgramList", "kQVela.def",
                   [](WriteFaults& f) {
                       const std::string other = "[VelakQList]\r\n/opt/other/VelakQ=" + kVersion + "\r\n";
                       return holding(f.dataFile("kQVela.def"), other);
                   },
                   [](WriteFaults&, const std::string&) { return send("-VERSION"); }, nullptr},
        WriterCase{"DocumentationFile", "Rsp206doc.csv",
                   [](WriteFaults& f) {
                       send("-KQIDEDT=206");
                       return f.dataFile("Rsp206doc.csv");
                   },
                   [](WriteFaults&, const std::string&) { return send("-KQIDEDT=206"); }, cannotWrite},
        WriterCase{"RevisionFile", "Revision.txt",
                   [](WriteFaults& f) {
                       send("-PREVISION");
                       return f.dataFile("Revision.txt");
                   },
                   [](WriteFaults&, const std::string&) { return send("-PREVISION"); }, cannotWrite},
        WriterCase{"ListFile", "Lst206out.xml",
                   [](WriteFaults& f) {
                       const std::string old = "<?xml version=\"1.0\" ?>\r<kQXmlData>\r</kQXmlData>\r";
                       return holding(f.work.file("Lst206out.xml"), old);
                   },
                   [](WriteFaults&, const std::string& file) {
                       records::kqXmlW writer(file, {}, &eng().failures);
                       writer.XmlOpenTag("kQXmlData");
                       writer.XmlElement("Name", "Apple");
                       writer.XmlCloseTag("kQXmlData");
                       return "close " + std::to_string(writer.close());
                   },
                   answers("close 5")},
        WriterCase{"ConvertedFile", "Rsp207out.kqf",
                   [](WriteFaults& f) {
                       holding(f.work.file("Cmd207.txt"), "10020700000001Apple\r\n");
                       return holding(f.work.file("Rsp207out.kqf"), std::string(511, '\x07'));
                   },
                   [](WriteFaults& f, const std::string& file) {
                       return "result " + std::to_string(records::Vl2FileToBin(f.work.file("Cmd207.txt"), file, {},
                                                                               &eng().failures));
                   },
                   answers("result -1")},
        WriterCase{"CloneCommandFile", "CloW_00_in.kqf",
                   [](WriteFaults& f) {
                       holding(f.dataFile("CloR_01_out.kqf"), "3002060003000100000701\r\n");
                       return holding(f.dataFile("CloW_00_in.kqf"), "0002060000000000000399\r\n");
                   },
                   [](WriteFaults&, const std::string&) {
                       eng().config.FunctionMode = 1;
                       return send("-CLOWS=1;0");
                   },
                   cannotWrite},
        WriterCase{"RecordFileOfTheConversion", "records.bin",
                   [](WriteFaults& f) {
                       holding(f.work.file("in.kqf"), "10020700000001Apple\r\n");
                       return holding(f.work.file("records.bin"), std::string(511, '\x07'));
                   },
                   [](WriteFaults& f, const std::string& file) {
                       eng().config.FunctionMode = 3;
                       const std::string answer = send("-VL2TOBIN=" + f.work.file("in.kqf") + ";" + file);
                       EXPECT_EQ(answer.substr(0, 14), "Convert Error\n");
                       return answer;
                   },
                   cannotWrite},
        WriterCase{"ReadAllCapture", "kqcap*.tmp",
                   // The capture file lives only inside the read: nothing of it
                   // may stay in the data folder.
                   [](WriteFaults& f) { return f.dataFile("kqcap*.tmp"); },
                   [](WriteFaults&, const std::string&) {
                       eng().netMap = engine::NetMapTables{};
                       records::Telegram request;
                       request.Ken = 500;
                       std::string text;
                       return "result " + std::to_string(engine::ReadAllToText(eng(), request, text)) + " text [" +
                              text + "]";
                   },
                   answers("result -1 text []")},
        // A request that is not published leaves no file in Import.
        WriterCase{"DmsRequest", "Cmd0815.s$$", [](WriteFaults&) { return dmsFile("Import", "Cmd0815.*"); },
                   [](WriteFaults& f, const std::string&) { return exchangeTo(f, f.work.file("rsp.txt")); },
                   answers("result -1"), false},
        WriterCase{"DmsArchive", "Cmd0815.ssq",
                   [](WriteFaults&) { return holding(dmsFile("Archive", "Cmd0815.ssq"), "10020700000009Old\r\n"); },
                   [](WriteFaults& f, const std::string&) { return exchangeTo(f, f.work.file("rsp.txt")); },
                   answers("result -1"), false},
        WriterCase{"DmsRejectedLines", "Cmd0815.e$$",
                   [](WriteFaults&) { return holding(dmsFile("Export", "Cmd0815.e$$"), "old rejected line\r\n"); },
                   [](WriteFaults& f, const std::string&) { return exchangeTo(f, f.work.file("rsp.txt")); },
                   answers("result -1"), false},
        WriterCase{"DmsResponseCopy", "rsp.txt",
                   [](WriteFaults& f) { return holding(f.work.file("rsp.txt"), "the caller's old response\r\n"); },
                   [](WriteFaults& f, const std::string& file) { return exchangeTo(f, file); }, answers("result -1"),
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
