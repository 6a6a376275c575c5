/*
 * Runs a network of simulated scales on loopback addresses, each with its own sockets, record
 * stores, faults and counters. Bytes read from a connection are cut into request frames,
 * handleRequest works out the answer, queueAnswer bends it by the scale's faults and puts it in
 * one shared queue, and sendDue writes what is due. Either a thread started by start() turns this
 * loop, or the caller does through startDriven() and poll(). While the thread runs, one mutex
 * guards the shared state, so the public setters and getters may be called between its passes.
 */
#include "kqsim/kqsim.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "download.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/net.h"
#include "records/download_block.h"
#include "records/kenid_attributes.h"
#include "records/merge_key.h"
#include "records/read_all_stream.h"
#include "records/record_dict.h"
#include "records/scale_link.h"
#include "records/scale_time.h"
#include "records/vl2_codec.h"
#include "scale_records.h"

namespace kqsim {
namespace {

using records::Telegram;

constexpr std::uint16_t kMapKen = 240;
constexpr std::uint16_t kMemoryKen = 259;
constexpr std::uint16_t kBlockKen = 209;
// Offset of the block number within a record's data. A value other than zero there sends the
// record to the text blocks instead of the article store.
constexpr std::size_t kBlockNumberByte = 4;
constexpr std::uint16_t kJournalKen = 814;
// A status sits in the top four bits of Steu, which is why the code that sets one first masks with
// 0x0FFF and keeps the lower twelve.
constexpr std::uint16_t kStatusNotFound = 0x4000;
constexpr std::uint16_t kStatusEndOfMap = 0x1000;
// The longest single wait of the serving thread. It bounds how late the thread notices a stop
// request, a changed set of sockets or an answer released from outside.
constexpr int kMaxPollSliceMs = 20;

// The first octet of an address is in the low byte of the number, so 127.x.y.z is recognised
// there.
bool isLoopback(platform::Ipv4 a) { return (a & 0xFF) == 127; }

// The steady clock does not jump when the system time is set, so due times computed from it stay
// in order.
std::uint64_t steadyMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The key a scale orders and finds a record ID's records by: the merge key
// of the engine, which merges the answers of several scales by the same key.
records::MergeKeyInfo keyFor(std::uint16_t ken, std::uint16_t steu) {
    // The attribute lookup wants a telegram, so one is made that carries just the record ID.
    Telegram t;
    t.Ken = ken;
    return records::mergeKeyOfKind(records::mergeKindOf(ken, steu, records::KenIdAttribute(t, 'K')));
}

// The key's bytes of a record (zeros past its end).
std::array<std::uint8_t, records::kMaxMergeKeyLength> keyBytes(const records::MergeKeyInfo& k,
                                                               std::span<const std::uint8_t> data) {
    // A record too short to hold the whole key compares equal to one that has zeros in those
    // places.
    std::array<std::uint8_t, records::kMaxMergeKeyLength> key{};
    for (int i = 0; i < k.length; ++i) {
        const auto at = static_cast<std::size_t>(k.offset + i);
        if (at < data.size()) key[static_cast<std::size_t>(i)] = data[at];
    }
    return key;
}

// -1, 0, 1 for a < b, a == b, a > b.
int compareKeys(const records::MergeKeyInfo& k, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const auto ka = keyBytes(k, a), kb = keyBytes(k, b);
    // compareMergeKeys answers for the candidate (its second key) against the best.
    const int c = records::compareMergeKeys(kb.data(), ka.data(), k.length, k.kind);
    // The comparison's 1 means that a is the smaller and 2 that it is the larger; any other result
    // counts as equal.
    return c == 1 ? -1 : c == 2 ? 1 : 0;
}

}  // namespace

// Turns the editable entry into the fixed layout of the wire. Departments past the table's size
// are dropped and DepCnt counts those copied; a program number is cut to its field or filled up
// with blanks.
records::NetMapEntry toNetMapEntry(const MapEntry& e) {
    records::NetMapEntry n;
    n.State = e.state;
    n.Device = e.device;
    n.NodeID = e.nodeId;
    const std::size_t deps = std::min<std::size_t>(e.departments.size(), records::kNetMapDepartments);
    n.DepCnt = static_cast<std::uint8_t>(deps);
    std::copy_n(e.departments.begin(), deps, n.DepNo.begin());
    n.NetMode = e.netMode;
    n.FCG = e.fcg;
    n.DevG = e.devG;
    n.ProgNo.fill(' ');
    std::copy_n(e.progNo.begin(), std::min(e.progNo.size(), n.ProgNo.size()), n.ProgNo.begin());
    n.DevType = e.devType;
    return n;
}

// The whole state behind Network. Methods in here do not take the mutex themselves, apart from
// serve() and serveDriven(), so a caller must hold it once the thread runs; it is not recursive,
// and locking again would hang.
struct Network::Impl {
    struct Connection {
        platform::TcpSocket socket;
        std::vector<std::uint8_t> pending;  // bytes of an incomplete request frame
        bool stalled = false;               // a partial answer was sent: stays mute
        std::uint64_t id = 0;               // never reused, unlike the handle number
    };
    // An answer waiting to be written. It names its connection by id and not by pointer, because
    // the connection may be gone before the answer is due.
    struct Outgoing {
        int scale = 0;
        std::uint64_t connection = 0;  // id of the connection it answers on
        std::uint64_t dueMs = 0;       // on the network's time (real or driven)
        std::vector<std::uint8_t> bytes;
        bool held = false;
    };
    // One simulated scale. Its stores, map entry and settings outlive stop(), which closes only
    // the sockets and connections.
    struct Scale {
        MapEntry entry;
        Faults faults;
        platform::TcpSocket listener;
        platform::UdpPort udp;
        // Held by pointer so that a Connection keeps its address when the vector grows; the poll's
        // source list refers to them by raw pointer.
        std::vector<std::unique_ptr<Connection>> connections;
        // Keyed by storeKey: record ID and department. Lists are kept in key order by storeSorted,
        // which is also the order the read-all stream sends them in.
        std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<Record>> store;
        // Text blocks of record 209 by department and block number.
        std::map<std::pair<std::uint16_t, std::uint8_t>, std::vector<Record>> blocks;
        // List reads answered since the faults were last set; compared with stopAfterListAnswers.
        int listAnswers = 0;
        records::ScaleTime time{
            .day = 17, .month = 12, .year = 26, .hour = 19, .minute = 30, .second = 0, .weekday = 3, .summerTime = 0};
        std::vector<std::uint8_t> memory;
        detail::Journal journal;
        std::optional<records::ScaleDescription> description;
        std::string usbVersion;
        Counters counters;
        Telegram lastRequest;
        platform::Endpoint at;
        detail::Download download;

        // A record the network keeps once (class 1) is one table for every
        // department; the others are kept per department.
        std::vector<Record>& listOf(std::uint16_t ken, std::uint16_t abt, std::span<const std::uint8_t> data) {
            // Data of four bytes or fewer has no block number and goes to the ordinary store.
            // Looking a list up creates it empty when it is missing, so a read of an unknown
            // record ID finds an empty list and ends as not found.
            if (ken == kBlockKen && data.size() > kBlockNumberByte && data[kBlockNumberByte] != 0) {
                return blocks[{abt, data[kBlockNumberByte]}];
            }
            return store[storeKey(ken, abt)];
        }
        static std::pair<std::uint16_t, std::uint16_t> storeKey(std::uint16_t ken, std::uint16_t abt) {
            // Class 1 records share department 0, so a record written for department 5 is found by
            // a read for department 9.
            return {ken, records::ClassifyKenID(ken) == 1 ? std::uint16_t{0} : abt};
        }
    };

    Options options;
    platform::Ipv4 base = 0;
    std::uint16_t port = records::kDefaultScalePort;
    std::uint16_t downloadPort = records::kDefaultDownloadPort;
    std::vector<Scale> scales;
    std::vector<MapEntry> extraEntries;
    std::deque<Outgoing> outgoing;
    // The order of traffic over all scales: "q3" when scale 3 gets a request, "a3" when an answer
    // of it is written. A request left unanswered by a fault shows as a q without an a.
    std::vector<std::string> events;
    std::string error;

    mutable std::mutex mutex;
    std::thread thread;
    // Atomic because the serving loop tests it without holding the mutex.
    std::atomic<bool> stopping{false};
    std::uint64_t nextConnectionId = 0;
    bool running = false;
    bool driven = false;
    std::uint64_t drivenNowMs = 0;  // the time of the latest poll() in driven mode

    // Scales count from 1 and the vector from 0. A number outside the network, 0 included, makes
    // at() throw std::out_of_range.
    Scale& scale(int n) { return scales.at(static_cast<std::size_t>(n - 1)); }
    const Scale& scale(int n) const { return scales.at(static_cast<std::size_t>(n - 1)); }

    // Due times and the sending check both use this clock, so in driven mode a late answer waits
    // for the caller's time to advance, not for real time to pass.
    std::uint64_t nowMs() const { return driven ? drivenNowMs : steadyMs(); }

    // Where scale n listens; scales past the last octet 254 get no address
    // (start() refuses such a network).
    platform::Endpoint endpointOf(int n) const {
        return records::scaleEndpoint(base, options.portMapping, port, n).value_or(platform::Endpoint{});
    }

    // Where scale n takes download blocks: one address per scale, whatever
    // the port mapping.
    platform::Endpoint downloadEndpointOf(int n) const {
        return records::scaleEndpoint(base, 0, downloadPort, n).value_or(platform::Endpoint{});
    }

    // Used at start and again when setFaults ends a refusal, so it relies on s.at, which the
    // constructor filled in.
    bool openListener(Scale& s) {
        int err = 0;
        s.listener = platform::TcpSocket::listen(s.at, 64, &err);
        if (!s.listener.valid()) {
            error = "cannot listen on " + platform::formatIpv4(s.at.address) + ":" + std::to_string(s.at.port) +
                    " (errno " + std::to_string(err) + ")";
            return false;
        }
        return true;
    }

    // The scales come first in number order, then the appended entries. The order has to stay the
    // same between requests, since a reader pages through the map by count.
    std::vector<MapEntry> allEntries() const {
        std::vector<MapEntry> all;
        for (const Scale& s : scales) all.push_back(s.entry);
        all.insert(all.end(), extraEntries.begin(), extraEntries.end());
        return all;
    }

    // The last stop of an answer: the scale's faults are applied to a copy here, so the handlers
    // need not know of them. The answer is only queued; sendDue writes it.
    void queueAnswer(int n, std::uint64_t connection, Telegram answer) {
        Scale& s = scale(n);
        if (s.faults.answerKen != 0) answer.Ken = s.faults.answerKen;
        // Replaces a status the handler has set, such as not found.
        if (s.faults.statusNibble != 0)
            answer.Steu = static_cast<std::uint16_t>((answer.Steu & 0x0FFF) | s.faults.statusNibble);
        std::uint8_t net = platform::lastOctet(base);
        if (s.faults.wrongNetwork) net = static_cast<std::uint8_t>(net + 1);
        const records::TcpFrame frame = records::buildAnswerFrame(net, answer);
        std::size_t size = frame.size();
        // A limit of zero, or one as large as the frame or larger, leaves the frame whole.
        if (s.faults.partialFrameBytes > 0 && static_cast<std::size_t>(s.faults.partialFrameBytes) < size) {
            size = static_cast<std::size_t>(s.faults.partialFrameBytes);
        }
        Outgoing o;
        o.scale = n;
        o.connection = connection;
        // A negative delay counts as none. With the clock at 1000 and lateMs 250, the answer is
        // due at 1250.
        o.dueMs = nowMs() + static_cast<std::uint64_t>(std::max(s.faults.lateMs, 0));
        o.bytes.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size));
        o.held = s.faults.holdAnswers;
        // The copy goes out in the same write, so it has arrived by the time
        // the answer has, as a repeating switch delivers it.
        if (s.faults.answersTwice)
            o.bytes.insert(o.bytes.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size));
        outgoing.push_back(std::move(o));
    }

    // The frame of an answer without data: the request's fields are echoed so that the engine can
    // match it, while the node numbers come from the map entry. Clearing the top four bits of Steu
    // means no error until a handler sets one.
    Telegram answerHeader(int n, const Telegram& req) const {
        Telegram a;
        a.Node = scale(n).entry.nodeId;
        a.DID = scale(n).entry.nodeId;
        a.Class = req.Class;
        a.Fnc = req.Fnc;
        a.Flag = req.Flag;
        a.Ken = req.Ken;
        a.Steu = static_cast<std::uint16_t>(req.Steu & 0x0FFF);
        a.Abt = req.Abt;
        a.Ger = req.Ger;
        return a;
    }

    static void setData(Telegram& a, std::span<const std::uint8_t> data) {
        // Data longer than a telegram holds is cut, so a long memory report or record cannot write
        // past the array.
        data = data.first(std::min(data.size(), records::kTelegramDataSize));
        std::copy(data.begin(), data.end(), a.Data.begin());
        a.Len = static_cast<std::uint16_t>(data.size());
    }

    static void notFound(Telegram& a) {
        a.Steu = static_cast<std::uint16_t>((a.Steu & 0x0FFF) | kStatusNotFound);
        a.Len = 0;
    }

    // Pages of the map: the entries from the count the request carries.
    void answerMap(const Telegram& req, Telegram& a) const {
        // The request's first data byte says how many entries the reader already has. With five
        // entries in all, a request carrying 3 gets entries 3 and 4 by index, as far as one answer
        // holds them, and a request carrying 5 gets the end-of-map status without data.
        const std::vector<MapEntry> all = allEntries();
        const std::size_t from = req.Data[0];
        if (from >= all.size()) {
            a.Steu = static_cast<std::uint16_t>((a.Steu & 0x0FFF) | kStatusEndOfMap);
            return;
        }
        const std::size_t count = std::min<std::size_t>(records::kNetMapEntriesPerAnswer, all.size() - from);
        for (std::size_t i = 0; i < count; ++i) {
            const records::NetMapEntryBytes bytes = records::encodeNetMapEntry(toNetMapEntry(all[from + i]));
            std::copy(bytes.begin(), bytes.end(),
                      a.Data.begin() + static_cast<std::ptrdiff_t>(i * records::kNetMapEntrySize));
        }
        a.Len = static_cast<std::uint16_t>(count * records::kNetMapEntrySize);
    }

    // The record a read asks for by its access mode: 2 the key itself, 3 and
    // 7 the smallest key, 4 the largest, 5 the next above the request's key,
    // 6 the next below it. Ties go to the first record in store order (the
    // last for the largest), so records without a key read in arrival order.
    static const Record* findRecord(const std::vector<Record>& list, const records::MergeKeyInfo& k, int mode,
                                    std::span<const std::uint8_t> key, const Telegram& req) {
        const Record* hit = nullptr;
        // The whole list is scanned and nothing is assumed about its order, so the result holds
        // even when the read's key differs from the one the list was sorted by. Over keys 10, 20
        // and 30 with a request for 20, mode 5 ends at 30, mode 6 at 10 and mode 2 at 20. A null
        // result means that no record fits.
        for (const Record& r : list) {
            if (!detail::turnoverMatches(r, req)) continue;
            const int toKey = compareKeys(k, r.data, key);
            const int toHit = hit ? compareKeys(k, r.data, hit->data) : 0;
            switch (mode) {
                case 2:
                    if (!hit && toKey == 0) hit = &r;
                    break;
                case 3:
                case 7:
                    if (!hit || toHit < 0) hit = &r;
                    break;
                case 4:
                    if (!hit || toHit >= 0) hit = &r;
                    break;
                case 5:
                    if (toKey > 0 && (!hit || toHit < 0)) hit = &r;
                    break;
                case 6:
                    if (toKey < 0 && (!hit || toHit >= 0)) hit = &r;
                    break;
                default: break;
            }
        }
        return hit;
    }

    // Special record IDs are answered first, each with its own return; what is left goes to the
    // record stores. The order of the branches matters: two of them, the primary configuration and
    // the download start, act on a write and then let it run on to the store.
    void handleRequest(int n, Connection& c, const records::TcpFrame& frame) {
        Scale& s = scale(n);
        Telegram req;
        records::readRequestFrame(frame, req);
        // Counted and logged before the faults are looked at, so a test still sees requests that a
        // silent or closing scale never answers.
        ++s.counters.requests;
        events.push_back("q" + std::to_string(n));
        s.lastRequest = req;
        if (s.faults.closeConnection) {
            // The closed socket also ends the frame loop in readConnection, so further frames
            // already received are not handled.
            c.socket.close();
            return;
        }
        if (s.faults.silent || c.stalled) return;

        const std::uint64_t connection = c.id;
        Telegram a = answerHeader(n, req);
        const int mode = req.accessMode();
        // Just the bytes the request declares as its data; a write stores these and not the whole
        // data array.
        const auto reqData = std::span<const std::uint8_t>(req.Data).first(req.dataLength());

        if (req.Ken == kMapKen) {
            answerMap(req, a);
            queueAnswer(n, connection, a);
            return;
        }
        // Reads the store alone, so text blocks kept in their own lists are not part of the
        // stream. With no records, the end record is the only answer.
        if (req.Fnc == records::kReadAllFnc) {
            // The read-all stream: every record of the ID and department,
            // one frame each, closed by the end record.
            for (const Record& r : s.store[Scale::storeKey(req.Ken, req.Abt)]) {
                Telegram one = a;
                setData(one, r.data);
                queueAnswer(n, connection, one);
            }
            Telegram end = records::scaleEndRecord(a);
            // The end record gets its own status here, but a statusNibble fault still overrides it
            // in queueAnswer.
            end.Steu = static_cast<std::uint16_t>((end.Steu & 0x0FFF) | s.faults.endStatus);
            queueAnswer(n, connection, end);
            return;
        }
        if (req.Ken == records::kScaleTimeKen) {
            // Modes 0, 1 and 8 are the writes here and below. A time write changes the clock value
            // and is acknowledged by the bare header; other modes return the value last set, which
            // does not run on by itself.
            if (mode == 0 || mode == 1 || mode == 8) {
                s.time = records::decodeScaleTime(std::span(req.Data).first<records::kScaleTimeSize>());
                ++s.counters.timeWrites;
            } else {
                setData(a, records::encodeScaleTime(s.time));
            }
            queueAnswer(n, connection, a);
            return;
        }
        // Mode 2 alone gives the prepared report; a write or another read mode of this record ID
        // is handled by the stores further down.
        if (req.Ken == kMemoryKen && mode == 2) {
            setData(a, s.memory);
            queueAnswer(n, connection, a);
            return;
        }

        if ((req.Ken == records::kScaleDescriptionKen || req.Ken == records::kUsbVersionKen) && mode == 2) {
            std::vector<std::uint8_t> data;
            const bool found = req.Ken == records::kScaleDescriptionKen
                                   ? detail::answerDescription(s.description, data)
                                   : detail::answerUsbVersion(s.usbVersion, req, data);
            if (found)
                setData(a, data);
            else
                notFound(a);
            queueAnswer(n, connection, a);
            return;
        }
        // Reads alone are taken over. A write of this record ID goes to the store, but these reads
        // do not show it, since they build the record from the map entry.
        if (req.Ken == detail::kConfigurationKen && mode >= 2 && mode <= 7) {
            // One record per scale, made from its map entry: a first read
            // finds it, a next read finds nothing after it.
            a.Flag = 1;
            if (mode == 5 || mode == 6)
                notFound(a);
            else
                setData(a, detail::configurationRecord(s.entry));
            queueAnswer(n, connection, a);
            return;
        }
        // Must come before the store branch, which returns. The entry is changed at once, so the
        // next map page or configuration read shows the new departments.
        if (req.Ken == detail::kPrimaryConfigurationKen && (mode == 0 || mode == 1 || mode == 8)) {
            // The scale restarts with the new configuration; the record is
            // also kept like any write.
            detail::applyPrimaryConfiguration(s.entry, reqData);
            ++s.counters.restarts;
        }

        // Arms the download and drops bytes of an earlier one; without this write, blocks arriving
        // at the download port are ignored. The record then goes to the store and the write is
        // acknowledged there.
        if (req.Ken == detail::kDownloadStartKen && (mode == 0 || mode == 1 || mode == 8)) {
            detail::startDownload(s.download);
            ++s.counters.downloadStarts;
        }
        if (req.Ken == kJournalKen) {
            detail::answerJournal(s.journal, s.faults.journal, req, a);
            queueAnswer(n, connection, a);
            return;
        }

        // References into a std::map survive later insertions, so this one stays valid when the
        // article list is looked up further down.
        std::vector<Record>& list = s.listOf(req.Ken, req.Abt, reqData);
        if (mode == 0 || mode == 1 || mode == 8) {
            storeSorted(list, Record{req.Ken, req.Abt, std::vector<std::uint8_t>(reqData.begin(), reqData.end())});
            queueAnswer(n, connection, a);
            return;
        }
        if (mode == 3 || mode == 5) {
            // With a limit of 2, the first two list reads are answered and the third and later
            // ones meet silence, until setFaults clears the count. Writes and reads by key are not
            // held back.
            if (s.faults.stopAfterListAnswers > 0 && s.listAnswers >= s.faults.stopAfterListAnswers) return;
            ++s.listAnswers;
        }
        // A repeating scale answers a next-record read with the record it names.
        const int findMode = mode == 5 && s.faults.repeatRecord ? 2 : mode;
        // The key may depend on the request's Steu, while storeSorted orders with Steu 0;
        // findRecord copes because it compares every record.
        const records::MergeKeyInfo key = keyFor(req.Ken, req.Steu);
        const Record* hit = nullptr;
        std::vector<Record>& main = s.store[Scale::storeKey(req.Ken, req.Abt)];
        // Different addresses mean that listOf chose a text block list. The key is then looked for
        // among the articles first, so that a next-read steps from article to article; an article
        // without this block gives not found instead of skipping ahead.
        if (&list != &main) {
            // A text block: block k of the article that the same read of
            // the articles names, when that article has one.
            if (const Record* article = findRecord(main, key, findMode, reqData, req)) {
                hit = findRecord(list, key, 2, article->data, req);
            }
        } else {
            hit = findRecord(list, key, findMode, reqData, req);
        }
        a.Flag = 1;  // a read's answer is the last line of its answer
        if (hit)
            setData(a, hit->data);
        else
            notFound(a);
        queueAnswer(n, connection, a);
    }

    // A scale keeps a record ID's records in the order of their key; a write
    // with a key already stored replaces that record.
    static void storeSorted(std::vector<Record>& list, Record r) {
        // Used by network writes and putRecord alike, so both give a list the same order.
        const records::MergeKeyInfo k = keyFor(r.ken, 0);
        if (k.length == 0) {  // records without a key keep their order of arrival
            list.push_back(std::move(r));
            return;
        }
        // Stores are mostly loaded in key order: appending then costs no search.
        if (list.empty() || compareKeys(k, list.back().data, r.data) < 0) {
            list.push_back(std::move(r));
            return;
        }
        // Finds the first record whose key is not smaller. In a list of 10, 20, 30 a write of 25
        // lands before 30 and a write of 20 replaces the 20; a 20 with other selector bytes is
        // inserted in front of the stored one.
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const Record& x) { return compareKeys(k, x.data, r.data) >= 0; });
        // Same key (and, for turnover records, the same selector bytes): the
        // write replaces the record.
        for (auto same = it; same != list.end() && compareKeys(k, same->data, r.data) == 0; ++same) {
            if (detail::sameSelector(*same, r)) {
                *same = std::move(r);
                return;
            }
        }
        list.insert(it, std::move(r));
    }

    // Writes the answers whose time has come, in queue order, and returns how many went out.
    int sendDue() {
        const std::uint64_t now = nowMs();
        int sent = 0;
        for (auto it = outgoing.begin(); it != outgoing.end();) {
            // Passed over, not waited for: a later answer that is due may overtake a held or
            // delayed one.
            if (it->held || it->dueMs > now) {
                ++it;
                continue;
            }
            Scale& s = scale(it->scale);
            for (auto& c : s.connections) {
                // By id: an answer queued for a connection that has closed
                // must not reach a new one that got the same handle number.
                if (c->id != it->connection || !c->socket.valid()) continue;
                // Loopback takes a 513-byte frame at once; the bound only
                // keeps a stuck engine from stopping the simulator.
                c->socket.write(it->bytes, platform::Deadline::in(1000, platform::systemClock()));
                if (it->bytes.size() < records::kTcpFrameSize) c->stalled = true;
                ++s.counters.answers;
                ++sent;
                events.push_back("a" + std::to_string(it->scale));
            }
            // Erased whether or not a connection took it, so an answer to a closed connection is
            // dropped without being counted.
            it = outgoing.erase(it);
        }
        return sent;
    }

    int untilNextDueMs() const {
        // Milliseconds the thread may sleep: 0 when an answer is overdue, 7 when the nearest is
        // due in 7, and 20 when nothing is queued. Held answers do not count, or an overdue one
        // would keep the loop spinning.
        int ms = kMaxPollSliceMs;
        const std::uint64_t now = nowMs();
        for (const Outgoing& o : outgoing) {
            if (o.held) continue;
            // The difference is capped while still 64 bits wide, so a far-off due time cannot
            // overflow the int.
            ms = std::min<int>(ms, o.dueMs <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(o.dueMs - now, ms)));
        }
        return ms;
    }

    enum class SourceKind { Listener, Datagram, Download, Connection };
    // Tells whose socket stands at the same index in the list of items; conn is set for
    // connections and null for the other kinds.
    struct Source {
        int scale;
        SourceKind kind;
        Connection* conn;
    };

    // The sockets to wait on, under the lock.
    void collect(std::vector<platform::Waitable*>& items, std::vector<Source>& sources) {
        // Both lists are rebuilt before each wait and must grow in step, since serveReady finds
        // the source of a ready flag by its index. Closed sockets are listed too, and the serving
        // side checks them again.
        items.clear();
        sources.clear();
        for (std::size_t i = 0; i < scales.size(); ++i) {
            Scale& s = scales[i];
            const int n = static_cast<int>(i + 1);
            items.push_back(&s.listener);
            sources.push_back({n, SourceKind::Listener, nullptr});
            items.push_back(&s.udp);
            sources.push_back({n, SourceKind::Datagram, nullptr});
            items.push_back(&s.download.port);
            sources.push_back({n, SourceKind::Download, nullptr});
            for (auto& c : s.connections) {
                items.push_back(&c->socket);
                sources.push_back({n, SourceKind::Connection, c.get()});
            }
        }
    }

    // Which of the sockets are ready by the deadline (of the system clock in
    // the threaded network: it keeps real time, whatever clock the engine
    // under test runs on).
    static std::vector<char> readyOf(std::vector<platform::Waitable*>& items, platform::Deadline deadline) {
        // A plain bool array, because std::vector<bool> packs its bits and cannot be viewed as a
        // span of bool.
        std::unique_ptr<bool[]> flags = std::make_unique<bool[]>(items.size());
        platform::waitReadable(items, std::span<bool>(flags.get(), items.size()), deadline);
        return std::vector<char>(flags.get(), flags.get() + items.size());
    }

    // Takes what has arrived without waiting and handles each complete frame. TCP keeps no message
    // borders: with 513-byte frames, a read of 600 bytes gives one request and leaves 87 bytes
    // pending for the next read.
    void readConnection(int n, Connection& c) {
        Scale& s = scale(n);
        std::array<std::uint8_t, 4096> buf{};
        const auto r = c.socket.read(buf, platform::Deadline::now());
        if (r.status == platform::IoStatus::Closed || r.status == platform::IoStatus::Error) {
            // Counts connections ended from the other side or by an error; those the simulator
            // closes for a fault do not pass here.
            ++s.counters.disconnects;
            c.socket.close();
            return;
        }
        if (!r.ok()) return;
        c.pending.insert(c.pending.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.bytes));
        // The socket is tested each time round because handleRequest may close it.
        while (c.pending.size() >= records::kTcpFrameSize && c.socket.valid()) {
            records::TcpFrame frame;
            std::copy_n(c.pending.begin(), frame.size(), frame.begin());
            c.pending.erase(c.pending.begin(), c.pending.begin() + records::kTcpFrameSize);
            handleRequest(n, c, frame);
        }
    }

    // Everything the poll found ready, under the lock.
    void serveReady(const std::vector<char>& ready, const std::vector<Source>& sources) {
        // The lock was free between collecting and this call, so setFaults may have closed a
        // socket meanwhile. That is why listeners and connections are tested for validity before
        // use.
        for (std::size_t i = 0; i < ready.size(); ++i) {
            if (!ready[i]) continue;
            Scale& s = scale(sources[i].scale);
            switch (sources[i].kind) {
                case SourceKind::Listener: {
                    if (!s.listener.valid()) break;
                    platform::TcpSocket sock = s.listener.accept();
                    if (!sock.valid()) break;
                    auto c = std::make_unique<Connection>();
                    c->socket = std::move(sock);
                    // Ids start at 1 and grow with each accepted connection.
                    c->id = ++nextConnectionId;
                    s.connections.push_back(std::move(c));
                    ++s.counters.connections;
                    break;
                }
                case SourceKind::Datagram: {
                    std::array<std::uint8_t, 1600> buf{};
                    const auto r = s.udp.receiveFrom(buf, nullptr, platform::Deadline::now());
                    // Other datagrams are read and dropped; reading them also keeps the socket
                    // from being reported ready again for the same one.
                    if (r.ok() && records::isResetDatagram(std::span(buf).first(r.bytes))) ++s.counters.resets;
                    break;
                }
                case SourceKind::Download: detail::serveDownload(s.download, s.faults.download, s.counters); break;
                case SourceKind::Connection: {
                    Connection& c = *sources[i].conn;
                    if (c.socket.valid()) readConnection(sources[i].scale, c);
                    break;
                }
            }
        }
        // Removal waits until the loop is done, since later sources may still point at a
        // connection closed earlier in it.
        for (Scale& s : scales) {
            std::erase_if(s.connections, [](const std::unique_ptr<Connection>& c) { return !c->socket.valid(); });
        }
    }

    // The body of the serving thread. The mutex is released during the wait, so a test can change
    // faults or read counters while nothing arrives; the socket objects stay in place, because
    // only this thread adds or removes connections while it runs.
    void serve() {
        std::vector<platform::Waitable*> items;
        std::vector<Source> sources;
        while (!stopping.load()) {
            int waitMs;
            {
                std::lock_guard lock(mutex);
                collect(items, sources);
                waitMs = untilNextDueMs();
            }
            const std::vector<char> ready =
                readyOf(items, platform::Deadline::in(static_cast<std::uint64_t>(waitMs), platform::systemClock()));
            std::lock_guard lock(mutex);
            serveReady(ready, sources);
            sendDue();
        }
    }

    // One pass without waiting; a connection taken in this pass is read in
    // the next, which follows at once while anything was ready.
    int serveDriven(std::uint64_t now) {
        std::lock_guard lock(mutex);
        // The driven time does not go back: a poll with a smaller value keeps the latest one.
        drivenNowMs = std::max(drivenNowMs, now);
        std::vector<platform::Waitable*> items;
        std::vector<Source> sources;
        // Bounded at 16 passes, so a peer that keeps sending cannot hold the call for good; what
        // is left is read by the next poll.
        for (int pass = 0; pass < 16; ++pass) {
            collect(items, sources);
            const std::vector<char> ready = readyOf(items, platform::Deadline::now());
            if (std::find(ready.begin(), ready.end(), 1) == ready.end()) break;
            serveReady(ready, sources);
        }
        // Sending comes after all passes, so an answer without delay to a request read in this
        // call goes out in the same call.
        return sendDue();
    }

    // Binds the sockets of all scales, before any thread exists and so without the lock. The first
    // failure stops it with the reason in error.
    bool open() {
        if (running) return true;
        if (!isLoopback(base)) {
            error = "kqsim serves loopback addresses only (127.0.0.0/8)";
            return false;
        }
        for (std::size_t i = 0; i < scales.size(); ++i) {
            Scale& s = scales[i];
            if (!records::scaleEndpoint(base, options.portMapping, port, static_cast<int>(i + 1))) {
                error = "address of scale " + std::to_string(i + 1) + " passes the last octet 254";
                return false;
            }
            // A refusing scale gets no TCP listener but still binds its UDP port, so it can
            // receive reset datagrams.
            if (!s.faults.refuseConnection && !openListener(s)) return false;
            int err = 0;
            s.udp = platform::UdpPort::open(s.at, {.reuseAddress = true}, &err);
            if (!s.udp.valid()) {
                error = "cannot bind UDP " + platform::formatIpv4(s.at.address) + ":" + std::to_string(s.at.port);
                return false;
            }
            // One port per scale puts scales past the last octet 254 of
            // their download address: those take no download.
            const platform::Endpoint download = downloadEndpointOf(static_cast<int>(i + 1));
            // Address 0 is the sign of no download endpoint and is passed over without failing the
            // start.
            if (download.address != 0 && !detail::openDownload(s.download, download, error)) return false;
        }
        return true;
    }
};

// Builds the scales with their default contents and addresses; no socket is opened until a start
// call. A port given as 0 takes the records library's port, and a scale count out of range is
// clamped.
Network::Network(const Options& options) : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.options = options;
    d.base = platform::inetAddr(options.baseAddress);
    d.port = options.port ? options.port : records::scalePort();
    d.downloadPort = options.downloadPort ? options.downloadPort : records::downloadPort();
    d.scales.resize(static_cast<std::size_t>(std::clamp(options.scales, 0, records::kMaxScaleDevices)));
    for (std::size_t i = 0; i < d.scales.size(); ++i) {
        Impl::Scale& s = d.scales[i];
        const int n = static_cast<int>(i + 1);
        s.entry.device = static_cast<std::uint8_t>(n);
        s.entry.nodeId = static_cast<std::uint8_t>(n);
        s.entry.departments = options.departments;
        s.memory.resize(100);
        // Little-endian 16-bit values: for scale 3, k = 2 gives 23, stored as 23 and 0, and k = 98
        // gives 983, stored as 0xD7 and 0x03.
        for (std::size_t k = 0; k + 1 < s.memory.size(); k += 2) {
            // Maximum and used counts, distinct per place and scale.
            const std::uint16_t v = static_cast<std::uint16_t>(k * 10 + n);
            s.memory[k] = static_cast<std::uint8_t>(v & 0xFF);
            s.memory[k + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        s.description = defaultDescription(n);
        s.usbVersion = "USB-V1.0" + std::to_string(n);
        s.at = d.endpointOf(n);
    }
}

Network::~Network() { stop(); }

// Sockets are bound before the thread starts, so a true result means that the scales can already
// be reached. The mode flags are set before it as well, since the thread reads them.
bool Network::start() {
    Impl& d = *m_impl;
    if (d.running) return true;
    if (!d.open()) return false;
    d.driven = false;
    d.stopping = false;
    d.running = true;
    d.thread = std::thread([&d] { d.serve(); });
    return true;
}

// Opens the same sockets but starts no thread: nothing is read or answered until poll() is called.
bool Network::startDriven() {
    Impl& d = *m_impl;
    if (d.running) return true;
    d.driven = true;
    d.running = d.open();
    return d.running;
}

// Handles what has arrived and returns the number of answers written. It does nothing on a network
// that is stopped or served by its thread.
int Network::poll(std::uint64_t nowMs) {
    Impl& d = *m_impl;
    if (!d.running || !d.driven) return 0;
    return d.serveDriven(nowMs);
}

void Network::stop() {
    Impl& d = *m_impl;
    if (!d.running) return;
    // The thread must have ended before the sockets are closed, as it may be waiting on them;
    // after the join no lock is needed. A driven network has no thread to join.
    if (!d.driven) {
        d.stopping = true;
        d.thread.join();
    }
    d.running = false;
    for (Impl::Scale& s : d.scales) {
        s.connections.clear();
        s.listener.close();
        s.udp.close();
        detail::closeDownload(s.download);
    }
    // Queued answers belong to connections that no longer exist. Records, faults and counters
    // stay, so a new start goes on with them.
    d.outgoing.clear();
}

const std::string& Network::error() const { return m_impl->error; }
int Network::scaleCount() const { return static_cast<int>(m_impl->scales.size()); }

// Replaces the whole entry, which is also the source of the node number in answer headers and of
// the configuration record.
void Network::setMapEntry(int n, const MapEntry& e) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scale(n).entry = e;
}

MapEntry Network::mapEntry(int n) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->scale(n).entry;
}

// Adds a line to the map with no simulated scale behind it; every scale reports it after the real
// ones.
void Network::appendMapEntry(const MapEntry& e) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->extraEntries.push_back(e);
}

void Network::setFaults(int n, const Faults& f) {
    std::lock_guard lock(m_impl->mutex);
    Impl::Scale& s = m_impl->scale(n);
    const bool wasRefusing = s.faults.refuseConnection;
    s.faults = f;
    // New faults count from the beginning, even when the same values are set again.
    s.listAnswers = 0;
    s.journal.answers = 0;
    detail::resetDownloadFaults(s.download);
    // Before a start, storing the flags is enough, because open() looks at refuseConnection
    // itself.
    if (!m_impl->running) return;
    if (f.refuseConnection && !wasRefusing) {
        s.listener.close();
        // Closed, not destroyed: the serving thread may hold a pointer to a
        // connection from its last poll; it drops closed ones itself.
        for (auto& c : s.connections) c->socket.close();
    } else if (!f.refuseConnection && wasRefusing) {
        m_impl->openListener(s);
    }
    // Lifting the hold also frees answers queued under it. They keep their due time, so one that
    // was also delayed may still have to wait.
    if (!f.holdAnswers) {
        for (auto& o : m_impl->outgoing) {
            if (o.scale == n) o.held = false;
        }
    }
}

// Frees what is queued now, for scale n or for all when n is 0. The holdAnswers fault stays on, so
// answers queued later are held again.
void Network::releaseAnswers(int n) {
    std::lock_guard lock(m_impl->mutex);
    for (auto& o : m_impl->outgoing) {
        if (n == 0 || o.scale == n) o.held = false;
    }
}

// Goes through the same list choice and sorting as a write over the network, but touches no
// counters and does not act on configuration or download records.
void Network::putRecord(int n, const Record& r) {
    std::lock_guard lock(m_impl->mutex);
    Impl::storeSorted(m_impl->scale(n).listOf(r.ken, r.abt, r.data), r);
}

// Returns a copy made under the lock. The lookup uses find, so asking for an unknown record ID
// adds no empty list. Text blocks are not included.
std::vector<Record> Network::records(int n, std::uint16_t ken, std::uint16_t abt) const {
    std::lock_guard lock(m_impl->mutex);
    const auto& store = m_impl->scale(n).store;
    const auto it = store.find(Impl::Scale::storeKey(ken, abt));
    return it == store.end() ? std::vector<Record>{} : it->second;
}

// The map is ordered by department and then block number, so the result lists all of block 1
// before block 2, each in key order.
std::vector<Record> Network::textBlocks(int n, std::uint16_t abt) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<Record> all;
    for (const auto& [at, blocks] : m_impl->scale(n).blocks) {
        if (at.first == abt) all.insert(all.end(), blocks.begin(), blocks.end());
    }
    return all;
}

namespace {

// The bytes of a store file, or the load result that refuses it.
std::variant<std::string, int> readStoreFile(const std::string& path, bool text) {
    std::error_code ec;
    // The size is tested before reading, so a file over the limit is not loaded into memory.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return -1;
    if (size > kMaxStoreFileBytes) return kStoreFileTooLarge;
    std::optional<std::string> bytes = platform::readFile(path, text);
    if (!bytes) return -1;
    return std::move(*bytes);
}

}  // namespace

// Cuts the file into telegrams of fixed size and stores each; a shorter rest at the end is
// ignored. Returns 0, or the refusal code of the file. No lock is taken here, because putRecord
// locks for each record.
int Network::loadTelegramFile(int n, const std::string& path) {
    auto file = readStoreFile(path, false);
    if (const int* refused = std::get_if<int>(&file)) return *refused;
    const auto bytes = platform::asBytes(std::get<std::string>(file));
    for (std::size_t off = 0; off + records::kTelegramSize <= bytes.size(); off += records::kTelegramSize) {
        records::Telegram t;
        records::fromBytes(bytes.subspan(off, records::kTelegramSize), t);
        putRecord(n, Record{t.Ken, t.Abt, std::vector<std::uint8_t>(t.Data.begin(), t.Data.begin() + t.dataLength())});
    }
    return 0;
}

// Returns the number of lines stored, or a negative or refusal code when the file cannot be used.
// A line that replaces an earlier record counts as well.
int Network::loadVl2File(int n, const std::string& path) {
    auto file = readStoreFile(path, true);
    if (const int* refused = std::get_if<int>(&file)) return *refused;
    const std::string* text = &std::get<std::string>(file);
    int taken = 0;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        // The last line may lack its newline; start then passes the end of the text and the loop
        // stops.
        if (end == std::string::npos) end = text->size();
        const std::string_view line = std::string_view(*text).substr(start, end - start);
        start = end + 1;
        // A scale's own store: the codec's plain settings, no code-page
        // conversion, whatever an engine in the same process is set to.
        records::RecordData data;
        records::Vl2Header header;
        const int length = line.empty() ? -1 : records::Vl2TextToRecord(line, data, header, records::Options{});
        // Empty lines and lines the codec rejects are skipped without ending the load.
        if (length < 0) continue;
        putRecord(n, Record{static_cast<std::uint16_t>(header.ken), static_cast<std::uint16_t>(header.abt),
                            std::vector<std::uint8_t>(data.begin(), data.begin() + length)});
        ++taken;
    }
    return taken;
}

void Network::setJournal(int n, std::vector<JournalLine> lines, int linesPerAnswer) {
    std::lock_guard lock(m_impl->mutex);
    detail::Journal& j = m_impl->scale(n).journal;
    j.lines = std::move(lines);
    j.linesPerAnswer = linesPerAnswer;
    // Sorted here because answerJournal takes the first line at or after the requested position
    // and sends those that follow. linesPerAnswer is stored as given and limited to 1..14 when
    // answering.
    detail::sortJournal(j);
}

// The caller must pass eight readable bytes; the size in the parameter is not checked by the
// language.
void Network::setTime(int n, const std::uint8_t bytes[8]) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scale(n).time = records::decodeScaleTime(std::span<const std::uint8_t, records::kScaleTimeSize>(bytes, 8));
}

// Encoded afresh from the decoded fields, and so also shows a time that a request has written.
std::vector<std::uint8_t> Network::time(int n) const {
    std::lock_guard lock(m_impl->mutex);
    const records::ScaleTimeBytes t = records::encodeScaleTime(m_impl->scale(n).time);
    return {t.begin(), t.end()};
}

void Network::setMemoryReport(int n, const std::vector<std::uint8_t>& data) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scale(n).memory = data;
}

// Passing no value makes the scale answer a read of its description with not found.
void Network::setDescription(int n, std::optional<records::ScaleDescription> d) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scale(n).description = std::move(d);
}

void Network::setUsbVersion(int n, const std::string& text) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scale(n).usbVersion = text;
}

Counters Network::counters(int n) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->scale(n).counters;
}

std::vector<std::string> Network::events() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->events;
}

records::Telegram Network::lastRequest(int n) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->scale(n).lastRequest;
}

// The blocks kept since the last download start, in order and without repeats; they remain
// readable after the network is stopped.
std::vector<std::uint8_t> Network::downloadBytes(int n) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->scale(n).download.bytes;
}

// Neither this nor the address getters below take the lock: what they read is set in the
// constructor and not changed afterwards.
std::string Network::downloadAddress(int n) const {
    return platform::formatIpv4(m_impl->downloadEndpointOf(n).address);
}
std::uint16_t Network::downloadPort() const { return m_impl->downloadPort; }

std::string Network::address(int n) const { return platform::formatIpv4(m_impl->endpointOf(n).address); }
std::uint16_t Network::port(int n) const { return m_impl->endpointOf(n).port; }
std::uint8_t Network::networkByte() const { return platform::lastOctet(m_impl->base); }
const std::string& Network::baseAddress() const { return m_impl->options.baseAddress; }
int Network::portMapping() const { return m_impl->options.portMapping; }

}  // namespace kqsim
