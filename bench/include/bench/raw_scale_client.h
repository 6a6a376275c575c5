#pragma once
// The floor of the link benchmarks: a raw-socket client that does what the
// engine does on the wire, without the engine. One exchange sends the
// request frame to every scale as a window of eight lets it, takes every
// answer frame in, pauses as the engine paces a real scale, and sends the
// report datagram the engine sends after each read or write.
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/report_channel.h"
#include "engine/request_protocol.h"
#include "kqsim/kqsim.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "records/telegram.h"

namespace bench {

class RawScaleClient {
public:
    RawScaleClient(const kqsim::Network& net, int scales, const engine::Engine& e) {
        for (int n = 1; n <= scales; ++n) {
            m_sockets.push_back(platform::TcpSocket::create({.noDelay = true}));
            m_sockets.back().connect({platform::inetAddr(net.address(n)), net.port(n)}, platform::Deadline::in(1000));
        }
        m_report = platform::UdpPort::open();
        m_trace = {platform::inetAddr(e.config.log_udpserver), engine::kTracePort};
    }

    // One exchange; `answer` is the last answer received. False when a frame
    // could not be read or the last answer has a bad status.
    bool exchange(const records::Telegram& request, std::uint32_t pauseMs, const char* reportFormat,
                  records::Telegram& answer) {
        records::TcpFrame frame{};
        records::buildRequestFrame(request, frame);
        const int n = static_cast<int>(m_sockets.size());
        std::vector<platform::Waitable*> items;
        for (auto& s : m_sockets) items.push_back(&s);
        std::unique_ptr<bool[]> ready = std::make_unique<bool[]>(items.size());
        int sent = 0, outstanding = 0, answered = 0;
        while (answered < n) {
            if (sent < n && outstanding < engine::kMaxOutstanding) {
                m_sockets[static_cast<std::size_t>(sent++)].write(frame, platform::Deadline::in(1000));
                ++outstanding;
            }
            const std::span<bool> flags(ready.get(), items.size());
            if (platform::waitReadable(items, flags, platform::Deadline::now()) > 0) {
                for (std::size_t i = 0; i < items.size(); ++i) {
                    if (!ready[i]) continue;
                    if (!readFrame(m_sockets[i], answer)) return false;
                    --outstanding;
                    ++answered;
                    break;
                }
            } else if (pauseMs == 0) {
                // A single read waits for its one answer.
                platform::waitReadable(items, flags, platform::Deadline::in(1000));
            }
            if (pauseMs) platform::clock().sleepMs(pauseMs);
        }
        char line[64];
        std::snprintf(line, sizeof line, reportFormat, answer.Ken);
        m_report.sendTo(platform::asBytes(std::string_view(line)), m_trace);
        return answer.status() == 0;
    }

private:
    static bool readFrame(platform::TcpSocket& s, records::Telegram& answer) {
        records::TcpFrame in{};
        std::size_t got = 0;
        while (got < in.size()) {
            const auto r = s.read(std::span(in).subspan(got), platform::Deadline::in(1000));
            if (!r.ok()) return false;
            got += r.bytes;
        }
        std::uint8_t network = 0;
        records::readAnswerFrame(in, network, answer);
        return true;
    }

    std::vector<platform::TcpSocket> m_sockets;
    platform::UdpPort m_report;
    platform::Endpoint m_trace;
};

}  // namespace bench
