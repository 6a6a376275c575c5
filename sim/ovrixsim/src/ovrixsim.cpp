/*
 * Plays the scale's side of a telegram dialogue over one loopback TCP connection and can distort
 * its answers with configured faults. Received bytes are cut into fields and telegrams, each
 * telegram is dispatched by its letter, and the frames built in reply collect in an output buffer
 * that is flushed at the end of the pass. A table fetch goes out in groups, the next one sent when
 * the acknowledgement of the last arrives. The passes run on a thread after start(), or in the
 * caller's own poll() after listen(). Both run under one mutex, which also guards tables, faults
 * and counters.
 */
#include "ovrixsim/ovrixsim.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>

#include "ovrix_link/tcp_telegram.h"
#include "platform/net.h"
#include "platform/numconv.h"

namespace ovrixsim {
namespace {

constexpr std::uint64_t kServeWaitMs = 20;  // the serving thread's longest wait
// Used while output is left over: the wait only wakes for readable sockets, so room for writing
// has to be found by trying again soon.
constexpr std::uint64_t kFlushWaitMs = 1;
constexpr std::size_t kReadPiece = 4096;
constexpr std::uint16_t kUnknownTableStatus = 52010;

// Table names are exactly six characters here, as map keys and in frames: "UHR" becomes "UHR   "
// and a longer name is cut. Both sides of a comparison must have gone through this.
std::string padded(std::string_view name) {
    std::string s(name.substr(0, 6));
    s.resize(6, ' ');
    return s;
}

// Two is the least width, not the greatest: 7 gives "07", 123 gives "123".
std::string twoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The parser has already cut the ESC off the field, but the link check expects it, so it is put
// back for the test. Block number and length are read and dropped.
bool isBlk(const std::string& field) {
    std::string withEsc = field + static_cast<char>(ovrix::link::ESC);
    std::uint32_t block = 0;
    std::uint16_t length = 0;
    return ovrix::link::TCPCheckBLK(platform::asBytes(withEsc), block, length) == 0;
}

// The symbols of a table's key fields, from its attribute fields
// ("SYMB=length;min;max;type;key;optional").
std::vector<std::string> keySymbols(const ServedTable& table) {
    // The key flag stands behind the fourth semicolon after the equals sign: in
    // "ARNU=6;1;999999;T;1;0" the search stops before the second-last value, 1, so ARNU is a key.
    // An attribute with fewer semicolons counts as no key.
    std::vector<std::string> keys;
    for (const std::string& a : table.attributes) {
        std::size_t at = a.find('=');
        for (int n = 0; n < 4 && at != std::string::npos; ++n) at = a.find(';', at + 1);
        if (at != std::string::npos && a.compare(at + 1, 1, "1") == 0) keys.push_back(a.substr(0, 4));
    }
    return keys;
}

// Returns the whole field with its symbol in front, or an empty string if the record lacks it.
std::string valueOf(const std::vector<std::string>& record, const std::string& symbol) {
    for (const std::string& f : record)
        if (f.compare(0, 4, symbol) == 0) return f;
    return {};
}

}  // namespace

// Everything the dialogue needs, kept apart from the public class. The methods in here take no
// lock themselves, apart from serve(); their callers hold the mutex.
struct Scale::Impl {
    Options options;
    std::string error;
    platform::TcpSocket listener;
    platform::TcpSocket conn;
    std::string in;                   // bytes of a field not yet ended
    std::vector<std::string> fields;  // fields of the telegram being received
    std::string out;                  // bytes the socket has not taken yet
    // Lets a simulated drop wait until the frames before it have been handed to the socket.
    bool closeAfterFlush = false;
    std::map<std::string, ServedTable> tables;
    // Where each key value stands in a table that sends changed.
    using KeyIndex = std::unordered_map<std::string, std::size_t>;
    // Positions only, so an index is good just as long as its table's records keep their places;
    // addTable() discards it and store() rebuilds it.
    std::map<std::string, KeyIndex> keyIndexes;
    Faults faults;
    // Shared by both drop faults. It is set by setFaults() and not by a new connection, so a
    // client that reconnects uses up the remaining drops.
    int dropsLeft = 0;
    Counters counters;
    std::vector<std::vector<std::string>> received;
    // Number of the last frame built on this connection; the first frame carries 1.
    std::uint32_t blockNumber = 0;
    bool warning = false;  // the frames being built carry the warning

    // Progress of the one fetch a connection can have. active ends when the last record is queued,
    // but table stays set so that the final acknowledgement is still counted. awaiting is the
    // number of the group's last frame.
    struct Fetch {
        bool active = false;
        const ServedTable* table = nullptr;
        std::string letterField;
        std::size_t next = 0;
        int groups = 0;
        std::uint32_t awaiting = 0;
        std::uint32_t lastAck = 0;
        bool paused = false;
        // Once set, the pause fault no longer holds this fetch; the next fetch starts with it
        // cleared.
        bool released = false;
        bool dummySent = false;
        int groupRecords = 0;  // records of the group awaiting its acknowledgement
    } fetch;

    // An empty onlyTable means every table. The argument must already be padded, since only the
    // option is padded here.
    bool faultsApply(const std::string& table) const {
        return faults.onlyTable.empty() || padded(faults.onlyTable) == table;
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // The newcomer replaces the current connection along with its half-read input, unsent output
    // and fetch. Tables, faults, counters and the received telegrams live on across connections.
    void newConnection(platform::TcpSocket c) {
        conn = std::move(c);
        in.clear();
        fields.clear();
        out.clear();
        closeAfterFlush = false;
        blockNumber = 0;
        fetch = Fetch{};
        ++counters.connections;
    }

    // Output not yet written is lost, and so is the place in a fetch: the client has to ask for
    // the table again and gets it from the first record.
    void dropConnection() {
        conn.shutdownSend();
        conn.close();
        in.clear();
        fields.clear();
        out.clear();
        closeAfterFlush = false;
        fetch = Fetch{};
    }

    // One frame: name, letter and scale, the fields, then (unless silent)
    // the status fields and the closing block number.
    std::string frame(const std::string& table, const std::string& letterField, const std::vector<std::string>& payload,
                      bool last, bool withQuit) {
        std::string s;
        auto add = [&](std::string_view f) { s += ovrix::link::escTelegram({f}); };
        const bool faulty = faultsApply(table);
        std::string name = table;
        if (faulty && faults.wrongTableName != 0) {
            // A positive value is a number of frames and counts down to zero; a negative one is
            // left alone and spoils every frame it applies to.
            if (faults.wrongTableName > 0) --faults.wrongTableName;
            name = "WRONG ";
        }
        add(name);
        add(letterField);
        for (const std::string& f : payload) add(f);
        const bool error = faulty && faults.errorLevel != 0;
        // The level travels times ten: level 3 is sent as "ELEV30 simulated error".
        if (error) add("ELEV" + std::to_string(faults.errorLevel * 10) + " simulated error");
        if (!error && warning) add("ELEV" + std::to_string(faults.warnLevel * 10) + " simulated warning");
        // Exactly one of these can apply, and the order matters: an error status replaces the
        // closing QUIT0, and QUIT0 in turn wins over a warning's status on the last frame.
        if (error)
            add("QUIT" + std::to_string(faults.errorStatus));
        else if (withQuit && last)
            add("QUIT0");
        else if (warning && faults.warnStatus != 0)
            add("QUIT" + std::to_string(faults.warnStatus));
        add("BLK " + std::to_string(++blockNumber));
        return s;
    }

    // Queues a one-frame reply that closes with QUIT0 unless a fault applies. The request letter
    // comes back in lower case with the scale number, so 'N' for scale 3 is answered with "n03".
    void answer(const std::string& table, char letter, int scale, const std::vector<std::string>& payload) {
        const char lower = static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
        out += frame(table, std::string(1, lower) + twoDigits(scale), payload, true, true);
    }

    // A table the scale does not keep: its error level 3.
    void unknownTable(const std::string& table, char letter, int scale) {
        // frame() takes its error from the faults, so they are changed for this one answer and put
        // back as a whole afterwards.
        const Faults saved = faults;
        faults.errorLevel = 3;
        faults.errorStatus = kUnknownTableStatus;
        answer(table, letter, scale, {});
        faults = saved;
    }

    // Queues the next step of the active fetch and notes which block number must be acknowledged
    // before the one after it. It is called for the fetch request, for an acknowledgement and by
    // release(), and does nothing once all records are queued.
    void sendGroup() {
        Fetch& f = fetch;
        if (!f.active || !conn.valid()) return;
        // groups counts those already sent, so a value of 2 holds back the third group until
        // release().
        if (faults.pauseAfterBlock > 0 && f.groups >= faults.pauseAfterBlock && !f.released) {
            f.paused = true;
            return;
        }
        std::string group;
        int n = 0;
        const std::vector<std::vector<std::string>>& records = f.table->records;
        if (faults.dummyFrame && !f.dummySent) {
            // A keep-alive block of its own, acknowledged like any other.
            f.dummySent = true;
            out += frame(f.table->name, f.letterField, {"DUMMY"}, false, false);
            // The acknowledgement of this block leads back here, and with dummySent set the first
            // records follow. It holds no records, hence the zero below.
            f.awaiting = blockNumber;
            f.groupRecords = 0;
            return;
        }
        const int number = f.groups + 1;
        // Same convention as for the wrong name: positive counts down, negative goes on without
        // end.
        auto countDown = [](int& times) {
            if (times > 0) --times;
        };
        if (faults.rawGroup == number && faults.rawTimes != 0 && faultsApply(f.table->name)) {
            countDown(faults.rawTimes);
            out += faults.rawBytes;
            // The raw bytes stand in for a group, so the records it could have held are skipped;
            // min() keeps the position within the table.
            f.next = std::min(f.next + static_cast<std::size_t>(options.recordsPerGroup), records.size());
            ++f.groups;
            ++counters.groups;
            // Whatever the bytes held, the next acknowledgement moves on.
            f.awaiting = 0;
            f.groupRecords = 0;
            if (f.next >= records.size()) f.active = false;
            if (faults.closeAfterRaw) closeAfterFlush = true;
            return;
        }
        warning = faults.warnGroup == number && faults.warnTimes != 0 && faultsApply(f.table->name);
        if (warning) countDown(faults.warnTimes);
        // An empty table is still answered with one frame, whose QUIT0 tells the client that the
        // fetch is over.
        if (records.empty()) {
            group += frame(f.table->name, f.letterField, {}, true, true);
        }
        // The n == 0 case lets a record larger than groupBytes travel alone instead of blocking
        // the fetch. With groupBytes 1000 and frames of 300 bytes, three frames make 900; the
        // fourth would make 1200, so it is given up and built again for the next group.
        while (f.next < records.size() && n < options.recordsPerGroup &&
               (n == 0 || group.size() < options.groupBytes)) {
            const bool last = f.next + 1 == records.size();
            const std::string one = frame(f.table->name, f.letterField, records[f.next], last, true);
            if (n > 0 && group.size() + one.size() > options.groupBytes) {
                --blockNumber;  // the frame stays for the next group
                break;
            }
            group += one;
            ++f.next;
            ++n;
        }
        // Must be cleared before any other frame is built, since frame() would mark that one too.
        warning = false;
        out += group;
        ++f.groups;
        ++counters.groups;
        counters.records += n;
        // One acknowledgement covers the group: after frames 1 to 8, ACK 8 moves on and ACK 5 does
        // not.
        f.awaiting = blockNumber;
        f.groupRecords = n;
        if (f.next >= records.size()) f.active = false;
        // groups starts at zero with each fetch, so with two drops left the first two fetches to
        // reach this group are cut off and the third runs through.
        if (faults.dropAfterBlock > 0 && f.groups == faults.dropAfterBlock && dropsLeft > 0) {
            --dropsLeft;
            ++counters.drops;
            closeAfterFlush = true;
        }
    }

    // One record of a send: kept in place of the record with its key
    // values, or added behind the others.
    void store(ServedTable& table, const std::vector<std::string>& t) {
        // Fields 0 and 1 are the table name and the letter with the scale; the block number
        // belongs to the telegram, not to the record.
        std::vector<std::string> record;
        for (std::size_t i = 2; i < t.size(); ++i)
            if (!isBlk(t[i])) record.push_back(t[i]);
        ++counters.recordsStored;
        const std::vector<std::string> keys = keySymbols(table);
        // Without key fields no two records can be matched, so each one is appended.
        if (keys.empty()) {
            table.records.push_back(std::move(record));
            return;
        }
        auto keyOf = [&](const std::vector<std::string>& r) {
            // The separator keeps neighbouring key values from running together into the same
            // text.
            std::string k;
            for (const std::string& symbol : keys) k += valueOf(r, symbol) + '\x1b';
            return k;
        };
        KeyIndex& index = keyIndexes[table.name];
        // Different sizes mean the index is new or out of step with the table. If two records
        // share a key, emplace() keeps the position of the first.
        if (index.size() != table.records.size()) {
            index.clear();
            for (std::size_t n = 0; n < table.records.size(); ++n) index.emplace(keyOf(table.records[n]), n);
        }
        // The size before the append is exactly where a new record will stand. If the key is
        // known, nothing is inserted and the iterator gives the position to overwrite.
        const auto [at, added] = index.emplace(keyOf(record), table.records.size());
        if (added)
            table.records.push_back(std::move(record));
        else
            table.records[at->second] = std::move(record);
    }

    // Counts, answers and, unless refused, stores one sent record. The count runs on across
    // connections, so the fault settings name the N-th record since the scale was created.
    void sentRecord(ServedTable& table, const std::vector<std::string>& t, int scale) {
        const int n = ++counters.recordsReceived;
        const bool refuse = faults.refuseSentBlock == n && faultsApply(table.name);
        if (refuse) {
            ++counters.refused;
            const Faults saved = faults;
            faults.errorLevel = faults.refuseLevel;
            faults.errorStatus = faults.refuseStatus;
            if (faults.errorLevel == 0) {
                // A status without a level: the QUIT number alone.
                out += frame(table.name, "s" + twoDigits(scale), {"QUIT" + std::to_string(faults.refuseStatus)}, false,
                             false);
            } else {
                answer(table.name, 'S', scale, {});
            }
            faults = saved;
        }
        // A warning (level 1 or 2) keeps the record all the same.
        if (!refuse || (faults.refuseLevel == 1 || faults.refuseLevel == 2)) store(table, t);
        if (!refuse) answer(table.name, 'S', scale, {});
        // The answer is already queued and goes out before the connection closes.
        if (faults.dropAfterSentBlock > 0 && n == faults.dropAfterSentBlock && dropsLeft > 0) {
            --dropsLeft;
            ++counters.drops;
            closeAfterFlush = true;
        }
    }

    // The list dialogue: keep-alive frames, then the closing QUIT frame,
    // none of them acknowledged.
    void list(const std::string& table, int scale) {
        // Only the table's name is used, none of its records. With listFrames 2 the client gets
        // two DUMMY frames and one with QUIT0.
        ++counters.lists;
        const std::string letterField = "l" + twoDigits(scale);
        for (int n = 0; n < options.listFrames; ++n) out += frame(table, letterField, {"DUMMY"}, false, false);
        out += frame(table, letterField, {}, true, true);
    }

    // Takes one telegram: field 0 is the table, field 1 the letter and scale, and a third field
    // starting with "ACK " makes it an acknowledgement rather than a request.
    void handle(const std::vector<std::string>& t) {
        received.push_back(t);
        if (t.size() >= 3 && t[2].rfind("ACK ", 0) == 0) {
            ++counters.acks;
            const std::uint32_t n = platform::strtoul32(t[2].substr(4), 10);
            // The comparison with lastAck counts a group once, even if its acknowledgement is
            // repeated.
            if (fetch.table != nullptr && n >= fetch.awaiting && fetch.lastAck < fetch.awaiting) {
                counters.recordsAcknowledged += fetch.groupRecords;
                fetch.groupRecords = 0;
            }
            // Kept even while paused, because release() uses it to tell whether the group was
            // acknowledged in the meantime.
            fetch.lastAck = std::max(fetch.lastAck, n);
            if (fetch.active && !fetch.paused && n >= fetch.awaiting) sendGroup();
            return;
        }
        ++counters.requests;
        // Too short to answer, yet already in the received list and the request count.
        if (t.size() < 2 || t[1].empty()) return;
        const char letter = t[1][0];
        ++counters.byLetter[letter];
        const int scale = platform::atoi32(std::string_view(t[1]).substr(1));
        const std::string table = padded(t[0]);
        if (letter == 'N' && table == "UHR   ") {
            for (const std::string& f : t)
                if (f.rfind("UUHR", 0) == 0) counters.clock = platform::strtoul32(f.substr(4), 10);
        }
        // A new request gives up any fetch still running, but block numbers go on counting within
        // the connection.
        if (letter == 'H') {
            ++counters.fetches;
            fetch = Fetch{};
        }
        // Placed after the bookkeeping, so a silent scale still records requests and the clock
        // value it was sent.
        if (faults.silent) return;

        const auto served = tables.find(table);
        switch (letter) {
            case 'N':
                if (table == "PROG  ") {
                    const ProgramInfo& p = options.program;
                    answer(table, letter, scale,
                           {"FLAG" + std::to_string(p.FLAG), "VERS" + std::to_string(p.VERS),
                            "REV " + std::to_string(p.REV), "DATE" + std::to_string(p.DATE), "PROG" + p.PROG,
                            "KUND" + p.KUND, "SOND" + p.SOND, "LDBV" + std::to_string(p.LDBV),
                            "LDBR" + std::to_string(p.LDBR), "IBDT" + std::to_string(p.IBDT),
                            "COPG" + std::to_string(p.COPG)});
                } else if (table == "WARE  ") {
                    const WareInfo& w = options.ware;
                    answer(table, letter, scale,
                           {"WRSO" + std::to_string(w.WRSO), "WRIS" + std::to_string(w.WRIS), "WLIS" + w.WLIS});
                } else {
                    answer(table, letter, scale, {});
                }
                break;
            case 'K':
                if (served == tables.end())
                    unknownTable(table, letter, scale);
                else
                    answer(table, letter, scale,
                           faults.attributeFields.empty() ? served->second.attributes : faults.attributeFields);
                break;
            case 'H':
                if (served == tables.end()) {
                    unknownTable(table, letter, scale);
                    break;
                }
                // Every group of this fetch repeats this letter field, as later acknowledgements
                // do not set it again.
                fetch.active = true;
                fetch.table = &served->second;
                fetch.letterField = "h" + twoDigits(scale);
                sendGroup();
                break;
            case 'S':
                if (served == tables.end())
                    unknownTable(table, letter, scale);
                else
                    sentRecord(served->second, t, scale);
                break;
            case 'L':
                if (served == tables.end())
                    unknownTable(table, letter, scale);
                else
                    list(table, scale);
                break;
            default: answer(table, letter, scale, {}); break;
        }
    }

    // Cuts the received bytes into fields and telegrams. A telegram ends
    // at its "BLK " field, or, for a program that sends none, when the
    // bytes held end with a field and nothing more has come.
    int parse() {
        // Returns the number of telegrams handled. Unfinished input survives between calls: whole
        // fields in fields, the rest of a cut field in in.
        int taken = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (static_cast<std::uint8_t>(in[i]) != ovrix::link::ESC) continue;
            fields.push_back(in.substr(start, i - start));
            start = i + 1;
            if (isBlk(fields.back())) {
                handle(fields);
                fields.clear();
                ++taken;
            }
        }
        in.erase(0, start);
        // Two fields are the least a request needs, table and letter, so a lone table name waits
        // for more input.
        if (in.empty() && fields.size() >= 2) {
            handle(fields);
            fields.clear();
            ++taken;
        }
        return taken;
    }

    // Writes without waiting. A timeout just means the socket is full, and the rest stays for the
    // next pass; any other failure ends the connection.
    void flush() {
        while (!out.empty() && conn.valid()) {
            const platform::IoResult r = conn.write(platform::asBytes(out), platform::Deadline::now());
            if (r.bytes > 0) out.erase(0, r.bytes);
            if (!r.ok()) {
                if (r.status != platform::IoStatus::Timeout) dropConnection();
                break;
            }
        }
        if (closeAfterFlush && out.empty() && conn.valid()) dropConnection();
    }

    // Wakes waitFor() after every pass, even one without telegrams, since connections and drops
    // change the counters too. The caller must hold the mutex.
    int pollLocked() {
        const int taken = pollOnce();
        changed.notify_all();
        return taken;
    }

    // One pass: accept, read all there is, parse, flush. If several connections are waiting, the
    // last one accepted is kept.
    int pollOnce() {
        for (;;) {
            platform::TcpSocket c = listener.accept();
            if (!c.valid()) break;
            newConnection(std::move(c));
        }
        int taken = 0;
        if (conn.valid()) {
            std::array<std::uint8_t, kReadPiece> buffer;
            for (;;) {
                const platform::IoResult r = conn.read(buffer, platform::Deadline::now());
                if (r.status == platform::IoStatus::Ok) {
                    in.append(reinterpret_cast<const char*>(buffer.data()), r.bytes);
                    continue;
                }
                // The peer has closed or the read failed. What arrived before is still parsed so
                // that it is counted, but the answers are discarded with the connection.
                if (r.status != platform::IoStatus::Timeout) {
                    taken += parse();
                    dropConnection();
                    return taken;
                }
                break;
            }
            taken = parse();
            flush();
        }
        return taken;
    }

    void serve() {
        // The mutex is held for the pass and the look at the output, not for the wait, so other
        // callers get their turn in between.
        while (!stopping) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                pollLocked();
            }
            // The scale keeps real time, whatever clock the process runs on;
            // bytes still to go out are tried again after a short wait.
            bool pending = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                pending = !out.empty();
            }
            platform::Waitable* items[] = {&listener, &conn};
            bool ready[2] = {false, false};
            platform::waitReadable(
                items, ready, platform::Deadline::in(pending ? kFlushWaitMs : kServeWaitMs, platform::systemClock()));
        }
    }
};

Scale::Scale(const Options& options) : m_impl(std::make_unique<Impl>()) { m_impl->options = options; }

Scale::~Scale() { stop(); }

// Needed before poll(); start() calls it if it has not been done. On failure error() holds the
// reason.
bool Scale::listen() {
    Impl& d = *m_impl;
    const platform::Ipv4 address = platform::inetAddr(d.options.address);
    if (address == 0xFFFFFFFFu || (address & 0xFF) != 127) {
        d.error = "address " + d.options.address + " is not a loopback address";
        return false;
    }
    int e = 0;
    d.listener = platform::TcpSocket::listen({address, d.options.port}, 4, &e);
    if (!d.listener.valid()) {
        d.error = "cannot listen on " + d.options.address + ":" + std::to_string(d.options.port) + " (errno " +
                  std::to_string(e) + ")";
        return false;
    }
    return true;
}

// stopping is reset because an earlier stop() leaves it true, which would end the new thread at
// once. Call stop() before starting again: assigning to a std::thread that is still joinable
// terminates the process.
bool Scale::start() {
    if (!m_impl->listener.valid() && !listen()) return false;
    m_impl->stopping = false;
    m_impl->thread = std::thread([d = m_impl.get()] { d->serve(); });
    return true;
}

void Scale::stop() {
    Impl& d = *m_impl;
    d.stopping = true;
    // Joined before the mutex is taken, since serve() needs that mutex to finish its pass; the
    // other order could deadlock.
    if (d.thread.joinable()) d.thread.join();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.conn.valid()) d.dropConnection();
    d.listener.close();
}

// Runs one pass on the caller's thread and returns the telegrams handled, or 0 if the scale is not
// listening.
int Scale::poll() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (!m_impl->listener.valid()) return 0;
    return m_impl->pollLocked();
}

const std::string& Scale::error() const { return m_impl->error; }

// Asked of the socket rather than the options, so it gives the real port when option 0 left the
// choice to the system.
std::uint16_t Scale::port() const { return m_impl->listener.localEndpoint().port; }

const std::string& Scale::address() const { return m_impl->options.address; }

bool Scale::addTable(const ServedTable& table) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // store() compares only sizes, so after a replacement with equally many records an old index
    // would point at the wrong ones.
    m_impl->keyIndexes.erase(padded(table.name));
    m_impl->tables[padded(table.name)] = table;
    m_impl->tables[padded(table.name)].name = padded(table.name);
    return true;
}

bool Scale::addTableFile(const std::string& path, const std::string& tableName) {
    ServedTable t;
    if (!loadTableFile(path, tableName, t, m_impl->error)) return false;
    return addTable(t);
}

// Returns a copy, including records stored by sends so far; an unknown name gives an empty table.
ServedTable Scale::table(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    const auto found = m_impl->tables.find(padded(name));
    return found == m_impl->tables.end() ? ServedTable{} : found->second;
}

void Scale::setFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->faults = faults;
    // Refills the drops as well, so setting the same faults again starts their count anew.
    m_impl->dropsLeft = faults.drops;
}

void Scale::release() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    Impl& d = *m_impl;
    d.fetch.released = true;
    if (d.fetch.paused) {
        d.fetch.paused = false;
        // If the acknowledgement came during the pause, nothing else would trigger the next group;
        // if not, its arrival will. The group is only queued here and written by the next pass.
        if (d.fetch.lastAck >= d.fetch.awaiting) d.sendGroup();
    }
}

// The condition runs with the mutex held, so it must not call methods of the scale that lock it.
// Returns false if it is still unmet at the timeout; passes must be running on another thread.
bool Scale::waitFor(const std::function<bool(const Counters&)>& done, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_impl->counters); });
}

Counters Scale::counters() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->counters;
}

// Holds acknowledgements as well as requests, with their block number fields, from all
// connections.
std::vector<std::vector<std::string>> Scale::received() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->received;
}

}  // namespace ovrixsim
