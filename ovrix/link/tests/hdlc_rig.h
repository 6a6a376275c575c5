#pragma once
// The program's HDLC link against the simulated scale, on a pseudo-terminal
// (line kind 1, a COM device) or a loopback socket (line kind 2). One
// thread runs both: the scale moves whenever the program waits, on a
// driving clock, so every time-out is fake time and no test sleeps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "line_doubles.h"
#include "ovrix_link/hdlc_link.h"
#include "ovrix_link/packing.h"
#include "ovrix_run_testing/run_fixture.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "platform/net.h"
#include "platform/serial.h"

namespace ovrix::link::testing {

using Bytes = std::vector<std::uint8_t>;

enum class LineKind { PseudoTerminal, Socket };

inline std::string lineName(const ::testing::TestParamInfo<LineKind>& info) {
    return info.param == LineKind::Socket ? "Socket" : "PseudoTerminal";
}

class HdlcRig : public ovrix_testing::RunFixture {
protected:
    explicit HdlcRig(LineKind kind, ovrixsim::hdlc::ScaleOptions options = {}) {
        platform::setClock(&driving);
        run.conf._prot = 2;
        run.conf._tmo_exec = 1000;
        run.edvConf.pfTimer = 20;
        run.edvConf.retryLimit = 3;
        if (kind == LineKind::Socket) {
            auto socket = std::make_unique<ovrixsim::hdlc::SocketWire>();
            EXPECT_TRUE(socket->listening());
            socket->expectPeer([this] { return line.written; });
            line.peerSent = [s = socket.get()] { return s->sent(); };
            run.conf._modart = 2;
            run.chan.ddId = "127.0.0.1";
            run.chan.PortAddr = socket->port();
            wire = std::move(socket);
        } else {
            pty = platform::PseudoTerminal::open();
            run.conf._modart = 1;
            run.chan.ddId = pty.devicePath();
            wire = std::make_unique<ovrixsim::hdlc::StreamWire>(pty);
        }
        scale = std::make_unique<ovrixsim::hdlc::HdlcScale>(*wire, options);
        driving.drive(*scale);
    }
    ~HdlcRig() override { platform::setClock(&clock); }

    Status open() { return link.EdvInit(run.chan, run.hdlc, run.edvConf, run.conf); }
    Status openFront() { return front.EdvPackInit(run.chan, run.hdlc, run.edvConf, run.conf); }
    Status put(Bytes bytes, std::uint8_t priority = LOW_PRIO) {
        Block b{static_cast<std::uint16_t>(bytes.size()), static_cast<std::uint16_t>(bytes.size()), bytes.data()};
        return link.EdvPut(b, run.conf._tmo_exec, priority);
    }
    // The next block of the receive queue, handed back; empty on failure.
    Bytes get(Status* status = nullptr, std::uint32_t timeout = 50) {
        Block b;
        const Status s = link.EdvCheckGet(LOW_PRIO, b, timeout);
        if (status) *status = s;
        if (s != RET_OK) return {};
        Bytes out(b.used().begin(), b.used().end());
        EXPECT_EQ(link.EdvFreeBuf(b), 0);
        return out;
    }
    Status packPut(Bytes bytes) {
        Block b{static_cast<std::uint16_t>(bytes.size()), static_cast<std::uint16_t>(bytes.size()), bytes.data()};
        return front.EdvPackPut(b, 50, LOW_PRIO);
    }
    Bytes packGet(Status* status = nullptr, std::uint32_t timeout = 50) {
        Block b;
        const Status s = front.EdvPackCheckGet(b, timeout);
        if (status) *status = s;
        if (s != RET_OK) return {};
        Bytes out(b.used().begin(), b.used().end());
        EXPECT_EQ(front.EdvPackFreeBuf(b), 0);
        return out;
    }

    ovrixsim::hdlc::DrivingClock driving;
    platform::PseudoTerminal pty;
    std::unique_ptr<ovrixsim::hdlc::Wire> wire;
    std::unique_ptr<ovrixsim::hdlc::HdlcScale> scale;
    LinkHooks hooks;
    Port port{run};
    PortLine portLine{port};
    CountedLine line{portLine, port};
    HdlcLink link{run, line, hooks};
    PackingFront front{run, link};
};

// Bytes that differ at every position (i * 7 + 1), with runs in between
// when `runs` is set, so that packing has something to do.
inline Bytes patterned(std::size_t n, bool runs = false, std::uint8_t seed = 0) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = runs && (i / 16) % 2 == 1 ? 0x20 : static_cast<std::uint8_t>(i * 7 + 1 + seed);
    return v;
}

}  // namespace ovrix::link::testing
