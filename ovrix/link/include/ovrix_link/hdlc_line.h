#pragma once
// The line under the HDLC link and the modem dialogue: the one place where
// they reach the run's port (open, configure, read, write and sleep, and
// the raw COM reads and writes of the modem).
// Everything above talks to LineAccess, so a change of the port's waits
// touches PortLine alone.
#include <cstdint>
#include <functional>
#include <span>

#include "ovrix_link/port.h"
#include "ovrix_run/records.h"

namespace ovrix::link {

class LineAccess {
public:
    virtual ~LineAccess() = default;
    // The port handle is not 0.
    virtual bool isOpen() = 0;
    // open_tty_hd for the run's line and link kinds.
    virtual Status openLine(EdvChan& channel) = 0;
    // init_dfue_hd: a COM device gets its line settings.
    virtual Status configureLine() = 0;
    // os_read: bytes read, 0 when nothing came within the line's read wait.
    virtual int read(std::span<std::uint8_t> buffer) = 0;
    // Whether the last read found the line ended for good (the peer closed
    // the socket): nothing can arrive on it any more.
    virtual bool ended() { return false; }
    // os_write: bytes written.
    virtual int write(std::span<const std::uint8_t> data) = 0;
    // os_msleep.
    virtual void sleepMs(std::uint32_t milliseconds) = 0;
    // A pause between reads that bytes arriving on the line end early.
    virtual void napMs(std::uint32_t milliseconds) { sleepMs(milliseconds); }
    // com_write and com_reos (ticks of 10 ms).
    virtual Status comWrite(std::span<const std::uint8_t> data) = 0;
    virtual Status comRead(std::span<std::uint8_t> buffer, std::uint16_t& length, std::uint16_t ticks) = 0;
};

// LineAccess over the run's port.
class PortLine : public LineAccess {
public:
    explicit PortLine(Port& port) : m_port(port) {}
    bool isOpen() override { return m_port.isOpen(); }
    Status openLine(EdvChan& channel) override { return m_port.open_tty_hd(channel); }
    Status configureLine() override { return m_port.init_dfue_hd(); }
    int read(std::span<std::uint8_t> buffer) override { return m_port.os_read(buffer); }
    bool ended() override { return m_port.lineEnded(); }
    int write(std::span<const std::uint8_t> data) override { return m_port.os_write(data); }
    void sleepMs(std::uint32_t milliseconds) override { m_port.os_msleep(milliseconds); }
    void napMs(std::uint32_t milliseconds) override { m_port.waitReadableMs(milliseconds); }
    Status comWrite(std::span<const std::uint8_t> data) override { return m_port.com_write(data); }
    Status comRead(std::span<std::uint8_t> buffer, std::uint16_t& length, std::uint16_t ticks) override {
        return m_port.com_reos(buffer, length, ticks);
    }

private:
    Port& m_port;
};

// What the link and the modem dialogue ask of the layers above them; the
// transfer control fills these in. Unset hooks do nothing.
struct LinkHooks {
    // qtr_chkmo: 0, or 25080 when the modem's carrier is gone.
    std::function<Status()> carrierCheck;
    // The set-up's repeat count (#W of the status row) changed.
    std::function<void(std::uint16_t)> showRepeats;

    Status checkCarrier() const { return carrierCheck ? carrierCheck() : RET_OK; }
};

}  // namespace ovrix::link
