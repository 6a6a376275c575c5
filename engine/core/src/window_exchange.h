#pragma once
// The one window exchange of the engine: the requests of the n selected
// targets go out while fewer than eight answers are outstanding, and every
// answer that arrives is handed to the user of the window, until each
// target has answered or could not be sent to, or the answer wait runs out.
// Writes, merged reads and turnover reads differ only in what they send,
// what they do with an answer and which timer bounds the wait.
#include <cstdint>
#include <string>

#include "records/telegram.h"

namespace engine {

struct Engine;

inline constexpr int kWindowRefused = 255;

class WindowUser {
public:
    explicit WindowUser(std::uint32_t pauseMs) : m_pauseMs(pauseMs) {}
    virtual ~WindowUser() = default;
    // The request that goes to target place k (`buffer` may hold it).
    virtual records::Telegram& requestFor(Engine& e, records::Telegram& buffer, int k) = 0;
    // Target k could not be sent to: it owes no answer.
    virtual void notSent(Engine&) {}
    // A send was refused outright (result 3 to 5); the exchange then ends.
    virtual void refused(Engine& e, int sendResult) = 0;
    // One answer arrived (in the engine's answer buffer) while targets still
    // owed one; `received` is CheckResponse's result.
    virtual void answered(Engine& e, int received) = 0;
    // The answer wait ran out while targets still owed an answer.
    virtual void timedOut(Engine& e) = 0;
    // Whether a good-looking answer (from a device that owes one, about the
    // record asked for) can be the answer to this window's request; one
    // that cannot is dropped and the device's answer is waited for.
    virtual bool belongs(Engine&, const records::Telegram&) { return true; }
    // Called after every send; by default timer 1 runs from the latest send:
    // once all are sent that is the answer wait, and while the window is
    // full it bounds the wait for scales that took a frame and never answer.
    virtual void sent(Engine& e, bool allSent);
    // Whether the answer wait is over; asked only once every request is out
    // or the window is full.
    virtual bool waitOver(Engine& e);
    // The pause after every round, which paces a real scale.
    std::uint32_t pauseMs() const { return m_pauseMs; }

private:
    std::uint32_t m_pauseMs;
};

// A receive that may be used: whole, ours, good status, and about the
// record that was asked for.
bool goodAnswer(const Engine& e, int received, const records::Telegram& request);

// Whether a Node byte from a scale names a target of the running request
// (1 to 64 and in the target list); no other node's state may change by it.
bool currentTarget(const Engine& e, std::uint8_t node);

// 0, or kWindowRefused when a send was refused. An answer that belongs to
// no request of the window (from a device that owes none, about another
// record, or refused by the user) is dropped, not counted; when the wait
// runs out, e.protocol.silent names the devices that never answered.
int exchangeWindow(Engine& e, int n, WindowUser& user);

}  // namespace engine
