#pragma once
// Serial lines: a COM device opened exclusively and set to raw mode with the
// configured speed, character frame and flow control. The line is a Stream
// like a TCP socket, so protocol code above never knows which it talks to.
//
// Exclusive means TIOCEXCL and an exclusive flock on the device: TIOCEXCL
// alone does not stop root, and a Windows COM device cannot be opened twice.
// Reads and writes wait until the deadline the caller passes; the line
// itself never blocks (VMIN = VTIME = 0).
//
// The modem lines (RTS, DTR out; CTS, DSR, RI, DCD in) go through a seam
// that tests replace: pseudo-terminals carry bytes but no modem lines.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"

namespace platform {

// The device path of a port name: "COMn" (any case) is /dev/ttyS<n-1>; a
// name beginning with "/" is a path used as is; anything else is used as
// given.
std::string serialDevicePath(std::string_view portName);
// The port name of a device path, the other way round: /dev/ttyS<n> is
// "COM<n+1>"; any other device keeps its path as its name.
std::string serialPortName(std::string_view devicePath);
// The PC's serial ports by their port names, COM ports first in number
// order, then USB (ttyUSB*) and modem-class (ttyACM*) devices by path.
// /dev/ttyS<n> counts only when the system found a UART for it (its "type"
// under `sysTty` is not 0). The folders are parameters for tests.
std::vector<std::string> serialPortNames(const std::string& devFolder = "/dev",
                                         const std::string& sysTty = "/sys/class/tty");

enum class FlowControl {
    None,    // no hardware handshake
    RtsCts,  // output paced by CTS
};

struct SerialSettings {
    std::uint32_t baud = 9600;
    int dataBits = 8;   // 5..8
    char parity = 'n';  // 'n', 'e' or 'o'
    int stopBits = 1;   // 1 or 2
    FlowControl flow = FlowControl::None;
};

// Modem-line bits, as the status and control calls use them.
inline constexpr unsigned kLineRts = 1u << 0;
inline constexpr unsigned kLineDtr = 1u << 1;
inline constexpr unsigned kLineCts = 1u << 2;
inline constexpr unsigned kLineDsr = 1u << 3;
inline constexpr unsigned kLineRing = 1u << 4;
inline constexpr unsigned kLineCarrier = 1u << 5;

// The seam to the modem lines of a device. Results are 0 or an errno value.
class ModemLines {
public:
    virtual ~ModemLines() = default;
    virtual int status(int fd, unsigned& lines) = 0;
    // Raises (on) or drops the lines named in `lines`.
    virtual int set(int fd, unsigned lines, bool on) = 0;
};
// The lines in use: the device's own unless a test installed others
// (nullptr restores the device's). Not owned.
ModemLines& modemLines();
void setModemLines(ModemLines* lines);

class SerialPort : public Stream {
public:
    SerialPort();
    ~SerialPort() override;
    SerialPort(SerialPort&& o) noexcept;
    SerialPort& operator=(SerialPort&& o) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing device for reading and writing, exclusively. `error`
    // receives errno (EBUSY when another holder has it).
    static SerialPort open(const std::string& devicePath, int* error = nullptr);

    bool valid() const { return m_fd >= 0; }
    // 0 or -1; restores nothing (see restore()).
    int close();

    // Keeps the line's current settings for restore(); false (errno in
    // `error`) when they cannot be read.
    bool save(int* error = nullptr);
    // Raw mode with these settings. False (errno in `error`) when the device
    // refuses them or the speed has no termios constant.
    bool configure(const SerialSettings& settings, int* error = nullptr);
    // Writes the settings kept by save() back; false when none are kept or
    // the device refuses.
    bool restore();
    // The settings as the device reports them now.
    std::optional<SerialSettings> current() const;

    // Modem lines through the seam; 0 or an errno value.
    int setLines(unsigned lines, bool on);
    int lineStatus(unsigned& lines) const;

    // Drops what was received and not yet read, and what waits to be sent.
    void discard();

    IoResult read(std::span<std::uint8_t> buffer, Deadline deadline) override;
    IoResult write(std::span<const std::uint8_t> data, Deadline deadline) override;

private:
    struct Saved;
    explicit SerialPort(int fd);
    int waitHandle() const override { return m_fd; }
    int m_fd = -1;
    std::unique_ptr<Saved> m_saved;
};

// A pseudo-terminal pair for tests and tools: the controlling side is a
// Stream, the other side a device path that SerialPort::open takes.
class PseudoTerminal : public Stream {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal() override;
    PseudoTerminal(PseudoTerminal&& o) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&& o) noexcept;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    static PseudoTerminal open(int* error = nullptr);
    bool valid() const { return m_fd >= 0; }
    const std::string& devicePath() const { return m_path; }

    IoResult read(std::span<std::uint8_t> buffer, Deadline deadline) override;
    IoResult write(std::span<const std::uint8_t> data, Deadline deadline) override;

private:
    int waitHandle() const override { return m_fd; }
    int m_fd = -1;
    int m_holdFd = -1;  // keeps the device side alive between openers
    std::string m_path;
};

}  // namespace platform
