#pragma once
// kqsim: a network of kQ scales on loopback for tests, benchmarks and the
// demo. Each scale listens for the engine's 513-byte request frames on TCP
// and for datagrams (the RESET) on UDP at the same address and port, and
// answers with the same Telegram codec the engine uses.
//
// Addresses follow the engine's port mapping: mapping 0 puts scale n at the
// base address with its last octet raised by n, all on one port; mapping 1
// puts every scale on the base address, scale n on port + n - 1.
//
// One background thread serves every socket through one poll; every wait of
// that thread is bounded, and stop() (or the destructor) ends it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/telegram.h"

namespace kqsim {

// Store files are read whole into memory: a larger file is refused.
inline constexpr std::uint64_t kMaxStoreFileBytes = 64ull << 20;
inline constexpr int kStoreFileTooLarge = -2;

// Faults a scale can be switched into; all off by default.
struct Faults {
    bool silent = false;            // takes requests, never answers
    int lateMs = 0;                 // answers this many ms late
    bool wrongNetwork = false;      // network byte one above the right one
    std::uint16_t statusNibble = 0; // 0x1000..0xF000 put into every answer's Steu
    bool closeConnection = false;   // closes the connection on a request
    bool refuseConnection = false;  // no listener: connects are refused
    bool holdAnswers = false;       // answers wait until releaseAnswers()
    int partialFrameBytes = 0;      // sends only this many bytes of an answer frame
};

// One record of a scale's store: record ID, department and data bytes.
struct Record {
    std::uint16_t ken = 0;
    std::uint16_t abt = 0;
    std::vector<std::uint8_t> data;
};

// The scale's entry in the network map (record 240, 52 bytes).
struct MapEntry {
    std::uint8_t state = 1;
    std::uint8_t device = 0;
    std::uint8_t nodeId = 0;
    std::vector<std::uint16_t> departments;  // at most 16
    std::uint8_t netMode = 0;
    std::uint8_t fcg = 0;
    std::uint8_t devG = 1;
    std::string progNo = "000001-D   ";      // 11 characters, country code at 5..7
    std::uint8_t devType = 0;
};

// Encodes a map entry as the 52 bytes of record 240.
void encodeMapEntry(const MapEntry& e, std::uint8_t* out52);

struct Options {
    std::string baseAddress = "127.0.0.0";  // must lie in 127.0.0.0/8
    int portMapping = 0;
    std::uint16_t port = 0;  // 0: VELA_KQ_PORT when set, else 1010
    int scales = 1;          // nodes 1..scales, device number = node
    // Departments every scale serves (its map entry); default {1}.
    std::vector<std::uint16_t> departments{1};
};

// What a scale saw, for tests.
struct Counters {
    int connections = 0;
    int disconnects = 0;  // connections the engine closed
    int requests = 0;
    int answers = 0;
    int resets = 0;
    int timeWrites = 0;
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

    // Store of scale n: records kept in order of their key.
    void putRecord(int n, const Record& r);
    std::vector<Record> records(int n, std::uint16_t ken, std::uint16_t abt) const;
    // Loads VL2-free binary store files: 511-byte Telegrams one after the
    // other (Ken, Abt, Len and Data are taken); 0 ok, -1 unreadable,
    // kStoreFileTooLarge above kMaxStoreFileBytes.
    int loadTelegramFile(int n, const std::string& path);
    // Loads a VL2 text file (one record line per line, converted by the
    // engine's own codec) into scale n's store: the number of records
    // taken, -1 when the file cannot be read, kStoreFileTooLarge above
    // kMaxStoreFileBytes. Call before start().
    int loadVl2File(int n, const std::string& path);

    // The scale time (record 238's 8 bytes); settable, written by the engine.
    void setTime(int n, const std::uint8_t bytes[8]);
    std::vector<std::uint8_t> time(int n) const;
    // Record 259's counts (memory report): 100 data bytes.
    void setMemoryReport(int n, const std::vector<std::uint8_t>& data);

    Counters counters(int n) const;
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

// The key of a record for first/next reads: its bytes at the key place of
// the record ID's merge kind, and whether it compares as a number.
struct RecordKey {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool numeric = false;
};
RecordKey keyOf(std::uint16_t ken);

}  // namespace kqsim
