// The frame layer of the HDLC link: sending the frame work record, and
// receiving one frame through the 250-byte read buffer with the idle
// accounting in 20 ms steps against the run's execution time-out.
#include <algorithm>
#include <cstring>

#include "ovrix_link/hdlc_link.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/trace.h"

namespace ovrix::link {
namespace {

constexpr std::uint32_t kIdleStepMs = 20;
constexpr std::uint32_t kLongFramePauseMs = 3000;
constexpr std::uint32_t kWriteRetryPauseMs = 100;

}  // namespace

std::string HdlcLink::shown(std::span<const std::uint8_t> info) const {
    // A password telegram ("PASSW " at its table name) shows stars only.
    static constexpr char kPassword[] = "PASSW ";
    // The table name starts at offset 8 and has 6 characters, hence the least length of 14. Other
    // telegrams are shown up to their first zero byte.
    if (info.size() >= 14 && std::memcmp(info.data() + 8, kPassword, 6) == 0) return std::string(info.size(), '*');
    std::string text;
    for (std::uint8_t b : info) {
        if (b == 0) break;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

void HdlcLink::traceTime(int level) {
    if (tracing(level)) log_dbg(m_run, level, "%s", time_stamp().c_str());
}

// The format must take one int; with a null pointer the result of the configuration is not traced.
Status HdlcLink::openLine(const char* traceFormat) {
    Status status = m_line.openLine(m_run.chan);
    // Bytes left over from the previous connection are dropped, even when the open fails, so they
    // cannot be read as part of a new frame.
    m_readFill = m_readPos = 0;
    if (status == RET_OK && m_line.isOpen()) {
        status = m_line.configureLine();
        if (traceFormat != nullptr) log_dbg(m_run, 2, traceFormat, static_cast<int>(status));
    }
    return status;
}

Status HdlcLink::sendFrame(std::uint8_t address, std::uint8_t control, std::span<const std::uint8_t> info) {
    // Longer information is cut to leave a place for the terminating zero.
    const std::size_t n = std::min(info.size(), kInfoBytes - 1);
    m_msg.address = address;
    m_msg.init_merk = control;
    std::copy_n(info.begin(), n, m_msg.info.begin());
    m_msg.length = static_cast<std::int16_t>(n);
    m_msg.info[n] = 0;
    return hdlcsend();
}

// Carries out what init_merk asks for and leaves the status in the record as well as returning it.
// Besides control bytes, init_merk can hold orders to do nothing or to open the line.
Status HdlcLink::hdlcsend() {
    m_msg.errorStatus = 0;
    log_dbg(m_run, 2, "hdlcsend      : hdlc_msg.init_merk=%x\n", static_cast<unsigned>(m_msg.init_merk));
    // The orders are compared on the full value, before it is narrowed to the control byte.
    if (m_msg.init_merk == kSendNothing1 || m_msg.init_merk == kSendNothing2) return RET_OK;
    if (m_msg.init_merk == kOpenLine) {
        // A line that is already open is left as it is and reports RET_OK.
        const Status status = m_line.isOpen() ? RET_OK : openLine("hdlcsend      : bei open err=%d\n");
        m_msg.errorStatus = status;
        return status;
    }
    const auto control = static_cast<std::uint8_t>(m_msg.init_merk);
    const std::size_t length = m_msg.length > 0 ? static_cast<std::size_t>(m_msg.length) : 0;
    traceTime(9);
    log_dbg(m_run, 9, "hdlcsend      : steuer=%x: adresse=%x:", control, m_msg.address);
    if (isIFrame(control)) {
        log_dbg(m_run, 9, "Laenge=%d", static_cast<int>(length));
        // The block number is read high byte first: 01 02 is shown as 258. With fewer than two
        // bytes there is none and 0 is shown.
        log_dbg(m_run, 9, "Block_nr=%d:", length >= 2 ? m_msg.info[0] << 8 | m_msg.info[1] : 0);
        if (tracing(9)) log_dbg(m_run, 9, "buf=%s\n", shown(m_msg.info.data(), length).c_str());
    } else if ((control & 3) == 3) {
        log_dbg(m_run, 9, "Laenge=%d", static_cast<int>(length));
        log_dbg(m_run, 9, "\n");
    }
    const Status status = hdlcsendschl();
    m_msg.errorStatus = status;
    return status;
}

// Encodes the work record and writes it to the line. A blockcheck of 1 selects the CRC, any other
// value the LRC.
Status HdlcLink::hdlcsendschl() {
    const auto control = static_cast<std::uint8_t>(m_msg.init_merk);
    const std::size_t length = m_msg.length > 0 ? static_cast<std::size_t>(m_msg.length) : 0;
    encodeFrame(m_frame, m_msg.address, control, std::span(m_msg.info.data(), length), m_run.edvConf.blockcheck == 1);
    int written = m_line.write(m_frame);
    // A write that fails is repeated on socket lines; a frame that never
    // goes out is reported, whatever its kind, so that a broken line ends
    // the operation instead of waiting for answers that cannot come.
    if (m_run.conf._modart == 2) {
        // The first write is not counted: a retryLimit of 3 allows four writes in all. A result of
        // zero counts as a failure too.
        for (int i = 1; written <= 0 && i <= m_run.edvConf.retryLimit; ++i) {
            written = m_line.write(m_frame);
            log_dbg(m_run, 9, "hdlcsendschl : %i retry os_write : rc=%i\n", i, written);
            m_line.sleepMs(kWriteRetryPauseMs);
        }
    }
    return written > 0 ? RET_OK : kEdvWriteError;
}

// Hands out one byte from the read buffer and goes to the line when the buffer is used up. count
// includes the byte handed out: a read of 5 bytes gives 5, 4, 3, 2, 1. Zero means that nothing
// came, and byte is then unchanged.
void HdlcLink::hdlc_getbyte(std::uint8_t& byte, int& count) {
    if (m_readPos >= m_readFill) {
        const int n = m_line.read(m_readBuf);
        // An error and an empty read look the same from here; hdlcempf tells a closed line apart
        // by asking m_line.ended().
        m_readFill = n > 0 ? static_cast<std::size_t>(n) : 0;
        m_readPos = 0;
        if (m_readFill == 0) {
            count = 0;
            return;
        }
    }
    byte = m_readBuf[m_readPos++];
    count = static_cast<int>(m_readFill - m_readPos) + 1;
}

// Keeps the idle count after each attempt to read: a byte sets it back to zero, silence adds a
// step. The count is a member, so silence adds up over several calls.
Status HdlcLink::check_lesen(Status status, int count, std::uint32_t& tries, std::uint32_t loops) {
    if (count > 0) {
        m_idle = 0;
        log_dbg(m_run, 9, "check_lesen: anz = %ld \n", static_cast<long>(count));
        return status;
    }
    ++m_idle;
    log_dbg(m_run, 9, "check_lesen nap : nodatcnt=%ld time=%ld\n", static_cast<long>(m_idle),
            static_cast<long>(m_idle * kIdleStepMs));
    // The step counts as 20 ms of idle time, but bytes that come meanwhile
    // end it: they are read at once.
    m_line.napMs(kIdleStepMs);
    // The limit has to be exceeded, not just reached: with a time-out of 1000 ms, step 50 goes on
    // and step 51 ends the wait. The product is taken in 64 bits so that it cannot wrap.
    if (static_cast<std::uint64_t>(m_idle) * kIdleStepMs > m_run.conf._tmo_exec) {
        // Puts the caller's counter at its end, so that its loop stops too.
        tries = loops;
        log_dbg(m_run, 9, "check_lesen : EDV_HDRLOOP: break: qtr_conf._tmo_exec=%ld\n",
                static_cast<long>(m_run.conf._tmo_exec));
        return EDV_HDRLOOP;
    }
    return RET_OK;
}

// Waits for one byte, with at most loops - 1 attempts because the count starts at 1; loops of 0 or
// 1 read nothing. Each empty attempt costs up to one idle step, and the execution time-out can end
// the wait sooner.
bool HdlcLink::readByte(std::uint8_t& byte, std::uint32_t loops) {
    for (std::uint32_t tries = 1; tries < loops; ++tries) {
        int count = 0;
        hdlc_getbyte(byte, count);
        const Status status = check_lesen(RET_OK, count, tries, loops);
        if (count > 0) return true;
        if (status == EDV_HDRLOOP) return false;
    }
    return false;
}

// Looks for DLE STX, then leaves the rest of the frame to hdlcempfschl. m_receptionDone has to be
// cleared before a new reception, or the call returns kEdvReceptionEnded without reading.
Status HdlcLink::hdlcempf(std::uint32_t loops) {
    m_msg.errorStatus = 0;
    // Bytes that begin no frame are skipped, but no more than a frame's
    // worth in one reception: a line that only ever brings noise would
    // otherwise keep this loop reading for ever, since the idle time that
    // ends a wait only grows while nothing comes.
    std::size_t skipped = 0;
    while (!m_receptionDone) {
        if (skipped > kRawFrameLimit) {
            log_dbg(m_run, 7, "hdlcempf      : no frame start in %ld bytes\n", static_cast<long>(skipped));
            return EDV_HDRLOOP;
        }
        if (!m_line.isOpen()) {
            // Opens a line that is not open yet. If that fails the reception is marked as done, so
            // further calls end at once.
            const Status status = openLine(nullptr);
            if (status != RET_OK || !m_line.isOpen()) {
                log_dbg(m_run, 2, "hdlcempf      : schnittstelle GESPERRT: err=%d", static_cast<int>(status));
                m_receptionDone = true;
                return kEdvReceptionEnded;
            }
        }
        std::uint8_t first = 0;
        int count = 0;
        hdlc_getbyte(first, count);
        // The first byte is not waited for: one empty read leads out of the function. The tests
        // run from the closed line over the time-out to the modem carrier, and EDV_HDRLOOP is left
        // when none of them has a more exact reason.
        if (count == 0) {
            // The scale closed the line: nothing can arrive on it any more.
            if (m_line.ended()) return kEdvReadError;
            if (static_cast<std::uint64_t>(m_idle) * kIdleStepMs > m_run.conf._tmo_exec) {
                log_dbg(m_run, 9, "hdlcempfschl  : EDV_HDRLOOP_6: nodatcnt=%ld: qtr_conf._tmo_exec=%ld\n",
                        static_cast<long>(m_idle), static_cast<long>(m_run.conf._tmo_exec));
                return EDV_HDRLOOP;
            }
            if (m_msg.errorStatus != 0) return m_msg.errorStatus;
            // The carrier is asked for on a quiet line alone, and just when a modem is configured.
            // Its error replaces the plain idle status.
            if (m_run.conf._modem > 0) {
                const Status carrier = m_hooks.checkCarrier();
                if (carrier != RET_OK) return carrier;
            }
            return EDV_HDRLOOP;
        }
        ++skipped;
        if (first != DLE) continue;
        std::uint8_t second = 0;
        if (!readByte(second, loops)) {
            log_dbg(m_run, 9, "hdlcempf     1: break: wieder=%d\n", static_cast<int>(loops));
            // Zero is not STX, so a DLE with nothing after it is treated like any other false
            // start.
            second = 0;
        }
        log_dbg(m_run, 9, "hdlcempf      : in STX: anzahle=%d: empfbuf[0]=%x: empfbuf[1]=%x\n", count, first, second);
        if (second == STX) {
            const Status status = hdlcempfschl(loops);
            // One reception covers one frame, whether it turned out good or bad.
            m_receptionDone = true;
            return status;
        }
        log_dbg(m_run, 7, "hdlcempf      : kein STX: continue\n");
    }
    return kEdvReceptionEnded;
}

// Collects the frame after DLE STX, judges it and leaves its contents in m_msg. The returned
// status tells the outcome, while errorStatus names the kind of reject frame that fits it.
Status HdlcLink::hdlcempfschl(std::uint32_t loops) {
    m_assembler.start();
    FrameAssembler::Step step = FrameAssembler::Step::More;
    while (step == FrameAssembler::Step::More) {
        std::uint8_t byte = 0;
        if (!readByte(byte, loops)) {
            // Position and place are read before giveUp changes the assembler's state. A
            // broken-off frame is still judged below like a finished one.
            const int at = static_cast<int>(m_assembler.position());
            switch (m_assembler.place()) {
                case FrameAssembler::Place::Body:
                    log_dbg(m_run, 9, "hdlcempfschl 0: break: wieder=%d: i=%d\n", static_cast<int>(loops), at);
                    log_dbg(m_run, 9, "hdlcempfschl 3: break: wieder=%d: i=%d\n", static_cast<int>(loops), at);
                    break;
                case FrameAssembler::Place::AfterDle:
                    log_dbg(m_run, 9, "hdlcempfschl 2: break: wieder=%d\n", static_cast<int>(loops));
                    log_dbg(m_run, 9, "hdlcempfschl 3: break: wieder=%d\n", static_cast<int>(loops));
                    break;
                case FrameAssembler::Place::CheckBytes:
                    log_dbg(m_run, 9, "hdlcempfschl 4: break: wieder=%d\n", static_cast<int>(loops));
                    log_dbg(m_run, 9, "hdlcempfschl 5: break: wieder=%d\n", static_cast<int>(loops));
                    break;
            }
            m_assembler.giveUp();
            break;
        }
        step = m_assembler.push(byte);
    }
    const std::span<const std::uint8_t> raw = m_assembler.raw();
    const std::size_t stop = m_assembler.stop();
    if (step == FrameAssembler::Step::Full) {
        traceTime(2);
        if (tracing(2))
            log_dbg(m_run, 2, "hdlcempfschl  : Daten von der Waage zu lang\n  i=%d: buffer=%s\n",
                    static_cast<int>(stop), shown(raw.subspan(2, stop - 2)).c_str());
        // The pause comes before the judgement, and a full buffer has no return of its own: the
        // verdict on the collected bytes decides the status.
        m_line.sleepMs(kLongFramePauseMs);
    }
    auto dump = [&]() {
        if (m_run.trace.testMode < 2) return;
        // Runs up to the second check byte at stop + 2, bounded by the buffer for frames that were
        // cut off.
        for (std::size_t i = 0; i <= stop + 2 && i < raw.size(); ++i)
            log_dbg(m_run, 2, "              : empfbuf[%d]=%x\n", static_cast<int>(i), raw[i]);
    };

    // Writes the information straight into m_msg.info, so the previous contents of the record are
    // gone even when the frame is refused.
    const JudgedFrame f = judgeFrame(raw, stop, m_run.edvConf.blockcheck == 1, m_msg.info);
    m_msg.address = f.address;
    m_msg.control = f.control;
    // The received control byte takes the place of the order that was last sent.
    m_msg.init_merk = f.control;
    m_msg.length = static_cast<std::int16_t>(f.infoLength);
    switch (f.verdict) {
        case FrameVerdict::Delimiter:
            log_dbg(m_run, 2, "hdlcempfschl  : Rahmen Fehler: Start/Ende-Flag\n");
            log_dbg(m_run, 2, " empfbuf[0]=%x;[1]=%x:[2]=%x:", raw[0], raw[1], raw[2]);
            log_dbg(m_run, 2, "[3]=%x:DLE=%x:i=%d\n", raw[3], DLE, static_cast<int>(stop));
            dump();
            // A framing error asks for a repeat but leaves m_rejectCount alone, so it neither uses
            // up the retries for check errors nor renews them.
            m_msg.errorStatus = kRejectFrame;
            return kEdvReject;
        case FrameVerdict::Check:
            if (m_run.trace.testMode > 0) {
                if (m_run.edvConf.blockcheck == 1)
                    log_dbg(m_run, 2, "hdlcempfschl  : =====>  CRC Falsch: i=%d\n", static_cast<int>(stop));
                else
                    log_dbg(m_run, 2, "hdlcempfschl  : =====>  LRC Falsch:  i=%d\n", static_cast<int>(stop));
                dump();
                log_dbg(m_run, 2, "                soll sein:\n");
                log_dbg(m_run, 2, "      prsum1  : empfbuf[i+1]=%x\n", f.expected1);
                log_dbg(m_run, 2, "      prsum2  : empfbuf[i+2]=%x\n", f.expected2);
            }
            // With a retryLimit of 3, three check errors ask for a repeat and the fourth gives
            // kEdvFrameReject. The count then stays at the limit, so further check errors end the
            // same way until another verdict clears it.
            if (m_rejectCount >= m_run.edvConf.retryLimit) {
                m_msg.errorStatus = kFrameRejectFrame;
                return kEdvFrameReject;
            }
            ++m_rejectCount;
            m_msg.errorStatus = kRejectFrame;
            return kEdvReject;
        case FrameVerdict::TooLong:
            // The check was right, so the run of check errors is over. errorStatus keeps the zero
            // set by hdlcempf: a frame that is too long names no reject frame.
            m_rejectCount = 0;
            log_dbg(m_run, 2, "hdlcempfschl  : Daten von der Waage zu lang: i=%d\n", static_cast<int>(stop));
            return kEdvTooLong;
        case FrameVerdict::Dle:
            m_rejectCount = 0;
            log_dbg(m_run, 2, "hdlcempfschl  : =====> Rahmen Fehler: DLE\n");
            m_msg.errorStatus = kRejectFrame;
            return kEdvReject;
        case FrameVerdict::Good: break;
    }
    // A good frame gives the next check error the full number of retries again.
    m_rejectCount = 0;
    traceTime(3);
    if (tracing(3))
        log_dbg(m_run, 3, "hdlcempfschl  : steuer=%x: adresse=%x: buff=%s: err=%d\n", f.control, f.address,
                shown(m_msg.info.data(), f.infoLength).c_str(), static_cast<int>(m_msg.errorStatus));
    return RET_OK;
}

}  // namespace ovrix::link
