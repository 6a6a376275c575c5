#pragma once
// A modem on the program's COM line, for tests: the controlling side of a
// pseudo-terminal whose device the program opens.
//
// Types 1, 2, 4 and 5 answer the AT command set: echo (E), numeric or
// verbose results (V), reset (Z), hang-up (H), back online (O), dial (D,
// also when "AT" and the rest of the command come in two writes),
// S-registers, and "+++" as the escape to command mode when a guard time of
// silence stands before and after it. Type 3 is the device with commands
// of its own (RSW, VV0, VQ0, DIC, EOF, CRN<number>, VH0) and 8- and 4-byte
// status answers read by position.
//
// A dial gives the result it is set to after a delay on the clock (a new
// dial while one runs ends the first with OK); a connection raises the carrier, which the platform's modem-status seam
// reports (lines()), and passes bytes between the line and a data path on
// which a simulated scale can sit. Every command line is logged with the
// time it arrived.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ovrixsim_hdlc/wire.h"
#include "platform/serial.h"

namespace ovrixsim::modem {

enum class DialResult { Connect, NoCarrier, Busy, NoDialtone, Error, Ok, Silence };

struct ModemOptions {
    int type = 1;
    std::uint32_t dialMs = 3000;   // from the dial command to its result
    std::uint32_t guardMs = 1000;  // the silence around "+++"
    DialResult result = DialResult::Connect;
    bool silent = false;         // a modem that answers nothing
    bool framedNumeric = false;  // numeric results as CR LF digit CR
};

struct ModemCommand {
    std::uint64_t atMs = 0;
    std::string text;  // without its CR
};

class ModemSim : public hdlc::Pumped {
public:
    ModemSim(hdlc::Wire& line, ModemOptions options);

    void pump() override;

    void setResult(DialResult result);
    // The line drops (the remote end hung up): carrier off, command mode,
    // "NO CARRIER" to the program.
    void dropCarrier();

    bool carrier() const;
    bool online() const;  // data mode
    std::vector<ModemCommand> commands() const;
    std::vector<std::string> dialled() const;
    int hangups() const;
    int escapes() const;

    // Where the scale behind the modem reads and writes.
    hdlc::Wire& dataPath() { return m_data; }
    // The modem-status seam: carrier, DSR and CTS as the modem has them.
    platform::ModemLines& lines() { return m_lines; }

private:
    class DataPath : public hdlc::Wire {
    public:
        explicit DataPath(ModemSim& modem) : m_modem(modem) {}
        std::size_t take(std::span<std::uint8_t> buffer) override;
        bool send(std::span<const std::uint8_t> data) override;
        void waitReadable(int) override {}

    private:
        ModemSim& m_modem;
    };
    class Lines : public platform::ModemLines {
    public:
        explicit Lines(ModemSim& modem) : m_modem(modem) {}
        int status(int fd, unsigned& lines) override;
        int set(int, unsigned, bool) override { return 0; }

    private:
        ModemSim& m_modem;
    };

    void byte(char c, std::uint64_t now);
    void dataByte(char c, std::uint64_t now);
    void commandLine(const std::string& line, std::uint64_t now);
    void hayes(const std::string& line, std::uint64_t now);
    void device(const std::string& line, std::uint64_t now);
    void result(int code);
    void answer(const std::string& bytes);
    void connect();
    void hangUp();
    void timers(std::uint64_t now);

    hdlc::Wire& m_line;
    ModemOptions m_options;
    DataPath m_data{*this};
    Lines m_lines{*this};
    mutable std::mutex m_mutex;

    bool m_echo = true;
    bool m_verbose = true;
    bool m_carrier = false;
    bool m_online = false;
    std::string m_command;
    std::optional<std::uint64_t> m_dialDue;
    std::optional<std::uint64_t> m_numberDue;  // type 3: the number ends with a pause
    std::deque<std::uint8_t> m_toScale;
    std::string m_out;

    // Escape detection: the time of the last byte, the '+' seen in a row.
    std::uint64_t m_lastByteMs = 0;
    int m_plus = 0;
    bool m_plusGuarded = false;

    std::vector<ModemCommand> m_commands;
    std::vector<std::string> m_dialled;
    int m_hangups = 0;
    int m_escapes = 0;
};

}  // namespace ovrixsim::modem
