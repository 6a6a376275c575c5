// The deliverable as a host program sees it: libkQVelaBase.so loaded from
// the program's folder and driven through its exports only.
#include <gtest/gtest.h>

#include <string>

#include "engine/kqvelabase.h"
#include "platform/dynlib.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

std::string g_lines;
void VELA_STDCALL collect(const char* text) { g_lines += text; }

class EngineLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // A first start would end the test process: the engine gets its file.
        const std::string brand = platform::commonAppDataFolder() + "/Garrow";
        platform::makeFolder(brand);
        platform::makeFolder(brand + "/VelakQ_Win32");
        platform::writeFile(brand + "/VelakQ_Win32/kQVela.ini", "[debug]\r\nlog_level=1\r\n");
        m_lib = platform::Library::load(std::string(VELA_BIN_DIR) + "/" + platform::libraryFileName("kQVelaBase"));
        ASSERT_TRUE(m_lib.isLoaded()) << platform::Library::lastError();
    }
    template <typename T>
    T entry(const char* name) {
        return reinterpret_cast<T>(m_lib.symbol(name));
    }
    platform::Library m_lib;
};

TEST_F(EngineLibrary, AnswersThroughItsExports) {
    auto cmd = entry<QkQVelaCmdPtr>("QkQVelaCmd");
    auto sendFile = entry<QkQVelaSendFilePtr>("QkQVelaSendFile");
    auto vlethnet = entry<QVLETHNETPtr>("QVLETHNET");
    auto setEvent = entry<QkQSetV32EventFuncPtr>("QkQSetV32EventFunc");
    ASSERT_TRUE(cmd && sendFile && vlethnet && setEvent);

    EXPECT_STREQ(cmd("-VERSION"), "V112R000 2015.10.03 Win32 Bit");
    EXPECT_STREQ(cmd(nullptr), "Unknown kQ ID = 0");  // the empty VL2 line
    EXPECT_STREQ(cmd("-VELAXDMS=!"), "0");
    setEvent(collect);
    setEvent(nullptr);
    EXPECT_EQ(sendFile("absent.txt", "rsp.txt", "", "127.0.0.1"), -4);
    // The send runs against the configured address, where no scale listens.
    cmd("-SETHOSTIP=127.0.0.1");
    EXPECT_EQ(vlethnet("-iabsent.txt -orsp.txt"), -1);
}

TEST_F(EngineLibrary, KeepsItsInsidesHidden) {
    EXPECT_EQ(m_lib.symbol("_ZN6engine9xESendCmdERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"), nullptr);
    EXPECT_EQ(m_lib.symbol("xESendCmd"), nullptr);
}

}  // namespace
