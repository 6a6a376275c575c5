#include "platform/serial.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/file.h"
#include "platform/paths.h"

#include "serial_termios.h"
#include "wait.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

namespace platform {
namespace {

// Both methods return 0 or the errno value as their result; a failed status() leaves `lines` as it
// was.
class DeviceModemLines : public ModemLines {
public:
    int status(int fd, unsigned& lines) override {
        int bits = 0;
        if (::ioctl(fd, TIOCMGET, &bits) != 0) return errno;
        lines = ((bits & TIOCM_RTS) ? kLineRts : 0) | ((bits & TIOCM_DTR) ? kLineDtr : 0) |
                ((bits & TIOCM_CTS) ? kLineCts : 0) | ((bits & TIOCM_DSR) ? kLineDsr : 0) |
                ((bits & TIOCM_RI) ? kLineRing : 0) | ((bits & TIOCM_CD) ? kLineCarrier : 0);
        return 0;
    }
    int set(int fd, unsigned lines, bool on) override {
        // RTS and DTR are the lines this side drives. Other bits in `lines` are ignored, and a
        // request with neither of the two succeeds without a system call.
        int bits = ((lines & kLineRts) ? TIOCM_RTS : 0) | ((lines & kLineDtr) ? TIOCM_DTR : 0);
        if (bits == 0) return 0;
        // TIOCMBIS and TIOCMBIC change just the bits given, so raising RTS leaves DTR as it is.
        return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
    }
};

DeviceModemLines g_deviceLines;
ModemLines* g_lines = &g_deviceLines;

// One read of what is there, waiting until the deadline for the first byte.
IoResult fdRead(int fd, std::span<std::uint8_t> buffer, Deadline deadline) {
    if (fd < 0) return {IoStatus::Error, 0, EBADF};
    // Set once a poll has reported the descriptor ready. An empty read after that ends the loop;
    // without this, a descriptor that polls ready but yields 0 bytes would spin here.
    bool looked = false;
    bool hungUp = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) return {IoStatus::Ok, static_cast<std::size_t>(n), 0};
        // A terminal in non-blocking raw mode reads 0 when nothing is there.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The other side of a pseudo-terminal went away.
            if (errno == EIO) return {IoStatus::Closed, 0, 0};
            return {IoStatus::Error, 0, errno};
        }
        // A terminal whose other side hung up polls readable and reads 0.
        if (looked) return {hungUp ? IoStatus::Closed : IoStatus::Timeout, 0, 0};
        detail::PollEntry e;
        e.fd = fd;
        const int p = detail::pollUntil(std::span<detail::PollEntry>(&e, 1), deadline);
        if (p == 0) return {IoStatus::Timeout, 0, 0};
        if (p < 0) return {IoStatus::Error, 0, errno};
        if (e.failed && !e.readable) return {IoStatus::Closed, 0, 0};
        // A hang-up can arrive with bytes still waiting. They are read first, and Closed is
        // reported when the next read comes back empty.
        hungUp = e.failed;
        looked = true;  // ready now: the next read decides
    }
}

// Repeats partial writes until the data is gone. On a time-out or error the count still tells how
// much was accepted: 100 bytes of which 60 went out before the deadline give Timeout with 60.
// Empty data gives Ok with 0.
IoResult fdWrite(int fd, std::span<const std::uint8_t> data, Deadline deadline) {
    if (fd < 0) return {IoStatus::Error, 0, EBADF};
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::write(fd, data.data() + sent, data.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Error, sent, errno};
        detail::PollEntry e;
        e.fd = fd;
        e.wantRead = false;
        e.wantWrite = true;
        const int p = detail::pollUntil(std::span<detail::PollEntry>(&e, 1), deadline);
        if (p == 0) return {IoStatus::Timeout, sent, 0};
        if (p < 0) return {IoStatus::Error, sent, errno};
    }
    return {IoStatus::Ok, sent, 0};
}

// Resetting to -1 makes a second call on the same variable harmless, since the number may by then
// belong to another open file.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ModemLines& modemLines() { return *g_lines; }
// Null puts the device-backed object back. The pointer is stored without taking ownership, so the
// object must stay alive while it is set.
void setModemLines(ModemLines* lines) { g_lines = lines ? lines : &g_deviceLines; }

// COM numbers start at 1 and ttyS numbers at 0, so "COM3" or "com3" becomes /dev/ttyS2. A name
// starting with a slash is taken as a path, and names that do not fit the scheme, such as "COM0"
// or "COMx", come back unchanged.
std::string serialDevicePath(std::string_view portName) {
    if (!portName.empty() && portName.front() == '/') return std::string(portName);
    if (portName.size() > 3 && std::toupper(static_cast<unsigned char>(portName[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(portName[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(portName[2])) == 'M') {
        unsigned n = 0;
        bool digits = true;
        for (char c : portName.substr(3)) {
            // Testing n before the multiplication bounds it: from at most 100000 the next step
            // gives at most 1000009, so the unsigned value cannot wrap.
            if (c < '0' || c > '9' || n > 100000) {
                digits = false;
                break;
            }
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        if (digits && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return std::string(portName);
}

// The reverse of serialDevicePath: /dev/ttyS2 gives COM3. The limit of five digits keeps
// std::stoul in range; other paths are returned as they are.
std::string serialPortName(std::string_view devicePath) {
    constexpr std::string_view kCom = "/dev/ttyS";
    if (devicePath.substr(0, kCom.size()) == kCom) {
        const std::string_view digits = devicePath.substr(kCom.size());
        if (!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string_view::npos)
            return "COM" + std::to_string(std::stoul(std::string(digits)) + 1);
    }
    return std::string(devicePath);
}

std::vector<std::string> serialPortNames(const std::string& devFolder, const std::string& sysTty) {
    struct Port {
        int group;        // COM ports, then USB, then ACM
        unsigned number;  // the device's number
        std::string name;
    };
    std::vector<Port> ports;
    const std::pair<const char*, int> kinds[] = {{"ttyS", 0}, {"ttyUSB", 1}, {"ttyACM", 2}};
    for (const auto& [prefix, group] : kinds) {
        for (const std::string& entry : listFolder(devFolder, std::string(prefix) + "[0-9]*")) {
            const std::string digits = entry.substr(std::strlen(prefix));
            // The pattern asks for just one digit after the prefix, so a name like ttyUSB0x gets
            // this far and is dropped here.
            if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
            if (group == 0) {
                // The kernel makes ttyS0..ttyS31 whether a UART is there or not.
                const auto type = readFile(joinPath(joinPath(sysTty, entry), "type"));
                // A port whose type file cannot be read is kept; only a type that reads as 0
                // removes it.
                if (type && std::atoi(type->c_str()) == 0) continue;
            }
            const std::string path = joinPath(devFolder, entry);
            // The COM name is built from "/dev/" rather than devFolder, because serialPortName
            // recognises that prefix alone. USB and ACM ports are listed by their path in
            // devFolder.
            ports.push_back({group, static_cast<unsigned>(std::stoul(digits)),
                             group == 0 ? serialPortName("/dev/" + entry) : path});
        }
    }
    // listFolder sorts as text, which puts ttyS10 before ttyS2; comparing the numbers puts COM3
    // before COM11.
    std::sort(ports.begin(), ports.end(),
              [](const Port& a, const Port& b) { return std::tie(a.group, a.number) < std::tie(b.group, b.number); });
    std::vector<std::string> names;
    for (const Port& p : ports) names.push_back(p.name);
    return names;
}

// ---------------------------------------------------------------- SerialPort

struct SerialPort::Saved {
    termios tio{};
};

SerialPort::SerialPort() = default;
SerialPort::SerialPort(int fd) : m_fd(fd) {}
SerialPort::~SerialPort() { close(); }

// The source gives up its descriptor, or its destructor would close the port under the new owner.
SerialPort::SerialPort(SerialPort&& o) noexcept : m_fd(o.m_fd), m_saved(std::move(o.m_saved)) { o.m_fd = -1; }

SerialPort& SerialPort::operator=(SerialPort&& o) noexcept {
    if (this != &o) {
        close();
        m_fd = o.m_fd;
        m_saved = std::move(o.m_saved);
        o.m_fd = -1;
    }
    return *this;
}

SerialPort SerialPort::open(const std::string& devicePath, int* error) {
    // O_NONBLOCK keeps the open from waiting for a carrier and lets the read and write loops do
    // their waiting in poll. O_NOCTTY keeps the line from becoming the controlling terminal.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return {};
    }
    // A device that is not a terminal is no COM line.
    if (!::isatty(fd)) {
        if (error) *error = ENOTTY;
        ::close(fd);
        return {};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is taken before close() can overwrite it. A lock held through another open of the
        // device is reported as EBUSY.
        if (error) *error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return {};
    }
    // TIOCEXCL refuses later opens by other processes (root excepted, which
    // the lock above covers).
    ::ioctl(fd, TIOCEXCL);
    if (error) *error = 0;
    return SerialPort(fd);
}

// The exclusive flag sits on the terminal and not on the descriptor, so it is cleared while the
// descriptor is still open. Closing a port that is not open returns 0, and the saved settings go
// with the port.
int SerialPort::close() {
    if (m_fd < 0) return 0;
    ::ioctl(m_fd, TIOCNXCL);
    const int r = ::close(m_fd);
    m_fd = -1;
    m_saved.reset();
    return r == 0 ? 0 : -1;
}

// Reads into a new object first, so a failed call leaves an earlier saved state in place.
bool SerialPort::save(int* error) {
    auto saved = std::make_unique<Saved>();
    if (m_fd < 0 || ::tcgetattr(m_fd, &saved->tio) != 0) {
        if (error) *error = m_fd < 0 ? EBADF : errno;
        return false;
    }
    m_saved = std::move(saved);
    return true;
}

// Starts from the device's present settings, so fields that toTermios leaves alone keep their
// values. Settings it refuses give EINVAL before the device is changed.
bool SerialPort::configure(const SerialSettings& s, int* error) {
    auto fail = [error](int e) {
        if (error) *error = e;
        return false;
    };
    if (m_fd < 0) return fail(EBADF);
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) return fail(errno);
    if (!toTermios(s, tio)) return fail(EINVAL);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) return fail(errno);
    if (error) *error = 0;
    return true;
}

// The saved state is kept and can be applied again, but close() drops it, so restoring has to come
// first.
bool SerialPort::restore() {
    if (m_fd < 0 || !m_saved) return false;
    return ::tcsetattr(m_fd, TCSANOW, &m_saved->tio) == 0;
}

std::optional<SerialSettings> SerialPort::current() const {
    termios tio{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &tio) != 0) return std::nullopt;
    return fromTermios(tio);
}

int SerialPort::setLines(unsigned lines, bool on) { return m_fd < 0 ? EBADF : modemLines().set(m_fd, lines, on); }

int SerialPort::lineStatus(unsigned& lines) const { return m_fd < 0 ? EBADF : modemLines().status(m_fd, lines); }

// Drops both directions: input received but not yet read, and output written but not yet sent.
void SerialPort::discard() {
    if (m_fd >= 0) ::tcflush(m_fd, TCIOFLUSH);
}

IoResult SerialPort::read(std::span<std::uint8_t> buffer, Deadline deadline) { return fdRead(m_fd, buffer, deadline); }

IoResult SerialPort::write(std::span<const std::uint8_t> data, Deadline deadline) {
    return fdWrite(m_fd, data, deadline);
}

// ---------------------------------------------------------------- PseudoTerminal

PseudoTerminal::~PseudoTerminal() {
    closeFd(m_fd);
    closeFd(m_holdFd);
}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& o) noexcept
    : m_fd(o.m_fd), m_holdFd(o.m_holdFd), m_path(std::move(o.m_path)) {
    o.m_fd = o.m_holdFd = -1;
}

PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&& o) noexcept {
    if (this != &o) {
        closeFd(m_fd);
        closeFd(m_holdFd);
        m_fd = o.m_fd;
        m_holdFd = o.m_holdFd;
        m_path = std::move(o.m_path);
        o.m_fd = o.m_holdFd = -1;
    }
    return *this;
}

// m_fd is the master side and m_holdFd an open descriptor on the slave side. On an early return
// the destructor of `p` closes whatever was opened so far.
PseudoTerminal PseudoTerminal::open(int* error) {
    PseudoTerminal p;
    auto fail = [&](int e) {
        if (error) *error = e;
        return PseudoTerminal();
    };
    p.m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p.m_fd < 0) return fail(errno);
    // The slave side cannot be opened until it has been unlocked, so both calls come before the
    // open by name.
    if (::grantpt(p.m_fd) != 0 || ::unlockpt(p.m_fd) != 0) return fail(errno);
    char name[128];
    if (::ptsname_r(p.m_fd, name, sizeof name) != 0) return fail(errno);
    p.m_path = name;
    // Holding the slave side open keeps master reads from failing with EIO each time another
    // program closes the path.
    p.m_holdFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p.m_holdFd < 0) return fail(errno);
    // Raw from the start: a fresh terminal echoes and translates line ends.
    termios tio{};
    if (::tcgetattr(p.m_holdFd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(p.m_holdFd, TCSANOW, &tio);
    }
    if (error) *error = 0;
    return p;
}

IoResult PseudoTerminal::read(std::span<std::uint8_t> buffer, Deadline deadline) {
    return fdRead(m_fd, buffer, deadline);
}

IoResult PseudoTerminal::write(std::span<const std::uint8_t> data, Deadline deadline) {
    return fdWrite(m_fd, data, deadline);
}

}  // namespace platform
