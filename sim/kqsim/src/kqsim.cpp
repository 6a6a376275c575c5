#include "kqsim/kqsim.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <variant>
#include <mutex>
#include <thread>

#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/net.h"
#include "platform/numconv.h"
#include "platform/process.h"
#include "records/kenid_attributes.h"
#include "records/vl2_codec.h"

namespace kqsim {
namespace {

using records::Telegram;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMapEntrySize = 52;
constexpr int kMapEntriesPerPage = 9;  // 9 x 52 = 468 of the 497 data bytes
constexpr std::uint16_t kStatusNotFound = 0x4000;
constexpr std::uint16_t kStatusEndOfMap = 0x1000;
constexpr std::uint8_t kReadAllFnc = 0xC2;
constexpr int kMaxPollSliceMs = 20;

bool isLoopback(platform::Ipv4 a) { return (a & 0xFF) == 127; }

std::uint16_t defaultPort() {
    const std::string env = platform::getEnv("VELA_KQ_PORT");
    if (!env.empty()) {
        const std::int32_t p = platform::atoi32(env);
        if (p > 0 && p < 65536) return static_cast<std::uint16_t>(p);
    }
    return 1010;
}

std::vector<std::uint8_t> keyBytes(const RecordKey& k, const std::uint8_t* data, std::size_t len) {
    std::vector<std::uint8_t> key(k.length, 0);
    for (std::size_t i = 0; i < k.length && k.offset + i < len; ++i) key[i] = data[k.offset + i];
    return key;
}

// -1, 0, 1 for a < b, a == b, a > b by the key's compare kind.
int compareKey(const RecordKey& k, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (k.numeric) {
        std::uint32_t va = 0, vb = 0;
        for (std::size_t i = k.length; i-- > 0;) {
            va = va << 8 | a[i];
            vb = vb << 8 | b[i];
        }
        return va < vb ? -1 : va > vb ? 1 : 0;
    }
    const int c = std::memcmp(a.data(), b.data(), k.length);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

RecordKey keyOfKind(char kind) {
    switch (kind) {
        case 'B': return {0, 1, true};
        case 'W': return {0, 2, true};
        case 'L': return {0, 4, true};
        case 'K': return {0, 20, false};
        case 'X': return {0, 13, false};
        case 'E': return {4, 13, false};
        case 'T': return {17, 10, false};
        case 'Y': return {0, 14, false};
        default: return {0, 0, false};
    }
}

RecordKey keyOf(std::uint16_t ken) {
    records::Telegram t;
    t.Ken = ken;
    return keyOfKind(records::KenIdAttribute(t, 'K'));
}

void encodeMapEntry(const MapEntry& e, std::uint8_t* out52) {
    // off size field: 0 State, 1 Device, 2 NodeID, 3 DepCnt, 4 DepNo u16 x16,
    // 36 NetMode, 37 FCG, 38 DevG, 39 ProgNo 11 chars, 50 DevType, 51 unused.
    platform::ByteWriter w(std::span<std::uint8_t>(out52, kMapEntrySize));
    w.u8(e.state);
    w.u8(e.device);
    w.u8(e.nodeId);
    const std::size_t deps = std::min<std::size_t>(e.departments.size(), 16);
    w.u8(static_cast<std::uint8_t>(deps));
    for (std::size_t i = 0; i < 16; ++i) w.u16le(i < deps ? e.departments[i] : 0);
    w.u8(e.netMode);
    w.u8(e.fcg);
    w.u8(e.devG);
    w.text(e.progNo, 11, ' ');
    w.u8(e.devType);
    w.u8(0);
}

struct Network::Impl {
    struct Connection {
        platform::TcpSocket socket;
        std::vector<std::uint8_t> pending;  // bytes of an incomplete request frame
        bool stalled = false;               // a partial answer was sent: stays mute
        std::uint64_t id = 0;               // never reused, unlike the handle number
    };
    struct Outgoing {
        int scale = 0;
        std::uint64_t connection = 0;  // id of the connection it answers on
        SteadyClock::time_point due;
        std::vector<std::uint8_t> bytes;
        bool held = false;
    };
    struct Scale {
        MapEntry entry;
        Faults faults;
        platform::TcpSocket listener;
        platform::UdpPort udp;
        std::vector<std::unique_ptr<Connection>> connections;
        std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<Record>> store;
        std::array<std::uint8_t, 8> time{17, 12, 26, 19, 30, 0, 3, 0};
        std::vector<std::uint8_t> memory;
        Counters counters;
        Telegram lastRequest;
        platform::Endpoint at;
    };

    Options options;
    // Merge kind letter per record ID, taken once from the attribute table
    // so the serving thread never reads the engine's global text.
    std::array<char, 10000> kinds{};
    platform::Ipv4 base = 0;
    std::uint16_t port = 1010;
    std::vector<Scale> scales;
    std::vector<MapEntry> extraEntries;
    std::deque<Outgoing> outgoing;
    std::vector<std::string> events;
    std::string error;

    mutable std::mutex mutex;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::uint64_t nextConnectionId = 0;
    bool running = false;

    Scale& scale(int n) { return scales.at(static_cast<std::size_t>(n - 1)); }
    const Scale& scale(int n) const { return scales.at(static_cast<std::size_t>(n - 1)); }

    platform::Endpoint endpointOf(int n) const {
        if (options.portMapping == 0) {
            return {base + (static_cast<platform::Ipv4>(n) << 24), port};
        }
        return {base, static_cast<std::uint16_t>(port + n - 1)};
    }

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

    std::vector<MapEntry> allEntries() const {
        std::vector<MapEntry> all;
        for (const Scale& s : scales) all.push_back(s.entry);
        all.insert(all.end(), extraEntries.begin(), extraEntries.end());
        return all;
    }

    void queueAnswer(int n, std::uint64_t connection, Telegram answer) {
        Scale& s = scale(n);
        if (s.faults.statusNibble != 0) answer.Steu = static_cast<std::uint16_t>((answer.Steu & 0x0FFF) | s.faults.statusNibble);
        std::vector<std::uint8_t> frame(records::kTcpFrameSize, 0);
        std::uint8_t net = platform::lastOctet(base);
        if (s.faults.wrongNetwork) net = static_cast<std::uint8_t>(net + 1);
        frame[0] = net;
        const records::TelegramBytes body = records::toBytes(answer);
        std::copy(body.begin(), body.end(), frame.begin() + 1);
        if (s.faults.partialFrameBytes > 0 && static_cast<std::size_t>(s.faults.partialFrameBytes) < frame.size()) {
            frame.resize(static_cast<std::size_t>(s.faults.partialFrameBytes));
        }
        Outgoing o;
        o.scale = n;
        o.connection = connection;
        o.due = SteadyClock::now() + std::chrono::milliseconds(s.faults.lateMs);
        o.bytes = std::move(frame);
        o.held = s.faults.holdAnswers;
        outgoing.push_back(std::move(o));
    }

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

    static void setData(Telegram& a, const std::uint8_t* data, std::size_t len) {
        len = std::min(len, records::kTelegramDataSize);
        std::copy(data, data + len, a.Data.begin());
        a.Len = static_cast<std::uint16_t>(len);
    }

    static void notFound(Telegram& a) {
        a.Steu = static_cast<std::uint16_t>((a.Steu & 0x0FFF) | kStatusNotFound);
        a.Len = 0;
    }

    void handleRequest(int n, Connection& c, const std::uint8_t* frame) {
        Scale& s = scale(n);
        Telegram req;
        records::fromBytes(std::span<const std::uint8_t>(frame, records::kTelegramSize), req);
        req.Len = static_cast<std::uint16_t>(req.Len >= 10 ? req.Len - 10 : 0);
        ++s.counters.requests;
        events.push_back("q" + std::to_string(n));
        s.lastRequest = req;
        if (s.faults.closeConnection) {
            c.socket.close();
            return;
        }
        if (s.faults.silent || c.stalled) return;

        const std::uint64_t connection = c.id;
        Telegram a = answerHeader(n, req);
        const int mode = req.Steu & 0xF;
        const std::size_t reqLen = req.dataLength();

        if (req.Ken == 240) {
            const std::vector<MapEntry> all = allEntries();
            const std::size_t from = req.Data[0];
            if (from >= all.size()) {
                a.Steu = static_cast<std::uint16_t>((a.Steu & 0x0FFF) | kStatusEndOfMap);
            } else {
                const std::size_t count = std::min<std::size_t>(kMapEntriesPerPage, all.size() - from);
                for (std::size_t i = 0; i < count; ++i) encodeMapEntry(all[from + i], a.Data.data() + i * kMapEntrySize);
                a.Len = static_cast<std::uint16_t>(count * kMapEntrySize);
            }
            queueAnswer(n, connection, a);
            return;
        }
        if (req.Fnc == kReadAllFnc) {
            // The read-all stream: every record of the ID and department,
            // one frame each, closed by the end record (first data byte 0xFF).
            for (const Record& r : s.store[{req.Ken, req.Abt}]) {
                Telegram one = a;
                setData(one, r.data.data(), r.data.size());
                queueAnswer(n, connection, one);
            }
            Telegram end = a;
            end.Flag = 1;
            end.Data[0] = 0xFF;
            end.Len = 1;
            queueAnswer(n, connection, end);
            return;
        }
        if (req.Ken == 238) {
            if (mode == 0 || mode == 1 || mode == 8) {
                std::copy(req.Data.begin(), req.Data.begin() + 8, s.time.begin());
                ++s.counters.timeWrites;
            } else {
                setData(a, s.time.data(), s.time.size());
            }
            queueAnswer(n, connection, a);
            return;
        }
        if (req.Ken == 259 && mode == 2) {
            setData(a, s.memory.data(), s.memory.size());
            queueAnswer(n, connection, a);
            return;
        }

        const RecordKey k = keyOfKind(req.Ken < kinds.size() ? kinds[req.Ken] : 'N');
        std::vector<Record>& list = s.store[{req.Ken, req.Abt}];
        const std::vector<std::uint8_t> reqKey = keyBytes(k, req.Data.data(), reqLen);
        const Record* hit = nullptr;
        switch (mode) {
            case 0: case 1: case 8: {
                Record r{req.Ken, req.Abt, std::vector<std::uint8_t>(req.Data.begin(), req.Data.begin() + reqLen)};
                storeSorted(list, k, std::move(r));
                queueAnswer(n, connection, a);
                return;
            }
            case 2:
                for (const Record& r : list) {
                    if (compareKey(k, keyBytes(k, r.data.data(), r.data.size()), reqKey) == 0) { hit = &r; break; }
                }
                break;
            case 3: case 7:
                if (!list.empty()) hit = &list.front();
                break;
            case 4:
                if (!list.empty()) hit = &list.back();
                break;
            case 5:
                for (const Record& r : list) {
                    if (compareKey(k, keyBytes(k, r.data.data(), r.data.size()), reqKey) > 0) { hit = &r; break; }
                }
                break;
            case 6:
                for (auto it = list.rbegin(); it != list.rend(); ++it) {
                    if (compareKey(k, keyBytes(k, it->data.data(), it->data.size()), reqKey) < 0) { hit = &*it; break; }
                }
                break;
            default:
                break;
        }
        if (hit) setData(a, hit->data.data(), hit->data.size());
        else notFound(a);
        queueAnswer(n, connection, a);
    }

    static void storeSorted(std::vector<Record>& list, const RecordKey& k, Record r) {
        if (k.length == 0) {  // records without a key keep their order of arrival
            list.push_back(std::move(r));
            return;
        }
        const auto key = keyBytes(k, r.data.data(), r.data.size());
        // Stores are mostly loaded in key order: appending then costs no search.
        if (list.empty() || compareKey(k, keyBytes(k, list.back().data.data(), list.back().data.size()), key) < 0) {
            list.push_back(std::move(r));
            return;
        }
        auto it = std::find_if(list.begin(), list.end(), [&](const Record& x) {
            return compareKey(k, keyBytes(k, x.data.data(), x.data.size()), key) >= 0;
        });
        if (it != list.end() && compareKey(k, keyBytes(k, it->data.data(), it->data.size()), key) == 0) {
            *it = std::move(r);  // same key: the write replaces the record
        } else {
            list.insert(it, std::move(r));
        }
    }

    void sendDue() {
        const auto now = SteadyClock::now();
        for (auto it = outgoing.begin(); it != outgoing.end();) {
            if (it->held || it->due > now) {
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
                events.push_back("a" + std::to_string(it->scale));
            }
            it = outgoing.erase(it);
        }
    }

    int untilNextDueMs() const {
        int ms = kMaxPollSliceMs;
        const auto now = SteadyClock::now();
        for (const Outgoing& o : outgoing) {
            if (o.held) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(o.due - now).count();
            ms = std::min<int>(ms, left < 0 ? 0 : static_cast<int>(left));
        }
        return ms;
    }

    void serve() {
        std::vector<platform::Waitable*> items;
        struct Source { int scale; int kind; Connection* conn; };  // kind 0 listener, 1 udp, 2 connection
        std::vector<Source> sources;
        while (!stopping.load()) {
            int waitMs;
            {
                std::lock_guard lock(mutex);
                items.clear();
                sources.clear();
                for (std::size_t i = 0; i < scales.size(); ++i) {
                    Scale& s = scales[i];
                    const int n = static_cast<int>(i + 1);
                    items.push_back(&s.listener);
                    sources.push_back({n, 0, nullptr});
                    items.push_back(&s.udp);
                    sources.push_back({n, 1, nullptr});
                    for (auto& c : s.connections) {
                        items.push_back(&c->socket);
                        sources.push_back({n, 2, c.get()});
                    }
                }
                waitMs = untilNextDueMs();
            }
            // The simulator keeps real time, whatever clock the engine under
            // test runs on.
            std::unique_ptr<bool[]> flags = std::make_unique<bool[]>(items.size());
            platform::waitReadable(items, std::span<bool>(flags.get(), items.size()),
                                   platform::Deadline::in(static_cast<std::uint64_t>(waitMs), platform::systemClock()));
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!flags[i]) continue;
                Scale& s = scale(sources[i].scale);
                if (sources[i].kind == 0) {
                    if (!s.listener.valid()) continue;
                    platform::TcpSocket sock = s.listener.accept();
                    if (!sock.valid()) continue;
                    auto c = std::make_unique<Connection>();
                    c->socket = std::move(sock);
                    c->id = ++nextConnectionId;
                    s.connections.push_back(std::move(c));
                    ++s.counters.connections;
                } else if (sources[i].kind == 1) {
                    std::array<std::uint8_t, 1600> buf{};
                    const auto r = s.udp.receiveFrom(buf, nullptr, platform::Deadline::now());
                    // The RESET: four bytes, 0x09, "RESET" and its zero.
                    if (r.ok() && r.bytes >= 11 && buf[4] == 0x09 && std::memcmp(&buf[5], "RESET", 6) == 0) {
                        ++s.counters.resets;
                    }
                } else {
                    Connection& c = *sources[i].conn;
                    if (!c.socket.valid()) continue;
                    std::array<std::uint8_t, 4096> buf{};
                    const auto r = c.socket.read(buf, platform::Deadline::now());
                    if (r.status == platform::IoStatus::Closed || r.status == platform::IoStatus::Error) {
                        ++s.counters.disconnects;
                        c.socket.close();
                        continue;
                    }
                    if (!r.ok()) continue;
                    c.pending.insert(c.pending.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.bytes));
                    while (c.pending.size() >= records::kTcpFrameSize && c.socket.valid()) {
                        handleRequest(sources[i].scale, c, c.pending.data());
                        c.pending.erase(c.pending.begin(), c.pending.begin() + records::kTcpFrameSize);
                    }
                }
            }
            for (Scale& s : scales) {
                std::erase_if(s.connections, [](const std::unique_ptr<Connection>& c) { return !c->socket.valid(); });
            }
            sendDue();
        }
    }
};

Network::Network(const Options& options) : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.options = options;
    d.base = platform::inetAddr(options.baseAddress);
    d.port = options.port ? options.port : defaultPort();
    d.kinds.fill('N');
    const std::string& table = records::KenIdTable();
    // "#dddd" and five letters per entry; the kind is the first letter.
    for (std::size_t p = 0; p + 10 <= table.size(); p += 10) {
        if (table[p] != '#') continue;
        const std::int32_t ken = platform::atoi32(std::string_view(table).substr(p + 1, 4));
        if (ken >= 0 && static_cast<std::size_t>(ken) < d.kinds.size()) d.kinds[static_cast<std::size_t>(ken)] = table[p + 5];
    }
    d.scales.resize(static_cast<std::size_t>(std::clamp(options.scales, 0, 64)));
    for (std::size_t i = 0; i < d.scales.size(); ++i) {
        Impl::Scale& s = d.scales[i];
        const int n = static_cast<int>(i + 1);
        s.entry.device = static_cast<std::uint8_t>(n);
        s.entry.nodeId = static_cast<std::uint8_t>(n);
        s.entry.departments = options.departments;
        s.memory.resize(100);
        for (std::size_t k = 0; k + 1 < s.memory.size(); k += 2) {
            // Maximum and used counts, distinct per place and scale.
            const std::uint16_t v = static_cast<std::uint16_t>(k * 10 + n);
            s.memory[k] = static_cast<std::uint8_t>(v & 0xFF);
            s.memory[k + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        s.at = d.endpointOf(n);
    }
}

Network::~Network() { stop(); }

bool Network::start() {
    Impl& d = *m_impl;
    if (d.running) return true;
    if (!isLoopback(d.base)) {
        d.error = "kqsim serves loopback addresses only (127.0.0.0/8)";
        return false;
    }
    for (std::size_t i = 0; i < d.scales.size(); ++i) {
        Impl::Scale& s = d.scales[i];
        if (platform::lastOctet(s.at.address) > 254) {
            d.error = "address of scale " + std::to_string(i + 1) + " passes the last octet 254";
            return false;
        }
        if (!s.faults.refuseConnection && !d.openListener(s)) return false;
        int err = 0;
        s.udp = platform::UdpPort::open(s.at, {.reuseAddress = true}, &err);
        if (!s.udp.valid()) {
            d.error = "cannot bind UDP " + platform::formatIpv4(s.at.address) + ":" + std::to_string(s.at.port);
            return false;
        }
    }
    d.stopping = false;
    d.running = true;
    d.thread = std::thread([&d] { d.serve(); });
    return true;
}

void Network::stop() {
    Impl& d = *m_impl;
    if (!d.running) return;
    d.stopping = true;
    d.thread.join();
    d.running = false;
    for (Impl::Scale& s : d.scales) {
        s.connections.clear();
        s.listener.close();
        s.udp.close();
    }
    d.outgoing.clear();
}

const std::string& Network::error() const { return m_impl->error; }
int Network::scaleCount() const { return static_cast<int>(m_impl->scales.size()); }

void Network::setMapEntry(int n, const MapEntry& e) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scale(n).entry = e;
}

MapEntry Network::mapEntry(int n) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->scale(n).entry;
}

void Network::appendMapEntry(const MapEntry& e) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->extraEntries.push_back(e);
}

void Network::setFaults(int n, const Faults& f) {
    std::lock_guard lock(m_impl->mutex);
    Impl::Scale& s = m_impl->scale(n);
    const bool wasRefusing = s.faults.refuseConnection;
    s.faults = f;
    if (!m_impl->running) return;
    if (f.refuseConnection && !wasRefusing) {
        s.listener.close();
        // Closed, not destroyed: the serving thread may hold a pointer to a
        // connection from its last poll; it drops closed ones itself.
        for (auto& c : s.connections) c->socket.close();
    } else if (!f.refuseConnection && wasRefusing) {
        m_impl->openListener(s);
    }
    if (!f.holdAnswers) {
        for (auto& o : m_impl->outgoing) {
            if (o.scale == n) o.held = false;
        }
    }
}

void Network::releaseAnswers(int n) {
    std::lock_guard lock(m_impl->mutex);
    for (auto& o : m_impl->outgoing) {
        if (n == 0 || o.scale == n) o.held = false;
    }
}

void Network::putRecord(int n, const Record& r) {
    std::lock_guard lock(m_impl->mutex);
    Impl::storeSorted(m_impl->scale(n).store[{r.ken, r.abt}],
                      keyOfKind(r.ken < m_impl->kinds.size() ? m_impl->kinds[r.ken] : 'N'), r);
}

std::vector<Record> Network::records(int n, std::uint16_t ken, std::uint16_t abt) const {
    std::lock_guard lock(m_impl->mutex);
    const auto& store = m_impl->scale(n).store;
    const auto it = store.find({ken, abt});
    return it == store.end() ? std::vector<Record>{} : it->second;
}

namespace {

// The bytes of a store file, or the load result that refuses it.
std::variant<std::string, int> readStoreFile(const std::string& path, bool text) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return -1;
    if (size > kMaxStoreFileBytes) return kStoreFileTooLarge;
    std::optional<std::string> bytes = platform::readFile(path, text);
    if (!bytes) return -1;
    return std::move(*bytes);
}

}  // namespace

int Network::loadTelegramFile(int n, const std::string& path) {
    auto file = readStoreFile(path, false);
    if (const int* refused = std::get_if<int>(&file)) return *refused;
    const std::string& bytes = std::get<std::string>(file);
    for (std::size_t off = 0; off + records::kTelegramSize <= bytes.size(); off += records::kTelegramSize) {
        records::Telegram t;
        records::fromBytes(platform::asBytes(std::string_view(bytes).substr(off, records::kTelegramSize)), t);
        Record r{t.Ken, t.Abt, std::vector<std::uint8_t>(t.Data.begin(), t.Data.begin() + t.dataLength())};
        putRecord(n, r);
    }
    return 0;
}

int Network::loadVl2File(int n, const std::string& path) {
    auto file = readStoreFile(path, true);
    if (const int* refused = std::get_if<int>(&file)) return *refused;
    const std::string* text = &std::get<std::string>(file);
    int taken = 0;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        start = end + 1;
        records::Telegram t;
        if (line.empty() || records::StmVl2ToBin(line, t) < 0) continue;
        putRecord(n, Record{t.Ken, t.Abt, std::vector<std::uint8_t>(t.Data.begin(), t.Data.begin() + t.dataLength())});
        ++taken;
    }
    return taken;
}

void Network::setTime(int n, const std::uint8_t bytes[8]) {
    std::lock_guard lock(m_impl->mutex);
    std::copy(bytes, bytes + 8, m_impl->scale(n).time.begin());
}

std::vector<std::uint8_t> Network::time(int n) const {
    std::lock_guard lock(m_impl->mutex);
    const auto& t = m_impl->scale(n).time;
    return {t.begin(), t.end()};
}

void Network::setMemoryReport(int n, const std::vector<std::uint8_t>& data) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scale(n).memory = data;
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

std::string Network::address(int n) const { return platform::formatIpv4(m_impl->endpointOf(n).address); }
std::uint16_t Network::port(int n) const { return m_impl->endpointOf(n).port; }
std::uint8_t Network::networkByte() const { return platform::lastOctet(m_impl->base); }
const std::string& Network::baseAddress() const { return m_impl->options.baseAddress; }
int Network::portMapping() const { return m_impl->options.portMapping; }

}  // namespace kqsim
