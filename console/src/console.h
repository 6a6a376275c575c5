#pragma once
// The operator's console VelakQ: personality by program name, start-up
// check, one option or one file send, the state as exit code. Everything
// outside (the wrapper, the window library, sleeping, printing) goes
// through Host, so the whole run can be driven by a fake.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

inline constexpr const char* kProgramVersion = "V112R000 2015.10.03 Win32 Bit";

enum Kind : int { kStandard = 0, kAdministrator = 1, kSendOnly = 2 };

struct Personality {
    int kind = kStandard;
    bool sister = false;  // the sister brand: program word "VelaTz"
    std::string word() const { return sister ? "VelaTz" : "VelakQ"; }
    std::string family() const { return sister ? "Tz" : "kQ"; }
};

// Searches the upper-cased file name for the four program names in order;
// the last hit wins, no hit is the standard personality.
Personality personalityOf(std::string_view programPath);

// The option table's index of an argument: every literal found in it
// replaces the index, so the literal latest in the table wins; 0 is an
// engine option sent between an open and a close.
int optionIndex(std::string_view argument, int kind);

class Host {
public:
    virtual ~Host() = default;
    // The wrapper library: load once, free once.
    virtual bool loadWrapper() = 0;
    virtual void freeWrapper() = 0;
    // Wrapper calls; nullopt when the export does not resolve.
    virtual std::optional<std::string> command(const std::string& text) = 0;
    virtual std::optional<std::int32_t> sendFile(const std::string& request, const std::string& response,
                                                 const std::string& workspace, const std::string& address) = 0;
    virtual std::optional<std::int32_t> vlethnet(const std::string& commandLine) = 0;
    // The window library ZnBase, loaded around each action.
    virtual bool znBaseExists() = 0;
    virtual std::optional<std::string> znBaseVersion() = 0;  // nullopt: does not load
    virtual void runManager() = 0;                           // nothing when it does not load
    virtual bool runConfiguration(std::int32_t kind) = 0;    // false: library or export missing
    // Empty when a window can be shown here; otherwise why not, in a few words.
    virtual std::string displayProblem() = 0;
    virtual void sleepSeconds(std::int32_t seconds) = 0;
    virtual void print(std::string_view text) = 0;
};

// One run: the exit code. args[0] is the program path.
int run(Host& host, const std::vector<std::string>& args);

}  // namespace console
