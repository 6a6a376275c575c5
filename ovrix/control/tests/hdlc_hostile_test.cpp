// Ovrix end to end over the HDLC link against a simulated scale that
// misbehaves on the line while it sends the blocks of a fetch: every such
// fetch ends, and the table file on disk always counts the whole records
// it holds. Both lines run on the driving clock, so a silent scale costs
// no real time.
#include <algorithm>
#include <filesystem>

#include "hdlc_line_fixture.h"

namespace {

using namespace ovrix_testing;
using ovrixsim::hdlc::HdlcScale;
using ovrixsim::hdlc::ScaleFaults;

// What the scale does wrong, switched on when it begins to send the blocks
// of a fetch: once (the first fetch only), or in every fetch.
struct LineFault {
    const char* name;
    std::function<void(HdlcScale&, ovrixsim::hdlc::Wire&)> apply;
    // Once, the link gets over it within the try or the next: the command
    // ends 0. A fault that breaks the link (level 5) ends a command that
    // set up its connection anew, with no further try.
    bool recovers;
    // Why the case is left out on a pseudo-terminal line, if it is.
    const char* notOnPseudoTerminal = nullptr;
};

ovrixsim::hdlc::Bytes junk(std::size_t n) {
    ovrixsim::hdlc::Bytes b;
    for (std::size_t i = 0; b.size() < n; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 7 + 1);
        if (v != 0x7E && v != 0x7D) b.push_back(v);  // no flag, no escape: noise between frames
    }
    return b;
}

void change(HdlcScale& s, const std::function<void(ScaleFaults&)>& how) {
    ScaleFaults f = s.faults();
    how(f);
    s.setFaults(f);
}

std::vector<LineFault> lineFaults() {
    return {
        {"GarbageBeforeAFrame", [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.garbage = junk(300); }); },
         true},
        {"FrameTooLongForTheBuffer",
         [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.tooLongNext = true; }); }, false,
         "takes over 20 s of real time on a pseudo-terminal"},
        {"DamagedFrameThenReject", [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.badCheck = 1; }); },
         true},
        {"FrameInTwoParts", [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.splitNext = true; }); }, false},
        {"Silence", [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.silent = true; }); }, false},
        {"RejectOfTheProgramsFrame", [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.rejectNext = 1; }); },
         true},
        {"Busy", [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.busyNext = 1; }); }, true},
        {"FrameTakenNotKept", [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.dropNext = 1; }); }, true},
        {"FrameReject", [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.frameRejectNext = true; }); }, true},
        {"DisconnectedMode",
         [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.disconnectModeNext = true; }); }, true},
        {"DisconnectAsAnswer", [](HdlcScale& s, auto&) { change(s, [](ScaleFaults& f) { f.disconnectNext = true; }); },
         true},
        {"ScaleHangsUpTheLink", [](HdlcScale& s, auto&) { s.disconnect(); }, true},
        {"ConnectionClosed",
         [](HdlcScale&, ovrixsim::hdlc::Wire& w) { static_cast<ovrixsim::hdlc::SocketWire&>(w).drop(); }, false,
         "a pseudo-terminal line is not closed"},
    };
}

// A simulator step of the driving clock that switches the fault on.
class FaultSwitch : public ovrixsim::hdlc::Pumped {
public:
    std::function<void()> step;
    void pump() override {
        if (step) step();
    }
};

// The records of a table file that are there whole, walked by their
// length words from the end of the header.
std::uint32_t wholeRecordsOf(const Bytes& file) {
    std::size_t at = file.size() >= 2 ? tables_testing::u16At(file, 0) : file.size();
    std::uint32_t n = 0;
    for (; at + 2 <= file.size(); ++n) {
        const std::size_t length = tables_testing::u16At(file, at);
        if (length < 2 || at + length > file.size()) break;
        at += length;
    }
    return n;
}

// What ends a command that has waited longer in fake time than any road of
// the program may.
struct FakeTimeSpent {};

using Param = std::tuple<Line, LineFault, bool>;

class HdlcHostile : public HdlcLineOf<Param> {
protected:
    HdlcHostile() : HdlcLineOf<Param>({}, {}, SocketPace::Driven) { driving.drive(faultSwitch); }
    ~HdlcHostile() override { driving.undrive(faultSwitch); }
    const LineFault& fault() const { return std::get<1>(GetParam()); }
    // true: the first fetch only; false: every fetch.
    bool once() const { return std::get<2>(GetParam()); }

    FaultSwitch faultSwitch;
};

TEST_P(HdlcHostile, EndsAndLeavesAConsistentFile) {
    if (fault().notOnPseudoTerminal != nullptr && line() != Line::Socket) GTEST_SKIP() << fault().notOnPseudoTerminal;
    serve(articles(120));
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(30)));
    const Bytes before = tables_testing::readBytes(file("plst.qt"));
    int seen = 0;  // fetch requests the scale answered
    std::uint64_t appliedAt = 0;
    const std::uint64_t limit = driving.millis() + 6ull * 3600 * 1000;
    faultSwitch.step = [&] {
        if (driving.millis() > limit) throw FakeTimeSpent{};
        const int fetches = telegrams.counters().fetches;
        if (fetches == seen) {
            // A silence is over once the try has given up.
            if (once() && seen == 1 && driving.millis() > appliedAt + 600'000 && scale->faults().silent)
                change(*scale, [](ScaleFaults& f) { f.silent = false; });
            return;
        }
        seen = fetches;
        if (once() && seen > 1) return;
        appliedAt = driving.millis();
        fault().apply(*scale, *wire);
    };

    int code = -1;
    EXPECT_NO_THROW(code = runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}));
    faultSwitch.step = nullptr;
    const std::string batch = read("qtr_bat.log");
    const Bytes after = tables_testing::readBytes(file("plst.qt"));
    ASSERT_GE(after.size(), kHE93);
    EXPECT_EQ(tables_testing::u32At(after, 2942), wholeRecordsOf(after));
    const auto values = valuesOf(file("plst.qt"));
    const auto served = valuesOf(file("served.qt"));
    if (code == 0) {
        // Never 0 with a record missing.
        EXPECT_EQ(values, served);
    } else if (after != before) {
        // Records that reached the file stay, counted, in the scale's order.
        ASSERT_LE(values.size(), served.size());
        EXPECT_TRUE(std::equal(values.begin(), values.end(), served.begin()));
    }
    if (once() && fault().recovers) {
        EXPECT_EQ(code, 0) << batch;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".vela-", 0), 0u) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Faults, HdlcHostile,
                         ::testing::Combine(::testing::Values(Line::PseudoTerminal, Line::Socket),
                                            ::testing::ValuesIn(lineFaults()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Line::Socket ? "Socket_"
                                                                                        : "PseudoTerminal_") +
                                    std::get<1>(info.param).name + (std::get<2>(info.param) ? "_Once" : "_Always");
                         });

}  // namespace
