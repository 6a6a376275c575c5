#pragma once
// An HDLC scale for tests, benchmarks and the demo: the scale's side of
// the link on a wire (a pseudo-terminal, a loopback socket or a modem's
// data path), speaking with the program's own codecs (frames, packets,
// block header, run-length packing).
//
// As a secondary station it answers SABM with UA and DISC with UA, takes
// I-frames in sequence and acknowledges each with RR and F, answers a
// duplicate with RR again, polls with RR, TEST with TEST, XID with XID,
// and a UI frame with an empty UI frame and RR. It sends its own blocks as
// I-frames with P (one frame in flight; a frame without answer goes again
// after `resendMs`), packed as its options say, and acknowledges the
// packets of a segmented block with a UI frame listing the missing ones.
// Blocks it receives are kept (unpacked, reassembled, expanded); a
// responder may answer each with blocks of its own.
//
// Fault switches change its behaviour for the next frames; each counts
// down or clears itself once used.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ovrix_link/packet.h"
#include "ovrixsim_hdlc/frame_scanner.h"
#include "ovrixsim_hdlc/wire.h"

namespace ovrixsim::hdlc {

using Bytes = std::vector<std::uint8_t>;

struct ScaleOptions {
    std::uint8_t programAddress = 1;  // the program's own (source) address
    std::uint8_t scaleAddress = 3;    // the scale's (destination) address
    std::uint8_t blockcheck = 1;      // 1 CRC-16, any other value the longitudinal check
    std::uint8_t inmo = 0;            // 1: header numbers most significant byte first
    // How the scale packs the blocks it sends (the device fields KENN, COMP
    // and PACK).
    std::uint16_t kennung = 0;
    std::uint16_t compressAbove = 0;
    std::uint16_t packetSize = 0;
    std::uint32_t resendMs = 2000;     // a frame without answer goes again
    std::uint32_t packetGapMs = 3000;  // packets stopped coming: acknowledge what came
    std::uint32_t ackWaitMs = 30000;   // a segmented block waits this long for its acknowledgement
    bool rejectBadFrames = true;       // a frame with errors is answered with REJ
    Bytes xid{'S', 'C', 'A', 'L', 'E'};
};

struct ScaleFaults {
    int badCheck = 0;                 // the next n frames it sends carry a wrong check byte
    Bytes garbage;                    // sent once in front of its next frame
    bool splitNext = false;           // its next frame goes out in two parts, one pump apart
    bool silent = false;              // takes frames, answers nothing, sends nothing
    bool tooLongNext = false;         // sends a stray I-frame of 1998 information bytes
    int loseIncomingPacket = 0;       // this packet of the next segmented block received is dropped once
    int loseOutgoingPacket = 0;       // this packet of the next segmented block sent is left out once
    int rejectNext = 0;               // the next n I-frames are answered with REJ, not taken
    int busyNext = 0;                 // the next n I-frames are answered with RNR, not taken
    int dropNext = 0;                 // the next n I-frames are answered with RR, not taken
    bool frameRejectNext = false;     // the next I-frame is answered with FRMR
    bool disconnectModeNext = false;  // the next I-frame is answered with DM
    bool disconnectNext = false;      // the next I-frame is answered with DISC
    int ignoreSabm = 0;               // the next n SABMs get no answer
    bool sabmWithDm = false;          // SABM is answered with DM
};

struct ScaleCounters {
    int framesReceived = 0;
    int badFrames = 0;  // check, delimiter or stuffing errors
    int sabms = 0;
    int discs = 0;
    int iFramesTaken = 0;
    int duplicates = 0;
    int polls = 0;
    int rejectsReceived = 0;
    int busyReceived = 0;
    int frameRejectsReceived = 0;
    int tests = 0;
    int xids = 0;
    int iFramesSent = 0;
    int resends = 0;
    int packetsReceived = 0;
    int acknowledgementsSent = 0;
    int acknowledgementsReceived = 0;
    int blocksReceived = 0;
    int blocksDelivered = 0;  // blocks it sent whose delivery was confirmed
    int blocksDropped = 0;    // blocks it sent and gave up
};

class HdlcScale : public Pumped {
public:
    explicit HdlcScale(Wire& wire, ScaleOptions options = {});

    void pump() override;

    void setFaults(const ScaleFaults& faults);
    ScaleFaults faults() const;
    // A block for the program, packed by the scale's options.
    void sendBlock(const Bytes& block);
    // The information field of one I-frame, as it is.
    void sendAsIs(const Bytes& info);
    // Answers to each block received (called while pumping).
    using Responder = std::function<std::vector<Bytes>(const Bytes& block)>;
    void setResponder(Responder responder);
    // The scale ends the connection with DISC.
    void disconnect();
    // The line went down under the scale (it hung up): the link and every
    // block queued, in flight or half received go with it, so the next
    // connection starts afresh.
    void lineDropped();

    std::vector<Bytes> receivedBlocks() const;
    // The information field of every I- and UI frame taken, as it came.
    std::vector<Bytes> receivedFrames() const;
    ScaleCounters counters() const;
    bool connected() const;
    // Nothing queued, in flight or waiting for an acknowledgement.
    bool idle() const;
    const ScaleOptions& options() const { return m_options; }

private:
    struct Outstanding {
        std::uint8_t control = 0;
        Bytes info;
        std::uint64_t sentAt = 0;
        bool ui = false;
    };
    struct Outgoing {
        std::vector<Bytes> frames;  // by packet index - 1; one frame when not segmented
        std::deque<std::size_t> toSend;
        bool segmented = false;
        bool awaitingAck = false;
        std::uint64_t ackDeadline = 0;
        int loseOnce = 0;
    };
    struct Incoming {
        ovrix::link::PacketHeader ref;
        std::array<std::uint8_t, ovrix::link::kBlockHeaderBytes> header{};
        Bytes data;
        std::vector<std::uint16_t> statuses;
        std::vector<std::size_t> lengths;
        std::uint64_t lastAt = 0;
        int acks = 0;
        int loseOnce = 0;
    };

    void handle(const ScannedFrame& f, std::uint64_t now);
    void takeIFrame(const ScannedFrame& f, std::uint64_t now);
    void acknowledged(unsigned nr, std::uint64_t now);
    void resendOutstanding(std::uint64_t now);
    void deliverInfo(const Bytes& info, std::uint64_t now);
    void deliverBlock(Bytes block);
    void takePacket(const Bytes& frame, const ovrix::link::PacketHeader& h, std::uint64_t now);
    void acknowledgeIncoming(bool finalAttempt, std::uint64_t now);
    void takeAcknowledgement(const Bytes& frame, std::uint64_t now);
    void queueBlock(const Bytes& block);
    void transmitNext(std::uint64_t now);
    void timers(std::uint64_t now);
    void sendIFrame(const Bytes& info, std::uint64_t now);
    void sendUi(const Bytes& info, std::uint64_t now);
    void sendFrame(std::uint8_t address, std::uint8_t control, const Bytes& info = {});
    void write(const Bytes& bytes);
    // What the scale says in one pump goes out in one write.
    void flush();
    Bytes toScaleOrder(Bytes frame) const;

    Wire& m_wire;
    ScaleOptions m_options;
    ScaleFaults m_faults;
    ScaleCounters m_counters;
    mutable std::mutex m_mutex;
    FrameScanner m_scanner;
    Responder m_responder;
    Bytes m_splitRest;
    Bytes m_out;

    bool m_connected = false;
    unsigned m_vs = 0;  // N(S) of the next new I-frame
    unsigned m_vr = 0;
    std::optional<Outstanding> m_outstanding;
    std::deque<Outgoing> m_outgoing;
    std::deque<Bytes> m_uiQueue;  // acknowledgements to send
    std::optional<Incoming> m_incoming;
    std::vector<Bytes> m_received;
    std::vector<Bytes> m_frames;
};

}  // namespace ovrixsim::hdlc
