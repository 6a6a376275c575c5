/*
 * Dials a number through a modem and hangs up again. sgm_w clears old input, initialises the
 * modem, dials and turns the result into a status and level in the QtrFile; sgm_t ends the call.
 * The modem type decides the dialect: 1, 2, 4 and 5 take AT commands, 3 has a command set of its
 * own. Replies land in the shared buffer m_answer, so a result must be used before the next read.
 * If a dial of type 1, 4 or 5 brings no known result, the call is hung up and the link closed and
 * reopened through the LinkCycle.
 */
#include "ovrix_link/modem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ovrix_run/file_utils.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/settings.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace ovrix::link {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr std::uint16_t kAnswerBytes = 40;
constexpr std::uint16_t kLongRead = 32000;
// Upper limit for the dial budget. By the 10 ms tick of elapsedTicks it is 320 seconds.
constexpr std::uint32_t kLongestBudget = 32000;
constexpr std::size_t kCommandChars = 79;
constexpr std::size_t kMod1Chars = 99;
constexpr int kDrainReads = 100;
constexpr int kFramingBytes = 4;  // CR and LF read past in front of a result
constexpr const char* kIniFile = "modem.ini";

// Lets restartLine run unchanged where there is no link to close and reopen: each step reports
// success and does nothing.
class NoLinkCycle : public LinkCycle {
public:
    Status qtr_disc() override { return RET_OK; }
    Status qtr_close(int) override { return RET_OK; }
    Status qtr_open(const EdvChan&, const HdlcAddress&, const EdvConf&, const QtrConf&) override { return RET_OK; }
};

bool isHayes(int type) { return type == 1 || type == 2 || type == 4 || type == 5; }
// Drops the top bit, so a digit received with parity still compares equal: 0xB0 becomes 0x30, the
// character '0'.
char low7(char c) { return static_cast<char>(c & 0x7F); }

}  // namespace

LinkCycle& noLinkCycle() {
    // One stateless object, built on the first call and shared by all callers, so the returned
    // reference stays valid after the call.
    static NoLinkCycle none;
    return none;
}

ModemDialogue::ModemDialogue(Run& run, LineAccess& line, const LinkHooks& hooks, LinkCycle& cycle)
    : m_run(run), m_line(line), m_hooks(hooks), m_cycle(cycle) {}

// Letters and control characters fail, so a number cannot end the command line early. An empty
// number passes, as all_of is true for an empty range.
bool ModemDialogue::dialable(std::string_view number) {
    return std::all_of(number.begin(), number.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '*' || c == '#' || c == '+' || c == ',' || c == ';';
    });
}

// Sends the bytes as they are, so the caller adds the CR. The result of the write is not kept; a
// dead line shows only in the read that follows.
void ModemDialogue::send(std::string_view bytes) {
    m_line.comWrite(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void ModemDialogue::echo(std::string_view text) {
    if (m_run.conf.printLevel > 0) m_run.console.write(std::string(text) + "\n");
}

// Puts the reply at the start of m_answer, which must hold at least the bytes asked for. Bytes
// behind the new reply remain from earlier reads, so callers have to go by count.
ModemDialogue::Read ModemDialogue::read(std::uint16_t bytes, std::uint16_t ticks) {
    Read r;
    r.count = bytes;
    r.status = m_line.comRead(std::span(reinterpret_cast<std::uint8_t*>(m_answer.data()), bytes), r.count, ticks);
    return r;
}

std::uint32_t ModemDialogue::elapsedTicks(std::uint64_t sinceMs) const {
    const std::uint64_t ms = platform::clock().millis() - sinceMs;
    // Never less than one tick, so a dial loop whose reads fail at once still uses up its budget
    // and ends. 250 ms are 25 ticks, 4 ms count as 1.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(ms / 10, 1));
}

// Reads and discards until a read fails, at most 100 times, so a line that never falls silent
// cannot hold the caller. The format has to take a single short.
void ModemDialogue::drain(const char* traceFormat) {
    for (int cycle = 0; cycle < kDrainReads; ++cycle) {
        if (cycle > 0) log_dbg(m_run, 2, traceFormat, static_cast<short>(cycle));
        if (!read(kAnswerBytes, 500).ok()) break;
    }
}

// Skips a CR or CR LF in front of the result: both "0" and CR LF "0" give '0'. If nothing follows
// the framing, the result is '\0'.
char ModemDialogue::resultOf(std::uint16_t count) const {
    std::size_t at = 0;
    if (count > 0 && m_answer[0] == CR) at = count > 1 && m_answer[1] == LF ? 2 : 1;
    return at < count ? m_answer[at] : '\0';
}

ModemDialogue::Read ModemDialogue::readResult(std::uint16_t ticks) {
    for (int i = 0; i < kFramingBytes; ++i) {
        // Reading single bytes leaves the result in m_answer[0]; CR LF "0" takes three reads. The
        // ticks apply to each read, so the whole wait can be several times as long.
        const Read r = read(1, ticks);
        if (!r.ok() || (m_answer[0] != CR && m_answer[0] != LF)) return r;
    }
    return Read{};
}

void ModemDialogue::statusText(int column, const std::string& text) { status_text(m_run, column, text); }

void ModemDialogue::show(const std::string& text, std::uint32_t ticks) {
    if (m_run.conf.statusRow >= 0) {
        statusText(kStatusTextColumn, padTo(text, 54));
        // The pause belongs to the display: without a status row the method returns at once.
        wait_ticks(m_run, ticks);
    }
}

void ModemDialogue::finish(QtrFile& file, Status status, std::uint16_t level) {
    file._E_Status = status;
    file._E_level = level;
}

// ---------------------------------------------------------------- modem.ini

Status ModemDialogue::qtr_inimo() {
    const std::string& folder = m_run.conf.initFolder;
    // Without a folder the bare file name is used, which is looked up in the current directory.
    const std::string path = folder.empty() ? std::string(kIniFile) : platform::joinPath(folder, kIniFile);
    log_dbg(m_run, 2, "qtr_inimo: fopen=%s \n", path.c_str());
    platform::File file = platform::File::open(path, "r");
    if (!file.isOpen()) {
        // A failed open that reports no error code is traced as a missing file, so strerror does
        // not describe error 0.
        const int e = file.errorCode() != 0 ? file.errorCode() : ENOENT;
        log_dbg(m_run, 2, "qtr_inimo: fopen %s failed [%s]: errno=%d \n", path.c_str(), std::strerror(e), e);
        log_dbg(m_run, 2, "\n%s", time_stamp().c_str());
        // Without modem.ini two standard commands are sent instead, the second with a longer wait
        // for the reset.
        for (const auto& [command, ticks] : {std::pair<const char*, std::uint32_t>{"AT\r", 100}, {"ATZ\r", 300}}) {
            log_dbg(m_run, 9, "qtr_inimo: AT command= %s\n", command);
            m_line.write(std::span(reinterpret_cast<const std::uint8_t*>(command), std::strlen(command)));
            echo(command);
            wait_ticks(m_run, ticks);
        }
        log_dbg(m_run, 2, "%s", time_stamp().c_str());
        return kModemIniMissing;
    }
    const std::string text = file.readAll();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string command;
        char end = 0;
        // Commands end at '|', '~' or a line feed. One that reaches 79 characters is cut there,
        // and its remainder is read as the next command.
        while (pos < text.size() && command.size() < kCommandChars) {
            const char c = text[pos++];
            if (c == '|' || c == '~' || c == LF) {
                end = c;
                break;
            }
            command.push_back(c);
        }
        const std::size_t chars = command.size();
        command.push_back(CR);
        // The '~' behind a command delays that same command: "ATZ~ATS0=0|" waits a second, sends
        // ATZ, and then sends ATS0=0 without the extra second.
        if (end == '~') m_line.sleepMs(1000);
        // Counted before the CR was added. Blank lines send nothing, even when a CR from a CR LF
        // line end is left in them.
        if (chars >= 2) {
            m_line.write(std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
            echo(command);
            m_line.sleepMs(3000);
        }
    }
    if (file.close() != 0) return kModemIniCloseError;
    log_dbg(m_run, 2, "qtr_inimo: closed %s \n", path.c_str());
    return RET_OK;
}

// ---------------------------------------------------------------- dial

bool ModemDialogue::initHayes(QtrFile& file) {
    // A connection still up is ended first.
    if (m_hooks.checkCarrier() == RET_OK)
        hangUp("sgm_w: Modem Init Command: %s \n", "sgm_w: Modem Disconnect command: %s\n",
               "sgm_w: Modem Disconnect Status: %s\n", nullptr);
    const Status ini = qtr_inimo();
    // A missing modem.ini is no failure, since the default commands were sent in its place. A
    // close error is noted but does not stop the initialisation.
    file._E_Status = ini == kModemIniMissing ? RET_OK : ini;

    // E0 switches the echo off and V0 selects numeric results. The result checks further down
    // compare digits and depend on both. QTR_MOD1 is appended last, so its settings take
    // precedence.
    std::string command = "ATE0V0X0";
    if (const auto mod1 = qtr_getenv(m_run, "QTR_MOD1")) command += cutTo(*mod1, kMod1Chars);
    command.push_back(CR);
    log_dbg(m_run, 2, "sgm_w: Modem Init Command: %s \n", command.c_str());
    send(command);
    wait_ticks(m_run, 100);
    echo(command);
    // Removes the reply to the settings, so that the read below sees only the answer to the plain
    // AT.
    drain("sgm_w: dummy cycle=%hd\n");

    send("AT\r");
    log_dbg(m_run, 2, "sgm_w: Modem Init Command: %s \n", "AT\r");
    wait_ticks(m_run, 100);
    const Read r = read(kAnswerBytes, 1000);
    log_dbg(m_run, 2, "sgm_w: Modem Init Status: %s \n", m_answer.substr(0, r.count).c_str());
    if (r.ok() && resultOf(r.count) == '0') return true;
    log_dbg(m_run, 2, "sgm_w: Init Error: ierr = %i\n", static_cast<int>(r.status));
    finish(file, kModemInitFailed, 6);
    show("Modem Timeout", 500);
    echo("Modem Timeout");
    log_dbg(m_run, 2, "sgm_w: Modem Timeout\n");
    return false;
}

// Sends the three plus signs one at a time, with 300 ticks of silence before and after, then a CR.
// No reply is read here.
void ModemDialogue::deviceCommandMode() {
    wait_ticks(m_run, 300);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) wait_ticks(m_run, 10);
        send("+");
    }
    wait_ticks(m_run, 300);
    send("\r");
    wait_ticks(m_run, 50);
}

ModemDialogue::Read ModemDialogue::hangUp(const char* escapeTrace, const char* hangUpTrace, const char* statusTrace,
                                          const char* drainTrace) {
    // A Hayes modem on a connection takes "+++" as an escape only with silence around it; without
    // the two waits it would pass as data and ATH would go to the other end.
    wait_ticks(m_run, 300);
    send("+++");
    log_dbg(m_run, 2, escapeTrace, "+++");
    echo("+++");
    wait_ticks(m_run, 300);
    // Clears the answer to the escape, so that the read below gets the one to ATH. initHayes
    // passes null and does not use the returned result.
    if (drainTrace != nullptr) drain(drainTrace);
    send("ATH\r");
    log_dbg(m_run, 2, hangUpTrace, "ATH\r");
    echo("ATH\r");
    wait_ticks(m_run, 100);
    const Read r = read(10, 1000);
    log_dbg(m_run, 2, statusTrace, m_answer.substr(0, r.count).c_str());
    return r;
}

bool ModemDialogue::initDevice(QtrFile& file) {
    deviceCommandMode();
    send("RSW\r");
    wait_ticks(m_run, 500);
    for (const char* c : {"VV0\r", "VQ0\r", "DIC\r", "EOF\r"}) {
        send(c);
        wait_ticks(m_run, 10);
    }
    // Collects what the commands so far have answered, so that the check below reads the reply to
    // the second EOF.
    read(kAnswerBytes, 500);
    send("EOF\r");
    std::fill(m_answer.begin(), m_answer.end(), '\0');
    const Read r = read(8, 500);
    // Ready means a full reply of eight bytes with '0' as its sixth; a shorter reply fails even if
    // the digit is there.
    if (r.status == RET_OK && r.count == 8 && low7(m_answer[5]) == '0') return true;
    finish(file, kModemInitFailed, 6);
    show("Modem Timeout", 500);
    return false;
}

// Dials and returns the result digit, or '\0' if none came. The first two waits are long ones
// outside the budget; only the retries after them use it up.
char ModemDialogue::dialHayes(std::string_view command, std::uint32_t budget) {
    wait_ticks(m_run, 50);
    send("AT");
    send(command);
    Read r = readResult(kLongRead);
    log_dbg(m_run, 2, "sgm_w: Dial Status: %s \n", m_answer.substr(0, r.count).c_str());
    if (!r.ok()) {
        r = readResult(kLongRead);
        log_dbg(m_run, 2, "sgm_w: Dial Status[1]: %s \n", m_answer.substr(0, r.count).c_str());
    }
    while (!r.ok() && budget > 0) {
        const std::uint64_t start = platform::clock().millis();
        r = readResult(3000);
        log_dbg(m_run, 2, "sgm_w: Dial Status[2]: %s \n", m_answer.substr(0, r.count).c_str());
        // Taking the smaller value keeps the unsigned budget from wrapping below zero, which would
        // make the loop run on.
        budget -= std::min(budget, elapsedTicks(start));
    }
    if (m_run.conf._modem == 1 && r.ok() && m_answer[0] == '0') {
        // OK in place of a connection result: dial once more.
        wait_ticks(m_run, 50);
        send("AT");
        send(command);
        r = readResult(kLongRead);
        log_dbg(m_run, 2, "sgm_w: Modem Dial: Status= %s\n", m_answer.substr(0, r.count).c_str());
        // The second dial gets only what the first left of the budget. If that is used up, its one
        // long read has to bring the result.
        while (!r.ok() && budget > 0) {
            const std::uint64_t start = platform::clock().millis();
            r = readResult(5000);
            budget -= std::min(budget, elapsedTicks(start));
        }
    }
    return r.ok() ? m_answer[0] : '\0';
}

// Overwrites the first character with '+' and the last with ';', so the number must carry a spare
// character at each end. " 4930 " is sent as "D+4930;" and then again as "D 4930;".
char ModemDialogue::dialType2(std::string_view number, std::uint32_t budget) {
    std::string plus(number);
    if (!plus.empty()) {
        plus.front() = '+';
        plus.back() = ';';
    }
    const std::string first = "D" + plus + "\r";
    std::string second = first;
    if (second.size() > 1 && second[1] == '+') second[1] = ' ';
    wait_ticks(m_run, 50);
    send("AT");
    send(first);
    wait_ticks(m_run, 100);
    send("AT");
    send(second);
    // The answer to the first command is read and dropped; the result comes from the reads after
    // it.
    read(2, kLongRead);
    Read r = read(2, kLongRead);
    if (!r.ok()) {
        r = read(2, kLongRead);
        while (!r.ok() && budget > 0) {
            const std::uint64_t start = platform::clock().millis();
            r = read(2, 1000);
            budget -= std::min(budget, elapsedTicks(start));
        }
    }
    // No answer counts as '3', which leads the caller to reset the modem and report no carrier.
    return r.ok() ? resultOf(r.count) : '3';
}

std::uint16_t ModemDialogue::dialDevice(std::string_view number, std::uint32_t budget) {
    wait_ticks(m_run, 50);
    send("CRN");
    send(number);
    auto complete = [](const Read& r, std::uint16_t n) { return r.status == RET_OK && r.count == n; };
    Read r = read(8, kLongRead);
    bool ok = complete(r, 8);
    // A blank and '0' in the code position mean that the final answer is still to come, in four
    // more bytes. These overwrite only the front of m_answer, so positions 4 and 5 keep their
    // values. If CR LF closes the four bytes, the code is set to 01, connected; otherwise it works
    // out as 0.
    if (ok && low7(m_answer[4]) == ' ' && low7(m_answer[5]) == '0') {
        Read rest = read(4, kLongRead);
        if (!complete(rest, 4)) rest = read(4, static_cast<std::uint16_t>(std::min<std::uint32_t>(budget, 0xFFFF)));
        ok = complete(rest, 4);
        if (ok && low7(m_answer[2]) == CR && low7(m_answer[3]) == LF) {
            m_answer[4] = '0';
            m_answer[5] = '1';
        }
    }
    // With 3 as the last digit the code can be neither 1 nor 19, so an incomplete reply takes the
    // caller's no carrier path.
    if (!ok) m_answer[5] = '3';
    // The low four bits of an ASCII digit are its value, and the mask drops a parity bit too: '1'
    // and '9' give 19.
    return static_cast<std::uint16_t>((m_answer[4] & 0x0F) * 10 + (m_answer[5] & 0x0F));
}

void ModemDialogue::resetDevice() {
    send("\r");
    deviceCommandMode();
    send("RSW\r");
    wait_ticks(m_run, 500);
    send("DIC\r");
    wait_ticks(m_run, 10);
    send("VH0\r");
}

// Returns the level, 0 for success, and leaves the status in file and the modem's result in
// answer, which starts as "0".
std::uint16_t ModemDialogue::sgm_w(QtrFile& file, std::string_view number, std::string& answer) {
    file._E_Status = RET_OK;
    file._E_level = 0;
    answer.assign(1, '0');
    const QtrConf& conf = m_run.conf;
    if (conf._modart == 3 && conf._prot != 2) return 0;
    // Checked before anything is sent, so a refused number leaves the modem as it was.
    if (number.size() > kLongestPhoneNumber || !dialable(number)) {
        log_dbg(m_run, 2, "sgm_w: phone number refused\n");
        finish(file, kModemNumberRefused, 4);
        return file._E_level;
    }
    // Clears leftovers of earlier traffic, which the initialisation could otherwise read as its
    // own reply.
    drain("sgm_w: dummy cycle=%hd\n");
    status_heading(m_run);
    statusText(kStatusTextColumn, "Modem Init");
    echo("Initialize Modem");
    log_dbg(m_run, 2, "sgm_w: Initialize Modem\n");

    const int type = conf._modem;
    if (isHayes(type) && !initHayes(file)) return file._E_level;
    if (type == 3 && !initDevice(file)) return file._E_level;

    std::string digits(number);
    // A ';' in the number never reaches the modem as such; for type 2, dialType2 puts its own at
    // the end afterwards.
    std::replace(digits.begin(), digits.end(), ';', ' ');
    const std::string command = "D" + digits + "\r";
    statusText(kStatusTextColumn, "Modem Dial");
    statusText(40, command);
    echo(command);
    log_dbg(m_run, 2, "sgm_w: Modem Dial: AT%s\n", command.c_str());
    // Longer numbers may take longer: 10 characters with a _modem_tmo of 300 give 3000 ticks. The
    // product is formed in 64 bits, so the limit applies to the true value.
    const auto budget = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(number.size()) * conf._modem_tmo, kLongestBudget));

    if (type == 1 || type == 4 || type == 5) {
        takeHayesDial(file, command, budget, answer);
    } else if (type == 2) {
        takeType2Dial(file, digits, budget, answer);
    } else if (type == 3) {
        takeDeviceDial(file, digits, budget, answer);
    } else {
        finish(file, kModemTypeError, 5);
    }
    log_dbg(m_run, 2, "sgm_w: Modem Dial end\n");
    return file._E_level;
}

void ModemDialogue::takeHayesDial(QtrFile& file, const std::string& command, std::uint32_t budget,
                                  std::string& answer) {
    const int type = m_run.conf._modem;
    const char result = dialHayes(command, budget);
    // A missing result is reported as a blank, since the '\0' of dialHayes would put a zero byte
    // into the text.
    answer = std::string(1, result == '\0' ? ' ' : result);
    if (m_run.conf.printLevel > 0) m_run.console.write("Modem Status " + answer + "\n");
    auto failed = [&](const char* line, const char* console, const char* trace, Status status, std::uint16_t level) {
        show(line, 500);
        echo(console);
        if (m_run.conf.printLevel > 0) wait_ticks(m_run, 500);
        log_dbg(m_run, 2, "%s", trace);
        finish(file, status, level);
    };
    switch (result) {
        case '1':
            // ATO returns a Hayes modem from command to data mode; types 4 and 5 go on without it.
            if (type != 4 && type != 5) send("ATO\r");
            statusText(kStatusTextColumn, padTo("Modem CONNECT", 54));
            echo("Modem CONNECT");
            log_dbg(m_run, 2, "sgm_w: Modem CONNECT\n");
            wait_ticks(m_run, 100);
            finish(file, RET_OK, 0);
            break;
        case '3':
            failed("Modem NO CARRIER", "Modem NO CARRIER", "sgm_w: Modem NO CARRIER\n", kModemNoCarrier, 3);
            if (m_run.trace.testMode > 0) {
                for (const char* query : {"ATS154?\r", "ATS155?\r"}) {
                    send(query);
                    wait_ticks(m_run, 100);
                    const Read r = read(kAnswerBytes, 1000);
                    if (r.count > 0)
                        log_dbg(m_run, 2, query[4] == '4' ? "sgm_w: ATS154=%s\n" : "sgm_w: ATS155=%s\n",
                                m_answer.substr(0, r.count).c_str());
                }
            }
            break;
        case '4':
            failed("Modem COMMAND ERROR", "Modem COMMAND ERROR", "sgm_w: Modem COMMAND ERROR\n", kModemCommandError, 4);
            break;
        case '6':
            failed("Modem NO DIALTONE", "Modem NO DIALTONE", "sgm_w: Modem NO DIALTONE\n", kModemNoDialtone, 3);
            break;
        case '7': failed("Modem Busy", "Modem BUSY", "sgm_w: Modem BUSY\n", kModemBusy, 3); break;
        default: {
            statusText(kStatusTextColumn, padTo("Modem Timeout", 54));
            statusText(60, answer);
            echo("Modem Timeout");
            wait_ticks(m_run, 500);
            // sgm_t sets its own status and level in file, so the timeout has to be entered after
            // it or the failed dial would look like a success.
            sgm_t(file);
            restartLine();
            finish(file, kModemTimeout, 5);
            break;
        }
    }
}

void ModemDialogue::restartLine() {
    // The line starts afresh: the link is closed and opened again
    // with the settings it had.
    const EdvChan channel = m_run.chan;
    const HdlcAddress address = m_run.hdlc;
    const EdvConf edv = m_run.edvConf;
    // These are copies, not references: closing and reopening work on the same m_run, and qtr_open
    // must be given the values from before.
    const QtrConf run = m_run.conf;
    log_dbg(m_run, 2, "sgm_w: qtr_close\n");
    m_cycle.qtr_disc();
    log_dbg(m_run, 2, "sgm_w: qtr_release\n");
    // With flag 0 the HDLC close in link_open.cpp leaves out EdvPackExit.
    m_cycle.qtr_close(0);
    m_run.chan = channel;
    m_run.hdlc = address;
    m_run.edvConf = edv;
    m_run.conf = run;
    wait_ticks(m_run, 300);
    log_dbg(m_run, 2, "sgm_w: qtr_open\n");
    // The result is not used; the caller reports the modem timeout whether or not the line came
    // back.
    m_cycle.qtr_open(channel, address, edv, run);
    log_dbg(m_run, 2, "sgm_w: Modem time out error=%hu\n", static_cast<unsigned short>(kModemTimeout));
}

void ModemDialogue::takeType2Dial(QtrFile& file, const std::string& digits, std::uint32_t budget, std::string& answer) {
    const char result = dialType2(digits, budget);
    answer = std::string(1, result);
    if (result == '1') {
        send("ATO\r");
        show("Modem Connection", 100);
        finish(file, RET_OK, 0);
    } else if (result == '7') {
        show("Modem no Connection", 100);
        finish(file, kModemCommandError, 4);
    } else {
        // Any result other than '1' and '7', including the '3' for no answer, resets the modem.
        // The long wait below holds even without a status row, unlike the pause in show.
        send("ATZ\r");
        show("Modem no Connection", 0);
        finish(file, kModemNoCarrier, 3);
        wait_ticks(m_run, 1000);
    }
}

void ModemDialogue::takeDeviceDial(QtrFile& file, const std::string& digits, std::uint32_t budget,
                                   std::string& answer) {
    const std::uint16_t result = dialDevice(digits, budget);
    answer = strf("%02u", static_cast<unsigned>(result));
    // 1 is the connection, whether the device sent 01 itself or dialDevice set it; 19 is reported
    // as a command error without a reset.
    if (result == 1) {
        show("Modem Connection", 100);
        finish(file, RET_OK, 0);
    } else if (result == 19) {
        show("Modem no Connection", 500);
        finish(file, kModemCommandError, 4);
    } else {
        resetDevice();
        show("Modem no Connection", 0);
        finish(file, kModemNoCarrier, 3);
        wait_ticks(m_run, 1000);
    }
}

// ---------------------------------------------------------------- hang up

std::uint16_t ModemDialogue::sgm_t(QtrFile& file) {
    // For a known modem type these values stand to the end: a modem that does not answer the
    // hang-up still gives RET_OK and level 0.
    file._E_Status = RET_OK;
    file._E_level = 0;
    status_heading(m_run);
    statusText(kStatusTextColumn, "Modem Disconnect");
    echo("Modem Disconnect");
    log_dbg(m_run, 1, "sgm_t: Modem Disconnect\n");
    const int type = m_run.conf._modem;
    if (type < 1 || type > 5) {
        finish(file, kModemTypeError, 3);
        return file._E_level;
    }
    if (isHayes(type)) {
        const Read r = hangUp("sgm_t: Modem Disconnect command: %s\n", "sgm_t: Modem Disconnect command: %s\n",
                              "sgm_t: Modem Disconnect Status: %s\n", "sgm_t: dummy cycle=%hd\n");
        const char result = r.ok() ? resultOf(r.count) : '\0';
        // OK and NO CARRIER both show that the call is down, so a plain reset is enough.
        if (result == '0' || result == '3') {
            wait_ticks(m_run, 100);
            send("ATZ\r");
            wait_ticks(m_run, 100);
            log_dbg(m_run, 2, "sgm_t: Reset Command: %s\n", "ATZ\r");
        } else {
            // Without a clear answer the modem may still be in data mode, so types 4 and 5 get the
            // escape once more, again with silence around it, before the reset.
            if (type == 4 || type == 5) {
                wait_ticks(m_run, 300);
                send("+++");
                wait_ticks(m_run, 300);
            }
            send("ATZ\r");
            log_dbg(m_run, 2, "sgm_t: Reset Command: %s\n", "ATZ\r");
            wait_ticks(m_run, 100);
            // S0=0 switches automatic answering off, so the modem does not pick up incoming calls.
            send("ATS0=0\r");
            wait_ticks(m_run, 100);
            log_dbg(m_run, 2, "sgm_t: Auto answer Command: %s\n", "ATS0=0\r");
            wait_ticks(m_run, 100);
            log_dbg(m_run, 2, "sgm_t: Modem Disconnect end\n");
            return file._E_level;
        }
    } else {
        deviceCommandMode();
        send("VV0\r");
        wait_ticks(m_run, 50);
        send("VQ0\r");
        wait_ticks(m_run, 10);
        send("DIC\r");
        wait_ticks(m_run, 10);
        send("EOF\r");
        // Takes in the replies to the commands above, so that the next read starts with the one to
        // VH0.
        read(kAnswerBytes, 500);
        send("VH0\r");
        const Read r = read(4, 500);
        if (!(r.status == RET_OK && r.count == 4 && low7(m_answer[4]) == '0')) {
            send("RSW\r");
            wait_ticks(m_run, 500);
        }
    }
    show("Modem Disconnected", 100);
    echo("Modem Disconnected");
    log_dbg(m_run, 2, "sgm_t: Modem Disconnect end\n");
    return file._E_level;
}

}  // namespace ovrix::link
