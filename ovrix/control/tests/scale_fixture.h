#pragma once
// Ovrix end to end against the simulated scale: the whole program runs in
// the test's process on a fake clock whose sleeps let the scale serve, so
// every wait of the program (read time-outs, reconnection pauses) takes no
// real time. The scale's tables come from table files made by the
// generator.
#include <filesystem>
#include <functional>

#include "control_fixture.h"
#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrixsim/ovrixsim.h"
#include "platform/file.h"
#include "simclock/driving_clock.h"
#include "status_records.h"
#include "tables/table_file.h"
#include "tables_testing/table_gen.h"

namespace ovrix_testing {

using tables_testing::Bytes;
using tables_testing::GenTable;

inline constexpr int kRecords = 250;
inline constexpr std::size_t kHE93 = 2946;

// What ends a command that has waited longer in fake time than any road
// of the program may: a wait that never ends fails its test at once.
struct FakeTimeSpent {};

// The fake clock of these tests, the simulators' driving clock: every sleep
// of the program ends the command when it waited too long, lets the scale
// serve, then tells the test.
class ScaleClock : public simclock::DrivingClock {
public:
    explicit ScaleClock(ovrixsim::Scale& scale) {
        drive([this](std::uint64_t now) {
            if (now > limitMs) throw FakeTimeSpent{};
        });
        drive([&scale](std::uint64_t) { scale.poll(); });
        drive([this](std::uint64_t) {
            if (onPoll) onPoll();
        });
    }
    std::function<void()> onPoll;
    std::uint64_t limitMs = 6ull * 3600 * 1000;
};

inline GenTable articles(int count) {
    GenTable t;
    t.kind = tables::HeaderKind::HE93;
    t.name = "PLST  ";
    t.fields = {{"ARNU", tables::INTEGER, 6, true, true, false, tables::fromInt64(1), tables::fromInt64(999999)},
                {"NAME", tables::STRING, 21},
                {"PREI", tables::GELD, 7, true, false, false, tables::fromInt64(-9999999), tables::fromInt64(9999999)},
                {"DATU", tables::DATUM, 0},
                {"MEMO", tables::VARSTR, 9}};
    for (int n = 1; n <= count; ++n) {
        // Every value different, texts that need escapes now and then.
        t.records.push_back({{std::int64_t{n}, "Art\x1b" + std::to_string(n * 7) + (n % 3 ? "@" : "\x01"),
                              std::int64_t{n % 2 ? n * 13 : -n * 13}, std::int64_t{1'600'000'000 + n},
                              std::string(n % 9, static_cast<char>('a' + n % 26))}});
    }
    return t;
}

// The records of a table file that are there whole, walked by their
// length words from the end of the header.
inline std::uint32_t wholeRecords(const Bytes& file) {
    if (file.size() < 2) return 0;
    std::size_t at = tables_testing::u16At(file, 0);
    std::uint32_t n = 0;
    while (at + 2 <= file.size()) {
        const std::size_t length = tables_testing::u16At(file, at);
        if (length < 2 || at + length > file.size()) break;
        at += length;
        ++n;
    }
    return n;
}

inline Bytes recordsOf(const Bytes& file) {
    const std::size_t header = file.size() >= 2 ? tables_testing::u16At(file, 0) : 0;
    return header <= file.size() ? Bytes(file.begin() + static_cast<std::ptrdiff_t>(header), file.end()) : Bytes{};
}

class ScaleFixture : public ovrix_testing::ControlFixture {
protected:
    ScaleFixture() {
        run.pendingBreak = [] { return platform::BreakSignal::None; };
        setEnv("QTR_LOG", dir.path());
        setEnv("QTR_INIT", dir.path());
    }
    void startScale(const GenTable& table, const std::string& name = "PLST") {
        scale = std::make_unique<ovrixsim::Scale>(options);
        ASSERT_TRUE(scale->listen()) << scale->error();
        ASSERT_TRUE(tables_testing::writeTable(file("served.qt"), table));
        ASSERT_TRUE(scale->addTableFile(file("served.qt"), name)) << scale->error();
        scaleClock = std::make_unique<ScaleClock>(*scale);
        guard = std::make_unique<platform::ScopedClock>(*scaleClock);
        device();
    }
    void device(std::int16_t retries = 1) {
        ovrix::DevfRec d;
        ovrix::control::deviceDefaults(d);
        d.PROT = 1;
        d.MOST = 2;
        d.TELN = "127.0.0.1";
        d.BASE = scale ? scale->port() : 0;
        d.LOZE = 0;
        d.RCMD = retries;
        const auto bytes = ovrix::control::deviceFileBytes(run, d);
        platform::writeFile(file("dev.dat"),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    int ovrix(std::vector<std::string> words) {
        words.insert(words.begin(), "/opt/ovrix/Ovrix");
        ovrix::Run fresh(out);
        fresh.pendingBreak = run.pendingBreak;
        ovrix::control::Frame frame(fresh);
        return frame.main(words);
    }
    std::uint32_t headerCount(const std::string& name) { return headerCountOf(file(name)); }
    int requests(const std::string& table, char letter) {
        int n = 0;
        for (const auto& t : scale->received())
            if (t.size() >= 2 && t[0] == table && !t[1].empty() && t[1][0] == letter &&
                (t.size() < 3 || t[2].rfind("ACK", 0) != 0))
                ++n;
        return n;
    }

    ovrixsim::Options options;
    std::unique_ptr<ovrixsim::Scale> scale;
    std::unique_ptr<ScaleClock> scaleClock;
    std::unique_ptr<platform::ScopedClock> guard;
};

}  // namespace ovrix_testing
