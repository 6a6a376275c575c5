// VelakQConfig: its body in this process (the window as the only window,
// closed by its close box or "Exit"), and the program itself under its two
// names, started from folders of its own beside a recording kQVela.
#include "config_program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "gui_testing/test_app.h"
#include "platform/child_process.h"
#include "platform/spawned_child.h"
#include "vela_testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The binding without kQVela: every command answers "-1".
void* noLibrary(const std::string&) { return nullptr; }
void freeNothing(void*) {}
void* noSymbol(void*, const char*) { return nullptr; }
bool noFile(const std::string&) { return false; }
std::string sisterProgram() { return "/opt/vela/VelaTzConfig"; }
const binding::LibraryCalls kNoWrapper{noLibrary, freeNothing, noSymbol, noFile, sisterProgram};

int noReply(const std::string&) { return -1; }

// Runs the program's body; `close` ends it from inside its loop once its
// window is up. The window's title comes back.
std::string runAndClose(std::function<void(baseconfig::TFrmZnCfg&)> close) {
    gui_testing::app();
    binding::ZnManTools tools(kNoWrapper);
    tools.ZnManToolsInit();
    std::string title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<baseconfig::TFrmZnCfg*>(w);
            if (!window || !window->isVisible()) continue;
            poll.stop();
            title = window->windowTitle().toStdString();
            close(*window);
        }
    });
    poll.start(0);
    EXPECT_EQ(configtool::runConfigProgram(tools, noReply), 0);
    return title;
}

TEST(ConfigProgramBody, TheCloseBoxEndsTheProgramLikeExit) {
    const std::string sister = "VelaTz Da_Vade Configuration Manager V112R000 2015.11.03 Win32 Bit";
    EXPECT_EQ(runAndClose([](baseconfig::TFrmZnCfg& w) { w.close(); }), sister);
    EXPECT_EQ(runAndClose([](baseconfig::TFrmZnCfg& w) { w.ToolBtnExit->click(); }), sister);
}

// The program file under `name` in a folder of its own, beside the
// recording kQVela and the platform library they both use.
struct Installed {
    vela_testing::TempDir dir;
    std::string program;
};
void install(Installed& in, const std::string& name) {
    in.program = in.dir.file(name);
    fs::copy_file(CONFIG_PROGRAM, in.program);
    fs::copy_file(FAKE_WRAPPER, in.dir.file("libkQVela.so"));
    fs::copy_file(std::string(VELA_BIN_DIR) + "/libvela_platform.so", in.dir.file("libvela_platform.so"));
}

// The lines of the recording kQVela (each command it was sent), from the
// program's output.
std::vector<std::string> commands(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.front() == '-') lines.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

struct NameCase {
    const char* name;
    std::vector<std::string> sent;
};

TEST(ConfigProgram, ShowsTheWindowUnderEitherName) {
    for (const NameCase& c :
         {NameCase{"VelakQConfig", {"-DATADIR=COMMON", "-DATADIR=STORECFG", "-GETCONFIG"}},
          NameCase{"VelaTzConfig",
                   {"-KELSOMODE=1", "-DATADIR=COMMON", "-KELSOMODE=1", "-DATADIR=STORECFG", "-GETCONFIG"}}}) {
        Installed in;
        install(in, c.name);
        platform::ChildOptions options;
        // The recording kQVela writes every command to the program's output.
        options.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"VELA_FAKE_WRAPPER_LOG", "/dev/stdout"}};
        platform::SpawnedChild child;
        ASSERT_TRUE(child.start({in.program}, options));
        // Reading the configuration is the last thing the shown window does.
        EXPECT_TRUE(child.waitForOutput("-GETCONFIG\n", 60'000)) << child.output();
        EXPECT_EQ(commands(child.output()), c.sent) << c.name;
        EXPECT_TRUE(child.running());
    }  // the child still runs its window: it is ended with its folder
}

TEST(ConfigProgram, WithoutADisplayItSaysSoAndEnds) {
    for (const char* name : {"VelakQConfig", "VelaTzConfig"}) {
        Installed in;
        install(in, name);
        platform::ChildOptions options;
        options.env = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
        options.timeoutMs = 60'000;
        const platform::ChildResult r = platform::runChild({in.program}, options);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output,
                  "Cannot show the window: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
                  " (on a machine without a screen QT_QPA_PLATFORM=offscreen draws it in memory)\n")
            << name;
    }
}

}  // namespace
