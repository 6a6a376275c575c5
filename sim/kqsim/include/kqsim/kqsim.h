#pragma once
// kqsim: a network of kQ scales on loopback for tests, benchmarks and the
// demo. Each scale listens for the engine's 513-byte request frames on TCP
// and for datagrams (the RESET) on UDP at the same address and port. Every
// frame, record and datagram it reads or writes goes through the engine's
// records library (the frame codecs, the net-map entry, the merge keys, the
// scale time, the read-all stream, the port setting), never a copy of its
// own, so a codec fault shows as a failing round trip; it reads none of the
// engine's tables or configuration.
//
// Addresses follow the engine's port mapping: mapping 0 puts scale n at the
// base address with its last octet raised by n, all on one port; mapping 1
// puts every scale on the base address, scale n on port + n - 1.
//
// start() serves every socket from one background thread through one poll;
// every wait of that thread is bounded, and stop() (or the destructor) ends
// it. startDriven() runs no thread: the caller serves the sockets with
// poll(), directly or through a DrivingClock, and late answers fall due on
// the caller's time, so long waits take no real time.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "records/net_map_entry.h"
#include "records/scale_description.h"
#include "records/telegram.h"
#include "simclock/driving_clock.h"

namespace kqsim {

// Store files are read whole into memory: a larger file is refused.
inline constexpr std::uint64_t kMaxStoreFileBytes = 64ull << 20;
inline constexpr int kStoreFileTooLarge = -2;

// Faults of the software download. `fault` hits the first `times` receipts
// of block `block`:
//   LostAck           the block is taken, no acknowledgement goes out
//   Nak               the block is refused with a negative acknowledgement
//                     naming the last block the scale holds
//   WrongBlockNumber  the block is taken and acknowledged twice: first with
//                     the number of the block before it, then rightly
//   ForeignAck        the block is taken and its acknowledgement goes out
//                     from another loopback address instead of the scale's
// `loseEvery` n loses the acknowledgement of every n-th block received.
enum class DownloadFault { None, LostAck, Nak, WrongBlockNumber, ForeignAck };
struct DownloadFaults {
    DownloadFault fault = DownloadFault::None;
    int block = 0;
    int times = 1;
    int loseEvery = 0;
};

// Faults of the ticket journal (record 814):
//   Alternating  answers its journal requests alternately with its first and
//                its second `linesPerAnswer` lines, whatever they ask for
//   Endless      answers each request with one line at the very position it
//                asks for (the journal's first line moved there), so every
//                answer asks for a further line and the journal never ends
enum class JournalFault { None, Alternating, Endless };

// Faults a scale can be switched into; all off by default.
struct Faults {
    bool silent = false;             // takes requests, never answers
    int lateMs = 0;                  // answers this many ms late (real or driven time)
    bool wrongNetwork = false;       // network byte one above the right one
    std::uint16_t statusNibble = 0;  // 0x1000..0xF000 put into every answer's Steu
    bool closeConnection = false;    // closes the connection on a request
    bool refuseConnection = false;   // no listener: connects are refused
    bool holdAnswers = false;        // answers wait until releaseAnswers()
    int partialFrameBytes = 0;       // sends only this many bytes of an answer frame
    // Stops in the middle of a list: after this many answers to first- and
    // next-record reads the scale answers nothing more (0: never).
    int stopAfterListAnswers = 0;
    std::uint16_t answerKen = 0;  // answers carry this record ID (0: the request's)
    bool repeatRecord = false;    // a next-record read answers the record it names again
    bool answersTwice = false;    // every answer frame goes out twice, the copy in the same write
    std::uint16_t endStatus = 0;  // 0x1000..0xF000 put into the read-all stream's end record
    JournalFault journal = JournalFault::None;
    DownloadFaults download{};
};

// One record of a scale's store: record ID, department and data bytes.
struct Record {
    std::uint16_t ken = 0;
    std::uint16_t abt = 0;
    std::vector<std::uint8_t> data;
};

// One line of a scale's ticket journal (record 814), 34 bytes: receipt
// number, date, time, line number, line type and the type's fields.
using JournalLine = std::array<std::uint8_t, 34>;

// The scale's entry in the network map (record 240), with the values of an
// active scale by default.
struct MapEntry {
    std::uint8_t state = 1;
    std::uint8_t device = 0;
    std::uint8_t nodeId = 0;
    std::vector<std::uint16_t> departments;  // at most 16
    std::uint8_t netMode = 0;
    std::uint8_t fcg = 0;
    std::uint8_t devG = 1;
    std::string progNo = "000001-D   ";  // 11 characters, country code at 5..7
    std::uint8_t devType = 0;
};

// The description a simulated scale starts with: values that differ per
// scale number n in every field, so a row shows whose answer it carries.
records::ScaleDescription defaultDescription(int n);

// The entry as the map carries it: at most 16 departments, the program
// number cut or blank-padded to 11 characters.
records::NetMapEntry toNetMapEntry(const MapEntry& e);

struct Options {
    std::string baseAddress = "127.0.0.0";  // must lie in 127.0.0.0/8
    int portMapping = 0;
    std::uint16_t port = 0;  // 0: the scale port setting (VELA_KQ_PORT when set, else 1010)
    int scales = 1;          // nodes 1..scales, device number = node
    // Departments every scale serves (its map entry); default {1}.
    std::vector<std::uint16_t> departments{1};
    // The download port of every scale, at the base address with its last
    // octet raised by n whatever the port mapping (0: the download port
    // setting, VELA_KQ_DLPORT when set, else 5001).
    std::uint16_t downloadPort = 0;
};

// What a scale saw, for tests.
struct Counters {
    int connections = 0;
    int disconnects = 0;  // connections the engine closed
    int requests = 0;
    int answers = 0;
    int resets = 0;
    int timeWrites = 0;
    int restarts = 0;        // primary configurations (record 2) taken on
    int downloadStarts = 0;  // record-244 writes
    int downloadBlocks = 0;  // download blocks received after a start, repeats included
    int downloadAcks = 0;    // acknowledgements sent, negative ones included
};

class Network {
public:
    explicit Network(const Options& options);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Opens every socket and starts the serving thread; false (with a
    // reason in error()) when an address is not loopback or a bind fails.
    bool start();
    // Opens every socket and serves nothing until poll() is called.
    bool startDriven();
    // Driven mode: one pass over every socket without waiting (connections
    // taken, requests read and answered, datagrams counted) and every answer
    // due by `nowMs` sent; `nowMs` is the caller's clock, from which late
    // answers are timed. The number of answers sent.
    int poll(std::uint64_t nowMs);
    void stop();
    const std::string& error() const;

    int scaleCount() const;
    // The map entry of scale n (1-based); change it before start() or while
    // running (the next map read sees it).
    void setMapEntry(int n, const MapEntry& e);
    MapEntry mapEntry(int n) const;
    // Extra entries behind the scales' own (inactive holes, other devices).
    void appendMapEntry(const MapEntry& e);

    void setFaults(int n, const Faults& f);
    // Sends every held answer of scale n (0: of all scales).
    void releaseAnswers(int n = 0);

    // Store of scale n: records kept in order of their key, per department
    // (one table for all departments for a record the network keeps once,
    // such as the departments of record 206). A record 209
    // with a block number (data byte 4) is one of the article's text blocks,
    // kept beside the article's own record.
    void putRecord(int n, const Record& r);
    std::vector<Record> records(int n, std::uint16_t ken, std::uint16_t abt) const;
    // The text blocks (record 209 with a block number) of department `abt`,
    // by block number.
    std::vector<Record> textBlocks(int n, std::uint16_t abt) const;
    // Loads VL2-free binary store files: 511-byte Telegrams one after the
    // other (Ken, Abt, Len and Data are taken); 0 ok, -1 unreadable,
    // kStoreFileTooLarge above kMaxStoreFileBytes.
    int loadTelegramFile(int n, const std::string& path);
    // Loads a VL2 text file (one record line per line, converted by the
    // engine's own codec) into scale n's store: the number of records
    // taken, -1 when the file cannot be read, kStoreFileTooLarge above
    // kMaxStoreFileBytes. Call before start().
    int loadVl2File(int n, const std::string& path);

    // The ticket journal of scale n, kept in the order of date, receipt and
    // line number; each answer carries at most `linesPerAnswer` lines (1..14).
    void setJournal(int n, std::vector<JournalLine> lines, int linesPerAnswer = 14);

    // The scale time (record 238's 8 bytes); settable, written by the engine.
    void setTime(int n, const std::uint8_t bytes[8]);
    std::vector<std::uint8_t> time(int n) const;
    // Record 259's counts (memory report): 100 data bytes.
    void setMemoryReport(int n, const std::vector<std::uint8_t>& data);
    // The scale's description (record 320): cells, printer, memory, network,
    // keyboard, the wireless byte and the USB flag. Every scale starts with
    // one of its own (defaultDescription); none (nullopt) makes it answer
    // "not found".
    void setDescription(int n, std::optional<records::ScaleDescription> d);
    // The USB version text the scale answers to record 314 with selector
    // 1003 ("USB-V1.0<n>" at start).
    void setUsbVersion(int n, const std::string& text);

    Counters counters(int n) const;
    // The bytes scale n took in its last download: the blocks in order,
    // each once, since its last record-244 write.
    std::vector<std::uint8_t> downloadBytes(int n) const;
    // Where scale n takes download blocks.
    std::string downloadAddress(int n) const;
    std::uint16_t downloadPort() const;
    // Sequence numbers (one global order) of every request received and
    // answer sent by any scale: "q<n>" and "a<n>".
    std::vector<std::string> events() const;
    // The last request each scale received.
    records::Telegram lastRequest(int n) const;

    // Where scale n listens.
    std::string address(int n) const;
    std::uint16_t port(int n) const;
    std::uint8_t networkByte() const;
    const std::string& baseAddress() const;
    int portMapping() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The simulators' driving clock serving a driven network: every reading of
// the milliseconds moves the clock on by `stepMs` and serves the network at
// the new time, and every sleep serves it too. It lets the engine on the
// test's thread talk to the scales, and wait for late or missing answers,
// without real waiting and without a second thread.
class DrivingClock : public simclock::DrivingClock {
public:
    DrivingClock(Network& network, std::uint64_t stepMs) : simclock::DrivingClock(stepMs) {
        drive([&network](std::uint64_t now) { network.poll(now); });
    }
};

}  // namespace kqsim
