// Fuzz target: any bytes as the answer frames of a scale, taken by the
// engine's frame reader from a real loopback connection while it polls the
// devices' status (record 238), reads the scale time and captures a
// read-all stream (record 500) into VL2 lines. None of it may crash, read
// past a frame or a table, or leave a capture file behind.
//
// Input: one options byte, then the answer frames of device 1, 513 bytes
// each (network byte, Telegram, one unused byte; the last frame padded with
// zeros). A scripted peer writes them as soon as the engine connects to
// device 1 and answers every request after that with a good end record, and
// device 2 only ever with those; so the engine's waits end with bytes in
// hand, and a frame that it reads early or late shows as the wrong answer.
// (A wait the frames make the engine start without a request of its own,
// such as a read-all stream without its end, runs out on the stepping clock
// after a few short polls.)
//
// Options: bit 0 puts device 2 in a device group of its own (two groups
// read), bit 1 asks the read-all for department 0, bit 2 also reads one
// record of device 1 through the single-device read-all.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/net_map.h"
#include "engine/net_map_read.h"
#include "engine/read_all.h"
#include "engine/tcp_link.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/net.h"
#include "records/kenid_attributes.h"
#include "records/read_all_stream.h"
#include "records/telegram.h"
#include "toolslib/zntools.h"
#include "vela_fuzz/scratch.h"

namespace {

using records::Telegram;

constexpr std::size_t kMaxFrames = 32;
constexpr int kDevices = 2;
// The network byte of a base address 127.a.b.0.
constexpr std::uint8_t kNetworkByte = 0;

// Moves four seconds at every reading of the milliseconds: a frame read
// takes a few readings of the 55-second answer wait, and a wait that finds
// nothing ends after a few short polls instead of 55 seconds.
class SteppingClock : public platform::FakeClock {
public:
    std::uint64_t millis() override {
        advanceMs(4000);
        return FakeClock::millis();
    }
};

// The end record a scale sends for a request it has nothing more for: the
// request's header, a good status and first data byte 0xFF.
records::TcpFrame endFrame(const Telegram& request, std::uint8_t device, std::uint8_t network) {
    Telegram header = request;
    header.Node = device;
    header.DID = device;
    header.Steu = static_cast<std::uint16_t>(request.Steu & 0x0FFF);
    return records::buildAnswerFrame(network, records::scaleEndRecord(header));
}

// The scripted peer keeps real time, whatever clock the engine runs on.
platform::Deadline within(std::uint64_t ms) { return platform::Deadline::in(ms, platform::systemClock()); }

class ScriptedScales {
public:
    ScriptedScales() = default;
    ~ScriptedScales() {
        m_stopping = true;
        if (m_thread.joinable()) m_thread.join();
    }
    ScriptedScales(const ScriptedScales&) = delete;
    ScriptedScales& operator=(const ScriptedScales&) = delete;

    // Listens for devices 1 and 2 of a fresh 127.a.b.0 block, on one port.
    bool start() {
        std::random_device random;
        std::uniform_int_distribution<int> octet(1, 254);
        for (int attempt = 0; attempt < 20 && !m_listening; ++attempt) {
            const int a = octet(random), b = octet(random);
            m_base = "127." + std::to_string(a) + "." + std::to_string(b) + ".0";
            const auto at = [&](int n) {
                return platform::makeIpv4(127, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                          static_cast<std::uint8_t>(n));
            };
            m_listeners[0] = platform::TcpSocket::listen({at(1), 0}, 16);
            if (!m_listeners[0].valid()) continue;
            m_port = m_listeners[0].localEndpoint().port;
            m_listeners[1] = platform::TcpSocket::listen({at(2), m_port}, 16);
            m_listening = m_listeners[1].valid();
        }
        if (m_listening) m_thread = std::thread([this] { serve(); });
        return m_listening;
    }
    const std::string& base() const { return m_base; }
    std::uint16_t port() const { return m_port; }

    // Drops every connection, also those still waiting to be accepted, and
    // arms the frames that device 1's next connection receives first.
    void reset(std::vector<std::uint8_t> frames) {
        std::lock_guard lock(m_mutex);
        for (auto& l : m_listeners) {
            while (l.accept().valid()) {
            }
        }
        for (auto& c : m_connections) c->socket.close();
        m_script = std::move(frames);
        m_armed = true;
    }

private:
    struct Connection {
        platform::TcpSocket socket;
        std::uint8_t device = 0;
        std::vector<std::uint8_t> pending;
    };

    void accept(int index) {
        platform::TcpSocket s = m_listeners[static_cast<std::size_t>(index)].accept();
        if (!s.valid()) return;
        auto c = std::make_unique<Connection>();
        c->socket = std::move(s);
        c->device = static_cast<std::uint8_t>(index + 1);
        if (c->device == 1 && m_armed) {
            m_armed = false;
            if (!m_script.empty()) c->socket.write(m_script, within(1000));
        }
        m_connections.push_back(std::move(c));
    }

    void take(Connection& c) {
        std::array<std::uint8_t, 4096> buffer;
        const platform::IoResult r = c.socket.read(buffer, platform::Deadline::now());
        if (r.status == platform::IoStatus::Closed || r.status == platform::IoStatus::Error) {
            c.socket.close();
            return;
        }
        if (!r.ok()) return;
        c.pending.insert(c.pending.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.bytes));
        while (c.pending.size() >= records::kTcpFrameSize) {
            records::TcpFrame frame;
            std::copy_n(c.pending.begin(), frame.size(), frame.begin());
            Telegram request;
            records::readRequestFrame(frame, request);
            const records::TcpFrame answer = endFrame(request, c.device, kNetworkByte);
            c.socket.write(answer, within(1000));
            c.pending.erase(c.pending.begin(), c.pending.begin() + records::kTcpFrameSize);
        }
    }

    void serve() {
        std::vector<platform::Waitable*> items;
        std::vector<Connection*> owners;
        while (!m_stopping) {
            {
                std::lock_guard lock(m_mutex);
                items.clear();
                owners.clear();
                for (auto& l : m_listeners) {
                    items.push_back(&l);
                    owners.push_back(nullptr);
                }
                for (auto& c : m_connections) {
                    items.push_back(&c->socket);
                    owners.push_back(c.get());
                }
            }
            std::unique_ptr<bool[]> ready = std::make_unique<bool[]>(items.size());
            platform::waitReadable(items, std::span<bool>(ready.get(), items.size()), within(10));
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!ready[i]) continue;
                if (i < m_listeners.size()) {
                    accept(static_cast<int>(i));
                } else if (owners[i]->socket.valid()) {
                    take(*owners[i]);
                }
            }
            std::erase_if(m_connections, [](const std::unique_ptr<Connection>& c) { return !c->socket.valid(); });
        }
    }

    std::string m_base;
    std::uint16_t m_port = 0;
    bool m_listening = false;
    std::array<platform::TcpSocket, kDevices> m_listeners;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<std::uint8_t> m_script;
    bool m_armed = false;
    std::mutex m_mutex;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

struct Rig {
    SteppingClock clock;
    ScriptedScales scales;
    bool ready = false;
};

Rig& rig() {
    static Rig r;
    return r;
}

engine::NetMapEntry mapEntry(std::uint8_t node, std::uint8_t group) {
    engine::NetMapEntry e;
    e.State = 1;
    e.Device = node;
    e.NodeID = node;
    e.DepCnt = 1;
    e.DepNo[0] = 1;
    e.DevG = group;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig& r = rig();
    if (!r.ready) {
        if (!r.scales.start()) std::abort();
        platform::setEnv("VELA_KQ_PORT", std::to_string(r.scales.port()));
        platform::setClock(&r.clock);
        r.ready = true;
    }
    const std::uint8_t options = size > 0 ? data[0] : 0;
    std::vector<std::uint8_t> frames(size > 1 ? data + 1 : data, data + size);
    const std::size_t count =
        std::min(kMaxFrames, (frames.size() + records::kTcpFrameSize - 1) / records::kTcpFrameSize);
    frames.resize(count * records::kTcpFrameSize, 0);
    r.scales.reset(std::move(frames));

    engine::Engine e;
    engine::EngineConfig& c = e.config;
    c.data_folder = vela_fuzz::scratch().path();
    c.ip_offset = r.scales.base();
    c.port_mapping = 0;
    c.device_range = kDevices;
    c.first_device = 1;
    c.log_level = 0;
    engine::NetMapTables& m = e.netMap;
    m.kenIds = records::KenIdTable();
    for (std::uint8_t n = 1; n <= kDevices; ++n) {
        m.NetMap[n] = mapEntry(n, n == 2 && (options & 1) ? 2 : 1);
        m.NodeList.at[n] = n;
        m.DeviceList[n] = n;
    }
    m.NodeList.count = kDevices;
    m.engineNode = 250;
    m.currentNode = 1;
    engine::BuildNetMapLists(m);
    if (engine::ZnOpenTcp(e, c.ip_offset, c.port_mapping) != 0) std::abort();
    Set_Timeout_Win(55);
    Set_R8xxTimeout_Win(55);

    engine::DeviceStatus(e, 0);
    std::string time;
    engine::ScaleTimeText(e, time);
    Telegram request;
    request.Ken = 500;
    request.Steu = 7;
    request.Abt = (options & 2) ? 0 : 1;
    std::string text;
    engine::ReadAllToText(e, request, text);
    if (options & 4) {
        Telegram one = request;
        Telegram out;
        engine::ReadAllDevice(e, 1, one, out);
    }
    engine::ExitTcp(e);

    // The capture file lives only during one read-all.
    for (const auto& file : std::filesystem::directory_iterator(vela_fuzz::scratch().path())) {
        if (file.path().filename().string().rfind("kqcap", 0) == 0) std::abort();
    }
    return 0;
}
