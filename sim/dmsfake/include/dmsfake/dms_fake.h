#pragma once
// A stand-in for the DMS service, for tests and for trying the suite by
// hand: it answers the version datagram on 127.0.0.1:18081 and answers
// requests published in the exchange folders. Every wait is bounded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"
#include "simclock/driving_clock.h"

namespace dmsfake {

inline constexpr std::uint16_t kServicePort = 18081;

// How the exchange worker treats a published request.
enum class Answer {
    InTime,  // writes the response delayMs after it saw the request
    Late,    // the same, with a delay beyond the driver's 21 seconds
    None,    // leaves requests where they are, as if the service were down
};

inline constexpr std::uint64_t kLateDelayMs = 30'000;

// Makes the exchange root with its Import, Export and Archive folders.
bool makeExchangeFolders(const std::string& root);

class ExchangeWorker {
public:
    // Response body for a request's bytes; by default the request echoed.
    using Responder = std::function<std::string(const std::string& requestBytes)>;

    ExchangeWorker(std::string root, Answer answer, std::uint64_t delayMs = 2000);
    ~ExchangeWorker() { stop(); }

    void setResponder(Responder r);
    // One look at Import at monotonic time nowMs: takes new requests (*.ssq)
    // and writes the response of each whose delay has passed. Returns the
    // number of responses written.
    int poll(std::uint64_t nowMs);
    // Polls on a thread of its own every 20 ms of real time until stop().
    void start();
    void stop();
    // Request names answered so far.
    std::vector<std::string> answered() const;

private:
    struct Pending {
        std::string name;
        std::string bytes;
        std::uint64_t dueMs;
    };
    std::string m_root;
    Answer m_answer;
    std::uint64_t m_delayMs;
    Responder m_responder;
    std::vector<Pending> m_pending;
    std::vector<std::string> m_answered;
    mutable std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// The simulators' driving clock driving the worker, so a driver that
// sleeps between polls sees the service act in fake time, without threads.
class DrivingClock : public simclock::DrivingClock {
public:
    explicit DrivingClock(ExchangeWorker& worker) {
        drive([&worker](std::uint64_t now) { worker.poll(now); });
    }
};

// The version datagram's answering side.
enum class UdpMode {
    Answer,     // answers "<line>" CR LF from 127.0.0.1:18081
    Silent,     // receives and never answers
    WrongPort,  // answers from another port, which callers must ignore
};

class UdpResponder {
public:
    UdpResponder(UdpMode mode, std::string line);
    ~UdpResponder() { stop(); }
    // Binds 127.0.0.1:port (retrying for up to bindWaitMs while another
    // process holds it) and answers on a thread. False when it never bound.
    bool start(std::uint16_t port = kServicePort, std::uint32_t bindWaitMs = 10'000);
    void stop();
    // Datagrams received so far.
    std::vector<std::string> received() const;

private:
    void run();
    platform::UdpPort m_socket;
    UdpMode m_mode;
    std::string m_line;
    std::vector<std::string> m_received;
    mutable std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace dmsfake
