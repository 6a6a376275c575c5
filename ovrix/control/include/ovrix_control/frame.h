#pragma once
// The program frame of Ovrix: start-up, the run loop over the command or
// the job file, the exit codes, the one way out (errexit) and the break
// sequence.
//
// errexit gives the console back, closes every log and the trace files,
// and ends the run by throwing RunExit, which main turns into the process's
// exit code; so a test can run the whole frame in its own process.
#include <string>
#include <vector>

#include "ovrix_link/ftp_client.h"
#include "ovrix_link/link_open.h"
#include "ovrix_link/port.h"
#include "ovrix_run/run.h"

namespace ovrix::control {

struct RunExit {
    int code;
};

// The exit code of a status number at the end of a pass, and the text
// shown with it (nullptr: none). Code -1: the run goes on.
struct ExitRow {
    int code;
    const char* text;
};
ExitRow exitCodeOf(Status status);

class Frame {
public:
    Frame(Run& run, link::FtpClient& ftp = link::ftpLibrary(), link::NetDiagnostics& net = link::noNetDiagnostics());

    // The whole program: returns the exit code.
    int main(const std::vector<std::string>& args);

    [[noreturn]] void errexit(const char* text, int code);
    // The break sequence for a console event.
    [[noreturn]] void break_handler(platform::BreakSignal signal);

    Run& run() { return m_run; }
    link::Port& port() { return m_port; }
    link::Links& links() { return m_links; }
    link::FtpClient& ftp() { return m_ftp; }

private:
    void startUp(const std::vector<std::string>& args, Status& parseStatus);
    void runLoop(Status parseStatus);
    Status transferStep();

    Run& m_run;
    link::FtpClient& m_ftp;
    link::Port m_port;
    link::Links m_links;
};

}  // namespace ovrix::control
