#pragma once
// ovrixsim: a scale of the other make on loopback, for tests, benchmarks
// and the demo. It speaks the TCP telegrams of Ovrix with the transport's
// own field codec: requests of ESC-ended fields in, answers out, each
// answer closed by its status field "QUIT n" and "BLK n".
//
//   request                     answer
//   N PROG                      'n': FLAG VERS "REV " DATE PROG KUND SOND
//                               LDBV LDBR IBDT COPG (the FLAG bit 0x40 asks
//                               the program to close its requests with BLK)
//   N WARE                      'n': WRSO WRIS WLIS
//   N UHR  (UUHR)               'n': the clock is taken
//   N other                     'n': accepted
//   K <table>                   'k': one attribute field per field of the
//                               table: symbol, '=', then length;min;max;
//                               type;key;optional
//   H <table>                   the table's records, one block of fields per
//                               record, each closed by "BLK n"; the last
//                               carries "QUIT0"; each block (or group of
//                               blocks) waits for "ACK n" of its last block
//   <table> <letter> "ACK n"    the acknowledgement of block n
//   S <table> fields            one record of a send: kept in the table (it
//                               replaces the record with the same key
//                               values, or is added), answered 's' with
//                               QUIT0, or refused with a status of its own
//   L <table>                   the list dialogue: 'l' keep-alive frames
//                               ("DUMMY"), then the closing frame "QUIT0";
//                               none is acknowledged
//
// A table is served from a table file: its header's field list becomes the
// attribute answer, its records become the data blocks (value texts as the
// program reads them: escaped texts, signed decimals).
//
// The scale runs either on a thread of its own (start()), or driven from
// the test's own thread: poll() does everything that can be done without
// waiting, and a DrivingClock calls it from every sleep of the program, so
// a whole transfer runs in fake time on one thread. Every wait of the
// serving thread is bounded.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "simclock/driving_clock.h"

namespace ovrixsim {

// Faults the scale can be switched into; all off by default.
struct Faults {
    std::string onlyTable;               // the answer faults touch this table only (empty: every table)
    int dropAfterBlock = 0;              // closes the connection after sending this many record groups of a fetch
    int drops = 1;                       // ... this many times
    int pauseAfterBlock = 0;             // stops sending a fetch after this many groups (until release())
    int wrongTableName = 0;              // this many answers carry "WRONG " as their table name (-1: all)
    std::uint16_t errorLevel = 0;        // ELEV level x 10 on every answer and fetch block (0: none)
    std::uint16_t errorStatus = 52001;   // the QUIT number that comes with the error level
    bool silent = false;                 // takes requests and never answers
    bool dummyFrame = false;             // a fetch opens with a block that holds no field of the table
    int dropAfterSentBlock = 0;          // closes the connection after answering this many sent records
    int refuseSentBlock = 0;             // refuses the N-th sent record (counted over the scale's life)
    std::uint16_t refuseStatus = 52030;  // ... with this QUIT number
    std::uint16_t refuseLevel = 3;       // ... and this ELEV level (0: none; 1 and 2 warn and keep it)
    // A scale's warning on one record group of a fetch (counted from 1):
    // its blocks carry "ELEV" level x 10 with a text, and, but for the
    // last block of the table (which ends the fetch with QUIT0), "QUIT"
    // with the status when that is not 0.
    int warnGroup = 0;
    std::uint16_t warnLevel = 1;
    std::uint16_t warnStatus = 0;
    int warnTimes = 1;  // ... in this many fetches (-1: every one)
    // Bytes sent in place of one record group of a fetch (counted from 1;
    // 0: none), whatever they hold; the group's records are not sent. The
    // scale goes on with the next group at the next acknowledgement.
    int rawGroup = 0;
    std::string rawBytes;
    bool closeAfterRaw = false;  // ... and the connection closed behind them
    int rawTimes = 1;            // ... in this many fetches (-1: every one)
    // The fields of the attribute answer 'k' in place of the table's
    // ("SYMB=length;min;max;type;key;optional"); empty: the table's.
    std::vector<std::string> attributeFields;
};

// What the program-information answer says.
struct ProgramInfo {
    std::uint8_t FLAG = 0x40;
    std::uint8_t VERS = 2;
    std::uint16_t REV = 50;  // scale version VERS x 100 + REV = 250
    std::uint32_t DATE = 1'600'000'000;
    std::string PROG = "QTS25000001";
    std::string KUND = "Simulated scale";
    std::string SOND = "ovrixsim";
    std::uint16_t LDBV = 3;
    std::uint16_t LDBR = 7;
    std::uint32_t IBDT = 1'600'000'100;
    std::uint16_t COPG = 850;
};

struct WareInfo {
    std::uint32_t WRSO = 0;
    std::uint32_t WRIS = 0;
    std::string WLIS = "PLST WARE UHR  TIME";
};

struct Options {
    std::string address = "127.0.0.1";  // must lie in 127.0.0.0/8
    std::uint16_t port = 0;             // 0: any free port
    // Records sent before the scale waits for an acknowledgement. A scale
    // sends one block and waits: the program's reader ends a read at the
    // last "BLK " field it has seen, so blocks that follow each other
    // without a pause can be cut apart.
    int recordsPerGroup = 1;
    std::size_t groupBytes = 4000;  // ... and at most this many bytes (the program reads 6000)
    int listFrames = 2;             // keep-alive frames before the closing frame of a list
    ProgramInfo program;
    WareInfo ware;
};

struct Counters {
    int connections = 0;
    int requests = 0;  // telegrams other than acknowledgements
    int acks = 0;
    int fetches = 0;              // 'H' requests
    int groups = 0;               // record groups of fetches sent
    int records = 0;              // records of fetches sent
    int recordsAcknowledged = 0;  // records of groups whose acknowledgement came
    int drops = 0;                // connections closed by the drop fault
    int recordsReceived = 0;      // records of sends taken (refused ones too)
    int recordsStored = 0;        // ... of them kept
    int refused = 0;              // ... of them refused by the fault
    int lists = 0;                // 'L' requests answered
    std::uint32_t clock = 0;      // the last UUHR value received
    std::map<char, int> byLetter;
};

// One table the scale serves, as the program sees it on the wire.
struct ServedTable {
    std::string name;                               // 6 characters, blank-padded
    std::vector<std::string> attributes;            // attribute fields ("ARNU=6;0;999999;6;1;1")
    std::vector<std::vector<std::string>> records;  // data fields per record ("ARNU12")
};

// Reads a table file into what the scale serves. False (reason in `error`)
// when the file is no table file or holds a field type it cannot send.
bool loadTableFile(const std::string& path, const std::string& tableName, ServedTable& out, std::string& error);

class Scale {
public:
    explicit Scale(const Options& options = {});
    ~Scale();
    Scale(const Scale&) = delete;
    Scale& operator=(const Scale&) = delete;

    // Listens; false (with a reason in error()) for a non-loopback address
    // or a failed bind.
    bool listen();
    // listen() and serving on a thread of its own until stop().
    bool start();
    void stop();
    // Serves what can be served now, without waiting: takes a connection,
    // reads requests, answers, writes what the socket takes. The number of
    // telegrams taken.
    int poll();

    const std::string& error() const;
    std::uint16_t port() const;
    const std::string& address() const;

    bool addTable(const ServedTable& table);
    bool addTableFile(const std::string& path, const std::string& tableName);
    // The table as the scale keeps it now: what it was given and what sends
    // changed; empty records when it keeps no such table.
    ServedTable table(const std::string& name) const;
    void setFaults(const Faults& faults);
    // Lets a paused fetch go on.
    void release();

    Counters counters() const;
    // Every telegram received, as its fields (without the ESC bytes).
    std::vector<std::vector<std::string>> received() const;
    // Waits up to timeoutMs (real time) until the counters satisfy `done`;
    // for tests that watch a program in another process.
    bool waitFor(const std::function<bool(const Counters&)>& done, int timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The simulators' driving clock letting the scale serve: a program that
// sleeps while it waits for an answer sees the scale act in fake time.
class DrivingClock : public simclock::DrivingClock {
public:
    explicit DrivingClock(Scale& scale, std::int64_t seconds = 1'700'000'000) : simclock::DrivingClock(0, seconds) {
        drive([&scale](std::uint64_t) { scale.poll(); });
    }
};

}  // namespace ovrixsim
