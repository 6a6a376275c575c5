// The HDLC link procedure: initialisation, the connection set-up with SABM,
// sending a block with its repetitions, handing out and taking back
// received blocks, TEST and XID, and the disconnect.
#include <algorithm>
#include <cstring>
#include <optional>

#include "ovrix_link/hdlc_link.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/trace.h"

namespace ovrix::link {
namespace {

// A DM answer in send_init costs two of these pauses, so the calling thread is held for 10 s
// before it gets its status back.
constexpr std::uint32_t kDmPauseMs = 5000;
// Spaces out the passes of EdvPut when the scale answered DM or sent something the evaluation does
// not recognise, so that the retry budget is not used up in a quick burst.
constexpr std::uint32_t kRepeatPauseMs = 1000;
// Upper bound for the copy into m_xid; a longer XID answer is cut to this many bytes.
constexpr std::size_t kXidBytes = 100;

// Any value other than HIGH_PRIO is traced as low priority. The texts carry their own line end
// because they finish a trace line begun without one.
const char* prioText(std::uint8_t priority) { return priority == HIGH_PRIO ? "HIGH_PRIO--\n" : "LOW_PRIO---\n"; }

}  // namespace

// ---------------------------------------------------------------- set-up

Status HdlcLink::EdvInit(const EdvChan& channel, const HdlcAddress& address, const EdvConf& conf, const QtrConf& run) {
    // Takes over the configuration and opens the line, but sends no SABM: the connection is set up
    // later by the first call that needs it. The state is reset before the records are copied, and
    // the trace below reads the adopted copies, not the parameters.
    log_dbg(m_run, 9, "qttredv: start of EdvInit\n");
    log_dbg(m_run, 9, "---EdvInit---------------------------------------- \n");
    resetState();
    // The four records become the run's own (the caller may pass those).
    if (&channel != &m_run.chan) m_run.chan = channel;
    // The address checks in this group skip the copy when the caller passes the run's own record
    // back in, which would otherwise be assigned to itself.
    if (&address != &m_run.hdlc) m_run.hdlc = address;
    if (&conf != &m_run.edvConf) m_run.edvConf = conf;
    if (&run != &m_run.conf) m_run.conf = run;

    const EdvChan& ch = m_run.chan;
    const EdvConf& c = m_run.edvConf;
    const QtrConf& q = m_run.conf;
    log_dbg(m_run, 5, "EdvInit       : edv_chan.ddId=%s\n", ch.ddId.c_str());
    log_dbg(m_run, 5, "EdvInit       : edv_chan.IPAddr=%s\n", ch.IPAddr.c_str());
    log_dbg(m_run, 5, "EdvInit       : edv_chan.PortAddr=%d\n", static_cast<int>(ch.PortAddr));
    log_dbg(m_run, 5, "EdvInit       : edv_conf.baudrate=%d\n", static_cast<int>(c.baudrate));
    log_dbg(m_run, 5, "EdvInit       : edv_conf.parity=%c\n", c.parity);
    log_dbg(m_run, 5, "EdvInit       : edv_conf.databits=%d\n", c.databits);
    log_dbg(m_run, 5, "EdvInit       : edv_conf.stopbits=%d\n", c.stopbits);
    log_dbg(m_run, 5, "EdvInit       : edv_conf.blockcheck=%d\n", c.blockcheck);
    log_dbg(m_run, 5, "EdvInit       : edv_conf.pfTimer=%ld\n", static_cast<long>(c.pfTimer));
    log_dbg(m_run, 5, "EdvInit       : edv_conf.frameTimer=%ld\n", static_cast<long>(c.frameTimer));
    log_dbg(m_run, 5, "EdvInit       : edv_conf.retryLimit=%d\n", c.retryLimit);
    log_dbg(m_run, 5, "EdvInit       : edv_conf.windowSize=%d\n", c.windowSize);
    log_dbg(m_run, 5, "EdvInit       : edv_conf.synChar=%d\n", c.synChar);
    log_dbg(m_run, 5, "EdvInit       : edv_conf.synTime=%ld\n", static_cast<long>(c.synTime));
    log_dbg(m_run, 5, "EdvInit       : edv_conf.idleDisc=%d\n", static_cast<int>(c.idleDisc));
    log_dbg(m_run, 5, "EdvInit       : edv_conf.edvCtrl.kennung=%d\n", c.edvCtrl.kennung);
    log_dbg(m_run, 5, "EdvInit       : edv_conf.edvCtrl.size=%d\n", c.edvCtrl.size);
    log_dbg(m_run, 5, "EdvInit       : edv_conf.edvCtrl.paketSize=%d\n", c.edvCtrl.paketSize);
    log_dbg(m_run, 7, "EdvInit       : qtr_conf._modem=%d\n", q._modem);
    log_dbg(m_run, 7, "EdvInit       : qtr_conf._modart=%d\n", q._modart);
    log_dbg(m_run, 7, "EdvInit       : qtr_conf._modem_tmo=%d\n", q._modem_tmo);
    log_dbg(m_run, 7, "EdvInit       : qtr_conf._tmo_exec=%ld\n", static_cast<long>(q._tmo_exec));
    log_dbg(m_run, 7, "EdvInit       : qtr_conf._wblk=%d\n", static_cast<int>(q._wblk));
    log_dbg(m_run, 7, "EdvInit       : qtr_conf._wcmd=%d\n", static_cast<int>(q._wcmd));

    // An open line stays in use: it is never dropped without being closed.
    m_receptionDone = true;
    // The request to open the line travels in m_msg.init_merk, so it has to be in place before
    // hdlcsend() runs. A failure is reported through m_msg.errorStatus, not through the return
    // value of hdlcsend().
    m_msg.init_merk = kOpenLine;
    if (hdlcsend() != RET_OK) {
        log_dbg(m_run, 2, "EdvInit       : Error bei Init=%d\n", static_cast<int>(m_msg.errorStatus));
        return m_msg.errorStatus;
    }
    // Reached only after a successful open. EdvPut, EdvCheckGet, EdvCtrl, EdvStatus, EdvDisc and
    // EdvExit refuse to work while this flag is false; m_connected stays false until send_init has
    // received a UA.
    m_initialised = true;
    m_connected = false;
    m_receptionDone = false;
    return RET_OK;
}

// Brings the procedure back to its starting state without taking new configuration records. With
// m_connected false, the next EdvPut or EdvCheckGet that has to use the line begins with send_init
// and so with fresh sequence numbers.
Status HdlcLink::EdvClear() {
    log_dbg(m_run, 9, "qttredv: start of EdvClear\n");
    log_dbg(m_run, 9, "---EdvClear---------------------------------------- \n");
    resetState();
    m_initialised = true;
    m_connected = false;
    // The connection sequence starts here: a line the scale has closed (a
    // socket it hung up, a terminal that went away) is opened again, so
    // that the set-up that follows reaches the scale.
    if (m_line.ended()) {
        const Status status = openLine("EdvClear      : bei open err=%d\n");
        if (status != RET_OK) return status;
    }
    return RET_OK;
}

// Ends the use of the procedure. It demands the order EdvDisc, then EdvExit: while m_connected is
// set the call is refused and nothing changes. A second EdvExit gets EDV_INIT_E because the first
// one cleared m_initialised.
Status HdlcLink::EdvExit() {
    log_dbg(m_run, 9, "---EdvExit--------------------------------------------\n");
    if (!m_initialised) {
        log_dbg(m_run, 9, "EdvExit      : Fehler=%d\n", static_cast<int>(EDV_INIT_E));
        return EDV_INIT_E;
    }
    if (m_connected) {
        log_dbg(m_run, 9, "EdvExit       : Fehler=%d\n", static_cast<int>(kEdvStillConnected));
        return kEdvStillConnected;
    }
    m_receptionDone = true;
    m_initialised = false;
    return RET_OK;
}

// Changes the configured block check for a trial and puts it back afterwards. The two calls must
// come in pairs: a second call with true before the restore would save the trial value and lose
// the configured one.
void HdlcLink::switchBlockCheck(bool toOther) {
    EdvConf& c = m_run.edvConf;
    if (toOther) {
        m_savedBlockcheck = c.blockcheck;
        // Toggles between 0 and 1: 0 becomes 1, 1 becomes 0. The way back uses the saved value
        // instead of a second toggle, because a setting such as 2 would become 1 and then 0.
        c.blockcheck = static_cast<std::uint8_t>((c.blockcheck + 1) % 2);
    } else {
        c.blockcheck = m_savedBlockcheck;
    }
}

// Sends one frame to the scale and waits up to pfTimer for the reaction. The two outcomes are kept
// apart: the return value is false only when sending failed, and then wait is left untouched; a
// time-out or line error during the wait comes back in wait with the return value true. The answer
// itself is found in m_answer.
bool HdlcLink::ask(const char* tag, std::uint8_t control, std::span<const std::uint8_t> info, Status& wait) {
    if (sendFrame(m_run.hdlc.destination, control, info) != RET_OK) return false;
    // Has to be cleared between sending and reading, so that the wait starts without a completed
    // reception left over from an earlier frame.
    m_receptionDone = false;
    wait = lesen_waage(static_cast<std::uint32_t>(m_run.edvConf.pfTimer));
    if (wait != RET_OK) log_dbg(m_run, 2, "%s: nach lesen_waage(): err=%d\n", tag, static_cast<int>(wait));
    return true;
}

// Does the second read that a set m_retry asks for and clears the flag after it, so the request is
// served once. Without a request it returns RET_OK and leaves m_answer alone; with one, m_answer
// afterwards reflects the second read.
Status HdlcLink::retryWait(const char* tag) {
    if (!m_retry) return RET_OK;
    log_dbg(m_run, 7, "%s: retry=%d\n", tag, 1);
    const Status again = lesen_waage(static_cast<std::uint32_t>(m_run.edvConf.pfTimer));
    m_retry = false;
    return again;
}

// Sets the connection up by sending SABM until the scale answers UA, answers DM, or the attempts
// run out. Variable i counts the failed attempts, and because the loop runs while i <= retryLimit,
// a limit of 3 allows four SABMs. EdvPut, EdvCheckGet, EdvCtrl and EdvStatus call it with par 0
// whenever they find m_connected false.
Status HdlcLink::send_init(int par) {
    const EdvConf& c = m_run.edvConf;
    log_dbg(m_run, 5, "---send_init  : par=%d---\n", par);
    m_repeatCount = 0;
    if (m_hooks.showRepeats) m_hooks.showRepeats(m_repeatCount);
    // A read with no waiting time takes in what is already pending on the port before the first
    // SABM goes out. Its result is ignored on purpose, since an empty port is fine here.
    lesen_waage(0);
    log_dbg(m_run, 5, "read port\n");

    Status status = RET_OK;
    bool switched = false;
    int i = 0;
    while (i <= c.retryLimit) {
        Status wait = RET_OK;
        if (!ask("send_init     ", kSABM, {}, wait)) return m_msg.errorStatus;
        if (wait != RET_OK) {
            ++m_repeatCount;
            status = kEdvNoSetUp;
            m_run.tel._Q_Nummer = kEdvNoSetUp;
            m_run.tel._E_level = 1;
            if (m_hooks.showRepeats) m_hooks.showRepeats(m_repeatCount);
            ++i;
            // The last attempt tries the other block check. With retryLimit 3, the third time-out
            // makes i equal to 3 and switches; the fourth SABM then goes out with the other
            // setting. If that one times out too, the branch below restores the configured value
            // and the loop ends with i at 4.
            if (i == c.retryLimit && !switched) {
                switched = true;
                switchBlockCheck(true);
            } else if (switched) {
                switchBlockCheck(false);
                switched = false;
            }
            continue;
        }
        status = RET_OK;
        // A requested second read does not count as a failed attempt: i stays as it is and the
        // SABM is sent again. Loss of the carrier ends the set-up at once, after the configured
        // block check has been restored.
        if (m_retry) {
            if (retryWait("send_init     ") == kCarrierLost) {
                m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + i);
                if (switched) switchBlockCheck(false);
                return kCarrierLost;
            }
            continue;
        }
        if (m_answer == kUA || m_answer == (kUA | kPollFinal)) {
            // A UA during the trial shows that the scale works with the other block check. The
            // configured value is put back and the caller is told through its own status; the
            // connection is not marked as up.
            if (switched) {
                switchBlockCheck(false);
                m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + i);
                return kEdvOtherBlockCheck;
            }
            m_connected = true;
            m_answer = 0;
            m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + i);
            if (par != 1) {
                m_vs = 0;
                m_vr = 0;
                m_lastControl = 0xFF;
                m_lastLength = 0;
            }
            return RET_OK;
        }
        // DM says that the scale refuses the connection for now. Repeating the SABM at once would
        // not help, so the loop is left after the pauses, and the caller decides whether to try
        // again.
        if (m_answer == kDM || m_answer == (kDM | kPollFinal)) {
            status = kEdvDisconnectMode;
            log_dbg(m_run, 7, "send_init     : Disconnect Mode: sleep 5 sec \n");
            for (int k = 0; k < 2; ++k) {
                // When sync characters are configured, one sync transmission goes out ahead of
                // each pause.
                if (c.synChar == 1) sync_senden();
                m_line.sleepMs(kDmPauseMs);
            }
            break;
        }
        ++i;
        if (switched) {
            switchBlockCheck(false);
            switched = false;
        }
    }
    // Needed for the DM exit, which leaves the loop while the trial setting may still be active.
    if (switched) switchBlockCheck(false);
    m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + i);
    return status;
}

// ---------------------------------------------------------------- sending

HdlcLink::SendSlot* HdlcLink::blockSlot() {
    // The table maps a send number to the slot that holds the block, with -1 for none. The result
    // depends on the current m_vs, so it has to be fetched before m_vs moves on, and callers must
    // expect a null pointer.
    const int handle = m_sendHandle[m_vs];
    return handle < 0 ? nullptr : &m_slots[static_cast<std::size_t>(handle)];
}

// Kind 255 is the mark that EdvPut searches for. The status is deliberately not touched: endPut
// frees the slot first and reads its status afterwards.
void HdlcLink::freeSlot(SendSlot& slot) {
    slot.kind = 255;
    slot.link = 0;
}

Status HdlcLink::sendSlotFrame(SendSlot& slot) {
    const std::uint8_t control = slot.kind == 3 ? kUI : iFrameControl(m_vr >> 5, m_vs, true);
    return sendFrame(slot.address, control, std::span(slot.data.data(), slot.length));
}

// Sends one block and does not return until it is acknowledged, answered otherwise, or given up.
// The data is copied into a slot, so the caller's buffer is needed only during the call.
// putTimeout selects between two ways of waiting: kWaitWithoutBudget waits with that value,
// anything else waits with pfTimer and evaluates the answers in full.
Status HdlcLink::EdvPut(Block& block, std::uint32_t putTimeout, std::uint8_t priority) {
    log_dbg(m_run, 9, "---EdvPut----------------------------------");
    log_dbg(m_run, 9, "%s", prioText(priority));
    if (const Status refused = refusePut(block); refused != RET_OK) return refused;
    std::size_t index = 0;
    while (index < kSendSlots && m_slots[index].kind != 255) ++index;
    if (index == kSendSlots) return kEdvNoSlot;
    m_current = index;
    PutRun put{block, priority, index, m_slots[index], static_cast<std::uint32_t>(m_run.edvConf.pfTimer)};
    // The numeric value of the priority is added to the configured limit, so the two priorities
    // get different numbers of passes. The loop includes the limit itself.
    const auto limit = static_cast<std::uint8_t>(m_run.edvConf.retryLimit + priority);

    // Each pass: set the connection up when it is down, send the block (or
    // repeat it), wait for the scale's answer and act on it.
    while (put.r <= limit) {
        // Carries the result of the previous wait into sendPutFrame, which repeats the block only
        // for certain errors. After a new set-up it is replaced by RET_OK, so an error from the
        // old connection does not trigger a repetition.
        Status passStatus = put.lastWait;
        if (!m_connected) {
            const Status s = send_init(0);
            if (s != RET_OK) {
                log_dbg(m_run, 2, "EdvPut        : Fehler init=%d\n", static_cast<int>(kEdvNoSetUp));
                // The slot has to be handed back on this exit too, otherwise it would stay
                // occupied after the call and the free slots would run out.
                freeSlot(put.slot);
                return s;
            }
            passStatus = s;
        }
        if (!sendPutFrame(put, passStatus)) return putSendFailed(put);
        m_receptionDone = false;
        // Cleared before the wait so that a time-out seen afterwards belongs to this pass;
        // waitAndEvaluate decides by it whether to poll the scale.
        m_timeout = false;
        log_dbg(m_run, 2, "EdvPut        : vor lesen_waage: put_timeout=%ld\n", static_cast<long>(putTimeout));
        const PutStep step = putTimeout == kWaitWithoutBudget ? waitWithoutBudget(put) : waitAndEvaluate(put);
        if (step == PutStep::Return) return put.result;
        if (step == PutStep::Leave) break;
    }
    return endPut(put);
}

// The length check protects the copy into the slot in sendPutFrame, which takes usedSize bytes
// without testing again. Both refusals happen before a slot is looked for, so there is nothing to
// release.
Status HdlcLink::refusePut(const Block& block) const {
    if (!m_initialised) {
        log_dbg(m_run, 2, "EdvPut        : Fehler=%d: Schnittstelle nicht init\n", static_cast<int>(EDV_INIT_E));
        return EDV_INIT_E;
    }
    if (block.usedSize > kLongestBlock) {
        log_dbg(m_run, 2, "EdvPut        : Fehler=%d: Daten zu lang\n", static_cast<int>(kEdvTooLong));
        return kEdvTooLong;
    }
    return RET_OK;
}

// Fills the slot and sends it if this pass calls for it. There are three cases: the first pass or
// one after a lost connection sends the block as new, a pass after one of two wait errors repeats
// it, and any other pass sends nothing and lets the caller wait again. False means that sending
// failed.
bool HdlcLink::sendPutFrame(PutRun& put, Status passStatus) {
    SendSlot& slot = put.slot;
    slot.address = m_run.hdlc.destination;
    slot.kind = put.priority == HIGH_PRIO ? 3 : 0;
    // Limited to a new transmission: the status records what has become of the block, and
    // overwriting it on a later pass would wipe out an acknowledgement that has already been
    // noted.
    if (put.r == 0 || put.freshAfterReset) slot.status = kEdvNotAcknowledged;
    slot.capacity = put.block.capacity;
    slot.length = put.block.usedSize;
    slot.link = 0;
    if (put.block.bufAddr != nullptr) std::copy_n(put.block.bufAddr, put.block.usedSize, slot.data.begin());
    // Registers the slot under the current send number, so that blockSlot() finds the block when
    // an answer is evaluated. A UI frame is entered the same way although it carries no number.
    m_sendHandle[m_vs] = static_cast<int>(put.index);

    if ((put.r == 0 || put.freshAfterReset) && slot.status == kEdvNotAcknowledged) {
        put.freshAfterReset = false;
        log_dbg(m_run, 7, "EdvPut        : steuer=%x adr=%x szaehler=%d ih=%d status=%d\n",
                slot.kind == 3 ? kUI : iFrameControl(m_vr >> 5, m_vs, true), slot.address, m_vs,
                static_cast<int>(put.index), static_cast<int>(slot.status));
        return sendSlotFrame(slot) == RET_OK;
    }
    if (put.r > 0 && (passStatus == EDV_HDRLOOP || passStatus == kEdvNotAcknowledged)) {
        // The repetition is built from the slot: the work record may hold a
        // frame received since.
        log_dbg(m_run, 2, "EdvPut        : repetition err=%d\n", static_cast<int>(passStatus));
        return sendSlotFrame(slot) == RET_OK;
    }
    return true;
}

HdlcLink::PutStep HdlcLink::waitWithoutBudget(PutRun& put) {
    // The wait has no budget; the put ends once its block is acknowledged
    // and otherwise counts its passes.
    put.lastWait = lesen_waage(kWaitWithoutBudget);
    // The receive number that acknowledges this block, in its place in the top three bits. With
    // m_vs 2 it is 0x60, and RR with P/F is then 0x60 + 0x11 = 0x71; with m_vs 7 the sum 256 is
    // cut to 0, and the answer is 0x11.
    const auto n = static_cast<std::uint8_t>(((m_vs + 1) * 32) & 0xFF);
    if (put.slot.status == RET_OK) {
        // A status of RET_OK means the acknowledgement was already dealt with during the read and
        // m_vs has moved on, so the block's own number is one back. Adding 7 modulo 8 does that
        // without going negative: 0 gives 7.
        m_sendHandle[(m_vs + 7) & 7] = -1;
        // A UI frame uses up no send number, so the advance made for it is taken back.
        if (put.priority == HIGH_PRIO) m_vs = static_cast<std::uint8_t>((m_vs + 7) & 7);
        return putDone(put);
    }
    if (put.lastWait == RET_OK && put.priority == LOW_PRIO && m_answer == n + 0x11) return putAcknowledged(put);
    if (put.lastWait == RET_OK && put.priority == HIGH_PRIO && (m_answer & 1) != 0) {
        // The scale answers a UI frame with a UI frame and an RR.
        if (m_answer == kUI) {
            m_uiAnswer = true;
        } else if (m_uiAnswer) {
            m_uiAnswer = false;
            return putDone(put);
        }
    }
    ++put.r;
    return PutStep::Again;
}

// Waits for one answer and decides whether the put is finished, goes round again or gives up. The
// order of the checks matters: an acknowledgement already entered in the slot comes first, then
// the special handling of UI frames, and the general answers last. Only when none of them fits
// does the time-out flag decide.
HdlcLink::PutStep HdlcLink::waitAndEvaluate(PutRun& put) {
    put.lastWait = lesen_waage(put.pfTimer);
    if (put.lastWait != RET_OK) {
        ++put.r;
        log_dbg(m_run, 2, "EdvPut        : nach lesen_waage(): err=%d repetition=%d\n", static_cast<int>(put.lastWait),
                put.r);
        log_dbg(m_run, 2, "EdvPut        : nach lesen_waage(): zeitout=%d retry=%d\n", m_timeout ? 1 : 0,
                m_retry ? 1 : 0);
        return PutStep::Again;
    }
    // The answer of interest is still to come, so another read is done here, and the checks below
    // work on the m_answer it leaves. Its status is kept in lastWait for the next pass and for
    // endPut.
    if (m_retry) {
        log_dbg(m_run, 7, "EdvPut        : retry=%d\n", 1);
        put.lastWait = lesen_waage(put.pfTimer);
        m_retry = false;
    }
    log_dbg(m_run, 9, "EdvPut        : antwort=%x szaehler=%d ih=%d status=%d retries=%d\n", m_answer, m_vs,
            static_cast<int>(put.index), static_cast<int>(put.slot.status), m_stats.retries);

    // 1. Acknowledged by an RR without P/F in the evaluation.
    if (put.slot.status == RET_OK) {
        m_sendHandle[(m_vs + 7) & 7] = -1;
        if (put.priority == LOW_PRIO) return putDone(put);
        m_vs = static_cast<std::uint8_t>((m_vs + 7) & 7);  // a UI frame takes no number
        if (m_uiAnswer) {
            m_uiAnswer = false;
            return putDone(put);
        }
        // The RR has arrived but the UI answer has not. The status is set back, since leaving it
        // at RET_OK would make the next pass take the same acknowledgement for a new one.
        put.slot.status = kEdvNotAcknowledged;
        ++put.r;
        return PutStep::Again;
    }
    // 2. A UI frame waits for the scale's UI answer.
    if (put.priority == HIGH_PRIO && (m_answer & 1) != 0) return takeUiAnswer(put);
    // 3. Both priorities.
    if (const std::optional<PutStep> step = takeAnswer(put)) return *step;
    log_dbg(m_run, 5, "EdvPut        : vor zeitout = %d\n", m_timeout ? 1 : 0);
    // An answer came that no check recognised. Without a time-out the put pauses and uses up one
    // pass; after a time-out it asks the scale for its state instead.
    if (!m_timeout) {
        m_line.sleepMs(kRepeatPauseMs);
        ++put.r;
        return PutStep::Again;
    }
    return pollAfterTimeout(put);
}

// Evaluates supervisory and unnumbered answers to a high-priority block. The put is complete after
// two frames, the UI answer and then another one, and m_uiAnswer holds the first half between
// passes.
HdlcLink::PutStep HdlcLink::takeUiAnswer(PutRun& put) {
    const std::uint8_t answer = m_answer;
    SendSlot* bs = blockSlot();
    auto setBlockSlot = [&](Status s) {
        if (bs != nullptr) bs->status = s;
    };
    // The mask removes the receive number and keeps the P/F bit, so an RNR with any number
    // matches, provided P/F is clear.
    if ((answer & 0x1F) == kRNR) {
        log_dbg(m_run, 7, "EdvPut   HIGH : RNR RAHMEN gekommen  antwort=%x retries=%d\n", answer, m_stats.retries);
        m_answer = 0;
        setBlockSlot(kEdvNotAcknowledged);
        ++put.r;
        // w counts the passes in which the scale was merely busy or still owed its second frame.
        // They use up the budget through r, but are subtracted again when the retries go into the
        // statistics.
        ++put.w;
    } else if (answer == kUI) {
        log_dbg(m_run, 7, "EdvPut   HIGH : UI RAHMEN gekommen  antwort=%x\n", answer);
        m_uiAnswer = true;
        m_answer = 0;
        setBlockSlot(kEdvWaiting);
        log_dbg(m_run, 7, "EdvPut   HIGH : RETURN WAIT retries=%d status=%d\n", m_stats.retries,
                static_cast<int>(put.slot.status));
        ++put.r;
        ++put.w;
    } else if (m_uiAnswer) {
        m_uiAnswer = false;
        return putDone(put);
    } else {
        setBlockSlot(kEdvNotAcknowledged);
    }
    return PutStep::Again;
}

// Evaluates the answers that apply to both priorities and returns nothing when it does not
// recognise the answer, which leaves the decision to the caller. Recognised answers are cleared
// from m_answer, so the next pass does not act on them twice.
std::optional<HdlcLink::PutStep> HdlcLink::takeAnswer(PutRun& put) {
    const std::uint8_t answer = m_answer;
    const auto n = static_cast<std::uint8_t>(((m_vs + 1) * 32) & 0xFF);
    SendSlot* bs = blockSlot();
    auto setBlockSlot = [&](Status s) {
        if (bs != nullptr) bs->status = s;
    };
    if (answer == n + 0x11) return putAcknowledged(put);
    // RNR with P/F and the next receive number, for example 0x75 with m_vs 2. The scale is not
    // ready, so the block is kept as unacknowledged and the pass is noted as waiting.
    if (answer == n + 0x15) {
        log_dbg(m_run, 7, "EdvPut        : Antwort RNR ist gekommen antwort=%x\n", answer);
        m_answer = 0;
        m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + put.r);
        setBlockSlot(kEdvNotAcknowledged);
        ++put.r;
        ++put.w;
        return PutStep::Again;
    }
    if ((answer & 0x11) == 0x10 || answer == kUI) {
        log_dbg(m_run, 7, "EdvPut        : INFO FRAME received: antwort=%x\n", answer);
        m_answer = 0;
        setBlockSlot(kEdvWaiting);
        log_dbg(m_run, 7, "EdvPut        : RETURN WAIT retry=%d\n", m_retry ? 1 : 0);
        return PutStep::Again;
    }
    if (answer == (kREJ | kPollFinal)) {
        m_answer = 0;
        ++m_stats.rejectsSent;
        ++put.r;
        return PutStep::Again;
    }
    if (answer == kFRMR) {
        log_dbg(m_run, 5, "EdvPut        : U_FRMR  gekommen\n");
        // A short read picks up what still follows the frame reject. m_answer is cleared after it,
        // because the read can set it again.
        lesen_waage(1);
        m_answer = 0;
        m_connected = false;
        resetBlockSlot();
        ++m_stats.rejectsSent;
        ++put.r;
        // The connection is down now, so the next pass starts with send_init. This flag then makes
        // sendPutFrame send the block as new under the reset numbers, although r is no longer 0.
        put.freshAfterReset = true;
        return PutStep::Again;
    }
    // RR with the block's own number: the scale still expects this block and has not taken it.
    // With m_vs 2 this is 0x51, against 0x71 for an acknowledgement.
    if (answer == ((m_vs * 32 + 0x11) & 0xFF)) {
        log_dbg(m_run, 5, "EdvPut        : Wiederholung: szaehler=%d\n", m_vs);
        m_answer = 0;
        ++put.r;
        return PutStep::Again;
    }
    if (answer == (kDM | kPollFinal) || answer == kDM) {
        log_dbg(m_run, 5, "EdvPut        : DM-Mode: szaehler=%d\n", m_vs);
        m_answer = 0;
        m_connected = false;
        // A block that is still unacknowledged is not sent again on this call. The put ends with
        // kEdvWaiting, and the caller has to decide about a new attempt; the next call that needs
        // the line sets it up again.
        if (bs != nullptr && bs->status == kEdvNotAcknowledged) return putWaiting(put, *bs);
        m_line.sleepMs(kRepeatPauseMs);
        ++put.r;
        resetBlockSlot();
        put.freshAfterReset = true;
        return PutStep::Again;
    }
    if (answer == (kDISC | kPollFinal)) {
        log_dbg(m_run, 5, "EdvPut        : in status == U_DISC\n");
        m_answer = 0;
        m_connected = false;
        ++put.r;
        put.freshAfterReset = true;
        return PutStep::Again;
    }
    return std::nullopt;
}

// Finds out what became of the block after a time-out, by asking the scale instead of blindly
// repeating. The receive number in the answer tells: one further than m_vs means the block arrived
// and only its acknowledgement was lost, m_vs itself means the block is missing. An answer that
// fits nothing leads to endPut.
HdlcLink::PutStep HdlcLink::pollAfterTimeout(PutRun& put) {
    // The number the scale acknowledges the block with, as it stood before
    // the poll.
    const auto n = static_cast<std::uint8_t>(((m_vs + 1) * 32) & 0xFF);
    // The poll after a time-out: RR with P asks for the scale's state.
    if (!ask("EdvPut        : zeitout=1", kRR | kPollFinal, {}, put.lastWait)) {
        put.result = putSendFailed(put);
        return PutStep::Return;
    }
    // Not even the poll was answered, so further passes are pointless and the put ends with the
    // status of the line or of the slot.
    if (put.lastWait != RET_OK) return PutStep::Leave;
    if (m_retry) {
        log_dbg(m_run, 7, "EdvPut        : retry=%d: timeout ist abgelaufen\n", 1);
        lesen_waage(put.pfTimer);
        m_retry = false;
    }
    log_dbg(m_run, 9, "EdvPut        : zeitout=1 antwort=%x szaehler=%d ih=%d status=%d\n", m_answer, m_vs,
            static_cast<int>(put.index), static_cast<int>(put.slot.status));
    // Kept in a local variable because the further read in the frame reject branch can overwrite
    // m_answer.
    const std::uint8_t polled = m_answer;
    SendSlot* bs = blockSlot();
    if (polled == kFRMR) {
        log_dbg(m_run, 5, "EdvPut        : zeitout=1: U_FRMR  gekommen\n");
        // The information field of a frame reject begins with the control byte of the rejected
        // frame. It has to be saved before the next read, which may reuse m_msg.
        const std::uint8_t rejected = m_msg.info[0];
        const Status after = lesen_waage(1);
        m_connected = false;
        if (bs != nullptr) {
            bs->status = RET_OK;
            freeSlot(*bs);
        }
        m_sendHandle[m_vs] = -1;
        if (rejected == (kRR | kPollFinal) && after == RET_OK) {
            // The frame reject answered the poll: the block had arrived.
            ++m_stats.iFramesSent;
            // Counted and numbered like a normal acknowledgement. The connection is nevertheless
            // down, so the next call starts with a SABM and sets the numbers back to 0.
            m_vs = static_cast<std::uint8_t>((m_vs + 1) & 7);
            return putDone(put);
        }
        m_answer = 0;
        ++m_stats.rejectsSent;
        ++put.r;
        put.freshAfterReset = true;
        return PutStep::Again;
    }
    if (polled == n + 0x11) return putAcknowledged(put);
    if (polled == ((m_vs * 32 + 0x11) & 0xFF)) {
        log_dbg(m_run, 5, "EdvPut        : Wiederholung: szaehler=%d\n", m_vs);
        m_answer = 0;
        ++put.r;
        return PutStep::Again;
    }
    if (polled == (kREJ | kPollFinal)) {
        log_dbg(m_run, 5, "EdvPut        : REJ-Rahmen: szaehler=%d\n", m_vs);
        m_answer = 0;
        ++m_stats.rejectsSent;
        ++put.r;
        return PutStep::Again;
    }
    if (polled == (kDM | kPollFinal) || polled == kDM) {
        log_dbg(m_run, 5, "EdvPut        : DM-Mode: szaehler=%d\n", m_vs);
        m_line.sleepMs(kRepeatPauseMs);
        m_connected = false;
        m_answer = 0;
        // Same rule as for a DM received as a direct answer: an unacknowledged block ends the put
        // with kEdvWaiting, any other state leads to a new set-up and a new transmission.
        if (bs != nullptr && bs->status == kEdvNotAcknowledged) return putWaiting(put, *bs);
        resetBlockSlot();
        put.freshAfterReset = true;
        return PutStep::Again;
    }
    return PutStep::Leave;
}

// Common successful end of a put: clears the answer, frees the slot and books the repetitions.
// With r at 3 and w at 1, two retries are added.
HdlcLink::PutStep HdlcLink::putDone(PutRun& put) {
    m_answer = 0;
    freeSlot(put.slot);
    m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + (put.r - put.w));
    log_dbg(m_run, 5, "EdvPut");
    log_dbg(m_run, 5, "   : iFramesSent=%d retries=%d\n", m_stats.iFramesSent, m_stats.retries);
    put.result = RET_OK;
    return PutStep::Return;
}

// The table entry must be cleared before m_vs advances, as it is stored under the old number. The
// number runs modulo 8, so 7 is followed by 0.
HdlcLink::PutStep HdlcLink::putAcknowledged(PutRun& put) {
    ++m_stats.iFramesSent;
    put.slot.status = RET_OK;
    m_sendHandle[m_vs] = -1;
    m_vs = static_cast<std::uint8_t>((m_vs + 1) & 7);
    return putDone(put);
}

// Ends the put without an acknowledgement and without a line error. The result is kEdvWaiting,
// while the slot's own status is set to RET_OK so that it no longer counts as open.
HdlcLink::PutStep HdlcLink::putWaiting(PutRun& put, SendSlot& waiting) {
    waiting.status = RET_OK;
    m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + put.r);
    put.result = kEdvWaiting;
    return PutStep::Return;
}

// After a failed send the state of the scale is unknown, so the connection is treated as down and
// the next call that needs it begins with send_init.
Status HdlcLink::putSendFailed(PutRun& put) {
    m_connected = false;
    freeSlot(put.slot);
    return m_msg.errorStatus;
}

// Detaches the block from the current send number before a new set-up. The put in progress still
// holds its reference to the slot, and sendPutFrame fills in kind, status and length again on the
// next pass.
void HdlcLink::resetBlockSlot() {
    if (SendSlot* bs = blockSlot()) {
        bs->status = RET_OK;
        freeSlot(*bs);
    }
    m_sendHandle[m_vs] = -1;
}

// End of a put that ran out of passes or gave up after the poll. Write, read and carrier errors
// take precedence over the slot status, since they tell the caller that the line itself has
// failed; otherwise the slot status says how far the block got.
Status HdlcLink::endPut(PutRun& put) {
    SendSlot& slot = put.slot;
    m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + (put.r - put.w));
    freeSlot(slot);
    log_dbg(m_run, 9, "EdvPut end    : antwort=%x: szaehler=%d: ih=%d: status=%d\n", m_answer, m_vs,
            static_cast<int>(put.index), static_cast<int>(slot.status));
    const Status lastWait = put.lastWait;
    if (lastWait == kEdvWriteError || lastWait == kEdvReadError || lastWait == kModemNoCarrier) return lastWait;
    log_dbg(m_run, 9, "EdvPut END    : return(status)=%d retries=%d\n", static_cast<int>(slot.status), m_stats.retries);
    return slot.status;
}

// ---------------------------------------------------------------- receiving

Status HdlcLink::EdvCheckGet(std::uint8_t priority, Block& block, std::uint32_t timeout) {
    // Looks for a received block of the given priority and lends it to the caller. The block stays
    // at the head of its queue, so the same one is returned again until EdvFreeBuf releases it. A
    // block that is already queued is handed out without touching the line.
    log_dbg(m_run, 9, "---EdvCheckGet--------timeout=%ld-----------", static_cast<long>(timeout));
    m_rejectCount = 0;
    log_dbg(m_run, 9, "%s", prioText(priority));
    if (!m_initialised) {
        log_dbg(m_run, 2, "EdvCheckGet   : Fehler=%d: Schnittstelle nicht init\n", static_cast<int>(EDV_INIT_E));
        return EDV_INIT_E;
    }
    Queue& queue = queueOf(priority);
    const auto pfTimer = static_cast<std::uint32_t>(m_run.edvConf.pfTimer);
    int attempts = 0;
    bool sabmNote = false;
    Status last = RET_OK;
    // One counted attempt ends the loop. Rejected frames and the single extra pass after a fresh
    // set-up are not counted, so they lead to another read.
    while (attempts <= 0) {
        if (!queue.order.empty()) break;
        if (!m_connected) {
            const Status s = send_init(0);
            if (s != RET_OK) {
                log_dbg(m_run, 2, "EdvCheckGet   : Fehler=%d: Schnittstelle initialisieren\n", static_cast<int>(s));
                return s;
            }
        }
        m_timeout = false;
        m_receptionDone = false;
        last = lesen_waage(timeout);
        if (last != RET_OK) {
            log_dbg(m_run, 2, "EdvCheckGet   : nach lesen_waage(): err =%d\n", static_cast<int>(last));
            // With _ablk at 1 a read without a message ends the call at once; a rejected frame is
            // excepted and is waited for again.
            if (m_run.tel._ablk == 1 && last != kEdvReject) {
                log_dbg(m_run, 9, "EDVCHECKGET   : g_tel._ablk=%d:", m_run.tel._ablk);
                log_dbg(m_run, 9, "timeout=%ld: break weil keine Meldung\n", static_cast<long>(timeout));
                break;
            }
            // A timeout of 0 means a single look at the line, whatever the result, so even a
            // rejected frame does not cause another read.
            if (timeout == 0) break;
            if (last != kEdvReject) ++attempts;
            if (last == kCarrierLost) break;
            continue;
        }
        if (m_retry) {
            log_dbg(m_run, 7, "EdvCheckGet   : retry=%d\n", 1);
            lesen_waage(pfTimer);
            log_dbg(m_run, 7, "EdvCheckGet   : antwort=%x\n", m_answer);
            // The mask ignores the receive number, so any RR with P/F from the scale's address
            // fits. The scale is asking for a sign of life and gets its RR at once: with m_vr 0x40
            // the control byte is 0x01 | 0x10 | 0x40 = 0x51.
            if ((m_answer & 0x1F) == (kRR | kPollFinal) && m_answerAddress == m_run.hdlc.destination) {
                log_dbg(m_run, 7, "EdvCheckGet   : sofort Quit: RR+PF_BIT mit srcAddr\n");
                sendFrame(m_run.hdlc.source, static_cast<std::uint8_t>(kRR | kPollFinal | m_vr));
                // A caller that did not want to wait is not held up by the time-out of this
                // follow-up read either.
                lesen_waage(timeout > 0 ? pfTimer : 0);
            }
            m_retry = false;
        }
        if (queue.order.empty()) {
            if (timeout == 0) break;
            // Both numbers at 0 mean that no block has been exchanged since the set-up. One
            // further read is granted in that case; sabmNote keeps it from being repeated without
            // end.
            if (m_vs == 0 && m_vr == 0 && !sabmNote) {
                log_dbg(m_run, 2, "EdvCheckGet   : SABM command -> repeat loop \n");
                sabmNote = true;
                continue;
            }
        }
        ++attempts;
    }
    if (!queue.order.empty()) {
        QueueEntry& e = queue.entries[queue.order.front()];
        block.capacity = e.capacity;
        block.usedSize = e.usedSize;
        // This is the address inside the queue entry, not a copy. EdvFreeBuf recognises the block
        // by this very pointer, so the caller must pass it back unchanged and stop using the data
        // afterwards.
        block.bufAddr = e.data.data();
        const bool high = priority == HIGH_PRIO;
        if (tracing(9))
            log_dbg(m_run, 9,
                    high ? "EdvCheckGet  H: usedSize=%d: Buffer=%s\n" : "EdvCheckGet   : usedSize=%d: Buffer=%s\n",
                    e.usedSize, shown(e.data.data(), e.usedSize).c_str());
        log_dbg(m_run, 5,
                high ? "EdvCheckGet  H: iFramesRecvd=%d retries=%d\n" : "EdvCheckGet   : iFramesRecvd=%d retries=%d\n",
                m_stats.iFramesRecvd, m_stats.retries);
        return RET_OK;
    }
    // Without an error the empty queue itself is the result: kEdvWaiting says that nothing has
    // been received.
    const Status status = last != RET_OK ? last : kEdvWaiting;
    log_dbg(m_run, 2, "EdvCheckGet   : return=%d\n", static_cast<int>(status));
    return status;
}

// Releases a block lent by EdvCheckGet. It is identified by its address and has to be the oldest
// in one of the two queues, so blocks of the same priority are given back in the order of their
// reception. Another address gives kEdvNotAtHead and changes nothing.
Status HdlcLink::EdvFreeBuf(const Block& block) {
    log_dbg(m_run, 9, "---EdvFreeBuf-----------------------------------------\n");
    auto headData = [](const Queue& q) -> const std::uint8_t* {
        return q.order.empty() ? nullptr : q.entries[q.order.front()].data.data();
    };
    log_dbg(m_run, 9, "EdvFreeBuf: BUF->bufAddr=%d RQUEUE_ROOT->buf=%d,RQUEUE_ROOT_H->buf=%d\n",
            block.bufAddr != nullptr, headData(m_queue) != nullptr, headData(m_uiQueue) != nullptr);
    if (!m_initialised) {
        log_dbg(m_run, 9, "EdvFreeBuf: Fehler=%d: EDV_INIT_E\n", static_cast<int>(EDV_INIT_E));
        return EDV_INIT_E;
    }
    // With both queues empty there is nothing to release, and this counts as success whatever
    // address was passed.
    if (m_queue.order.empty() && m_uiQueue.order.empty()) {
        log_dbg(m_run, 2, "EdvFreeBuf: Queue already empty\n");
        return RET_OK;
    }
    for (Queue* q : {&m_queue, &m_uiQueue}) {
        if (block.bufAddr != nullptr && block.bufAddr == headData(*q)) {
            // The entry number goes back to the free list, so the storage can be used for a later
            // reception. The pop has to come last, because the two lines before it still read the
            // number from the head.
            q->free.push_back(q->order.front());
            q->entries[q->order.front()].data[0] = 0;
            q->order.pop_front();
            return RET_OK;
        }
    }
    log_dbg(m_run, 2, "EdvFreeBuf: RETURN: Fehler=%d: EDV_PARNOTOK_E\n", static_cast<int>(kEdvNotAtHead));
    return kEdvNotAtHead;
}

// ---------------------------------------------------------------- control

Status HdlcLink::EdvCtrl(int kind, const CtrlArgument& argument) {
    log_dbg(m_run, 9, "---EdvCtrl---------------------------------------- \n");
    if (!m_initialised) {
        log_dbg(m_run, 9, "EdvCtrl       : Fehler=%d: Schnittstelle nicht init\n", static_cast<int>(EDV_INIT_E));
        return EDV_INIT_E;
    }
    // Address and configuration must not change under a live connection; the caller has to run
    // EdvDisc first. TEST and the packing values are allowed at any time after EdvInit.
    if (m_connected && (kind == 0 || kind == 1)) {
        log_dbg(m_run, 9, "EdvCtrl       : Fehler=%d: System noch aktiv\n", static_cast<int>(kEdvStillConnected));
        return kEdvStillConnected;
    }
    switch (kind) {
        case 0:
        case 1: {
            if (kind == 0)
                m_run.hdlc = argument.address;
            else
                m_run.edvConf = argument.conf;
            // The line is opened anew below, and a number left from the previous use would not
            // suit the next connection.
            m_vs = 0;
            m_receptionDone = true;
            m_msg.init_merk = kOpenLine;
            if (hdlcsend() != RET_OK) {
                log_dbg(m_run, 9, "EdvCtrl       : Fehler=%d: EDV_NOINIT_E\n", static_cast<int>(EDV_NOINIT_E));
                return EDV_NOINIT_E;
            }
            m_initialised = true;
            m_receptionDone = false;
            return RET_OK;
        }
        case 2: {
            if (!m_connected) {
                const Status s = send_init(0);
                if (s != RET_OK) {
                    log_dbg(m_run, 9, "EdvCtrl       : Fehler bei send_init=%d\n", static_cast<int>(s));
                    return s;
                }
            }
            // Text that is too long is cut to one byte less than the information field can hold.
            // The comparison below uses the cut text, so an overlong text can still succeed.
            const std::span<const std::uint8_t> text =
                argument.text.first(std::min(argument.text.size(), kInfoBytes - 1));
            Status wait = RET_OK;
            int a = 0;
            // Here the limit itself is excluded: retryLimit 3 gives three TEST frames, whereas the
            // loops in send_init and EdvStatus allow one more.
            while (a < m_run.edvConf.retryLimit) {
                if (!ask("EdvCtrl       ", kTEST, text, wait)) return m_msg.errorStatus;
                if (wait != RET_OK) {
                    ++a;
                    if (wait == kCarrierLost) break;
                    continue;
                }
                retryWait("EdvCtrl       ");
                // TEST succeeds only if the scale returns the same bytes. The length is compared
                // first, so that a shorter or longer echo does not pass on a matching beginning.
                if (m_answer == kTEST && static_cast<std::size_t>(m_msg.length) == text.size() &&
                    std::equal(text.begin(), text.end(), m_msg.info.begin())) {
                    m_answer = 0;
                    m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + a);
                    return RET_OK;
                }
                ++a;
            }
            m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + a);
            log_dbg(m_run, 9, "EdvCtrl       : Antwort=%x;", m_answer);
            log_dbg(m_run, 9, "err=%d;", static_cast<int>(wait));
            log_dbg(m_run, 9, "Steuer=%x\n", m_msg.control);
            return kEdvTestFailed;
        }
        case 3: {
            const ovrix::EdvCtrl& c = m_run.edvConf.edvCtrl;
            const ovrix::EdvCtrl& p = argument.packing;
            if (m_packing != nullptr) m_packing->packingControl(p.kennung, p.size, p.paketSize);
            log_dbg(m_run, 5, "EdvCtrl       : edv_conf.edvCtrl.kennung=%d\n", c.kennung);
            log_dbg(m_run, 5, "EdvCtrl       : edv_conf.edvCtrl.size=%d\n", c.size);
            log_dbg(m_run, 5, "EdvCtrl       : edv_conf.edvCtrl.paketSize=%d\n", c.paketSize);
            return RET_OK;
        }
        default: return kEdvKindError;
    }
}

// Kinds 0 to 3 are answered from memory, without line traffic; kind 4 asks the scale with XID and
// sets the connection up if necessary. The results are pointers or a span into this object, so
// they are not owned by the caller.
Status HdlcLink::EdvStatus(int kind, StatusResult& result) {
    log_dbg(m_run, 9, "---EdvStatus---------------------------------------- \n");
    if (!m_initialised) {
        log_dbg(m_run, 9, "EdvStatus     : Fehler=%d:Schnittstelle nicht init\n", static_cast<int>(EDV_INIT_E));
        return EDV_INIT_E;
    }
    switch (kind) {
        case 0:
            // Reading the statistics also resets them. The caller gets a separate copy that stays
            // unchanged while the new counts grow, until the next call of this kind overwrites it.
            m_statsCopy = m_stats;
            m_stats = HdlcStatistics{};
            result.statistics = &m_statsCopy;
            return RET_OK;
        // The records of kinds 1 to 3 are the live ones, so a later EdvCtrl or EdvInit shows
        // through the pointer.
        case 1: result.conf = &m_run.edvConf; return RET_OK;
        case 2: result.address = &m_run.hdlc; return RET_OK;
        case 3: result.channel = &m_run.chan; return RET_OK;
        case 4: break;
        default:
            log_dbg(m_run, 9, "EdvStatus     : Fehler=%d\n", static_cast<int>(kEdvKindError));
            return kEdvKindError;
    }
    if (!m_connected) {
        const Status s = send_init(0);
        if (s != RET_OK) {
            log_dbg(m_run, 9, "EdvStatus     : Fehleri=%d\n", static_cast<int>(s));
            return s;
        }
    }
    int i = 0;
    while (i <= m_run.edvConf.retryLimit) {
        Status wait = RET_OK;
        if (!ask("EdvStatus     ", kXID | kPollFinal, {}, wait)) return m_msg.errorStatus;
        if (wait != RET_OK) {
            ++i;
            if (wait == kCarrierLost) break;
            continue;
        }
        retryWait("EdvStatus     ");
        if (m_answer == kXID || m_answer == (kXID | kPollFinal)) {
            m_answer = 0;
            m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + i);
            // Limits the received length at both ends before copying: -1 becomes 0 and 120 becomes
            // 100.
            m_xidLength = std::min<std::size_t>(static_cast<std::size_t>(std::max<int>(m_msg.length, 0)), kXidBytes);
            std::copy_n(m_msg.info.begin(), m_xidLength, m_xid.begin());
            result.xid = std::span(m_xid.data(), m_xidLength);
            return RET_OK;
        }
        ++i;
    }
    m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + i);
    log_dbg(m_run, 9, "EdvStatus     : Fehler %d\n", static_cast<int>(kEdvXidFailed));
    return kEdvXidFailed;
}

// Takes the connection down with DISC. Once it has been sent, the local side counts as
// disconnected even if the scale does not confirm: after the last attempt m_connected is cleared
// and RET_OK returned, so EdvExit can follow. Only a failed send, a missing initialisation or a
// missing connection gives an error.
Status HdlcLink::EdvDisc() {
    log_dbg(m_run, 9, "---EdvDisc--------------------------------------------\n");
    if (!m_initialised) {
        log_dbg(m_run, 9, "EdvDisc       : Fehler=%d:EDV_INIT_E\n", static_cast<int>(EDV_INIT_E));
        return EDV_INIT_E;
    }
    if (!m_connected) {
        log_dbg(m_run, 9, "EdvDisc     2 : Fehler=%d:EDV_NOCONN_E\n", static_cast<int>(EDV_NOCONN_E));
        return EDV_NOCONN_E;
    }
    // m_current is the slot of the latest put. If its block is still waiting for the scale, it is
    // marked, because no answer will come after the disconnect.
    if (m_slots[m_current].status == kEdvWaiting) m_slots[m_current].status = kEdvSlotDisconnected;
    int i = 0;
    while (i < m_run.edvConf.retryLimit) {
        Status wait = RET_OK;
        if (!ask("EdvDisc       ", kDISC | kPollFinal, {}, wait)) return m_msg.errorStatus;
        if (wait != RET_OK) {
            ++i;
            if (wait == kCarrierLost) break;
            continue;
        }
        // The connection can already have been marked as down while the answer was being read.
        // There is nothing left to confirm then.
        if (!m_connected) {
            m_answer = 0;
            return RET_OK;
        }
        // After the requested second read the DISC is sent again without counting the attempt; a
        // lost carrier ends the wait, since no UA can come any more.
        if (m_retry) {
            if (retryWait("EdvDisc       ") == kCarrierLost) break;
            continue;
        }
        if (m_answer == kUA || m_answer == (kUA | kPollFinal)) {
            m_answer = 0;
            break;
        }
        ++i;
    }
    m_stats.retries = static_cast<std::uint16_t>(m_stats.retries + i);
    m_connected = false;
    traceTime(2);
    log_dbg(m_run, 2, "EdvDisc->stat : iFramesSent=%d: iFramesRec=%d: retries=%d\n", m_stats.iFramesSent,
            m_stats.iFramesRecvd, m_stats.retries);
    return RET_OK;
}

}  // namespace ovrix::link
