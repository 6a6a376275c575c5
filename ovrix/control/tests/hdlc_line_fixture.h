#pragma once
// The HDLC scale on a line for the end-to-end tests of Ovrix over the HDLC
// link: on a pseudo-terminal the scale moves in the program's waits on a
// driving clock; on a loopback socket it runs on a thread of its own and the
// program on the system clock, every wait bounded by its time-out.
#include <filesystem>
#include <functional>
#include <tuple>

#include "control_fixture.h"
#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "ovrixsim_hdlc/telegrams.h"
#include "platform/file.h"
#include "platform/serial.h"
#include "tables/table_file.h"
#include "tables_testing/table_gen.h"

namespace ovrix_testing {

using tables_testing::Bytes;
using tables_testing::GenTable;

inline constexpr std::size_t kHE93 = 2946;

inline GenTable articles(int count) {
    GenTable t;
    t.kind = tables::HeaderKind::HE93;
    t.name = "PLST  ";
    t.fields = {{"ARNU", tables::INTEGER, 6, true, true, false, tables::fromInt64(1), tables::fromInt64(999999)},
                {"NAME", tables::STRING, 21},
                {"PREI", tables::GELD, 7, true, false, false, tables::fromInt64(-9999999), tables::fromInt64(9999999)},
                {"BIG ", tables::INTEGER, 12, true, false, false, tables::fromInt64(-99999999999),
                 tables::fromInt64(99999999999)},
                {"DATU", tables::DATUM, 0}};
    for (int n = 1; n <= count; ++n) {
        t.records.push_back(
            {{std::int64_t{n}, "Article " + std::to_string(n * 7), std::int64_t{n % 2 ? n * 13 : -n * 13},
              std::int64_t{n} * 40'000'000'001, std::int64_t{1'600'000'000 + n}}});
    }
    return t;
}

// The values of every record of a table file, read through the table
// library: what a fetch must bring over whatever form its records take.
inline std::vector<std::vector<std::string>> valuesOf(const std::string& path) {
    std::vector<std::vector<std::string>> out;
    tables::tbl_handle* h = tables::tbl_open_ex(path, false, false);
    if (h == nullptr) return out;
    const std::int32_t count = tables::tbl_count(h);
    for (std::int32_t i = 1; i <= count; ++i) {
        if (tables::tbl_goto(h, i) != 0) break;
        std::vector<std::string> row;
        for (const char* symbol : {"ARNU", "PREI", "DATU"}) {
            std::int32_t v = 0;
            row.push_back(tables::tbl_get_long(h, symbol, v) == 0 ? std::to_string(v) : "?");
        }
        std::string name;
        row.push_back(tables::tbl_get_text(h, "NAME", name) == 0 ? name : "?");
        tables::int64_pair big;
        row.push_back(tables::tbl_get_i64(h, "BIG ", big) == 0 ? std::to_string(tables::toInt64(big)) : "?");
        out.push_back(std::move(row));
    }
    tables::tbl_close(h);
    return out;
}

enum class Line { PseudoTerminal, Socket };

// The name of a test's line in the test's name.
inline std::string lineName(const ::testing::TestParamInfo<Line>& info) {
    return info.param == Line::Socket ? "Socket" : "PseudoTerminal";
}

inline Line lineOf(Line line) { return line; }
// A table of cases per line names the line first.
template <class... Rest>
Line lineOf(const std::tuple<Line, Rest...>& param) {
    return std::get<0>(param);
}

// How the scale on a socket moves: on a thread of its own against the
// system clock, or in the program's waits on the driving clock, as on a
// pseudo-terminal (a wait for a silent scale then takes no real time).
enum class SocketPace { OwnThread, Driven };

template <class Param = Line>
class HdlcLineOf : public ovrix_testing::ControlFixture, public ::testing::WithParamInterface<Param> {
protected:
    explicit HdlcLineOf(ovrixsim::hdlc::ScaleOptions options = {}, ovrixsim::hdlc::TelegramOptions program = {},
                        SocketPace pace = SocketPace::OwnThread)
        : telegrams(std::move(program)) {
        run.pendingBreak = [] { return platform::BreakSignal::None; };
        setEnv("QTR_LOG", dir.path());
        setEnv("QTR_INIT", dir.path());
        if (line() == Line::Socket) {
            auto socket = std::make_unique<ovrixsim::hdlc::SocketWire>();
            EXPECT_TRUE(socket->listening());
            port = socket->port();
            wire = std::move(socket);
        } else {
            pty = platform::PseudoTerminal::open();
            wire = std::make_unique<ovrixsim::hdlc::StreamWire>(pty);
        }
        scale = std::make_unique<ovrixsim::hdlc::HdlcScale>(*wire, options);
        scale->setResponder([this](const ovrixsim::hdlc::Bytes& block) { return telegrams.answer(block); });
        if (line() == Line::Socket && pace == SocketPace::OwnThread) {
            thread = std::make_unique<ovrixsim::hdlc::PumpThread>(*scale, *wire);
            thread->start();
            guard = std::make_unique<platform::ScopedClock>(platform::systemClock());
        } else {
            driving.drive(*scale);
            guard = std::make_unique<platform::ScopedClock>(driving);
        }
    }
    ~HdlcLineOf() override {
        if (thread) thread->stop();
    }

    // The scale serves the table; the device file names its line, and
    // `adjust` changes what a test needs besides.
    void serve(const GenTable& table, const std::function<void(ovrix::DevfRec&)>& adjust = {}) {
        ASSERT_TRUE(tables_testing::writeTable(file("served.qt"), table));
        std::string error;
        ASSERT_TRUE(telegrams.addTableFile(file("served.qt"), "PLST", error)) << error;
        device(adjust);
    }
    void device(const std::function<void(ovrix::DevfRec&)>& adjust = {}) {
        ovrix::DevfRec d;
        ovrix::control::deviceDefaults(d);
        d.PROT = 2;
        if (line() == Line::Socket) {
            d.MOST = 2;
            d.DEVI = "127.0.0.1";
            d.TELN = "127.0.0.1";
            d.BASE = port;
        } else {
            d.MOST = 1;
            d.DEVI = pty.devicePath();
        }
        d.FLOW = 0;
        d.LOZE = 0;
        d.RCMD = 1;
        if (adjust) adjust(d);
        writeDeviceFile(d);
    }

    Line line() const { return lineOf(this->GetParam()); }

    platform::PseudoTerminal pty;
    std::uint16_t port = 0;
    std::unique_ptr<ovrixsim::hdlc::Wire> wire;
    std::unique_ptr<ovrixsim::hdlc::HdlcScale> scale;
    std::unique_ptr<ovrixsim::hdlc::PumpThread> thread;
    ovrixsim::hdlc::ScaleTelegrams telegrams;
    ovrixsim::hdlc::DrivingClock driving;
    std::unique_ptr<platform::ScopedClock> guard;
};

using HdlcLine = HdlcLineOf<Line>;

}  // namespace ovrix_testing
