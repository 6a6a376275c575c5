// Serial lines against pseudo-terminals: settings read back from the
// device, bytes both ways, exclusive opening, and the modem-line seam.
#include "platform/serial.h"

#include "../src/serial_termios.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

namespace {

using platform::FlowControl;
using platform::IoStatus;
using platform::PseudoTerminal;
using platform::SerialPort;
using platform::SerialSettings;

constexpr int kWaitMs = 2000;

TEST(SerialPath, ComNamesMapToTtySAndPathsStay) {
    struct Case {
        const char* name;
        const char* path;
    };
    // COM numbers start at 1 and ttyS numbers at 0, so COM12 is ttyS11. COM0 has no counterpart,
    // and a name with no number or with text after it is no COM name either, so these come back
    // unchanged.
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},     {"com4", "/dev/ttyS3"}, {"COM12", "/dev/ttyS11"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/tmp/COM1", "/tmp/COM1"}, {"COM0", "COM0"},       {"COM", "COM"},           {"COM1x", "COM1x"},
        {"ttyS0", "ttyS0"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::serialDevicePath(c.name), c.path) << c.name;
}

struct SettingsCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    SerialSettings settings;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// Together the rows cover each width from 5 to 8 bits, the three parities, one and two stop bits,
// and both kinds of flow control.
const SettingsCase kFrames[] = {
    {"9600_8N1", {9600, 8, 'n', 1, FlowControl::None}},
    {"19200_7E2_RtsCts", {19200, 7, 'e', 2, FlowControl::RtsCts}},
    {"115200_8O1", {115200, 8, 'o', 1, FlowControl::None}},
    {"1200_6N2", {1200, 6, 'n', 2, FlowControl::None}},
    {"2400_5E1_RtsCts", {2400, 5, 'e', 1, FlowControl::RtsCts}},
};

class SerialSettingsReadBack : public ::testing::TestWithParam<SettingsCase> {};

// A pseudo-terminal keeps the speed, the stop bits and the handshake; it
// forces 8 data bits without parity, so those are checked on the termios
// the port would write.
TEST_P(SerialSettingsReadBack, DeviceReportsWhatWasSet) {
    int error = 0;
    // Declared before the port, so it is destroyed after it and the device stays there for as long
    // as the port is open.
    PseudoTerminal pty = PseudoTerminal::open(&error);
    ASSERT_TRUE(pty.valid()) << error;
    SerialPort port = SerialPort::open(pty.devicePath(), &error);
    ASSERT_TRUE(port.valid()) << error;
    ASSERT_TRUE(port.configure(GetParam().settings, &error)) << error;
    const auto now = port.current();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->baud, GetParam().settings.baud);
    EXPECT_EQ(now->stopBits, GetParam().settings.stopBits);
    EXPECT_EQ(now->flow, GetParam().settings.flow);
}

TEST_P(SerialSettingsReadBack, TermiosCarriesTheWholeFrame) {
    // Starts with flags that contradict most rows, so the conversion must clear bits and not only
    // set them. A leftover CSTOPB, for one, would read back as two stop bits in the 8N1 row.
    termios tio{};
    tio.c_iflag = IXON | ICRNL;
    tio.c_lflag = ECHO | ICANON;
    tio.c_cflag = PARODD | CSTOPB;
    ASSERT_TRUE(platform::toTermios(GetParam().settings, tio));
    const SerialSettings back = platform::fromTermios(tio);
    EXPECT_EQ(back.baud, GetParam().settings.baud);
    EXPECT_EQ(back.dataBits, GetParam().settings.dataBits);
    EXPECT_EQ(back.parity, GetParam().settings.parity);
    EXPECT_EQ(back.stopBits, GetParam().settings.stopBits);
    EXPECT_EQ(back.flow, GetParam().settings.flow);
    // Raw: no echo, no line editing, no translation, no software handshake;
    // reads never block by themselves.
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | ICRNL), 0u);
    // With both at 0, a read(2) returns at once with whatever has arrived, which leaves the
    // waiting to the deadline.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    // CLOCAL makes the line ignore the carrier signal, so a device that does not raise it can
    // still be used.
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
}

// Both tests of the fixture run once for each frame, and the frame's name replaces the index in
// the test name.
INSTANTIATE_TEST_SUITE_P(Frames, SerialSettingsReadBack, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerialPort, RefusesSpeedsAndFramesTheDeviceCannotTake) {
    PseudoTerminal pty = PseudoTerminal::open();
    ASSERT_TRUE(pty.valid());
    SerialPort port = SerialPort::open(pty.devicePath());
    ASSERT_TRUE(port.valid());
    int error = 0;
    // termios on Linux has no constant for 14400 baud, so the request is refused instead of being
    // rounded to a nearby speed.
    EXPECT_FALSE(port.configure({14400, 8, 'n', 1, FlowControl::None}, &error));
    EXPECT_EQ(error, EINVAL);
    // The character size field of termios goes from 5 to 8 bits, so 9 cannot be expressed.
    EXPECT_FALSE(port.configure({9600, 9, 'n', 1, FlowControl::None}, &error));
}

TEST(SerialPort, RestoreBringsBackTheSavedSettings) {
    PseudoTerminal pty = PseudoTerminal::open();
    SerialPort port = SerialPort::open(pty.devicePath());
    // Puts the line into a known state first, because save() keeps whatever is set at that moment.
    ASSERT_TRUE(port.configure({4800, 8, 'n', 1, FlowControl::None}));
    ASSERT_TRUE(port.save());
    ASSERT_TRUE(port.configure({38400, 7, 'o', 2, FlowControl::RtsCts}));
    // Proves that the second setting reached the device, so the restore below has something to
    // undo.
    EXPECT_EQ(port.current()->baud, 38400u);
    ASSERT_TRUE(port.restore());
    EXPECT_EQ(port.current()->baud, 4800u);
    EXPECT_EQ(port.current()->parity, 'n');
}

TEST(SerialPort, MovesBytesBothWays) {
    PseudoTerminal pty = PseudoTerminal::open();
    SerialPort port = SerialPort::open(pty.devicePath());
    ASSERT_TRUE(port.configure({9600, 8, 'n', 1, FlowControl::None}));

    // Every byte value passes untouched: raw mode translates nothing.
    std::array<std::uint8_t, 256> all{};
    // Counts down from 255 to 0, so each byte value occurs once, including those a cooked terminal
    // would act on, such as carriage return and the XON and XOFF characters.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(255 - i);
    ASSERT_TRUE(port.write(all, platform::Deadline::in(kWaitMs)).ok());
    std::array<std::uint8_t, 256> got{};
    std::size_t n = 0;
    // One read may return only part of the data, so the loop goes on behind the n bytes already
    // there. Each round gets a fresh deadline.
    while (n < got.size()) {
        const auto r = pty.read(std::span(got).subspan(n), platform::Deadline::in(kWaitMs));
        ASSERT_TRUE(r.ok());
        n += r.bytes;
    }
    EXPECT_EQ(got, all);

    // The last byte is a carriage return, which input translation would turn into 0x0A.
    const std::array<std::uint8_t, 3> back{0x10, 0x02, 0x0D};
    ASSERT_TRUE(pty.write(back, platform::Deadline::in(kWaitMs)).ok());
    std::array<std::uint8_t, 8> buf{};
    const auto r = port.read(buf, platform::Deadline::in(kWaitMs));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.bytes, 3u);
    EXPECT_EQ(buf[2], 0x0D);
}

TEST(SerialPort, ReadWithNothingThereTimesOut) {
    PseudoTerminal pty = PseudoTerminal::open();
    SerialPort port = SerialPort::open(pty.devicePath());
    ASSERT_TRUE(port.configure({9600, 8, 'n', 1, FlowControl::None}));
    std::array<std::uint8_t, 4> buf{};
    // The deadline has already come, so this is a pure poll: no data must be reported as Timeout
    // and not as a successful read of 0 bytes.
    EXPECT_EQ(port.read(buf, platform::Deadline::now()).status, IoStatus::Timeout);
}

TEST(SerialPort, IsExclusive) {
    PseudoTerminal pty = PseudoTerminal::open();
    SerialPort first = SerialPort::open(pty.devicePath());
    ASSERT_TRUE(first.valid());
    int error = 0;
    // Refused even within the same process, so the lock belongs to the open port and not to the
    // program.
    SerialPort second = SerialPort::open(pty.devicePath(), &error);
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(error, EBUSY);
    // Closing has to give up the exclusive hold, or the third open would fail with EBUSY as well.
    first.close();
    SerialPort third = SerialPort::open(pty.devicePath(), &error);
    EXPECT_TRUE(third.valid()) << error;
}

TEST(SerialPort, MissingDeviceOrNoTerminalIsRefused) {
    int error = 0;
    EXPECT_FALSE(SerialPort::open("/dev/no-such-line", &error).valid());
    EXPECT_EQ(error, ENOENT);
    // /dev/null exists and can be opened, so only the check for a terminal can turn it away, with
    // ENOTTY.
    EXPECT_FALSE(SerialPort::open("/dev/null", &error).valid());
    EXPECT_EQ(error, ENOTTY);
}

// Stands in for the device's modem lines, which a pseudo-terminal does not have. Reads hand out
// m_status as the test set it, and changes are folded into m_raised. The two are separate, so
// raising a line does not alter the status that is read.
class RecordingLines : public platform::ModemLines {
public:
    int status(int, unsigned& lines) override {
        lines = m_status;
        return 0;
    }
    int set(int, unsigned lines, bool on) override {
        // Only the named lines change, so raising or dropping one leaves the others as they were.
        m_raised = on ? (m_raised | lines) : (m_raised & ~lines);
        return 0;
    }
    unsigned m_status = 0;
    unsigned m_raised = 0;
};

TEST(SerialPort, ModemLinesGoThroughTheSeam) {
    RecordingLines fake;
    // The replacement applies to the whole process and is held by pointer, so it must be taken out
    // again before the local object ends.
    platform::setModemLines(&fake);
    PseudoTerminal pty = PseudoTerminal::open();
    SerialPort port = SerialPort::open(pty.devicePath());
    fake.m_status = platform::kLineCarrier | platform::kLineCts;
    unsigned lines = 0;
    EXPECT_EQ(port.lineStatus(lines), 0);
    EXPECT_EQ(lines, platform::kLineCarrier | platform::kLineCts);
    port.setLines(platform::kLineRts | platform::kLineDtr, true);
    port.setLines(platform::kLineDtr, false);
    // RTS and DTR were raised together and DTR alone dropped, which leaves RTS.
    EXPECT_EQ(fake.m_raised, platform::kLineRts);
    platform::setModemLines(nullptr);
}

}  // namespace

namespace {

TEST(SerialPortNames, ComPortsWithAUartThenUsbAndAcmDevices) {
    // Two folders take the place of the device folder and of the kernel's description of its
    // serial lines, so the machine's real ports play no part.
    vela_testing::TempDir dev;
    vela_testing::TempDir sys;
    for (const char* name : {"ttyS0", "ttyS1", "ttyS4", "ttyS10", "ttySx", "ttyUSB10", "ttyUSB2", "ttyACM0", "tty1"})
        ASSERT_TRUE(platform::writeFile(dev.file(name), ""));
    // The kernel creates ttyS nodes even where no hardware answers, and type 0 marks such a line.
    // ttyS1 is therefore expected to be missing below.
    for (const auto& [name, type] :
         {std::pair{"ttyS0", "4\n"}, {"ttyS1", "0\n"}, {"ttyS4", "4\n"}, {"ttyS10", "2\n"}}) {
        std::filesystem::create_directories(sys.file(name));
        ASSERT_TRUE(platform::writeFile(sys.file(name) + "/type", type));
    }
    // ttyS4 becomes COM5, one higher. USB devices sort by number, so 2 precedes 10, and come
    // before the ACM device. ttySx and tty1 fit no pattern and drop out.
    EXPECT_EQ(platform::serialPortNames(dev.path(), sys.path()),
              (std::vector<std::string>{"COM1", "COM5", "COM11", dev.file("ttyUSB2"), dev.file("ttyUSB10"),
                                        dev.file("ttyACM0")}));
}

TEST(SerialPortNames, NamesAndDevicePathsMapBothWays) {
    // Converting a path to a name and back must return the same path, whether it has a COM name or
    // serves as its own name.
    for (const char* path : {"/dev/ttyS0", "/dev/ttyS9", "/dev/ttyUSB0", "/dev/ttyACM3", "/tmp/pty"})
        EXPECT_EQ(platform::serialDevicePath(platform::serialPortName(path)), path) << path;
    EXPECT_EQ(platform::serialPortName("/dev/ttyS0"), "COM1");
    // Without a number there is no COM name to form, so the path stays whole.
    EXPECT_EQ(platform::serialPortName("/dev/ttyS"), "/dev/ttyS");
    EXPECT_EQ(platform::serialPortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
