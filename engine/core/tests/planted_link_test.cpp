// Every output and log of the engine, and of the DMS exchange, with a
// symbolic link planted under its name: the write is refused, the file the
// link points to (or would create) stays as it was, the link stays a link,
// and the engine reports the refusal as it reports any failed write. The
// configuration files an administrator may link into place (kQVela.ini,
// kQVela.def, the store files) keep their link and are written through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "dmsdriver/dms_exchange.h"
#include "dmsfake/dms_fake.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/file_send.h"
#include "engine/journal.h"
#include "engine/net_map.h"
#include "engine/read_all.h"
#include "engine_test_support.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "records/vl2_codec.h"
#include "vela_testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using engine_testing::eng;
using engine_testing::fileBytes;
using engine_testing::standardFolder;

const std::string kVictimBytes = "the victim's own bytes\r\n";
const std::string kRefused = ": Too many levels of symbolic links";

std::string send(const std::string& command) { return engine::kqVelaCmd(eng(), command.c_str()); }
std::string dataFile(const std::string& name) { return platform::joinPath(standardFolder(), name); }
std::string dmsFile(const char* folder, const char* name) {
    return platform::joinPath(platform::joinPath(platform::dmsRootFolder(), folder), name);
}

class PlantedLink;

// How the engine reports a refused output.
enum class Report {
    Logged,    // error 70001 and the log line "Cannot write <file>: <reason>"
    NotFound,  // error 70008 with the file, as for a response file that cannot be created
    ByResult,  // the DMS driver, a library of its own: through its result alone
    Kept,      // a configuration file: written through its link, nothing refused
};

struct LinkCase {
    const char* name;
    // The output's path, prepared for the writer (its inputs in place).
    std::function<std::string(PlantedLink&)> prepare;
    // Runs the writer once; what it answers.
    std::function<std::string(PlantedLink&)> write;
    Report report;
    // What the answer holds besides (empty: nothing).
    std::string says = {};
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedLink : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        engine_testing::installDefaultIni();
        // Nothing listens on loopback: a writer that sends finds no scale.
        send("-SETCONFIG=I127.0.0.10");
        eng().config.FunctionMode = 4;
        eng().config.last_error = 0;
        ASSERT_TRUE(dmsfake::makeExchangeFolders(platform::dmsRootFolder()));
    }

public:
    vela_testing::TempDir work;
    vela_testing::TempDir elsewhere;
};

std::string dmsRequest(PlantedLink& f) {
    const std::string path = f.work.file("Cmd0815.txt");
    EXPECT_TRUE(platform::writeFile(path, "10020700000001Apple\n10020700200002Bad\n", true));
    return path;
}

std::string dmsExchange(PlantedLink& f, const std::string& response) {
    const std::string request = dmsRequest(f);
    dmsfake::ExchangeWorker service(platform::dmsRootFolder(), dmsfake::Answer::InTime, 0);
    dmsfake::DrivingClock clock(service);
    platform::ScopedClock use(clock);
    dmsdriver::ExchangeOptions options;
    options.root = platform::dmsRootFolder();
    return "result " + std::to_string(dmsdriver::exchange(request, response, options));
}

std::function<std::string(PlantedLink&)> at(const std::string& name) {
    return [name](PlantedLink&) { return dataFile(name); };
}
std::function<std::string(PlantedLink&)> sending(const std::string& command) {
    return [command](PlantedLink&) { return send(command); };
}

TEST_P(PlantedLink, IsNeverWrittenThrough) {
    const LinkCase& c = GetParam();
    // A link to a file that holds bytes of its own, and one to a name where
    // nothing is yet, which a write through it would create.
    for (const bool victimExists : {true, false}) {
        SCOPED_TRACE(victimExists ? "link to a file" : "link to nothing");
        const std::string victim = elsewhere.file(victimExists ? "victim" : "created");
        if (victimExists) engine_testing::writeBytes(victim, kVictimBytes);
        const std::string output = c.prepare(*this);
        std::error_code ec;
        fs::remove(output, ec);
        fs::create_symlink(victim, output);
        eng().config.last_error = 0;
        eng().failures.clear();

        const std::string answer = c.write(*this);

        EXPECT_TRUE(fs::is_symlink(output)) << output;
        if (c.report == Report::Kept) {
            EXPECT_NE(fileBytes(victim), victimExists ? kVictimBytes : "") << answer;
        } else {
            EXPECT_EQ(fileBytes(victim), victimExists ? kVictimBytes : "") << answer;
            EXPECT_EQ(fs::exists(victim), victimExists);
        }
        if (!c.says.empty()) {
            EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
        }
        const std::string log = fileBytes(dataFile("VelaX.Log"));
        switch (c.report) {
            case Report::Logged:
                EXPECT_EQ(eng().config.last_error, engine::kErrConfigFile);
                if (platform::baseName(output) != "VelaX.Log") {
                    EXPECT_NE(log.find("70001   Cofiguration File Error : Cannot write " + output + kRefused),
                              std::string::npos)
                        << log;
                }
                break;
            case Report::NotFound:
                EXPECT_EQ(eng().config.last_error, engine::kErrFileNotFound);
                EXPECT_NE(log.find("70008   File not found : " + output), std::string::npos) << log;
                break;
            case Report::ByResult:
            case Report::Kept: EXPECT_EQ(eng().config.last_error, 0); break;
        }
        fs::remove(output);
        fs::remove(victim, ec);
    }
    EXPECT_EQ(platform::listFolder(standardFolder(), ".vela-*"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PlantedLink,
    ::testing::Values(
        // The log: the refusal cannot be logged; the answers that carry the
        // command's failures name it.
        LinkCase{"Log", at("VelaX.Log"), sending("-SETCONFIG=I127.0.0.11"), Report::Logged,
                 "Cannot write " + dataFile("VelaX.Log") + kRefused},
        LinkCase{"LogRotation",
                 [](PlantedLink&) {
                     // A log above its limit is cut through TmpT.Log.
                     engine_testing::writeBytes(dataFile("VelaX.Log"), std::string(2'048'001, 'x'));
                     return dataFile("TmpT.Log");
                 },
                 [](PlantedLink&) {
                     engine::writeLog(eng(), 10000, "kq_test", "one more line");
                     return std::string();
                 },
                 Report::ByResult},
        LinkCase{"JournalLog", at("kQTaf.Log"),
                 [](PlantedLink&) {
                     eng().config.log_level = 3;
                     engine::OpenTafFile(eng(), "");
                     engine::CloseTafFile(eng());
                     return std::string();
                 },
                 Report::Logged},
        LinkCase{"Vl2List", at("Rsp206out.kqf"), sending("-VKQF=206"), Report::Logged},
        LinkCase{"CsvList", at("Rsp206out.csv"), sending("-CSVF=206"), Report::Logged},
        LinkCase{"HtmlList", at("Rsp206out.htm"), sending("-HTMF=206"), Report::Logged},
        LinkCase{"SqlList", at("Sql206out.txt"), sending("-SQLF=206"), Report::Logged},
        LinkCase{"XmlList", at("Lst206out.xml"), sending("-XMLF=206"), Report::Logged},
        LinkCase{"SqlTable", at("SqlTbl_Son.sql"), sending("-SQLTBL=1"), Report::Logged},
        LinkCase{"Documentation", at("Rsp206doc.csv"), sending("-KQIDEDT=206"), Report::Logged,
                 "Cannot write " + dataFile("Rsp206doc.csv") + kRefused},
        LinkCase{"Revision", at("Revision.txt"), sending("-PREVISION"), Report::Logged,
                 "Cannot write " + dataFile("Revision.txt") + kRefused},
        LinkCase{"ScaleInfo", at("ScaleInfo.csv"), sending("-SCALEINFO"), Report::Logged},
        LinkCase{"CloneReadFile", at("CloR_01_out.kqf"), sending("-CLORN=1"), Report::Logged,
                 "Cannot write " + dataFile("CloR_01_out.kqf") + kRefused},
        LinkCase{"CloneCommandFile",
                 [](PlantedLink&) {
                     engine_testing::writeBytes(dataFile("CloR_01_out.kqf"), "3002060003000100000701\r\n");
                     return dataFile("CloW_00_in.kqf");
                 },
                 sending("-CLOWS=1;0"), Report::Logged, "Cannot write " + dataFile("CloW_00_in.kqf") + kRefused},
        LinkCase{"CloneResponseFile",
                 [](PlantedLink&) {
                     engine_testing::writeBytes(dataFile("CloR_01_out.kqf"), "3002060003000100000701\r\n");
                     return dataFile("CloW_01_rsp.kqf");
                 },
                 sending("-CLOWS=1;1"), Report::NotFound},
        LinkCase{"SendResponseFile",
                 [](PlantedLink& f) {
                     engine_testing::writeBytes(f.work.file("cmd.kqf"), "099990002000000\r\n");
                     return f.work.file("rsp.kqf");
                 },
                 [](PlantedLink& f) {
                     return std::to_string(
                         engine::kQSendDataFile(eng(), "-I" + f.work.file("cmd.kqf"), "-O" + f.work.file("rsp.kqf")));
                 },
                 Report::NotFound, "-3"},
        LinkCase{"ConvertedRecords",
                 [](PlantedLink& f) {
                     engine_testing::writeBytes(f.work.file("in.kqf"), "10020700000001Apple\r\n");
                     return f.work.file("records.bin");
                 },
                 [](PlantedLink& f) {
                     return send("-VL2TOBIN=" + f.work.file("in.kqf") + ";" + f.work.file("records.bin"));
                 },
                 Report::Logged, "Convert Error"},
        LinkCase{"ConvertedLines",
                 [](PlantedLink& f) {
                     send("-VL2TOBIN=" + f.work.file("in.kqf") + ";" + f.work.file("records.bin"));
                     engine_testing::writeBytes(f.work.file("in.kqf"), "10020700000001Apple\r\n");
                     EXPECT_EQ(send("-VL2TOBIN=" + f.work.file("in.kqf") + ";" + f.work.file("records.bin")), "OK");
                     return f.work.file("out.kqf");
                 },
                 [](PlantedLink& f) {
                     return send("-BINTOVL2=" + f.work.file("out.kqf") + ";" + f.work.file("records.bin"));
                 },
                 Report::Logged, "Convert Error"},
        LinkCase{"ReadAllCapture",
                 // The capture's name comes from the clock and a count.
                 at("kqcap4711_1.tmp"),
                 [](PlantedLink&) {
                     platform::FakeClock clock;
                     clock.advanceMs(4711);
                     platform::ScopedClock use(clock);
                     eng().readAll.serial = 0;
                     eng().netMap = engine::NetMapTables{};
                     records::Telegram request;
                     request.Ken = 500;
                     std::string text;
                     return "result " + std::to_string(engine::ReadAllToText(eng(), request, text));
                 },
                 Report::Logged, "result 0"},
        LinkCase{"DmsRequest", [](PlantedLink&) { return dmsFile("Import", "Cmd0815.s$$"); },
                 [](PlantedLink& f) { return dmsExchange(f, f.work.file("rsp.txt")); }, Report::ByResult, "result -1"},
        LinkCase{"DmsArchive", [](PlantedLink&) { return dmsFile("Archive", "Cmd0815.ssq"); },
                 [](PlantedLink& f) { return dmsExchange(f, f.work.file("rsp.txt")); }, Report::ByResult, "result -1"},
        LinkCase{"DmsRejectedLines", [](PlantedLink&) { return dmsFile("Export", "Cmd0815.e$$"); },
                 [](PlantedLink& f) { return dmsExchange(f, f.work.file("rsp.txt")); }, Report::ByResult, "result -1"},
        LinkCase{"DmsResponseCopy", [](PlantedLink& f) { return f.work.file("rsp.txt"); },
                 [](PlantedLink& f) { return dmsExchange(f, f.work.file("rsp.txt")); }, Report::ByResult, "result -1"},
        // Configuration files keep their link: the file it points to is
        // written.
        LinkCase{"Configuration", at("kQVela.ini"),
                 [](PlantedLink&) {
                     // The link's file must hold a configuration, or the
                     // call would be a first start.
                     engine::createDefaultIni(eng(), fs::read_symlink(dataFile("kQVela.ini")).string());
                     return send("-SETCONFIG=I127.0.0.12");
                 },
                 Report::Kept, "IpAddress   [I] : 127.0.0.12"},
        LinkCase{"ProgramList", at("kQVela.def"), sending("-VERSION"), Report::Kept},
        LinkCase{"StoreFile", at("Store003.cfg"), sending("-SETCONFIG=YStore003.cfg;I127.0.0.13"), Report::Kept}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
