#pragma once
// One run of Ovrix: every record the program keeps for the whole run, and
// the state of its logs, trace files, settings table and console. The
// program owns one Run and passes it down; tests make a fresh one.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ovrix_console/console.h"
#include "ovrix_run/records.h"
#include "platform/file.h"
#include "platform/signals.h"

namespace ovrix {

// The debug file (written by log_dbg) and the trace file (telegram lines).
struct TraceState {
    std::int32_t testMode = 0;  // a trace line of level L is written when testMode >= L
    std::int32_t traceMode = 0;
    std::uint32_t sizeLimit = 100000;  // bytes; larger files are rotated when opened
    platform::File debug;
    platform::File trace;
    std::string debugPath;
    std::string tracePath;
};

// The batch, command, status and error logs.
struct LogState {
    platform::File batch;
    platform::File command;
    platform::File status;
    platform::File error;
    std::string batchPath, commandPath, statusPath, errorPath;
    std::size_t statusLength = 0;      // bytes of the status log's one line
    std::uint32_t lineCounter = 0;     // next line of the batch-log ring
    bool versionBlockWritten = false;  // the open error log holds its version block
    bool startBanner = true;
    bool endBanner = true;
    std::int32_t logz = 10000;  // batch-log lines; error-log size in 80-byte lines
};

// The configuration file named by /conf, read once.
struct ConfigTable {
    std::string path;
    bool loaded = false;
    std::vector<std::pair<std::string, std::string>> entries;
};

// The data file and the status file of the current transfer (one stream
// each for the run; a transfer starts with none and closes what it opens),
// and what a send keeps of its status file between tries.
struct TransferFiles {
    platform::File data;
    platform::File status;
    std::uint16_t pendingStatusLength = 0;  // length word of the status record being filled
    std::uint32_t acknowledged = 0;         // records of the send the scale acknowledged
    std::uint32_t statusRecords = 0;        // status records of those
    std::int64_t resume = 0;                // data-file position of the first record not acknowledged
    std::int64_t statusResume = 0;          // status-file position where a resumed send goes on
};

// What lets a resumed fetch drop a block that the scale sends again; the
// transmission control clears it per command.
struct DuplicateData {
    std::uint32_t errorBlock = 0;               // block of a scale error 52050 or 52079
    std::uint32_t lastBlock = 0;                // number of the block received last
    std::uint16_t recordsInLastBlock = 0;       // records the conversion wrote from it
    std::int64_t positionBeforeLastBlock = -1;  // data-file position before that block
};

class Run {
public:
    explicit Run(console::Output& out = console::standardOutput()) : console(out) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    CmdPar cmdpar;
    DevfRec devf;
    QtrFile qtrFile;
    Tel tel;
    EdvChan chan;
    EdvConf edvConf;
    HdlcAddress hdlc;
    QtrConf conf;
    Elog elog;
    ProgramIdentity identity;
    ScaleProgram scale;
    TransferFiles files;
    DuplicateData duplicate;
    TraceState trace;
    LogState logs;
    ConfigTable config;
    console::Console console;
    // Nested takes of the device lock by this process.
    int lockHolds = 0;
    // The link answered its opening (TCP) or its set-up (HDLC).
    std::uint8_t linkConnected = 0;
    // Transfer tries and connection attempts of the run (the init phase
    // sets it to 0); compared with the command retry count.
    std::int32_t commandTries = 0;
    // The program file's path (word 0 of the command line).
    std::string programPath;

    // Break requests: where they come from, and the program's break
    // sequence, which the wait points run once (it does not return).
    std::function<platform::BreakSignal()> pendingBreak = platform::pendingBreakSignal;
    std::function<void(platform::BreakSignal)> onBreak;
    bool breakRunning = false;
};

// Runs the break sequence when a break request is pending: every wait
// point of the program calls this between its steps.
void checkBreak(Run& run);

}  // namespace ovrix
