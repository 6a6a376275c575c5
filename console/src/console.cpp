/*
 * Runs one console call from start to end: it picks a personality from the program's file name,
 * loads the wrapper through the Host, and turns the argument count and option text into engine
 * commands, a file send or a window. The Run object holds the host and the personality, and
 * commands to the engine go through its cmd(), which throws when no answer comes back. Start-up
 * comes first, then the dispatch, then a question for the engine's last error, which can turn a 0
 * into a failure state. The final state is printed and returned; a missing configuration file ends
 * the run earlier with -3.
 */
#include "console.h"

#include <algorithm>
#include <array>

#include "platform/display.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace console {
namespace {

constexpr std::string_view kDash = "-------------------------------------------------------------\n";

// A wrapper export that does not resolve is a wrapper that did not load.
struct WrapperMissing {};

// Ties a piece of option text to the number that optionIndex returns. The text is looked for
// anywhere in the argument, in exact case, so a trailing "=" in an entry makes the value sign part
// of the match.
struct OptionLiteral {
    std::string_view text;
    int index;
};

// Order matters here: optionIndex keeps the last entry that matches. An option listed here but
// without its own case in option() still differs from an unlisted one, because it is sent to the
// engine without opening a connection first.
constexpr std::array<OptionLiteral, 24> kOptions{{
    {"-?", 2},           {"-CFGFILE", 3},     {"-SETCONFIG=", 4},  {"-VIEWCONFIG", 5},  {"-KQIDDOC=", 6},
    {"-SETHOSTIP=", 7},  {"-REVISION", 8},    {"-LISTVELAKQ", 9},  {"-GETLOGFILE", 10}, {"-RUNCONFIG", 11},
    {"-DELLOGFILE", 12}, {"-REMOTELOG=", 13}, {"-RUNMANAGER", 14}, {"-VERSION", 15},    {"-KLST", 16},
    {"-KIDL=", 17},      {"-SLEEP=", 18},     {"-GETCONFIG", 19},  {"-VELAXDMS=", 20},  {"-GETCONFIG", 21},
    {"-DXRZ25=", 22},    {"-GETDMSMODE", 24}, {"-UDPDMSVER", 25},  {"-FISCALVIEW", 26},
}};

// The engine's last errors after which a run ends with a state of its own
// even though the command answered: a file it could not write, and a
// command item it refused (a configuration list that changed nothing).
struct FailedCommand {
    // Compared with the engine's answer to -LASTERR; state then replaces the run's 0 and text goes
    // into the printed error line.
    std::int32_t lastError;
    std::int32_t state;
    std::string_view text;
};
constexpr std::array<FailedCommand, 2> kFailedCommands{{
    {70001, -5, "a file could not be written"},
    {70004, -6, "a command item was refused"},
}};
// A window option where no window can be shown: the run did not do what it
// was asked to.
constexpr std::int32_t kStateNoDisplay = -4;

// Names just the indexes that option() or optionIndex treats specially. kFramed is the result when
// no entry matches, so no table entry may use 0.
enum OptionIndex : int {
    kFramed = 0,
    kMenu = 2,
    kCfgFile = 3,
    kRunConfig = 11,
    kRunManager = 14,
    kSleep = 18,
};

// Changes ASCII letters only and does not depend on the locale; other bytes of a file name stay as
// they are.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// substr cuts at the end of s, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Carries out one run on a wrapper that is already loaded. It keeps a reference to the host, which
// must therefore outlive it.
class Run {
public:
    Run(Host& host, Personality p) : m_host(host), m_p(p) {}

    // An empty optional means the wrapper could not take the command. The exception leaves all
    // nested calls at once and run() turns it into state -2, so callers can use the answer
    // unchecked.
    std::string cmd(const std::string& text) {
        auto answer = m_host.command(text);
        if (!answer) throw WrapperMissing{};
        return *answer;
    }
    void line(std::string_view text) {
        m_host.print(text);
        m_host.print("\n");
    }

    // Returns false when the engine's configuration file was missing: its
    // defaults were printed and the run ends at once.
    bool startUp() {
        // The mode commands go out before the path is asked for and the configuration checked, so
        // both questions reach an engine already set to this personality.
        if (m_p.kind == kAdministrator) cmd("-FNCMODE=4");
        if (m_p.sister) cmd("-KELSOMODE=1");
        const std::string path = cmd("-DATADIR=STORECFG");
        // Only the answer -1 counts as a missing file; other values let the run go on.
        if (platform::atoi32(cmd("-CHECKCFG=" + path)) != -1) return true;
        line(cmd("-GETCONFIG=" + cmd("-DATADIR=STORECFG")));
        return false;
    }

    // A run that did its work but left a file unwritten (the configuration
    // file, the program list, the log, a result file) does not end with 0:
    // the answer or the log names the file.
    std::int32_t checkWrites(std::int32_t state) {
        // A state that is already a failure is kept, so the engine's last error cannot hide it.
        // Example: a dispatch result of 0 with last error 70004 prints the error line and gives
        // -6, while a dispatch result of -1 stays -1 and -LASTERR is not sent.
        if (state != 0) return state;
        const std::int32_t error = platform::atoi32(cmd("-LASTERR"));
        for (const FailedCommand& f : kFailedCommands) {
            if (f.lastError != error) continue;
            line("Error " + platform::decimal(error) + ": " + std::string(f.text));
            return f.state;
        }
        return state;
    }

    // Chooses by argc, which counts the program path: 0 or 1 prints the usage, 2 is a single
    // option, 3 to 5 is a file send. More than 5, or a single argument without a leading "-", does
    // nothing and gives 0.
    std::int32_t dispatch(const std::vector<std::string>& args) {
        const std::size_t argc = args.size();
        if (argc <= 1) {
            usage();
            return 0;
        }
        if (argc == 2) return startsWith(args[1], "-") ? option(args[1]) : 0;
        if (argc > 5) return 0;
        return fileSend(args);
    }

private:
    std::int32_t option(const std::string& arg) {
        switch (optionIndex(arg, m_p.kind)) {
            // Text that matches no table entry is passed to the engine between opening and closing
            // the default connection. If the open fails, nothing is sent and there is nothing to
            // close.
            case kFramed: {
                if (platform::atoi32(cmd("-OPENTCP=FDEFAULT")) != 0) {
                    m_host.print("Tcp Open Error");
                    return -1;
                }
                line(cmd(arg));
                cmd("-CLOSETCP");
                return 0;
            }
            case kMenu: line(cmd("-CMENUE=" + m_p.word())); return 0;
            case kCfgFile: m_host.print(cmd("-DATADIR=STORECFG")); return 0;
            case kRunConfig: return configuration();
            case kRunManager: return manager();
            case kSleep: {
                // 7 is the length of "-SLEEP=". "-SLEEP=5" waits 5 seconds; "-SLEEP=-3" prints -3
                // but waits 0, because the value is clamped just before the wait.
                const std::int32_t seconds = platform::atoi32(std::string_view(arg).substr(7));
                m_host.print("Sleep : " + platform::decimal(seconds) + " sec\n\r");
                m_host.sleepSeconds(std::max<std::int32_t>(0, seconds));
                return 0;
            }
            default: line(cmd(arg)); return 0;
        }
    }

    // Counts are argc, the program path included.
    std::int32_t fileSend(const std::vector<std::string>& args) {
        const std::size_t argc = args.size();
        // A first argument without "-i" leaves the request name empty and the send still goes
        // ahead. For the second argument the first two characters are dropped whatever they are,
        // so "-oout.kqf" gives "out.kqf" and "-o" alone gives an empty name.
        const std::string request = startsWith(args[1], "-i") ? args[1].substr(2) : std::string();
        const std::string response = args[2].size() > 2 ? args[2].substr(2) : std::string();
        // This personality accepts exactly the two file arguments and goes through the host's
        // vlethnet call, with both arguments rebuilt from the stripped names. The result becomes
        // the run's state.
        if (m_p.kind == kSendOnly) {
            if (argc != 3) return 0;
            auto r = m_host.vlethnet("-i" + request + " -o" + response);
            if (!r) throw WrapperMissing{};
            return *r;
        }
        std::string workspace, address;
        if (argc >= 4) {
            // A wrong third argument is reported as an error only when an address argument follows
            // it; with argc 4 the run ends with 0 and sends nothing.
            if (!startsWith(args[3], "-w")) return argc == 5 ? workspaceError() : 0;
            workspace = args[3].substr(2);
        }
        if (argc == 5) {
            if (!startsWith(args[4], "-h")) return workspaceError();
            address = args[4].substr(2);
        }
        auto r = m_host.sendFile(request, response, workspace, address);
        if (!r) throw WrapperMissing{};
        return *r;
    }

    std::int32_t workspaceError() {
        m_host.print("Workspace or IPAddress value error");
        return -3;
    }

    // The window library would show nothing where there is no display and
    // answer as if the window had been closed: the console says why instead.
    bool noDisplay() {
        const std::string problem = m_host.displayProblem();
        if (problem.empty()) return false;
        line(platform::noWindowMessage(problem));
        return true;
    }

    // The library is looked for before the display, so a missing library is reported as such even
    // where no window could be shown. That case gives 0, a missing display gives -4.
    std::int32_t manager() {
        if (m_p.sister) return 0;
        if (!m_host.znBaseExists()) {
            line("Cannot execute VelakQ Base Tools");
            line(platform::libraryFileName("ZnBase") + " not found");
            return 0;
        }
        if (noDisplay()) return kStateNoDisplay;
        m_host.runManager();
        return 0;
    }

    // The configuration is printed in every case, as the window left it.
    std::int32_t configuration() {
        std::int32_t state = 0;
        // The display is checked only when the library exists. Without the library the call below
        // is still made, and its failure prints the "not found" lines while the state stays 0.
        if (m_host.znBaseExists() && noDisplay()) {
            state = kStateNoDisplay;
        } else if (!m_host.runConfiguration(m_p.sister ? 2 : 0)) {
            line("Cannot execute " + m_p.word() + " Configuration");
            line(platform::libraryFileName("ZnBase") + " not found");
        }
        line(cmd("-VIEWCONFIG"));
        return state;
    }

    // Builds the whole text before printing it, so a wrapper that fails on the first two commands
    // leaves no half-printed screen. The last block, and the -FISCALVIEW command it needs, are
    // skipped when -UDPDMSVER answered with nothing.
    void usage() {
        // Both answers are taken first, at most 255 characters each.
        const std::string version = cmd("-VERSION").substr(0, 255);
        const std::string dmsLine = cmd("-UDPDMSVER").substr(0, 255);
        const std::string exe = platform::executableSuffix();
        std::string t;
        if (m_p.kind != kSendOnly) {
            t += kDash;
            t += m_p.kind == kAdministrator
                     ? std::string("- VelakQ Administrator Console (kQ-Communication Tool)\n")
                     : "- " + m_p.word() + " Console (" + m_p.family() + "-Communication Tool)\n";
            t += kDash;
            t += "- " + m_p.word() + exe + "     " + kProgramVersion + "\n";
            t += "- " + platform::libraryFileName("kQVelaBase") + " " + version + "\n";
            if (m_host.znBaseExists()) {
                auto zn = m_host.znBaseVersion();
                const std::string name = platform::libraryFileName("ZnBase");
                t += "- " + name + "      " + (zn ? *zn : "LoadError " + name) + "\n";
            }
            t += kDash;
            t += "- View Menue         " + m_p.word() + " -?                             -\n";
            t += "- View CfgFile Name  " + m_p.word() + " -CFGFILE                       -\n";
            t += "- Sleep in sec       " + m_p.word() + " -SLEEP=<time in sec>           -\n";
            t += kDash;
            t += "- Send File          " + m_p.word() + " -i<InputFile>>                 -\n";
            t += "-                            -o<OutputFile>                 -\n";
            t += "-                              optional                     -\n";
            t += "-                            -w<Workspace>                  -\n";
            t += "-                              optional                     -\n";
            t += "-                            -h<NetIpAddress>               -\n";
        } else {
            t += kDash;
            t += "- Vlethnet kQ Console (kQ-Communication Tool)\n";
            t += kDash;
            t += "- View CfgFile Name  -CFGFILE                               -\n";
            t += kDash;
            t += "- Vlethnet" + exe + " " + kProgramVersion + "\n";
            t += "- " + platform::libraryFileName("kQVela") + "  " + version + "\n";
            t += kDash;
            t += "- Send File  Vlethnet -i<InputFile>>                        -\n";
            t += "-                     -o<OutputFile>                        -\n";
        }
        t += kDash;
        t += "- Default Windows Workspace = \n";
        t += m_p.sister ? "- CSIDL_COMMON_APPDATA/Kelso/VelaTz_Win32 \n"
                        : "- CSIDL_COMMON_APPDATA/Garrow/VelakQ_Win32 \n";
        t += kDash;
        m_host.print(t);
        if (!dmsLine.empty()) {
            const std::string fiscal = cmd("-FISCALVIEW");
            m_host.print("- " + dmsLine + " \n\n" + fiscal + " \n");
            m_host.print(kDash);
        }
    }

    Host& m_host;
    Personality m_p;
};

}  // namespace

// Compares in upper case and by substring, so a prefix before the name does no harm. Later tests
// overwrite earlier ones, and a name that fits none keeps the default Personality. Example: with
// suffix ".exe", "velatz.exe" becomes "VELATZ.EXE" and gives kStandard with sister set.
Personality personalityOf(std::string_view programPath) {
    const std::string name = upper(platform::baseName(programPath));
    const std::string exe = upper(platform::executableSuffix());
    Personality p;
    if (name.find("VELAKQ" + exe) != std::string::npos) p = Personality{kStandard, false};
    if (name.find("VLSADMIN" + exe) != std::string::npos) p = Personality{kAdministrator, false};
    if (name.find("VLETHNET" + exe) != std::string::npos) p = Personality{kSendOnly, false};
    if (name.find("VELATZ" + exe) != std::string::npos) p = Personality{kStandard, true};
    return p;
}

// Walks the whole table without stopping at a hit, so "-GETCONFIG" matches 19 and then 21 and
// returns 21. For kSendOnly the menu entry is skipped, which makes "-?" come back as kFramed.
int optionIndex(std::string_view argument, int kind) {
    int index = kFramed;
    for (const auto& o : kOptions) {
        if (o.index == kMenu && kind == kSendOnly) continue;
        if (argument.find(o.text) != std::string_view::npos) index = o.index;
    }
    return index;
}

int run(Host& host, const std::vector<std::string>& args) {
    const Personality p = personalityOf(args.empty() ? std::string_view() : std::string_view(args[0]));
    std::int32_t state = 0;
    if (!host.loadWrapper()) {
        host.print("Cannot load " + platform::libraryFileName("kQVela"));
        state = -2;
    } else {
        Run r(host, p);
        try {
            if (!r.startUp()) return -3;
            // dispatch runs first, as the argument, so -LASTERR is asked after the work is done
            // and while the wrapper is still loaded.
            state = r.checkWrites(r.dispatch(args));
        } catch (const WrapperMissing&) {
            host.print("Cannot load " + platform::libraryFileName("kQVela"));
            state = -2;
        }
        // Reached after a normal run and after WrapperMissing alike, since the exception is caught
        // above; a wrapper that failed to load is not freed.
        host.freeWrapper();
    }
    host.print("\nState : " + platform::decimal(state) + "\n");
    return state;
}

}  // namespace console
