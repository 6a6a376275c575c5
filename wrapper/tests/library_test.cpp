// The real kQVela, loaded as programs load it, with the engine and the DMS
// driver behind it and the fake DMS service on the exchange folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dmsfake/dms_fake.h"
#include "kqsim/kqsim.h"
#include "link_test_support.h"
#include "platform/dynlib.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using CmdFn = const char* (*)(const char*);
using SendFileFn = std::int32_t (*)(const char*, const char*, const char*, const char*);
using VlethnetFn = std::int32_t (*)(const char*);

class WrapperLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Not a first start: the engine finds its configuration file (its
        // missing keys read as the defaults) and does not end the process.
        m_dataFolder = platform::joinPath(platform::commonAppDataFolder(), "Garrow/VelakQ_Win32");
        std::filesystem::create_directories(m_dataFolder);
        ASSERT_TRUE(platform::writeFile(platform::joinPath(m_dataFolder, "kQVela.ini"), "", true));
        m_lib = platform::Library::load(platform::joinPath(VELA_BIN_DIR, "libkQVela.so"));
        ASSERT_TRUE(m_lib.isLoaded()) << platform::Library::lastError();
        m_cmd = reinterpret_cast<CmdFn>(m_lib.symbol("kQVelaCmd"));
        m_send = reinterpret_cast<SendFileFn>(m_lib.symbol("kQVelaSendFile"));
        m_vlethnet = reinterpret_cast<VlethnetFn>(m_lib.symbol("VLETHNET"));
        ASSERT_TRUE(m_cmd && m_send && m_vlethnet && m_lib.symbol("kQSetV32EventFunc"));
    }
    std::string cmd(const char* c) { return m_cmd(c); }

    std::string m_dataFolder;
    platform::Library m_lib;
    CmdFn m_cmd = nullptr;
    SendFileFn m_send = nullptr;
    VlethnetFn m_vlethnet = nullptr;
};

TEST_F(WrapperLibraryTest, AnswersOfItsOwn) {
    EXPECT_EQ(cmd("-VERSION"), "V112R000 2015.10.03 Win32 Bit\n\r- libkQVelaDms.so  V111R000 2015.08.05 Win32 Bit");
    EXPECT_EQ(cmd("-ZNVERSION"), "V112R000 2015.10.03 Win32 Bit");
    EXPECT_EQ(cmd("-DATADIR=STORECFG"), platform::joinPath(m_dataFolder, "kQVela.ini"));
    EXPECT_EQ(cmd("-datadir=storecfg"), platform::joinPath(m_dataFolder, "kQVela.ini"));
    EXPECT_EQ(cmd("-GETDMSMODE"), "VelaXDms Mode = inactive");
    EXPECT_EQ(cmd("-DMSSTATE"), "VelaXDms Mode = inactive");
    EXPECT_STREQ(m_cmd(nullptr), m_cmd(""));
}

TEST_F(WrapperLibraryTest, DmsModeRoutesToTheDriver) {
    EXPECT_EQ(cmd("-VELAXDMS=!"), "0");
    EXPECT_EQ(cmd("-VELAXDMS=5"), "VelaXDms Mode = active");
    EXPECT_EQ(cmd("-VELAXDMS=!\r\n"), "1");
    EXPECT_EQ(cmd("-VELAXDMS=?\r\n"), "VelaXDms Mode = active");
    EXPECT_EQ(cmd("-NETMAP"), "OK");
    EXPECT_EQ(cmd("-OPENTCP=FDEFAULT"), "OK");
    EXPECT_EQ(m_vlethnet("-ia -ob"), 14);
    EXPECT_NE(cmd("-REVISION"), "OK");  // always the engine's
    EXPECT_EQ(cmd("-VELAXDMS=-3"), "VelaXDms Mode = inactive");
    EXPECT_NE(cmd("-NETMAP"), "OK");
}

TEST_F(WrapperLibraryTest, FileSendInDmsModeGoesThroughTheExchangeFolders) {
    const std::string root = platform::dmsRootFolder();
    ASSERT_TRUE(dmsfake::makeExchangeFolders(root));
    vela_testing::TempDir work;
    ASSERT_TRUE(platform::writeFile(work.file("Cmd0815.txt"), "10020700000001Apple\n", true));
    ASSERT_EQ(cmd("-VELAXDMS=1"), "VelaXDms Mode = active");

    dmsfake::ExchangeWorker service(root, dmsfake::Answer::InTime, 100);
    service.start();
    const std::int32_t result = m_send(work.file("Cmd0815.txt").c_str(), work.file("Rsp0815.txt").c_str(), "", "");
    service.stop();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(platform::readFile(work.file("Rsp0815.txt"), false), "10020700000001Apple\r\n");
    EXPECT_EQ(service.answered(), std::vector<std::string>{"Cmd0815.ssq"});
}

// Outside DMS mode the send runs the command file against the scales: here
// one simulated scale on a loopback block of its own, its address handed
// to the send.
TEST_F(WrapperLibraryTest, FileSendRunsAgainstTheScalesOutsideDmsMode) {
    auto net = linktest::startNetwork({.scales = 1});
    ASSERT_TRUE(net);
    net->putRecord(1, {409, 1, {4, 0xD2, 0x04, 0, 0}});
    vela_testing::TempDir work;
    ASSERT_TRUE(platform::writeFile(work.file("Cmd.kqf"), "00040900020000004\n", true));
    EXPECT_EQ(m_send(work.file("Cmd.kqf").c_str(), work.file("Rsp.kqf").c_str(), "", net->baseAddress().c_str()), 0);
    EXPECT_EQ(platform::readFile(work.file("Rsp.kqf"), false),
              "1004090002000000400000001234000000000000000000000000000000000\r\n");
}

}  // namespace
