#pragma once
// The HDLC link of Ovrix: its frame layer, its state with the evaluation of
// every received frame, and the link procedure EdvInit to EdvDisc through
// which the packing front uses it.
//
// The link is a primary station talking to one scale: HDLC-style control
// bytes with modulo-8 sequence numbers and a poll/final bit, two station
// addresses (the scale's, destination, default 3; the program's own,
// source, default 1). The program's commands carry the destination
// address; the scale's commands carry the source address and its responses
// the destination address. One block is in flight at a time: EdvPut
// returns when its block is acknowledged or given up. Received blocks wait
// in ten queue entries (I-frames) and three (UI frames) and are lent to the
// caller until EdvFreeBuf.
//
// Every wait for the scale is an answer wait (lesen_waage): frame
// receptions under a budget that counts receptions, not clock time; each
// received frame is evaluated (auswertung), which answers the scale at
// once where the procedure asks for it and leaves the answer's control
// byte for the waiting operation.
//
// Waits and reads go through LineAccess; the state is this object's own,
// so a test makes a fresh link.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ovrix_link/hdlc_block.h"
#include "ovrix_link/hdlc_frame.h"
#include "ovrix_link/hdlc_line.h"
#include "ovrix_link/hdlc_status.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/run.h"

namespace ovrix::link {

// hdlc_msg: the frame work record, used by both directions.
struct HdlcMsg {
    std::uint16_t errorStatus = 0;  // after a reception 0, 9 (REJ) or 135 (FRMR)
    std::array<std::uint8_t, kInfoBytes> info{};
    std::int16_t length = 0;
    // Control byte to send, or a pseudo code: 255 opens the line, 4079 and
    // 4095 send nothing. After a reception the received control byte.
    std::int16_t init_merk = 0;
    std::uint8_t address = 0;
    std::uint8_t control = 0;  // as received ("steuer")
};

inline constexpr std::int16_t kOpenLine = 255;
inline constexpr std::int16_t kSendNothing1 = 4079;
inline constexpr std::int16_t kSendNothing2 = 4095;
inline constexpr std::uint16_t kRejectFrame = 9;
inline constexpr std::uint16_t kFrameRejectFrame = 135;
inline constexpr std::size_t kSendSlots = 8;
inline constexpr std::size_t kQueueEntries = 10;
inline constexpr std::size_t kUiQueueEntries = 3;
inline constexpr std::size_t kEntryBytes = 2000;
inline constexpr std::uint16_t kLongestBlock = 2000;
inline constexpr std::uint32_t kWaitWithoutBudget = 255;

// The argument of EdvCtrl by kind: 0 the address pair, 1 a whole link
// configuration, 2 the TEST text, 3 the packing settings.
struct CtrlArgument {
    HdlcAddress address;
    EdvConf conf;
    std::span<const std::uint8_t> text;
    EdvCtrl packing;
};

// What EdvStatus hands out by kind.
struct StatusResult {
    const HdlcStatistics* statistics = nullptr;  // kind 0
    const EdvConf* conf = nullptr;               // kind 1
    const HdlcAddress* address = nullptr;        // kind 2
    const EdvChan* channel = nullptr;            // kind 3
    std::span<const std::uint8_t> xid;           // kind 4
};

// The packing front's settings as EdvCtrl 3 changes them.
class PackingControl {
public:
    virtual ~PackingControl() = default;
    virtual void packingControl(std::uint16_t flags, std::uint16_t size, std::uint16_t packetSize) = 0;
};

class HdlcLink {
public:
    HdlcLink(Run& run, LineAccess& line, const LinkHooks& hooks = {});
    HdlcLink(const HdlcLink&) = delete;
    HdlcLink& operator=(const HdlcLink&) = delete;

    // ---- link procedure.
    // Resets the state, takes the four records into the run's own and opens
    // the line: 0 or the opening's status.
    Status EdvInit(const EdvChan& channel, const HdlcAddress& address, const EdvConf& conf, const QtrConf& run);
    // Resets the state without touching the line.
    Status EdvClear();
    Status EdvExit();
    Status EdvCtrl(int kind, const CtrlArgument& argument);
    Status EdvStatus(int kind, StatusResult& result);
    Status EdvPut(Block& block, std::uint32_t putTimeout, std::uint8_t priority);
    // Lends the head block of the priority's queue; it stays there until
    // EdvFreeBuf.
    Status EdvCheckGet(std::uint8_t priority, Block& block, std::uint32_t timeout);
    Status EdvFreeBuf(const Block& block);
    Status EdvDisc();
    // Sets the connection up with SABM; par 1 keeps the sequence numbers.
    Status send_init(int par);

    // ---- link state and frame evaluation.
    // lesen_waage (read the scale): receives and evaluates frames until one
    // was evaluated or the budget is used up: time 0 takes the budget from
    // the baud rate, 255 waits without budget, any other value allows
    // time x 20 in steps of 20.
    Status lesen_waage(std::uint32_t time);
    // auswertung (evaluation): acts on the frame in the work record: answers
    // it, moves the sequence numbers and queues received I and UI frames.
    Status auswertung();
    // sync_senden (send sync): writes the sync pair DLE SYN to the line.
    void sync_senden();

    // ---- frames.
    // hdlcsend (HDLC send): sends the work record's frame, or opens the line
    // or sends nothing, as its init_merk says.
    Status hdlcsend();
    // hdlcempf (HDLC receive): waits for a frame start (DLE STX) and reads
    // that frame into the work record.
    Status hdlcempf(std::uint32_t loops);

    void setHooks(const LinkHooks& hooks) { m_hooks = hooks; }
    // The packing front that EdvCtrl 3 reaches.
    void attachPacking(PackingControl* front) { m_packing = front; }

    // ---- state, for the layers above and for tests.
    bool initialised() const { return m_initialised; }
    bool connected() const { return m_connected; }
    unsigned sendSequence() const { return m_vs; }
    unsigned receiveSequence() const { return m_vr >> 5; }
    std::uint8_t answer() const { return m_answer; }
    bool timedOut() const { return m_timeout; }
    std::uint16_t rejectCount() const { return m_rejectCount; }
    std::uint16_t repeatCount() const { return m_repeatCount; }
    const HdlcStatistics& statistics() const { return m_stats; }
    std::size_t queued(std::uint8_t priority) const;
    std::size_t slotsInUse() const;
    const HdlcMsg& msg() const { return m_msg; }

private:
    struct SendSlot {
        std::uint32_t link = 0;
        std::uint8_t kind = 255;  // 255 free, 0 I-frame, 3 UI frame
        std::uint8_t address = 0;
        Status status = 0;
        std::uint16_t capacity = 0;
        std::uint16_t length = 0;
        std::array<std::uint8_t, kEntryBytes> data{};
    };
    struct QueueEntry {
        std::uint16_t capacity = kEntryBytes;
        std::uint16_t usedSize = 0;
        std::array<std::uint8_t, kEntryBytes> data{};
    };
    // A queue of entries by index, with its table of free entries.
    struct Queue {
        std::vector<QueueEntry> entries;
        std::deque<std::size_t> order;
        std::vector<std::size_t> free;
        void reset(std::size_t n);
        bool full() const { return free.empty(); }
    };

    void resetState();
    Queue& queueOf(std::uint8_t priority) { return priority == HIGH_PRIO ? m_uiQueue : m_queue; }
    // Opens and configures the line when the port handle is 0.
    Status openLine(const char* traceFormat);
    Status sendFrame(std::uint8_t address, std::uint8_t control, std::span<const std::uint8_t> info = {});
    // A command frame to the scale, then one answer wait (its status in
    // `wait`, traced under `tag` when it failed). False when the frame did
    // not go out: the work record holds why.
    bool ask(const char* tag, std::uint8_t control, std::span<const std::uint8_t> info, Status& wait);
    // After a frame the evaluation answered with REJ or FRMR: one more
    // wait. Its status, 0 when none was due.
    Status retryWait(const char* tag);
    // hdlcsendschl (send loop): encodes the work record's frame and writes
    // it, repeating a failed write on socket lines.
    Status hdlcsendschl();
    // hdlcempfschl (receive loop): reads the rest of a frame after its start
    // into the work record and checks its block check.
    Status hdlcempfschl(std::uint32_t loops);
    // The next received byte from the read buffer, refilled from the line;
    // `count` is 0 when nothing came.
    void hdlc_getbyte(std::uint8_t& byte, int& count);
    // check_lesen (check the read): after a read that found nothing, naps
    // one step and ends the wait (EDV_HDRLOOP) past the execution time-out.
    Status check_lesen(Status status, int count, std::uint32_t& tries, std::uint32_t loops);
    bool readByte(std::uint8_t& byte, std::uint32_t loops);
    // Stores the received frame in a queue (rqueue_append): false when the
    // queue was full and RNR went out instead.
    bool rqueue_append(Queue& queue, std::uint8_t rnrAddress, std::uint8_t vrIfStored);
    void acknowledgeSlot(bool count);
    void switchBlockCheck(bool toOther);
    SendSlot* blockSlot();
    void freeSlot(SendSlot& slot);
    Status sendSlotFrame(SendSlot& slot);

    // One EdvPut in progress: its block and slot, its passes (r) and the
    // passes that only waited (w), and what the last wait said.
    struct PutRun {
        Block& block;
        std::uint8_t priority;
        std::size_t index;
        SendSlot& slot;
        std::uint32_t pfTimer;
        int r = 0;
        int w = 0;
        Status lastWait = RET_OK;
        // The block goes out afresh once a reset of the link (FRMR, DM,
        // DISC) has set the connection up again: the scale's numbering
        // started anew.
        bool freshAfterReset = false;
        Status result = RET_OK;  // what EdvPut returns after PutStep::Return
    };
    // What a step of EdvPut leaves to do: another pass, the end of the
    // passes (endPut), or returning put.result at once.
    enum class PutStep { Again, Leave, Return };
    // The steps of EdvPut, in its order.
    Status refusePut(const Block& block) const;
    // Fills the slot from the block and sends it on the first pass and
    // after a reset, or repeats it after a pass that got no answer. False
    // when the frame did not go out.
    bool sendPutFrame(PutRun& put, Status passStatus);
    PutStep waitWithoutBudget(PutRun& put);
    // Waits one P/F time for the answer and acts on it.
    PutStep waitAndEvaluate(PutRun& put);
    // A UI frame's answer: the scale's UI frame and then an RR.
    PutStep takeUiAnswer(PutRun& put);
    // The answers to an I or UI frame both priorities take; none when the
    // answer is none of them.
    std::optional<PutStep> takeAnswer(PutRun& put);
    // After a time-out: RR with P asks for the scale's state.
    PutStep pollAfterTimeout(PutRun& put);
    PutStep putDone(PutRun& put);
    PutStep putAcknowledged(PutRun& put);
    // DM while the block waited for its acknowledgement: kEdvWaiting.
    PutStep putWaiting(PutRun& put, SendSlot& waiting);
    Status putSendFailed(PutRun& put);
    void resetBlockSlot();
    Status endPut(PutRun& put);
    // Traces that cost something to build are built only when written.
    bool tracing(int level) const { return m_run.trace.testMode >= level; }
    void traceTime(int level);
    std::string shown(std::span<const std::uint8_t> info) const;
    std::string shown(const std::uint8_t* data, std::size_t length) const { return shown({data, length}); }

    Run& m_run;
    LineAccess& m_line;
    LinkHooks m_hooks;
    PackingControl* m_packing = nullptr;

    // Frame layer.
    HdlcMsg m_msg;
    FrameAssembler m_assembler;
    std::vector<std::uint8_t> m_frame;  // the frame being sent
    std::array<std::uint8_t, 250> m_readBuf{};
    std::size_t m_readFill = 0;
    std::size_t m_readPos = 0;
    std::uint16_t m_rejectCount = 0;
    std::uint32_t m_idle = 0;

    // Link state.
    bool m_initialised = false;
    bool m_connected = false;
    bool m_receptionDone = false;
    std::uint8_t m_vs = 0;
    std::uint8_t m_vr = 0;  // kept shifted into bits 5 to 7
    std::uint8_t m_lastControl = 0xFF;
    std::uint16_t m_lastLength = 0;
    std::uint8_t m_answer = 0;
    std::uint8_t m_answerAddress = 0;
    bool m_retry = false;
    bool m_timeout = false;
    bool m_uiAnswer = false;
    std::size_t m_current = 0;
    std::array<SendSlot, kSendSlots> m_slots{};
    std::array<int, 8> m_sendHandle{};  // slot index by N(S), -1 none
    Queue m_queue;
    Queue m_uiQueue;
    HdlcStatistics m_stats;
    HdlcStatistics m_statsCopy;
    std::array<std::uint8_t, 100> m_xid{};
    std::size_t m_xidLength = 0;
    std::uint16_t m_repeatCount = 0;
    std::uint8_t m_savedBlockcheck = 1;
};

}  // namespace ovrix::link
