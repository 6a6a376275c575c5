/*
 * Plays a modem between the program's line and a simulated scale. pump() reads the line and hands
 * each byte to byte(), which collects a command or, when online, queues data for the scale;
 * timers() then completes dials and escapes, and the collected answers in m_out are sent last. The
 * scale's side goes through DataPath, and Lines reports the carrier. The public methods, DataPath
 * and Lines take m_mutex, while the private helpers run with it already held and must not call a
 * locking method, since the mutex is not recursive.
 */
#include "ovrixsim_modem/modem_sim.h"

#include <algorithm>
#include <cctype>

namespace ovrixsim::modem {
namespace {

constexpr std::uint32_t kNumberPauseMs = 500;  // type 3: the number ends with a pause
// Bounds one pump to 64 reads of 512 bytes, 32768 in all, so a busy line cannot hold off the
// timers and the answers.
constexpr int kReadsPerPump = 64;

const char* verboseText(int code) {
    switch (code) {
        case 0: return "OK";
        case 1: return "CONNECT";
        case 3: return "NO CARRIER";
        case 4: return "ERROR";
        case 6: return "NO DIALTONE";
        case 7: return "BUSY";
        default: return "ERROR";
    }
}

}  // namespace

ModemSim::ModemSim(hdlc::Wire& line, ModemOptions options) : m_line(line), m_options(options) {}

void ModemSim::setResult(DialResult result) {
    std::lock_guard lock(m_mutex);
    m_options.result = result;
}

void ModemSim::dropCarrier() {
    std::lock_guard lock(m_mutex);
    // A second drop does nothing, so the program gets one NO CARRIER per connection.
    if (!m_carrier) return;
    m_carrier = false;
    m_online = false;
    if (m_options.type != 3) result(3);
    if (!m_out.empty()) m_line.send(std::span(reinterpret_cast<const std::uint8_t*>(m_out.data()), m_out.size()));
    m_out.clear();
}

bool ModemSim::carrier() const {
    std::lock_guard lock(m_mutex);
    return m_carrier;
}

bool ModemSim::online() const {
    std::lock_guard lock(m_mutex);
    return m_online;
}

std::vector<ModemCommand> ModemSim::commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<std::string> ModemSim::dialled() const {
    std::lock_guard lock(m_mutex);
    return m_dialled;
}

int ModemSim::hangups() const {
    std::lock_guard lock(m_mutex);
    return m_hangups;
}

int ModemSim::escapes() const {
    std::lock_guard lock(m_mutex);
    return m_escapes;
}

void ModemSim::pump() {
    std::lock_guard lock(m_mutex);
    const std::uint64_t now = platform::clock().millis();
    std::uint8_t buffer[512];
    for (int i = 0; i < kReadsPerPump; ++i) {
        const std::size_t n = m_line.take(buffer);
        if (n == 0) break;
        for (std::size_t k = 0; k < n; ++k) byte(static_cast<char>(buffer[k]), now);
    }
    timers(now);
    // Sent before the lock is released: after a connection the scale's bytes, which need the same
    // lock, cannot overtake the CONNECT.
    if (!m_out.empty()) m_line.send(std::span(reinterpret_cast<const std::uint8_t*>(m_out.data()), m_out.size()));
    m_out.clear();
}

void ModemSim::byte(char c, std::uint64_t now) {
    if (m_online) {
        dataByte(c, now);
        return;
    }
    m_lastByteMs = now;
    if (m_echo && m_options.type != 3 && !m_options.silent) m_out.push_back(c);
    if (c == '\r') {
        // A command may arrive in several writes, as it is carried out only at its CR. Clearing
        // m_numberDue together with m_command matters, because timers() cuts three characters off
        // the command when that time is due.
        commandLine(m_command, now);
        m_command.clear();
        m_numberDue.reset();
    } else if (c != '\n') {
        m_command.push_back(c);
        // Each further digit moves the end of the number: with the last one at 100 ms, it is
        // complete at 600 ms.
        if (m_options.type == 3 && m_command.rfind("CRN", 0) == 0) m_numberDue = now + kNumberPauseMs;
    }
}

void ModemSim::dataByte(char c, std::uint64_t now) {
    // "+++" is an escape only with silence in front of it (and behind it,
    // which the timers see); the bytes go on to the scale all the same.
    if (c == '+') {
        // The silence in front is measured once, at the first '+'. With a guard of 1000 ms and the
        // last byte at 5000, a '+' at 6000 or later counts as guarded.
        if (m_plus == 0) m_plusGuarded = now - m_lastByteMs >= m_options.guardMs;
        ++m_plus;
    } else {
        m_plus = 0;
    }
    m_lastByteMs = now;
    m_toScale.push_back(static_cast<std::uint8_t>(c));
}

void ModemSim::commandLine(const std::string& line, std::uint64_t now) {
    m_commands.push_back({now, line});
    if (m_options.silent) return;
    if (m_options.type == 3)
        device(line, now);
    else
        hayes(line, now);
}

void ModemSim::hayes(const std::string& line, std::uint64_t now) {
    std::string s = line;
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    // Anything in front of "AT" is skipped, so leftovers such as "+++" do not spoil the command
    // that follows them.
    const std::size_t at = s.find("AT");
    if (at == std::string::npos) return;  // no command (the "+++" of an escape, noise)
    std::size_t i = at + 2;
    // Takes one digit if there is one and otherwise gives '0', so "ATE" switches the echo off just
    // as "ATE0" does.
    auto digit = [&]() -> char {
        return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) ? s[i++] : '0';
    };
    bool ok = true;
    while (i < s.size() && ok) {
        const char c = s[i++];
        switch (c) {
            case ' ': break;
            case 'E': m_echo = digit() != '0'; break;
            case 'V': m_verbose = digit() != '0'; break;
            case 'X':
            case 'Q':
            case 'M':
            case 'L': digit(); break;
            case 'Z':
                digit();
                m_echo = true;
                m_verbose = true;
                break;
            case 'H':
                digit();
                hangUp();
                break;
            case 'O':
                digit();
                if (!m_carrier) {
                    result(3);
                    return;
                }
                m_online = true;
                result(1);
                return;
            case 'D':
                if (m_dialDue) result(0);
                // The rest of the line is the number, taken from the original text and not the
                // upper-case copy: "ATDT123" logs "T123". The result comes later from timers(), so
                // no OK is given here.
                m_dialled.push_back(line.substr(i));
                m_dialDue = now + m_options.dialMs;
                return;
            // Registers are not stored: a query always reads 000, and an assignment is skipped
            // over and accepted.
            case 'S': {
                while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                if (i < s.size() && s[i] == '?') {
                    ++i;
                    answer(m_verbose ? "\r\n000\r\n" : "000\r");
                } else if (i < s.size() && s[i] == '=') {
                    ++i;
                    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                }
                break;
            }
            case '&':
                if (i < s.size()) ++i;
                digit();
                break;
            default: ok = false; break;
        }
    }
    // Formed after the whole line has been carried out, so "ATV0" is already answered with a
    // numeric result.
    result(ok ? 0 : 4);
}

void ModemSim::device(const std::string& line, std::uint64_t) {
    if (line == "RSW") {
        m_carrier = false;
        m_online = false;
    } else if (line == "EOF") {
        answer("\r\nST00\r\n");
    } else if (line == "VH0") {
        hangUp();
        answer("VH\r\n");
    }
    // VV0, VQ0, DIC and anything else: no answer.
}

void ModemSim::result(int code) {
    // Code 3 gives "NO CARRIER" between CR LF pairs, or "3" and CR, with CR LF in front when
    // framedNumeric is set.
    if (m_verbose)
        answer(std::string("\r\n") + verboseText(code) + "\r\n");
    else
        answer(std::string(m_options.framedNumeric ? "\r\n" : "") + static_cast<char>('0' + code) + "\r");
}

void ModemSim::answer(const std::string& bytes) { m_out += bytes; }

void ModemSim::connect() {
    m_carrier = true;
    m_online = true;
    m_plus = 0;
}

void ModemSim::hangUp() {
    // Counts only hang-ups that end a connection; "ATH" without a carrier is still answered OK.
    if (m_carrier) ++m_hangups;
    m_carrier = false;
    m_online = false;
}

void ModemSim::timers(std::uint64_t now) {
    // Exactly three '+' in a row, then silence: a fourth or any other byte undoes the escape. The
    // carrier stays up, so "ATO" can go back online.
    if (m_online && m_plus == 3 && m_plusGuarded && now - m_lastByteMs >= m_options.guardMs) {
        m_online = false;
        m_plus = 0;
        ++m_escapes;
        if (m_options.type != 3) result(0);
    }
    if (m_options.type == 3 && m_numberDue && now >= *m_numberDue) {
        m_numberDue.reset();
        m_dialled.push_back(m_command.substr(3));
        m_command.clear();
        switch (m_options.result) {
            case DialResult::Connect:
                answer("\r\nCN 0\r\n");
                // Type 3 answers twice: "CN 0" when the number is complete and "CO" after dialMs.
                // Only this case sets m_dialDue for type 3, which is why the code below connects
                // without looking at the result again.
                m_dialDue = now + m_options.dialMs;
                break;
            case DialResult::Busy: answer("\r\nCN19\r\n"); break;
            case DialResult::Silence: break;
            default: answer("\r\nCN 0\r\n"); break;  // dialling, and then nothing
        }
    }
    if (m_dialDue && now >= *m_dialDue) {
        m_dialDue.reset();
        if (m_options.type == 3) {
            connect();
            answer("CO\r\n");
            return;
        }
        // Read when the dial is due, so setResult() still changes a dial that is running.
        switch (m_options.result) {
            case DialResult::Connect:
                connect();
                result(1);
                break;
            case DialResult::NoCarrier: result(3); break;
            case DialResult::Busy: result(7); break;
            case DialResult::NoDialtone: result(6); break;
            case DialResult::Error: result(4); break;
            case DialResult::Ok: result(0); break;
            case DialResult::Silence: break;
        }
    }
}

std::size_t ModemSim::DataPath::take(std::span<std::uint8_t> buffer) {
    std::lock_guard lock(m_modem.m_mutex);
    // Does not ask for online mode: bytes queued before an escape can still be read after it.
    const std::size_t n = std::min(buffer.size(), m_modem.m_toScale.size());
    std::copy_n(m_modem.m_toScale.begin(), n, buffer.begin());
    m_modem.m_toScale.erase(m_modem.m_toScale.begin(), m_modem.m_toScale.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

bool ModemSim::DataPath::send(std::span<const std::uint8_t> data) {
    std::lock_guard lock(m_modem.m_mutex);
    if (!m_modem.m_online) return false;  // nothing passes without a connection
    return m_modem.m_line.send(data);
}

int ModemSim::Lines::status(int, unsigned& lines) {
    std::lock_guard lock(m_modem.m_mutex);
    lines = platform::kLineDsr | platform::kLineCts | (m_modem.m_carrier ? platform::kLineCarrier : 0u);
    return 0;
}

}  // namespace ovrixsim::modem
