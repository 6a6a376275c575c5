/*
 * Plays the service's two sides, the exchange folders and the version datagram. poll() moves
 * requests from Import to a pending list with a due time and, once that has come, writes their
 * responses to Export; either the worker's own thread calls it with real time or a driving clock
 * with fake time. UdpResponder binds its socket in start() and serves it from run() on a second
 * thread. In both classes a mutex guards the lists that tests read while a thread fills them, and
 * stop() raises a flag and joins.
 */
#include "dmsfake/dms_fake.h"

#include <algorithm>
#include <chrono>

#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace dmsfake {
namespace {

using Steady = std::chrono::steady_clock;

std::uint64_t realMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count());
}

// "Cmd0815.ssq" is answered by "Rsp0815.ssq", as the driver expects.
std::string responseName(const std::string& queued) { return "Rsp" + (queued.size() > 3 ? queued.substr(3) : ""); }

}  // namespace

bool makeExchangeFolders(const std::string& root) {
    bool ok = platform::makeFolder(root);
    // The call stands left of &&, so every folder is tried even after one has failed.
    for (const char* sub : {"Import", "Export", "Archive"})
        ok = platform::makeFolder(platform::joinPath(root, sub)) && ok;
    return ok;
}

ExchangeWorker::ExchangeWorker(std::string root, Answer answer, std::uint64_t delayMs)
    : m_root(std::move(root)), m_answer(answer), m_delayMs(answer == Answer::Late ? kLateDelayMs : delayMs) {
    m_responder = [](const std::string& bytes) { return bytes; };
}

void ExchangeWorker::setResponder(Responder r) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(r);
}

int ExchangeWorker::poll(std::uint64_t nowMs) {
    // Held for the whole pass, the responder's call included, so a responder must not call back
    // into this worker's locking methods.
    std::lock_guard lock(m_mutex);
    if (m_answer == Answer::None) return 0;
    const std::string importDir = platform::joinPath(m_root, "Import");
    const std::string exportDir = platform::joinPath(m_root, "Export");
    for (const auto& name : platform::listFolder(importDir, "*.ssq")) {
        const std::string path = platform::joinPath(importDir, name);
        auto bytes = platform::readFile(path, false);
        // A request that cannot be read stays in Import and is tried again at the next poll.
        if (!bytes) continue;
        platform::removeFile(path);
        // Seen at 5000 with a delay of 2000, a request falls due at 7000. The loop below already
        // looks at it in this pass, so a delay of 0 is answered at once.
        m_pending.push_back({name, std::move(*bytes), nowMs + m_delayMs});
    }
    int written = 0;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (nowMs < it->dueMs) {
            ++it;
            continue;
        }
        // Written aside and renamed, so the driver never copies half a file.
        const std::string target = platform::joinPath(exportDir, responseName(it->name));
        const std::string temp = target + ".part";
        if (platform::writeFile(temp, m_responder(it->bytes), false) && platform::renameFile(temp, target)) {
            m_answered.push_back(it->name);
            ++written;
        }
        // Dropped even when the write or rename failed: such a response is not retried and appears
        // neither in the count nor in answered().
        it = m_pending.erase(it);
    }
    return written;
}

void ExchangeWorker::start() {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier thread is
    // joined first.
    stop();
    m_stop = false;
    m_thread = std::thread([this] {
        while (!m_stop) {
            poll(realMs());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

void ExchangeWorker::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

std::vector<std::string> ExchangeWorker::answered() const {
    std::lock_guard lock(m_mutex);
    return m_answered;
}

UdpResponder::UdpResponder(UdpMode mode, std::string line) : m_mode(mode), m_line(std::move(line)) {}

bool UdpResponder::start(std::uint16_t port, std::uint32_t bindWaitMs) {
    stop();
    const auto deadline = Steady::now() + std::chrono::milliseconds(bindWaitMs);
    const platform::Endpoint at{platform::makeIpv4(127, 0, 0, 1), port};
    for (;;) {
        m_socket = platform::UdpPort::open(at);
        if (m_socket.valid()) break;
        // Tested after the attempt, so a wait of 0 still tries to bind once.
        if (Steady::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void UdpResponder::run() {
    // Port 0 lets the system choose a free port, which gives WrongPort its other sender.
    platform::UdpPort other = platform::UdpPort::open({platform::makeIpv4(127, 0, 0, 1), 0});
    std::uint8_t buffer[2048];
    while (!m_stop) {
        platform::Endpoint from;
        // Real time: the fake service keeps running whatever clock a test uses.
        auto r = m_socket.receiveFrom(buffer, &from, platform::Deadline::in(50, platform::systemClock()));
        if (!r.ok()) continue;
        {
            // Recorded before the mode is looked at, so Silent shows its datagrams too.
            std::lock_guard lock(m_mutex);
            m_received.emplace_back(reinterpret_cast<const char*>(buffer), r.bytes);
        }
        const std::string answer = m_line + "\r\n";
        const auto bytes = platform::asBytes(answer);
        if (m_mode == UdpMode::Answer) m_socket.sendTo(bytes, from);
        if (m_mode == UdpMode::WrongPort) other.sendTo(bytes, from);
    }
}

void UdpResponder::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    // Closed only after the join, because run() uses the socket until it returns.
    m_socket.close();
}

std::vector<std::string> UdpResponder::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

}  // namespace dmsfake
