#pragma once
// The modem dialogue: when the device gives a modem (MOTY 1 to 5), the
// scale's COM line runs through it. Before the dial command the modem is
// reset, gets the commands of "modem.ini", is set to numeric results and
// dials the scale's number (sgm_w); for the disconnect it goes back to
// command mode, hangs up and is reset (sgm_t). Types 1, 2, 4 and 5 speak
// the AT command set with numeric results ('0' OK, '1' CONNECT, '3' NO
// CARRIER, '4' ERROR, '6' NO DIALTONE, '7' BUSY); type 3 is a device with
// commands of its own, whose status answers are read by position (byte n
// is the n-th byte of the answer, counted from 1).
//
// "modem.ini" lies in the QTR_INIT folder (the current folder when that is
// empty): commands separated by '|', '~' or line ends, at most 79
// characters each; a command ended by '~' is preceded by one more second.
//
// A phone number takes digits, blanks and "*#+,;" only: anything else
// could smuggle commands to the modem, and is refused before a byte goes
// out. The dial budget (the number's length times MTMO, at most 32000) is
// counted in the ticks of 10 ms that the reads for the result waited.
#include <cstdint>
#include <string>
#include <string_view>

#include "ovrix_link/hdlc_line.h"
#include "ovrix_link/hdlc_status.h"
#include "ovrix_run/run.h"

namespace ovrix::link {

// Closing and opening the link again after a dial time-out (the link
// opening and closing of the transfer control).
class LinkCycle {
public:
    virtual ~LinkCycle() = default;
    virtual Status qtr_disc() = 0;
    virtual Status qtr_close(int closeFlag) = 0;
    virtual Status qtr_open(const EdvChan& channel, const HdlcAddress& address, const EdvConf& conf,
                            const QtrConf& run) = 0;
};
// Does nothing and answers 0.
LinkCycle& noLinkCycle();

inline constexpr std::size_t kLongestPhoneNumber = 40;

class ModemDialogue {
public:
    ModemDialogue(Run& run, LineAccess& line, const LinkHooks& hooks = {}, LinkCycle& cycle = noLinkCycle());

    // Sends the commands of "modem.ini", or "AT" and "ATZ" without it: 0,
    // 25133 (no file, the defaults sent) or 25135 (the file did not close).
    Status qtr_inimo();
    // Initialises the modem and dials `number`; the transfer record gets
    // the status and level, `answer` the modem's result digit ('0' before
    // dialling). Returns the level.
    std::uint16_t sgm_w(QtrFile& file, std::string_view number, std::string& answer);
    // Hangs up and resets the modem; returns the level.
    std::uint16_t sgm_t(QtrFile& file);

    // The characters a phone number may hold.
    static bool dialable(std::string_view number);

private:
    struct Read {
        Status status = 0;
        std::uint16_t count = 0;
        bool ok() const { return status == RET_OK && count > 0; }
    };
    void send(std::string_view bytes);
    void echo(std::string_view text);
    Read read(std::uint16_t bytes, std::uint16_t ticks);
    void drain(const char* traceFormat);
    // The result digit of the answer in the buffer: its first byte, or the
    // byte after a leading CR or CR LF.
    char resultOf(std::uint16_t count) const;
    // One result character of a dial: CR and LF in front of it are the
    // answer's framing and are read past.
    Read readResult(std::uint16_t ticks);
    void statusText(int column, const std::string& text);
    void show(const std::string& text, std::uint32_t ticks);
    // Back to command mode ("+++" between guard times) and ATH; the answer
    // stays in the answer buffer. A drain trace drains before the ATH.
    Read hangUp(const char* escapeTrace, const char* hangUpTrace, const char* statusTrace, const char* drainTrace);
    // The type-3 device's way back to command mode: three '+' between
    // guard times, then CR.
    void deviceCommandMode();
    bool initHayes(QtrFile& file);
    bool initDevice(QtrFile& file);
    char dialHayes(std::string_view command, std::uint32_t budget);
    char dialType2(std::string_view number, std::uint32_t budget);
    std::uint16_t dialDevice(std::string_view number, std::uint32_t budget);
    void resetDevice();
    // The steps of sgm_w after the dial command is built: dial by the
    // modem's kind and take its result into `file` and `answer`.
    void takeHayesDial(QtrFile& file, const std::string& command, std::uint32_t budget, std::string& answer);
    void takeType2Dial(QtrFile& file, const std::string& digits, std::uint32_t budget, std::string& answer);
    void takeDeviceDial(QtrFile& file, const std::string& digits, std::uint32_t budget, std::string& answer);
    // After a dial that timed out: the link closed and opened again with the
    // settings it had.
    void restartLine();
    void finish(QtrFile& file, Status status, std::uint16_t level);
    std::uint32_t elapsedTicks(std::uint64_t sinceMs) const;

    Run& m_run;
    LineAccess& m_line;
    LinkHooks m_hooks;
    LinkCycle& m_cycle;
    std::string m_answer = std::string(40, '\0');  // the answer buffer
};

}  // namespace ovrix::link
