// The engine binding against fakes of kQVela and Vl2kQCom handed in
// through its table of library calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "binding/zn_man_tools.h"

namespace {

using binding::LibraryCalls;
using binding::ZnManTools;

// What the fake libraries can do, and what they saw.
struct FakeState {
    // The default has no brand match, so tests that leave it get the VelakQ data path.
    std::string programPath = "/opt/vela/VelakQ";
    bool wrapperLoads = true;
    // Off by default: the fake existence check then finds no Vl2kQCom, and the load step leaves it
    // out.
    bool vl2File = false;
    std::vector<std::string> files;  // further files that exist
    bool vl2Loads = true;
    // Looked at on each symbol lookup, so an export can vanish while its library stays loaded.
    std::vector<std::string> missingExports;
    std::map<std::string, std::string> answers;  // command -> answer; else "A:" + command
    std::vector<std::string> loaded;
    std::vector<std::string> freed;
    // Commands and file sends in the order they arrived; those to Vl2kQCom carry the prefix
    // "vl2|".
    std::vector<std::string> calls;
    binding::V32EventFunc callback = nullptr;
    // Holds the text behind the pointer that was returned last; the next command to either fake
    // library overwrites it.
    std::string answer;
};
// Global because LibraryCalls holds plain function pointers, which cannot carry a state of their
// own.
FakeState g;

// Just the addresses of these two matter: they serve as library handles and tell the fakes which
// library is meant.
int g_wrapperTag;
int g_vl2Tag;

const char* fakeCmd(const char* command) {
    g.calls.push_back(command);
    auto it = g.answers.find(command);
    // The echo "A:" plus command proves that an answer belongs to the command sent and not to the
    // open or close around it.
    g.answer = it != g.answers.end() ? it->second : "A:" + std::string(command);
    return g.answer.c_str();
}
std::int32_t fakeSend(const char* a, const char* b, const char* c, const char* d) {
    g.calls.push_back(std::string("send|") + a + "|" + b + "|" + c + "|" + d);
    // A value the binding does not produce itself, so a test can see that it was passed through.
    return 7;
}
void fakeSetEvent(binding::V32EventFunc f) { g.callback = f; }
const char* fakeGetComSettings() { return "COM2:19200,even"; }
const char* fakeVl2Cmd(const char* command) {
    g.calls.push_back(std::string("vl2|") + command);
    g.answer = std::string("vl2:") + command;
    return g.answer.c_str();
}

void* fakeLoad(const std::string& path) {
    // Recorded before the outcome is decided, so failed loads show up in the list as well.
    g.loaded.push_back(path);
    if (path.find("libkQVela.so") != std::string::npos) return g.wrapperLoads ? &g_wrapperTag : nullptr;
    if (path.find("libVl2kQCom.so") != std::string::npos) return g.vl2Loads ? &g_vl2Tag : nullptr;
    return nullptr;
}
void fakeFree(void* handle) { g.freed.push_back(handle == &g_wrapperTag ? "kQVela" : "Vl2kQCom"); }
// Missing names are tested first and for both libraries. An export asked of the wrong handle gives
// null, so a mix-up of the two libraries would show.
void* fakeSymbol(void* handle, const char* name) {
    for (const std::string& missing : g.missingExports)
        if (missing == name) return nullptr;
    const std::string n = name;
    if (handle == &g_wrapperTag) {
        if (n == "kQVelaCmd") return reinterpret_cast<void*>(fakeCmd);
        if (n == "kQVelaSendFile") return reinterpret_cast<void*>(fakeSend);
        if (n == "kQSetV32EventFunc") return reinterpret_cast<void*>(fakeSetEvent);
    }
    if (handle == &g_vl2Tag) {
        if (n == "GetComSettings") return reinterpret_cast<void*>(fakeGetComSettings);
        if (n == "VL2VelaCmd") return reinterpret_cast<void*>(fakeVl2Cmd);
    }
    return nullptr;
}
bool fakeExists(const std::string& path) {
    // The flag matches the file name in whatever folder is asked about; `files` wants the full
    // path.
    if (g.vl2File && path.find("libVl2kQCom.so") != std::string::npos) return true;
    return std::find(g.files.begin(), g.files.end(), path) != g.files.end();
}
std::string fakeProgramPath() { return g.programPath; }

// At namespace scope, since a ZnManTools refers to its table for as long as it lives, its
// destructor included.
const LibraryCalls kFakes{fakeLoad, fakeFree, fakeSymbol, fakeExists, fakeProgramPath};

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh state for each test; without it, answers and missing exports of an earlier test
        // would leak in.
        g = FakeState{};
        // The load step asks for this folder and builds the data path from it.
        g.answers["-DATADIR=COMMON"] = "/var/lib";
    }
    // A binding after its load step, with the calls of the load forgotten.
    void load(ZnManTools& tools) {
        tools.ZnManToolsInit();
        // Drops the "-DATADIR=COMMON" of the load step, so a test can compare the list with its
        // own commands alone.
        g.calls.clear();
    }
};

// One framing case: what is asked for, what the open answers, and the exact list of commands that
// may reach the wrapper.
struct FrameCase {
    const char* name;
    bool frame;
    const char* command;
    const char* openAnswer;
    std::vector<std::string> sent;
    const char* answer;
};
// Lets googletest print the case's name where it would otherwise dump the bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class BindingFraming : public BindingTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(BindingFraming, SendsWhatTheListAndTheOpenAllow) {
    const FrameCase& c = GetParam();
    // Set in the cases without a frame too; there the list of calls shows that the open was not
    // sent.
    g.answers["-OPENTCP=FDEFAULT"] = c.openAnswer;
    ZnManTools tools(kFakes);
    load(tools);
    EXPECT_EQ(tools.SendCommand(c.frame, c.command), c.answer);
    EXPECT_EQ(g.calls, c.sent);
}

// Three groups: a full frame after the answer "0", commands sent bare because no frame was asked
// or the local list matches, and opens that fail. In the last group the open stands alone in the
// list, with no command and no close after it.
INSTANTIATE_TEST_SUITE_P(
    Commands, BindingFraming,
    ::testing::Values(
        FrameCase{"ListFramed", true, "-CSVL=206", "0", {"-OPENTCP=FDEFAULT", "-CSVL=206", "-CLOSETCP"}, "A:-CSVL=206"},
        FrameCase{"NotAsked", false, "-NETMAP", "0", {"-NETMAP"}, "A:-NETMAP"},
        FrameCase{"LocalInLowerCase", true, "-version", "0", {"-version"}, "A:-version"},
        FrameCase{"BeginsWithAnEntry", true, "-VERSIONXYZ", "0", {"-VERSIONXYZ"}, "A:-VERSIONXYZ"},
        FrameCase{"CloseWithMore", true, "-CLOSETCP now", "0", {"-CLOSETCP now"}, "A:-CLOSETCP now"},
        FrameCase{"StoreNumber", true, "-SETSTORENO=3", "0", {"-SETSTORENO=3"}, "A:-SETSTORENO=3"},
        FrameCase{"OpenFailed", true, "-NETMAP", "70000", {"-OPENTCP=FDEFAULT"}, "-1"},
        FrameCase{"OpenZeroAndBlank", true, "-NETMAP", "0 ", {"-OPENTCP=FDEFAULT"}, "-1"},
        FrameCase{"OpenTwoZeros", true, "-NETMAP", "00", {"-OPENTCP=FDEFAULT"}, "-1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BindingTest, LoadsTheWrapperFromTheProgramsFolderAndTakesTheDataPath) {
    ZnManTools tools(kFakes);
    tools.ZnManToolsInit();
    EXPECT_EQ(g.loaded, std::vector<std::string>{"/opt/vela/libkQVela.so"});
    // "-KELSOMODE=1" is absent here: it goes out for the sister brand alone.
    EXPECT_EQ(g.calls, std::vector<std::string>{"-DATADIR=COMMON"});
    EXPECT_EQ(tools.InfoText(5), "/var/lib/Garrow/VelakQ_Win32/");
    EXPECT_EQ(tools.programFolder(), "/opt/vela/");
    EXPECT_FALSE(tools.sisterBrand());
    EXPECT_FALSE(tools.vl2Loaded());
}

// The whole file name decides, in upper or lower case. A longer name, a folder called velatz and a
// foreign ".exe" ending must not switch the brand.
TEST_F(BindingTest, SisterBrandByTheExactProgramName) {
    struct Case {
        const char* program;
        bool sister;
    };
    for (const Case& c : {Case{"/x/velatz", true}, Case{"/x/VelaTzConfig", true}, Case{"/x/Da_Vade_Win32", true},
                          Case{"/x/myvelatz", false}, Case{"/velatz/VelakQ", false}, Case{"/x/VelaTz.exe", false}}) {
        // The state lives through the whole loop, so the commands of the previous round have to
        // go.
        g.calls.clear();
        g.programPath = c.program;
        ZnManTools tools(kFakes);
        tools.ZnManToolsInit();
        EXPECT_EQ(tools.sisterBrand(), c.sister) << c.program;
        if (c.sister) {
            // The order counts: the brand is set before the data folder is asked for.
            EXPECT_EQ(g.calls, (std::vector<std::string>{"-KELSOMODE=1", "-DATADIR=COMMON"})) << c.program;
            EXPECT_EQ(tools.InfoText(5), "/var/lib/Kelso/VelaTz_Win32/");
        } else {
            EXPECT_EQ(g.calls, std::vector<std::string>{"-DATADIR=COMMON"}) << c.program;
        }
    }
}

// A failed load is not reported by the load step itself; it shows in the answers. The "-1" even
// ends up in the data path, as the answer to the folder question.
TEST_F(BindingTest, WithoutTheWrapperEveryAnswerIsMinusOne) {
    g.wrapperLoads = false;
    ZnManTools tools(kFakes);
    tools.ZnManToolsInit();
    EXPECT_FALSE(tools.wrapperLoaded());
    EXPECT_EQ(tools.InfoText(5), "-1/Garrow/VelakQ_Win32/");
    EXPECT_EQ(tools.SendCommand(false, "-VERSION"), "-1");
    EXPECT_EQ(tools.SendCommand(true, "-NETMAP"), "-1");
    EXPECT_EQ(tools.SendCommandFile("a", "b", "", ""), -1);
    tools.SetEventCallback(nullptr);
    // Nothing can have reached fakeCmd or fakeSend, the load step's own commands included.
    EXPECT_TRUE(g.calls.empty());
}

// The library loads, yet its exports are gone: wrapperLoaded() stays true while the operations
// answer as if it were missing.
TEST_F(BindingTest, AMissingExportAnswersLikeAMissingWrapper) {
    g.missingExports = {"kQVelaCmd", "kQVelaSendFile", "kQSetV32EventFunc"};
    ZnManTools tools(kFakes);
    tools.ZnManToolsInit();
    EXPECT_TRUE(tools.wrapperLoaded());
    EXPECT_EQ(tools.SendCommand(true, "-NETMAP"), "-1");
    EXPECT_EQ(tools.SendCommandFile("a", "b", "", ""), -1);
    // A lambda without captures converts to the plain function pointer; a non-null one is needed,
    // as null would leave g.callback unchanged either way.
    tools.SetEventCallback([](const char*) {});
    EXPECT_EQ(g.callback, nullptr);
}

void progress(const char*) {}

TEST_F(BindingTest, FileSendAndCallbackGoStraightThrough) {
    ZnManTools tools(kFakes);
    load(tools);
    // The work folder and address come third and fourth; the joined record below would show
    // swapped arguments.
    EXPECT_EQ(tools.SendCommandFile("cmd.kqf", "rsp.kqf", "/w", "127.0.0.5"), 7);
    EXPECT_EQ(g.calls, std::vector<std::string>{"send|cmd.kqf|rsp.kqf|/w|127.0.0.5"});
    tools.SetEventCallback(progress);
    EXPECT_EQ(g.callback, &progress);
    // Null is passed on like another callback, which is how one is taken back.
    tools.SetEventCallback(nullptr);
    EXPECT_EQ(g.callback, nullptr);
}

// The braces matter: leaving a block destroys its binding, and the destructor frees the libraries.
TEST_F(BindingTest, SerialLinkLibraryOnlyWhenItLiesBesideTheProgram) {
    {
        ZnManTools tools(kFakes);
        load(tools);
        EXPECT_FALSE(tools.vl2Loaded());
        EXPECT_EQ(tools.Vl2ComSettings(), "");
        EXPECT_EQ(tools.Vl2Cmd("-SCALENET"), "");
    }
    g.vl2File = true;
    // The first binding has left its own entries in both lists.
    g.loaded.clear();
    g.freed.clear();
    {
        ZnManTools tools(kFakes);
        load(tools);
        EXPECT_EQ(g.loaded, (std::vector<std::string>{"/opt/vela/libkQVela.so", "/opt/vela/libVl2kQCom.so"}));
        EXPECT_EQ(tools.Vl2ComSettings(), "COM2:19200,even");
        EXPECT_EQ(tools.Vl2Cmd("-NETSTATE"), "vl2:-NETSTATE");
        // Taken away after the load step: the texts turn empty at once because exports are looked
        // up anew on each call.
        g.missingExports = {"GetComSettings", "VL2VelaCmd"};
        EXPECT_EQ(tools.Vl2ComSettings(), "");
        EXPECT_EQ(tools.Vl2Cmd("-NETSTATE"), "");
    }
    // Checked after the block, when the destructor has run: wrapper first, then Vl2kQCom.
    EXPECT_EQ(g.freed, (std::vector<std::string>{"kQVela", "Vl2kQCom"}));
}

// The existence check knows just the two files under ../lib, so the paths must come from there and
// not from /usr/bin.
TEST_F(BindingTest, InstalledProgramTakesBothLibrariesFromTheLibraryFolderBesideIt) {
    g.programPath = "/usr/bin/VelakQConfig";
    g.files = {"/usr/bin/../lib/libkQVela.so", "/usr/bin/../lib/libVl2kQCom.so"};
    ZnManTools tools(kFakes);
    tools.ZnManToolsInit();
    EXPECT_EQ(g.loaded, (std::vector<std::string>{"/usr/bin/../lib/libkQVela.so", "/usr/bin/../lib/libVl2kQCom.so"}));
    EXPECT_TRUE(tools.vl2Loaded());
}

TEST_F(BindingTest, UnloadFreesBothAndForgets) {
    g.vl2File = true;
    ZnManTools tools(kFakes);
    tools.ZnManToolsInit();
    tools.ZnManToolsDone();
    EXPECT_EQ(g.freed, (std::vector<std::string>{"kQVela", "Vl2kQCom"}));
    EXPECT_EQ(tools.InfoText(5), "");
    EXPECT_EQ(tools.programFolder(), "");
    // The command does not load the wrapper again; after the unload step it answers as if there
    // were none.
    EXPECT_EQ(tools.SendCommand(false, "-VERSION"), "-1");
    tools.ZnManToolsDone();  // freeing what is not loaded is harmless
    EXPECT_EQ(g.freed.size(), 2u);
}

// No load step here: these texts do not depend on a library or a path, so an unloaded binding
// gives them too.
TEST(BindingTexts, InfoTextByMode) {
    ZnManTools tools(kFakes);
    EXPECT_EQ(tools.InfoText(0), "V112R000 2015.11.03 Win32 Bit");
    EXPECT_EQ(tools.InfoText(1), "VelaX Universal Base Manager");
    EXPECT_EQ(tools.InfoText(2), "VelaX Universal Base Manager V112R000 2015.11.03 Win32 Bit");
    EXPECT_EQ(tools.InfoText(3), "VelaX Universal Configuration Manager V112R000 2015.11.03 Win32 Bit");
    EXPECT_EQ(tools.InfoText(4), "VelakQ SpckQ Configuration Manager V112R000 2015.11.03 Win32 Bit");
    EXPECT_EQ(tools.InfoText(6), "Unknown Info Mode");
    // The largest unsigned value, which -1 turns into, falls to the default branch as 6 does.
    EXPECT_EQ(tools.InfoText(0xFFFFFFFFu), "Unknown Info Mode");
}

// 0x84, 0x81 and 0x9A of code page 850 become 0xE4, 0xFC and 0xDC of 1252. The literals are split
// because a hex escape takes in each hex digit that follows: the "be" of "ber" would otherwise
// join "\x81".
TEST(BindingTexts, OemToAnsi) {
    EXPECT_EQ(ZnManTools::OemToAnsiText(""), "");
    EXPECT_EQ(ZnManTools::OemToAnsiText("K\x84se \x81"
                                        "ber \x9A"),
              "K\xE4se \xFC"
              "ber \xDC");
}

TEST(BindingFields, CountGetReplace) {
    ZnManTools tools(kFakes);
    EXPECT_EQ(tools.CountFields("a;b;c"), 0);  // no delimiter yet
    tools.SetFieldDelimiter(";");
    EXPECT_EQ(tools.CountFields("a;b;c"), 3);
    // No delimiter but one field: ';' separates fields, so an empty text is a single empty field.
    EXPECT_EQ(tools.CountFields(""), 1);
    EXPECT_EQ(tools.GetField(1, "a;b;c"), "a");
    EXPECT_EQ(tools.GetField(2, "a;b;c"), "b");
    EXPECT_EQ(tools.GetField(3, "a;b;c"), "c");
    EXPECT_EQ(tools.GetField(4, "a;b;c"), "");
    EXPECT_EQ(tools.GetField(0, "a;b;c"), "");
    // Two delimiters side by side enclose an empty field; they are not merged, and "c" remains
    // field 3.
    EXPECT_EQ(tools.GetField(2, "a;;c"), "");
    EXPECT_EQ(tools.GetField(1, ""), "");

    tools.SetFieldDelimiter(".");
    EXPECT_EQ(tools.ReplaceField(4, "20", "192.168.1.10"), "192.168.1.20");
    EXPECT_EQ(tools.ReplaceField(1, "10", "192.168.1.10"), "10.168.1.10");
    // An empty value clears the field and leaves its delimiters, so the number of fields stays the
    // same.
    EXPECT_EQ(tools.ReplaceField(3, "", "192.168.1.10"), "192.168..10");

    // Another delimiter closes every field, the last one included.
    tools.SetFieldDelimiter("|");
    // Two delimiters, two fields: '|' closes a field, so nothing is added for the end of the text.
    EXPECT_EQ(tools.CountFields("a|b|"), 2);
    EXPECT_EQ(tools.CountFields("a|b"), 1);
    EXPECT_EQ(tools.GetField(2, "a|b|"), "b");
    EXPECT_EQ(tools.GetField(2, "a|b"), "b");  // the scan ends with the text
}

}  // namespace
