// Ovrix end to end over the HDLC link against a scale that hangs up in the
// middle of a command: on a socket it closes the connection and takes the
// next one; on a pseudo-terminal the scale's side goes away and a new one
// comes up under the same device name. The command reconnects and its next
// try brings every record once.
#include <filesystem>

#include "hdlc_line_fixture.h"
#include "status_records.h"

namespace {

using namespace ovrix_testing;

// Runs the scale, then hangs up once when `when` says so.
class HangUp : public ovrixsim::hdlc::Pumped {
public:
    HangUp(ovrixsim::hdlc::Pumped& scale, std::function<bool()> when, std::function<void()> hangUp)
        : m_scale(scale), m_when(std::move(when)), m_hangUp(std::move(hangUp)) {}
    void pump() override {
        m_scale.pump();
        if (!done && m_when()) {
            done = true;
            m_hangUp();
        }
    }
    std::atomic<bool> done{false};

private:
    ovrixsim::hdlc::Pumped& m_scale;
    std::function<bool()> m_when;
    std::function<void()> m_hangUp;
};

class HdlcHangUp : public HdlcLine {
protected:
    // The line of the device file is a name in the test's folder that
    // points at the pseudo-terminal, so that a new terminal can take it.
    void nameTheLine() {
        if (GetParam() != Line::PseudoTerminal) return;
        std::filesystem::create_symlink(pty.devicePath(), file("line"));
    }
    void adjust(ovrix::DevfRec& d) {
        if (GetParam() == Line::PseudoTerminal) d.DEVI = "./line";
        // The wait before a reconnection is three times this in ticks; on
        // the socket it passes in real time.
        d.TOUT = 100;
    }
    // From now on the scale hangs up once `when` holds (once a test).
    void hangUpWhen(std::function<bool()> when) {
        if (GetParam() == Line::Socket) {
            auto* socket = static_cast<ovrixsim::hdlc::SocketWire*>(wire.get());
            thread->stop();
            hangUp = std::make_unique<HangUp>(*scale, std::move(when), [this, socket] {
                socket->drop();
                scale->lineDropped();
            });
            thread = std::make_unique<ovrixsim::hdlc::PumpThread>(*hangUp, *wire);
            thread->start();
        } else {
            hangUp = std::make_unique<HangUp>(*scale, std::move(when), [this] {
                // The old terminal goes, a new one takes its name; the
                // scale's wire reads the member, which is now the new one.
                pty = platform::PseudoTerminal::open();
                scale->lineDropped();
                std::filesystem::remove(file("line"));
                std::filesystem::create_symlink(pty.devicePath(), file("line"));
            });
            driving.undrive(*scale);
            driving.drive(*hangUp);
        }
    }
    int connections() const {
        return GetParam() == Line::Socket ? static_cast<ovrixsim::hdlc::SocketWire*>(wire.get())->connections() : 0;
    }
    std::unique_ptr<HangUp> hangUp;
};

INSTANTIATE_TEST_SUITE_P(Lines, HdlcHangUp, ::testing::Values(Line::PseudoTerminal, Line::Socket), lineName);

TEST_P(HdlcHangUp, AFetchResumesAfterTheScaleHungUpBehindABlock) {
    nameTheLine();
    serve(articles(300), [this](ovrix::DevfRec& d) { adjust(d); });
    hangUpWhen([this] { return scale->counters().iFramesSent >= 4; });
    EXPECT_EQ(runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    EXPECT_TRUE(hangUp->done);
    const auto values = valuesOf(file("plst.qt"));
    EXPECT_EQ(values, valuesOf(file("served.qt")));
    EXPECT_EQ(tables_testing::u32At(tables_testing::readBytes(file("plst.qt")), 2942), 300u);
    EXPECT_EQ(telegrams.counters().fetches, 2);
    if (GetParam() == Line::Socket) {
        EXPECT_GE(connections(), 2);
    }
}

// With the program-information file of a first fetch, the second fetch
// goes without a connection sequence until the scale hangs up.
TEST_P(HdlcHangUp, AFetchOnASetUpConnectionResumesToo) {
    nameTheLine();
    serve(articles(120), [this](ovrix::DevfRec& d) { adjust(d); });
    ASSERT_EQ(runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datffirst.qt"}), 0) << read("qtr_bat.log");
    ASSERT_TRUE(std::filesystem::exists(file("qtrinit.0")));
    const int before = scale->counters().iFramesSent;
    hangUpWhen([this, before] { return scale->counters().iFramesSent >= before + 4; });
    EXPECT_EQ(runOvrix({"/devfdev.dat", "/cmdH", "/tabPLST", "/tid1", "/datfplst.qt"}), 0) << read("qtr_bat.log");
    EXPECT_TRUE(hangUp->done);
    EXPECT_EQ(valuesOf(file("plst.qt")), valuesOf(file("served.qt")));
    EXPECT_EQ(tables_testing::u32At(tables_testing::readBytes(file("plst.qt")), 2942), 120u);
    EXPECT_EQ(telegrams.counters().fetches, 3);
}

TEST_P(HdlcHangUp, ASendResumesAfterTheScaleHungUpBehindARecord) {
    nameTheLine();
    serve(articles(0), [this](ovrix::DevfRec& d) { adjust(d); });
    const int count = GetParam() == Line::Socket ? 20 : 60;
    ASSERT_TRUE(tables_testing::writeTable(file("plst.qt"), articles(count)));
    hangUpWhen([this] { return telegrams.counters().recordsTaken >= 7; });
    EXPECT_EQ(runOvrix({"/devfdev.dat", "/cmdS", "/tabPLST", "/tid1", "/datfplst.qt", "/stafplst.sta"}), 0)
        << read("qtr_bat.log");
    EXPECT_TRUE(hangUp->done);
    // Every record once in the status file, in the order of the data file.
    const std::vector<StatusRecord> statuses = statusRecordsOf(file("plst.sta"));
    ASSERT_EQ(statuses.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(headerCountOf(file("plst.sta")), static_cast<std::uint32_t>(count));
    tables_testing::TableContent data;
    std::string error;
    ASSERT_TRUE(tables_testing::readTableFile(file("plst.qt"), data, error)) << error;
    for (std::size_t n = 0; n < statuses.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(statuses[n].status, 0u);
        EXPECT_EQ(statuses[n].data, data.records[n]);
    }
    if (GetParam() == Line::Socket) {
        EXPECT_GE(connections(), 2);
    }
}

}  // namespace
