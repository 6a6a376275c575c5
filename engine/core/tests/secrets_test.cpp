// The wireless configuration (record 332) holds a password, a WEP key and a
// WPA pass phrase. Every form the record takes on its way through the engine
// (the lists in VL2, CSV, XML, HTML and SQL, the conversions, the clone
// files, the file send) is run at a log level that logs the lines, with the
// windows library's and the trace plug-in's stand-ins beside the engine;
// afterwards no file under the data folder holds a secret but the files
// whose job is to hold the record.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/dispatcher.h"
#include "engine/engine.h"
#include "engine_test_support.h"
#include "kqsim/stores.h"
#include "list_test_support.h"
#include "platform/env.h"
#include "platform/paths.h"

namespace {

using engine_testing::eng;

const char* const kSecrets[] = {"Geheim123", "WepSchluessel", "WpaPassPhrase"};

// The record as a VL2 line of `type` and control word `steu`, department 1
// and device 1.
std::string wirelessLine(char type, const std::string& steu) {
    std::string line = std::string(1, type) + "00332" + steu + "000101";
    auto text = [&line](const std::string& t, std::size_t w) { line += t + std::string(w - t.size(), ' '); };
    line += "1";
    text("127.0.0.9", 15);
    text("255.0.0.0", 15);
    text("127.0.0.1", 15);
    text("Waage1", 20);
    text("Geheim123", 16);
    text("admin", 16);
    text("Laden", 66);
    line +=
        "01"
        "1"
        "1"
        "1";
    text("WepSchluessel", 26);
    line +=
        "1"
        "1"
        "1"
        "1";
    text("WpaPassPhrase", 130);
    return line;
}

// The same record as a CSV command line (with its control-word column).
const std::string kWirelessRow =
    "332;0000;1;1;1;127.0.0.9;255.0.0.0;127.0.0.1;Waage1;Geheim123;admin;Laden;1;1;1;1;"
    "WepSchluessel;1;1;1;1;WpaPassPhrase";

// The files whose job is to hold the record: list and conversion files, the
// clone files and the file send's own files.
const std::set<std::string> kRecordFiles = {
    "Rsp332out.kqf", "Rsp332out.csv",   "Lst332out.xml",  "Rsp332out.htm",   "Sql332out.txt", "line.kqf", "line.bin",
    "back.kqf",      "CloR_01_out.kqf", "CloW_01_in.kqf", "CloW_01_rsp.kqf", "cmd.kqf",       "rsp.kqf",
};

class Secrets : public listtest::DrivenNetworkTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        DrivenNetworkTest::SetUp();
        startDriven(1, [](kqsim::Network& n) {
            const auto r = kqsim::recordFromVl2(wirelessLine('3', "0003"));
            ASSERT_TRUE(r);
            kqsim::putByClass(n, *r, 1);
        });
        engine_testing::setIniKey("debug", "log_level", std::to_string(GetParam()));
        platform::setEnv("VELA_FAKE_TRACE_RECORDS", path("trace.bin"));
        ASSERT_EQ(send("-OPENTCP=" + linktest::openItems(*m_net)), "0");
        eng().config.FunctionMode = 4;
    }
    void TearDown() override {
        platform::unsetEnv("VELA_FAKE_TRACE_RECORDS");
        DrivenNetworkTest::TearDown();
    }
    std::string send(const std::string& command) { return engine::xESendCmd(eng(), command); }
    static std::string path(const std::string& name) {
        return platform::joinPath(engine_testing::standardFolder(), name);
    }
};

TEST_P(Secrets, NoFileUnderTheDataFolderHoldsOneButTheRecordsOwnFiles) {
    // The lists in every form, one ID and several.
    for (const char* list : {"-VKQL=332", "-VKQF=332", "-VKQV=332", "-CSVL=332", "-CSVF=332", "-CSVV=332",
                             "-CSVL=332;332", "-XMLF=332", "-HTML=332", "-HTMF=332", "-SQLL=332", "-SQLF=332"}) {
        send(list);
    }
    EXPECT_NE(send("-VKQL=332").find("Geheim123"), std::string::npos);
    EXPECT_NE(send("-CSVL=332").find("Geheim123"), std::string::npos);
    EXPECT_NE(send("-HTML=332").find("Geheim123"), std::string::npos);

    // One record read, written, converted and expanded.
    EXPECT_NE(send("-WIFIDATA=1;1").find("Geheim123"), std::string::npos);
    send("-VKQC=" + wirelessLine('0', "0002"));
    send("-VKQC=" + wirelessLine('0', "0000"));
    send(wirelessLine('0', "0000"));
    EXPECT_NE(send("-VCSV=" + kWirelessRow).find("Geheim123"), std::string::npos);
    send("-CSVC=" + kWirelessRow);
    EXPECT_NE(send("-VL2EXPAND=" + wirelessLine('0', "0002")).find("Geheim123"), std::string::npos);
    engine_testing::writeBytes(path("line.kqf"), wirelessLine('0', "0000") + "\r\n");
    EXPECT_EQ(send("-VL2TOBIN=" + path("line.kqf") + ";" + path("line.bin")), "OK");
    EXPECT_EQ(send("-BINTOVL2=" + path("back.kqf") + ";" + path("line.bin")), "OK");

    // A clone file that holds the record, written back to its scale.
    engine_testing::writeBytes(path("CloR_01_out.kqf"), wirelessLine('1', "0003") + "\r\n");
    EXPECT_EQ(send("-CLOWS=1;1"), "End of Clone Mode");

    // The log as a caller fetches it.
    const std::string log = send("-GETLOGFILE");
    for (const char* secret : kSecrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    if (GetParam() >= 3) {
        EXPECT_NE(log.find("RspStr: 332;1;1;1;\"127.0.0.9\""), std::string::npos) << log;
        EXPECT_NE(log.find(";\"Waage1\";\"****************\";\"admin\";"), std::string::npos) << log;
        EXPECT_NE(log.find("<th>Waage1</th><th>****************</th><th>admin</th>"), std::string::npos) << log;
    }

    // The file send, a write and a list of the record, last: it closes the
    // connections.
    engine_testing::writeBytes(path("cmd.kqf"),
                               wirelessLine('0', "0000") + "\r\n" + wirelessLine('0', "0007").substr(0, 16) + "\r\n");
    testing::internal::CaptureStdout();
    send("-SENDFILE=C" + path("cmd.kqf") + ";R" + path("rsp.kqf") + ";WDEFAULT;I" + m_net->baseAddress());
    testing::internal::GetCapturedStdout();
    EXPECT_NE(engine_testing::fileBytes(path("rsp.kqf")).find("Geheim123"), std::string::npos);

    for (const char* file : {"Rsp332out.kqf", "Rsp332out.csv", "Lst332out.xml", "Rsp332out.htm", "back.kqf",
                             "CloW_01_in.kqf", "rsp.kqf"}) {
        EXPECT_NE(engine_testing::fileBytes(path(file)).find("Geheim123"), std::string::npos) << file;
    }

    const std::string root = platform::commonAppDataFolder();
    std::vector<std::string> scanned;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        const std::string bytes = engine_testing::fileBytes(entry.path().string());
        if (kRecordFiles.count(name) != 0) continue;
        scanned.push_back(name);
        for (const char* secret : kSecrets)
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << name;
    }
    EXPECT_NE(std::find(scanned.begin(), scanned.end(), "VelaX.Log"), scanned.end());
    // At level 5 the trace plug-in was handed the records, starred out.
    if (GetParam() >= 5) {
        const std::string trace = engine_testing::fileBytes(path("trace.bin"));
        EXPECT_NE(trace.find(std::string(16, '*')), std::string::npos);
        EXPECT_NE(trace.find("Waage1"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(LogLevels, Secrets, ::testing::Values(2, 3, 5), [](const ::testing::TestParamInfo<int>& info) {
    return "Level" + std::to_string(info.param);
});

}  // namespace
