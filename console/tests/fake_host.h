/*
 * Implements the console's Host interface in memory, with public fields as the switches a test
 * sets beforehand and the results it reads afterwards. Commands, sends and window launches append
 * to the one calls list, so their relative order can be checked, while printed text gathers in
 * out. A call that a switch makes fail returns nullopt or false and leaves no entry in calls.
 */
#pragma once
// A host that records what the console asks of the wrapper and the window
// library and answers from a table.
#include <map>
#include <string>
#include <vector>

#include "console.h"

namespace console_test {

struct FakeHost : console::Host {
    bool wrapperLoads = true;
    bool wrapperFreed = false;
    // Keys match the whole command text. The -CHECKCFG key repeats the path answered to
    // -DATADIR=STORECFG; change both together, or a check of the new path falls through to the
    // echo.
    std::map<std::string, std::string> answers{
        {"-DATADIR=STORECFG", "/pd/Garrow/VelakQ_Win32/kQVela.ini"},
        {"-CHECKCFG=/pd/Garrow/VelakQ_Win32/kQVela.ini", "4"},
        {"-OPENTCP=FDEFAULT", "0"},
        {"-VERSION", "V112R000 2015.10.03 Win32 Bit"},
        {"-UDPDMSVER", ""},
    };
    std::vector<std::string> missingExports;  // "kQVelaCmd", "kQVelaSendFile", "VLETHNET"
    bool znBase = false;                      // the file exists
    bool znBaseLoads = true;                  // and loads
    bool configExport = true;                 // VelakQConfigEx resolves
    std::string noDisplay;                    // why no window can be shown; empty: one can
    std::vector<std::string> calls;
    std::string out;
    std::int32_t sendResult = 7;
    std::int32_t slept = -1;

    bool missing(const std::string& name) const {
        for (const auto& m : missingExports)
            if (m == name) return true;
        return false;
    }
    bool loadWrapper() override { return wrapperLoads; }
    void freeWrapper() override { wrapperFreed = true; }
    std::optional<std::string> command(const std::string& text) override {
        if (missing("kQVelaCmd")) return std::nullopt;
        calls.push_back(text);
        auto it = answers.find(text);
        // An unlisted command is echoed, so "-NETMAP" gives "A:-NETMAP"; "-UDPDMSVER" gives a
        // present but empty string, which differs from nullopt.
        return it != answers.end() ? it->second : "A:" + text;
    }
    std::optional<std::int32_t> sendFile(const std::string& a, const std::string& b, const std::string& c,
                                         const std::string& d) override {
        if (missing("kQVelaSendFile")) return std::nullopt;
        // Empty arguments keep their separators: "a", "b", "", "" is recorded as "send|a|b||".
        calls.push_back("send|" + a + "|" + b + "|" + c + "|" + d);
        return sendResult;
    }
    std::optional<std::int32_t> vlethnet(const std::string& text) override {
        if (missing("VLETHNET")) return std::nullopt;
        calls.push_back("vlethnet|" + text);
        return sendResult;
    }
    bool znBaseExists() override { return znBase; }
    std::optional<std::string> znBaseVersion() override {
        // Looks at znBaseLoads alone, so a version comes back even while znBase is false.
        if (!znBaseLoads) return std::nullopt;
        return std::string("V112R000 2015.11.03 Win32 Bit");
    }
    void runManager() override { calls.push_back("ZnManCmd|-RUNMANAGER"); }
    bool runConfiguration(std::int32_t kind) override {
        // All three conditions must hold before the launch is recorded.
        if (!znBase || !znBaseLoads || !configExport) return false;
        calls.push_back("VelakQConfigEx|" + std::to_string(kind));
        return true;
    }
    std::string displayProblem() override { return noDisplay; }
    // Keeps only the latest wait; -1 is the value before a first call.
    void sleepSeconds(std::int32_t s) override { slept = s; }
    void print(std::string_view text) override { out += text; }
};

}  // namespace console_test
