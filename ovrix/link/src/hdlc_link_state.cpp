// The state of the HDLC link and the two routines through which every
// operation waits for the scale: the answer wait and the evaluation of
// each received frame.
#include "ovrix_link/hdlc_link.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/trace.h"
#include "platform/clock.h"

namespace ovrix::link {
namespace {

// Serves in both directions: it turns a caller's time into a budget and is what each fruitless
// read takes off again. A time of 3 gives a budget of 60, which is three reads.
constexpr std::uint32_t kBudgetStep = 20;

// The budget falls by kBudgetStep with each fruitless read, so 160 at 1200 baud allows eight
// reads, 40 at 9600 allows two and 20 allows one.
struct BaudRow {
    std::uint32_t baud;
    std::uint32_t attempts;  // read attempts per byte inside a frame
    std::uint32_t budget;
};
// Answer wait 0 by the baud rate: slower lines allow more per byte and
// longer waits.
constexpr BaudRow kBaudTable[] = {
    {1200, 5000, 160}, {2400, 2500, 80}, {4800, 2500, 80}, {9600, 1250, 40},
    {19200, 1250, 20}, {38400, 625, 20}, {57600, 312, 20}, {115200, 156, 20},
};
// Stands in when the configured rate is not in the table, so an unlisted rate still gets one read
// instead of a budget of zero.
constexpr BaudRow kOtherBaud{0, 1250, 20};
// Used for every wait with a time other than 0, whatever the baud rate; there the time alone
// decides how many reads are made.
constexpr std::uint32_t kAttemptsWithTime = 5000;
// The longest silence even a wait without budget waits out: as long as the
// TCP reader waits for a block (2000 reads of 100 ms).
constexpr std::uint64_t kLongestSilenceMs = 200'000;

// V(R) is kept already shifted into the top three bits, so a plain addition places it in the
// control byte without touching the frame type. V(R) 3 is held as 0x60, and 0x15 becomes 0x75.
std::uint8_t plusVr(std::uint8_t base, std::uint8_t vr) { return static_cast<std::uint8_t>(base + vr); }

}  // namespace

// The free list is filled from the highest index down because rqueue_append takes from its back.
// With n = 3 it holds 2, 1, 0, and entry 0 is handed out first.
void HdlcLink::Queue::reset(std::size_t n) {
    entries.assign(n, QueueEntry{});
    order.clear();
    free.clear();
    for (std::size_t i = n; i-- > 0;) free.push_back(i);
}

HdlcLink::HdlcLink(Run& run, LineAccess& line, const LinkHooks& hooks) : m_run(run), m_line(line), m_hooks(hooks) {
    m_frame.reserve(2 * kInfoBytes + 16);
    resetState();
}

void HdlcLink::resetState() {
    m_initialised = false;
    m_connected = false;
    m_vs = 0;
    m_vr = 0;
    m_rejectCount = 0;
    m_queue.reset(kQueueEntries);
    m_uiQueue.reset(kUiQueueEntries);
    for (SendSlot& s : m_slots) {
        // 255 marks a slot as free; slotsInUse counts the slots holding any other kind.
        s.kind = 255;
        s.link = 0;
        s.status = 0;
    }
    // -1 means that no block was sent under this sequence number. acknowledgeSlot tests for a
    // negative handle before it uses one as an index.
    m_sendHandle.fill(-1);
    m_timeout = false;
    m_stats = HdlcStatistics{};
}

// The length of order is the number of waiting frames. The entries vector keeps its full size
// after reset and says nothing about use.
std::size_t HdlcLink::queued(std::uint8_t priority) const {
    return (priority == HIGH_PRIO ? m_uiQueue : m_queue).order.size();
}

std::size_t HdlcLink::slotsInUse() const {
    std::size_t n = 0;
    for (const SendSlot& s : m_slots) n += s.kind != 255;
    return n;
}

void HdlcLink::sync_senden() {
    const std::uint8_t sync[] = {DLE, SYN};
    const int n = m_line.write(sync);
    log_dbg(m_run, 7, "sync_senden   : SYNC gesendet anz=%d\n", n);
}

// Waits for one frame and has auswertung evaluate it. Time 0 takes attempts and budget from the
// baud rate, kWaitWithoutBudget ends only on a frame, an error, a dead line or a long silence, and
// other times count reads. After a timeout the result is the last status of hdlcempf, with
// m_timeout set.
Status HdlcLink::lesen_waage(std::uint32_t time) {
    const EdvConf& conf = m_run.edvConf;
    if (conf.synChar == 1) log_dbg(m_run, 9, "lesen_waage   : sync_timer=%d \n", static_cast<int>(conf.synTime * 20));
    BaudRow row{0, kAttemptsWithTime, 0};
    std::uint64_t budget = 0;
    if (time == 0) {
        row = kOtherBaud;
        for (const BaudRow& r : kBaudTable)
            if (r.baud == conf.baudrate) row = r;
        budget = row.budget;
    } else {
        // Widened before the multiplication, so that a large time cannot wrap round to a short
        // budget.
        budget = static_cast<std::uint64_t>(time) * kBudgetStep;
    }
    traceTime(2);
    log_dbg(m_run, 9, "lesen_waage start : zeit=%ld timer=%ld loop=%ld step=%ld\n", static_cast<long>(time),
            static_cast<long>(budget), static_cast<long>(row.attempts), static_cast<long>(kBudgetStep));
    Status status = RET_OK;
    const std::uint64_t since = platform::clock().millis();
    for (;;) {
        status = hdlcempf(row.attempts);
        // The two reject statuses go to auswertung as well, because that is where the REJ or FRMR
        // answer is sent.
        if (status == RET_OK || status == kEdvReject || status == kEdvFrameReject) {
            status = auswertung();
            if (status != RET_OK) log_dbg(m_run, 2, "lesen_waage   : auswertung error=%d\n", static_cast<int>(status));
            // One evaluated frame ends the wait, whatever kind it was. The caller has to look at
            // m_answer and m_retry to see whether it was the one it needed.
            break;
        }
        if (status == kEdvReadError) {
            log_dbg(m_run, 2, "lesen_waage   : read error\n");
            break;
        }
        if (status == kCarrierLost) {
            log_dbg(m_run, 2, "lesen_waage   : modem error\n");
            break;
        }
        if (time == kWaitWithoutBudget) {
            // A line that cannot be opened, or one the scale closed, ends
            // even the wait without budget: nothing could ever arrive on
            // it; so does a silence as long as the longest of any wait.
            if (status == kEdvReceptionEnded || m_line.ended()) break;
            // The silence is measured from the start of this call. The budget is left alone on
            // this path, so the closing trace shows its starting value.
            if (platform::clock().millis() - since < kLongestSilenceMs) continue;
            log_dbg(m_run, 2, "lesen_waage   : Zeit abgelaufen: err=%d\n", static_cast<int>(status));
            m_timeout = true;
            break;
        }
        // The budget is unsigned, so it is compared before the subtraction; otherwise a remainder
        // below one step would wrap to a huge value and the wait would go on.
        budget = budget > kBudgetStep ? budget - kBudgetStep : 0;
        if (budget > 0) continue;
        log_dbg(m_run, 2, "lesen_waage   : Zeit abgelaufen: err=%d\n", static_cast<int>(status));
        m_timeout = true;
        // The SYNC follows only a wait that had a time of its own; the baud rate wait with time 0
        // ends without one.
        if (conf.synChar == 1 && time != 0) sync_senden();
        break;
    }
    traceTime(2);
    log_dbg(m_run, 7, "lesen_waage end : timer=%ld\n", static_cast<long>(budget));
    return status;
}

// Marks the block sent under the current V(S) as delivered and moves V(S) on, from 7 back to 0.
// Callers first check that the received N(R) is V(S) + 1, so one call settles exactly one block.
// With count false the sent statistics stay as they are.
void HdlcLink::acknowledgeSlot(bool count) {
    const int handle = m_sendHandle[m_vs];
    if (handle < 0) {
        // An acknowledgement of a block that is not there changes nothing.
        log_dbg(m_run, 2, "auswertung    : Ungueltiges sendhandle[%x]\n", static_cast<unsigned>(m_vs));
        return;
    }
    m_slots[static_cast<std::size_t>(handle)].status = RET_OK;
    if (count) ++m_stats.iFramesSent;
    m_vs = static_cast<std::uint8_t>((m_vs + 1) & 7);
}

// Copies the frame in m_msg into a free entry and advances V(R) only once it is stored. On false
// the RNR has already been sent and m_answer is 0, so the caller must not send an acknowledgement
// of its own.
bool HdlcLink::rqueue_append(Queue& queue, std::uint8_t rnrAddress, std::uint8_t vrIfStored) {
    if (queue.full()) {
        // The frame is not taken: V(R) stays, so the RNR does not
        // acknowledge it and the scale sends it again.
        sendFrame(rnrAddress, plusVr(0x15, m_vr));
        m_answer = 0;
        return false;
    }
    const std::size_t index = queue.free.back();
    queue.free.pop_back();
    QueueEntry& e = queue.entries[index];
    // The length is signed and may be negative, so it is raised to 0 before the conversion to an
    // unsigned size, then held to what an entry can take.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max<int>(m_msg.length, 0)), kEntryBytes);
    e.capacity = static_cast<std::uint16_t>(kEntryBytes);
    e.usedSize = static_cast<std::uint16_t>(n);
    std::copy_n(m_msg.info.begin(), n, e.data.begin());
    queue.order.push_back(index);
    m_vr = vrIfStored;
    return true;
}

// Evaluates the frame in m_msg, sends the answer it calls for and leaves its control byte in
// m_answer for the waiting operation. Reception errors come first, then UI frames from any
// address, then frames by address. Only the two reject cases return something other than RET_OK.
Status HdlcLink::auswertung() {
    const std::uint8_t control = m_msg.control;
    const std::uint8_t address = m_msg.address;
    const std::size_t length = m_msg.length > 0 ? static_cast<std::size_t>(m_msg.length) : 0;
    const std::uint8_t src = m_run.hdlc.source;
    const std::uint8_t dst = m_run.hdlc.destination;
    log_dbg(m_run, 3, "auswertung    : steuer=%x: adresse=%x:", control, address);
    // The block number is the first two information bytes, high byte first: 0x01 0x02 is block
    // 258. A shorter frame is traced as block 0.
    if (isIFrame(control)) log_dbg(m_run, 3, "Block_nr=%d:", length >= 2 ? m_msg.info[0] << 8 | m_msg.info[1] : 0);
    log_dbg(m_run, 3, "buff_len=%d: err=%d\n", static_cast<int>(length), static_cast<int>(m_msg.errorStatus));
    m_answerAddress = address;

    if (m_msg.errorStatus == kFrameRejectFrame) {
        // The second byte carries V(R) in its top three bits and V(S) in bits 1 to 3. V(R) 2, held
        // as 0x40, and V(S) 3 give 0x46.
        const std::uint8_t info[3] = {control, static_cast<std::uint8_t>((m_vr & 0xE0) + 2 * m_vs), 0x10};
        log_dbg(m_run, 3, "auswertung    : U_FRMR : g_reject =%d \n", static_cast<int>(m_rejectCount));
        sendFrame(address, kFRMR | kPollFinal, info);
        m_retry = true;
        ++m_stats.retries;
        m_receptionDone = false;
        return kEdvFrameReject;
    }
    if (m_msg.errorStatus == kRejectFrame) {
        log_dbg(m_run, 3, "auswertung    : S_REJ : g_reject =%d \n", static_cast<int>(m_rejectCount));
        // The REJ carries V(R), the number of the frame still expected, so the scale knows where
        // to start repeating.
        sendFrame(src, plusVr(kREJ | kPollFinal, m_vr));
        m_retry = true;
        ++m_stats.retries;
        m_receptionDone = false;
        return kEdvReject;
    }
    if (m_msg.errorStatus != 0) {
        log_dbg(m_run, 2, "auswertung    : E-Schl=Error %d\n", static_cast<int>(m_msg.errorStatus));
        // Other reception errors are not answered on the line. 0xFF in m_answer is the only sign
        // of them, since the status is RET_OK.
        m_answer = 0xFF;
        m_receptionDone = false;
        return RET_OK;
    }
    m_retry = false;

    const std::uint8_t nr = static_cast<std::uint8_t>(receiveNumberOf(control));
    // The mask drops N(R) but keeps the poll/final bit, so an RR with and without poll are told
    // apart: 0x71 masks to 0x11 and counts as a poll.
    const bool rr = (control & 0x1F) == kRR;
    const bool rrPoll = (control & 0x1F) == (kRR | kPollFinal);
    if ((control & ~kPollFinal & 0xFF) == kUI) {
        if (length == 0) {
            log_dbg(m_run, 3, "auswertung    : UI-Quittung len=%d\n", 0);
            m_answer = control;
        } else {
            log_dbg(m_run, 3, "auswertung    : UI-Telegramm len=%d\n", static_cast<int>(length));
            // UI frames are not numbered, so the present V(R) is passed in and stays unchanged
            // after storing.
            if (rqueue_append(m_uiQueue, address, m_vr)) {
                m_lastControl = control;
                m_lastLength = static_cast<std::uint16_t>(length);
                ++m_stats.iFramesRecvd;
                m_answer = control;
                sendFrame(address, kUI);
                sendFrame(address, plusVr(kRR | kPollFinal, m_vr));
            }
        }
    } else if (address == src) {
        if (rr) {
            // Only an N(R) exactly one past V(S) acknowledges the block; with V(S) 7 that is 0.
            // Any other number moves nothing, yet the RR is still answered.
            if (nr == ((m_vs + 1) & 7)) acknowledgeSlot(true);
            sendFrame(src, plusVr(kRR, m_vr));
        } else if (control == kSABM) {
            m_connected = true;
            m_vs = 0;
            m_vr = 0;
            m_lastControl = 0xFF;
            m_lastLength = 0;
            sendFrame(src, kUA | kPollFinal);
        } else if (isIFrame(control)) {
            const auto nextVr = static_cast<std::uint8_t>(((sendNumberOf(control) + 1) & 7) << 5);
            // The same control byte and length as the last stored frame mean that the scale missed
            // the acknowledgement. The frame is acknowledged again but not queued, or its block
            // would be delivered twice.
            if (control == m_lastControl && length == m_lastLength) {
                if (nr == ((m_vs + 1) & 7)) acknowledgeSlot(false);
                log_dbg(m_run, 2, "auswertung    : Wiederholter I-Rahmen, Quittung mit RR/P\n");
                m_vr = nextVr;
                m_answer = control;
                sendFrame(src, plusVr(kRR | kPollFinal, m_vr));
            } else if (rqueue_append(m_queue, src, nextVr)) {
                // Remembered only after the frame was stored. If a refused frame were remembered,
                // its next transmission would pass for a repetition and be lost.
                m_lastControl = control;
                m_lastLength = static_cast<std::uint16_t>(length);
                ++m_stats.iFramesRecvd;
                m_answer = control;
                sendFrame(src, plusVr(kRR | kPollFinal, m_vr));
            }
        } else if (control == (kDISC | kPollFinal) || control == kDISC) {
            m_connected = false;
            sendFrame(src, kUA | kPollFinal);
        } else if (rrPoll) {
            sendFrame(src, plusVr(kRR | kPollFinal, m_vr));
        } else {
            traceTime(2);
            if (tracing(2))
                log_dbg(m_run, 2, "auswertung    :Rahmen gekommen:steuer=%x:adresse=%x:err=%d:Buff=%s\n", control,
                        address, static_cast<int>(m_msg.errorStatus), shown(m_msg.info.data(), length).c_str());
        }
    } else if (address == dst) {
        if (rr) {
            if (nr == ((m_vs + 1) & 7)) acknowledgeSlot(true);
            // No RR goes back here, unlike under the source address; the frame is only reported to
            // the waiting operation.
            m_answer = control;
        } else if (isIFrame(control)) {
            const auto nextVr = static_cast<std::uint8_t>(((nr + 1) & 7) << 5);
            if (rqueue_append(m_queue, dst, nextVr)) {
                ++m_stats.iFramesRecvd;
                m_answer = control;
                sendFrame(dst, plusVr(kRR | kPollFinal, m_vr));
            }
        } else if (control == (kDM | kPollFinal) || control == kDM) {
            m_lastControl = 0xFF;
            m_connected = false;
            m_answer = control;
        } else {
            m_answer = control;
        }
    } else {
        traceTime(2);
        log_dbg(m_run, 2, "auswertung    : Rahmen mit falschen Adresse ist gekommen:Addr=%x\n", address);
    }
    m_receptionDone = false;
    return RET_OK;
}

}  // namespace ovrix::link
