/*
 * Plays the scale's end of an HDLC link, moved by pump(): it reads the wire, handles each complete
 * frame, runs the timers, starts at most one new frame that awaits an answer, and writes
 * everything collected in m_out at once. Received information passes from handle() through
 * deliverInfo() to deliverBlock(), whose responder fills the same queue of outgoing blocks as
 * sendBlock(). Every public method that touches changing state takes m_mutex; the private ones
 * expect it to be held already and must not lock it again.
 */
#include "ovrixsim_hdlc/hdlc_scale.h"

#include <algorithm>

#include "ovrix_link/hdlc_frame.h"
#include "ovrix_link/hdlc_status.h"
#include "ovrix_link/packing.h"
#include "ovrix_link/rle.h"

namespace ovrixsim::hdlc {
namespace {

namespace L = ovrix::link;

constexpr std::uint8_t kPf = L::kPollFinal;
constexpr std::size_t kTooLongInfo = 1998;
constexpr int kReadsPerPump = 64;

// N(R) sits in the top three bits: vr 3 adds 0x60 to the base, and 8 wraps to 0.
std::uint8_t withNr(std::uint8_t base, unsigned vr) { return static_cast<std::uint8_t>(base | ((vr & 7) << 5)); }

}  // namespace

// The scanner reads m_options, not the parameter that was moved from, so m_options has to stay
// declared in front of m_scanner.
HdlcScale::HdlcScale(Wire& wire, ScaleOptions options)
    : m_wire(wire), m_options(std::move(options)), m_scanner(m_options.blockcheck == 1) {}

void HdlcScale::setFaults(const ScaleFaults& faults) {
    std::lock_guard lock(m_mutex);
    m_faults = faults;
}

ScaleFaults HdlcScale::faults() const {
    std::lock_guard lock(m_mutex);
    return m_faults;
}

void HdlcScale::setResponder(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

// Only queues the block; it goes out from a later pump(), once the program has connected.
void HdlcScale::sendBlock(const Bytes& block) {
    std::lock_guard lock(m_mutex);
    queueBlock(block);
}

// Queued as a block of one unsegmented frame, without packing, header or byte order conversion, so
// transmitNext() counts it as delivered once its I-frame is acknowledged.
void HdlcScale::sendAsIs(const Bytes& info) {
    std::lock_guard lock(m_mutex);
    Outgoing o;
    o.frames.push_back(info);
    o.toSend.push_back(0);
    m_outgoing.push_back(std::move(o));
}

std::vector<Bytes> HdlcScale::receivedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

// Written at once instead of with the next pump. Queued blocks stay queued, and transmitNext()
// holds them until a SABM connects again.
void HdlcScale::disconnect() {
    std::lock_guard lock(m_mutex);
    m_connected = false;
    sendFrame(m_options.programAddress, L::kDISC | kPf);
    flush();
}

// Received blocks, counters and fault switches are kept; only what belongs to the connection is
// cleared.
void HdlcScale::lineDropped() {
    std::lock_guard lock(m_mutex);
    m_connected = false;
    m_vs = 0;
    m_vr = 0;
    m_outstanding.reset();
    m_outgoing.clear();
    m_uiQueue.clear();
    m_incoming.reset();
    m_out.clear();
    m_splitRest.clear();
}

std::vector<Bytes> HdlcScale::receivedBlocks() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

ScaleCounters HdlcScale::counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

bool HdlcScale::connected() const {
    std::lock_guard lock(m_mutex);
    return m_connected;
}

bool HdlcScale::idle() const {
    std::lock_guard lock(m_mutex);
    return !m_outstanding && m_outgoing.empty() && m_uiQueue.empty() && !m_incoming;
}

void HdlcScale::pump() {
    std::lock_guard lock(m_mutex);
    const std::uint64_t now = platform::clock().millis();
    // m_out is empty between pumps, so the swap puts the rest of a split frame in front of this
    // pump's output and leaves m_splitRest empty for write().
    m_out.swap(m_splitRest);
    std::vector<ScannedFrame> frames;
    std::uint8_t buffer[4096];
    // Bounded, so that a peer that keeps sending cannot hold the pump: 64 reads of 4096 bytes at
    // most, the rest waits for the next pump.
    for (int i = 0; i < kReadsPerPump; ++i) {
        const std::size_t n = m_wire.take(buffer);
        if (n == 0) break;
        m_scanner.feed(std::span(buffer, n), frames);
    }
    for (const ScannedFrame& f : frames) handle(f, now);
    // Frames are still read and counted while the scale is silent. The timers run before
    // transmitNext() so that a UI frame given up there makes room for the next frame in the same
    // pump.
    if (!m_faults.silent) {
        timers(now);
        transmitNext(now);
    }
    flush();
}

void HdlcScale::flush() {
    if (!m_out.empty()) m_wire.send(m_out);
    m_out.clear();
}

// ---------------------------------------------------------------- frames in

void HdlcScale::handle(const ScannedFrame& f, std::uint64_t now) {
    ++m_counters.framesReceived;
    const std::uint8_t scale = m_options.scaleAddress;
    if (f.verdict != L::FrameVerdict::Good) {
        ++m_counters.badFrames;
        // This branch comes before the general test for silence and so needs its own. An overlong
        // frame is counted as bad but gets no REJ.
        if (!m_faults.silent && m_options.rejectBadFrames && f.verdict != L::FrameVerdict::TooLong)
            sendFrame(scale, withNr(L::kREJ | kPf, m_vr));
        return;
    }
    if (m_faults.silent) return;
    const std::uint8_t c = f.control;
    // Without the poll bit a command matches whether or not it was set; SABM is compared with the
    // whole control byte.
    const auto u = static_cast<std::uint8_t>(c & ~kPf);
    if (c == L::kSABM) {
        ++m_counters.sabms;
        if (m_faults.ignoreSabm > 0) {
            --m_faults.ignoreSabm;
            return;
        }
        if (m_faults.sabmWithDm) {
            sendFrame(scale, L::kDM | kPf);
            return;
        }
        m_connected = true;
        m_vs = 0;
        m_vr = 0;
        // A frame in flight goes again under the new numbering.
        if (m_outstanding && !m_outstanding->ui) {
            // The frame takes number 0 of the new numbering, hence m_vs 1 for the one after it.
            // With sentAt 0 its age is the whole clock value, so once the clock has passed
            // resendMs, timers() repeats it in this same pump, behind the UA.
            m_outstanding->control = L::iFrameControl(0, 0, true);
            m_outstanding->sentAt = 0;
            m_vs = 1;
        }
        sendFrame(scale, L::kUA | kPf);
        return;
    }
    if (u == L::kDISC) {
        ++m_counters.discs;
        m_connected = false;
        sendFrame(scale, L::kUA | kPf);
        return;
    }
    if (L::isIFrame(c)) {
        takeIFrame(f, now);
        return;
    }
    if (u == L::kUI) {
        if (f.info.empty()) {
            // An empty UI frame is the program's answer to a UI frame of the scale and carries
            // nothing to deliver.
            if (m_outstanding && m_outstanding->ui) m_outstanding.reset();
            return;
        }
        // UI frames have no number: they are taken with or without a connection, and m_vr stays as
        // it is.
        sendFrame(scale, L::kUI);
        sendFrame(scale, withNr(L::kRR | kPf, m_vr));
        deliverInfo(f.info, now);
        return;
    }
    // Supervisory frames end in the bits 01, with the kind in bits 2 and 3 and N(R) on top: 0x69
    // is a REJ with N(R) 3.
    if ((c & 0x03) == 0x01 && u != L::kFRMR && u != L::kXID && u != L::kUA && u != L::kDM) {
        const unsigned nr = L::receiveNumberOf(c);
        switch (c & 0x0C) {
            case 0x00:  // RR
                // Under the scale's address with P this is a poll and wants an answer; under the
                // program's address an RR answers the scale, which also settles a UI frame in
                // flight.
                if (f.address == scale && (c & kPf) != 0) {
                    ++m_counters.polls;
                    sendFrame(scale, withNr(L::kRR | kPf, m_vr));
                }
                acknowledged(nr, now);
                if (m_outstanding && m_outstanding->ui && f.address == m_options.programAddress) m_outstanding.reset();
                return;
            case 0x04:  // RNR: the frame goes again when the timer runs out
                ++m_counters.busyReceived;
                return;
            case 0x08:  // REJ
                ++m_counters.rejectsReceived;
                // Acknowledge first: if N(R) already covers the frame in flight, nothing is left
                // for resendOutstanding() to repeat.
                acknowledged(nr, now);
                resendOutstanding(now);
                return;
            default: return;
        }
    }
    if (u == L::kFRMR) {
        ++m_counters.frameRejectsReceived;
        resendOutstanding(now);
        return;
    }
    if (u == L::kTEST) {
        ++m_counters.tests;
        sendFrame(scale, L::kTEST, f.info);
        return;
    }
    if (u == L::kXID) {
        ++m_counters.xids;
        sendFrame(scale, L::kXID, m_options.xid);
        return;
    }
    // UA and DM answer the scale's own DISC.
}

void HdlcScale::takeIFrame(const ScannedFrame& f, std::uint64_t now) {
    const std::uint8_t scale = m_options.scaleAddress;
    if (!m_connected) {
        sendFrame(scale, L::kDM | kPf);
        return;
    }
    // The N(R) an I-frame carries counts even when a fault switch below refuses the frame itself.
    acknowledged(L::receiveNumberOf(f.control), now);
    // Each switch returns, so one frame uses up one fault and the order here decides which. None
    // of them advances m_vr, so the refused frame's number is still the expected one when it comes
    // again.
    if (m_faults.rejectNext > 0) {
        --m_faults.rejectNext;
        sendFrame(scale, withNr(L::kREJ | kPf, m_vr));
        return;
    }
    if (m_faults.busyNext > 0) {
        --m_faults.busyNext;
        sendFrame(scale, withNr(L::kRNR | kPf, m_vr));
        return;
    }
    if (m_faults.dropNext > 0) {
        --m_faults.dropNext;
        // The unchanged number is what marks the frame as not taken: with m_vr 2, frame 2 is
        // answered with RR 2, where taking it would give RR 3.
        sendFrame(scale, withNr(L::kRR | kPf, m_vr));
        return;
    }
    if (m_faults.frameRejectNext) {
        m_faults.frameRejectNext = false;
        // The information field holds the refused control byte, then V(R) in the top three bits
        // and V(S) in bits 1 to 3, then no reason bits. With m_vr 2 and m_vs 5 the second byte is
        // 0x4A.
        sendFrame(scale, L::kFRMR, {f.control, static_cast<std::uint8_t>((m_vr << 5) | (m_vs << 1)), 0});
        return;
    }
    if (m_faults.disconnectModeNext) {
        m_faults.disconnectModeNext = false;
        m_connected = false;
        sendFrame(scale, L::kDM | kPf);
        return;
    }
    if (m_faults.disconnectNext) {
        m_faults.disconnectNext = false;
        m_connected = false;
        sendFrame(scale, L::kDISC | kPf);
        return;
    }
    // Any number but the expected one lands here and is not delivered. If m_vr is 3 and frame 2
    // comes again because its RR was lost, RR 3 tells the program to go on.
    if (L::sendNumberOf(f.control) != m_vr) {
        ++m_counters.duplicates;
        sendFrame(scale, withNr(L::kRR | kPf, m_vr));
        return;
    }
    // Advanced before the RR is built, because N(R) names the next frame expected: taking frame 7
    // is confirmed with RR 0.
    m_vr = (m_vr + 1) & 7;
    ++m_counters.iFramesTaken;
    sendFrame(scale, withNr(L::kRR | kPf, m_vr));
    deliverInfo(f.info, now);
}

// With one frame in flight, only N(S) + 1 modulo 8 confirms it; frame 7 is confirmed by 0. Any
// other number leaves the frame in place for the resend timer. UI frames have no number and are
// settled in handle().
void HdlcScale::acknowledged(unsigned nr, std::uint64_t) {
    if (!m_outstanding || m_outstanding->ui) return;
    if (nr == ((L::sendNumberOf(m_outstanding->control) + 1) & 7)) m_outstanding.reset();
}

// Repeats the stored control byte, so N(S) stays the same and the program can tell a repeat from a
// new frame. The timer starts afresh, and there is no limit on the number of attempts.
void HdlcScale::resendOutstanding(std::uint64_t now) {
    if (!m_outstanding) return;
    ++m_counters.resends;
    m_outstanding->sentAt = now;
    sendFrame(m_options.programAddress, m_outstanding->control, m_outstanding->info);
}

// ---------------------------------------------------------------- blocks in

void HdlcScale::deliverInfo(const Bytes& info, std::uint64_t now) {
    m_frames.push_back(info);
    // Information without a complete header is a block by itself and is delivered as it came.
    if (!L::beginsBlockHeader(info) || info.size() < L::kFrameHeaderBytes) {
        deliverBlock(info);
        return;
    }
    // A copy is converted, since m_frames keeps the field as it arrived. Only the header changes
    // its byte order; the data behind it is left alone, and the flags are read after the
    // conversion.
    Bytes frame = info;
    if (m_options.inmo == 1) L::bo_convert(L::kFrameHeaderFormat, std::span(frame).first(L::kFrameHeaderBytes));
    const L::PacketHeader h =
        L::readPacketHeader(std::span<const std::uint8_t>(frame).subspan(L::kBlockHeaderBytes, L::kPacketHeaderBytes));
    switch (h.kind) {
        case L::kKindSingle: {
            ++m_counters.packetsReceived;
            const Bytes data(frame.begin() + L::kFrameHeaderBytes, frame.end());
            if ((frame[4] & L::kFlagCompressed) == 0) {
                deliverBlock(data);
                return;
            }
            Bytes plain(L::kFrontBlockBytes);
            std::size_t used = 0;
            // A block that does not unpack completely is not delivered, although its frame has
            // already been acknowledged on the link.
            if (L::rleUnpack(data, plain, used) == L::RleEnd::Complete) {
                plain.resize(used);
                deliverBlock(plain);
            }
            return;
        }
        case L::kKindSegment: takePacket(frame, h, now); return;
        case L::kKindAcknowledgement: takeAcknowledgement(frame, now); return;
        default: return;
    }
}

// The responder runs with m_mutex held. It has to return its answers and must not call
// sendBlock(), counters() or the like, which would lock the same mutex again.
void HdlcScale::deliverBlock(Bytes block) {
    ++m_counters.blocksReceived;
    m_received.push_back(block);
    if (m_responder)
        for (const Bytes& answer : m_responder(block)) queueBlock(answer);
}

void HdlcScale::takePacket(const Bytes& frame, const L::PacketHeader& h, std::uint64_t now) {
    ++m_counters.packetsReceived;
    // Whichever packet comes first opens the block, and its header becomes the reference for the
    // others.
    if (!m_incoming) {
        // The size has to exceed the header, or the share computed below would be zero or wrap
        // around.
        if (h.count < 1 || h.count > L::kMaxPackets || h.size <= L::kFrameHeaderBytes) return;
        Incoming in;
        in.ref = h;
        std::copy_n(frame.begin(), L::kBlockHeaderBytes, in.header.begin());
        const std::size_t share = h.size - L::kFrameHeaderBytes;
        in.data.assign(std::min<std::size_t>(h.count * share, L::kPacketDataBytes), 0);
        // Every packet starts as not received, so gaps show up in the acknowledgement without
        // further bookkeeping.
        in.statuses.assign(h.count, L::kPacketNotReceived);
        in.lengths.assign(h.count, 0);
        // The fault moves into this block and is cleared at once, so it cannot hit a later block
        // as well.
        in.loseOnce = m_faults.loseIncomingPacket;
        m_faults.loseIncomingPacket = 0;
        m_incoming = std::move(in);
    }
    Incoming& in = *m_incoming;
    // Set before the index is checked, so even a packet with an unusable index restarts the gap
    // timer.
    in.lastAt = now;
    if (h.index < 1 || h.index > in.ref.count) return;
    const std::size_t i = h.index - 1u;
    const std::size_t share = in.ref.size - L::kFrameHeaderBytes;
    const std::size_t length = frame.size() - L::kFrameHeaderBytes;
    // A packet of another block, or one reaching past the end, is marked instead of stored; the
    // last condition keeps the copy below inside in.data. With a share of 100, packet 3 starts at
    // offset 200.
    if (h.kind != L::kKindSegment || h.size != in.ref.size || h.count != in.ref.count || h.check != in.ref.check ||
        i * share + length > in.data.size()) {
        in.statuses[i] = L::kPacketMismatch;
    } else if (in.loseOnce == h.index) {
        in.loseOnce = 0;  // taken on the link, lost on the way to the block
    } else {
        std::copy(frame.begin() + L::kFrameHeaderBytes, frame.end(),
                  in.data.begin() + static_cast<std::ptrdiff_t>(i * share));
        in.lengths[i] = length;
        in.statuses[i] = ovrix::RET_OK;
    }
    const bool all = std::all_of(in.statuses.begin(), in.statuses.end(), [](std::uint16_t s) { return s == 0; });
    // The last packet triggers the acknowledgement even with gaps: of 5 packets with 3 missing,
    // the list goes out after packet 5, and packet 3 then completes the block.
    if (all || h.index == in.ref.count) acknowledgeIncoming(false, now);
}

// Answers a segmented block in one of three ways: an empty status list when it is complete, a
// single kPacketNotReceived when the scale gives up, or one status per packet to ask for the
// failed ones.
void HdlcScale::acknowledgeIncoming(bool finalAttempt, std::uint64_t) {
    Incoming& in = *m_incoming;
    std::size_t length = 0;
    for (std::size_t n : in.lengths) length += n;
    const bool all = std::all_of(in.statuses.begin(), in.statuses.end(), [](std::uint16_t s) { return s == 0; });
    // The sum covers the bytes as sent, so it is checked before any unpacking, just as
    // queueBlock() forms it after packing.
    const bool sumOk = L::byteSum(std::span(in.data).first(std::min(length, in.data.size()))) == in.ref.check;
    std::vector<std::uint16_t> statuses;
    bool done = true;
    if (all && sumOk) {
        Bytes block(in.data.begin(), in.data.begin() + static_cast<std::ptrdiff_t>(std::min(length, in.data.size())));
        if ((in.header[4] & L::kFlagCompressed) != 0) {
            Bytes plain(L::kFrontBlockBytes);
            std::size_t used = 0;
            if (L::rleUnpack(block, plain, used) == L::RleEnd::Complete) {
                plain.resize(used);
                deliverBlock(plain);
            }
        } else {
            deliverBlock(block);
        }
    } else if (in.acks >= 1 || finalAttempt) {
        statuses = {L::kPacketNotReceived};  // the scale gives up
    } else {
        statuses = in.statuses;
        // All packets came but the sum is wrong, so no single one can be blamed and the whole
        // block is reported.
        if (all) std::fill(statuses.begin(), statuses.end(), L::kPacketBlockIncomplete);
        // A missing last packet shows the failed wait for it, as the
        // program's own receiver reports it; 25196 last means "gave up".
        if (statuses.back() == L::kPacketNotReceived) statuses.back() = L::EDV_HDRLOOP;
        // Only one such list is sent for a block; the next time it is found incomplete, the branch
        // above gives up.
        ++in.acks;
        done = false;
    }
    Bytes ack(L::kFrameHeaderBytes);
    std::copy(in.header.begin(), in.header.end(), ack.begin());
    L::writePacketHeader(std::span(ack).subspan(L::kBlockHeaderBytes), L::acknowledgementHeader());
    Bytes data;
    L::writeAcknowledgement(data, statuses);
    ack.insert(ack.end(), data.begin(), data.end());
    // Queued apart from the blocks, so transmitNext() can send it ahead of them and without a
    // connection.
    m_uiQueue.push_back(toScaleOrder(std::move(ack)));
    ++m_counters.acknowledgementsSent;
    // Done last because `in` refers into m_incoming and its header is used for the
    // acknowledgement. An unfinished block stays so that repeated packets can fill it.
    if (done) m_incoming.reset();
}

void HdlcScale::takeAcknowledgement(const Bytes& frame, std::uint64_t) {
    ++m_counters.acknowledgementsReceived;
    // Only the block at the front can be meant, since later ones wait until it is settled.
    if (m_outgoing.empty() || !m_outgoing.front().segmented) return;
    Outgoing& o = m_outgoing.front();
    const std::vector<std::uint16_t> statuses =
        L::readAcknowledgement(std::span<const std::uint8_t>(frame).subspan(L::kFrameHeaderBytes));
    // Positions in the list match positions in o.frames: statuses 0, 7, 0 send only the second
    // packet again. An empty list leaves nothing to resend and so means delivered.
    std::deque<std::size_t> resend;
    for (std::size_t i = 0; i < statuses.size() && i < o.frames.size(); ++i)
        if (statuses[i] != 0) resend.push_back(i);
    if (resend.empty()) {
        ++m_counters.blocksDelivered;
        m_outgoing.pop_front();
        return;
    }
    if (statuses.back() == L::kPacketNotReceived) {
        ++m_counters.blocksDropped;
        m_outgoing.pop_front();
        return;
    }
    // Clearing awaitingAck stops the old deadline; transmitNext() sets a new one once the repeated
    // packets are through.
    o.toSend = resend;
    o.awaitingAck = false;
}

// ---------------------------------------------------------------- blocks out

void HdlcScale::queueBlock(const Bytes& block) {
    Outgoing o;
    Bytes data = block;
    std::uint16_t flags = 0;
    // The limit itself is not packed: with compressAbove 100, a block of 100 bytes stays plain and
    // one of 101 is packed.
    if ((m_options.kennung & L::kFlagCompressed) != 0 && m_options.compressAbove < block.size()) {
        Bytes packed(block.size());
        std::size_t used = 0;
        // If packing does not end as Complete within the block's own length, the block goes out
        // unpacked and without the flag.
        if (L::rlePack(block, packed, used) == L::RleEnd::Complete) {
            packed.resize(used);
            data = packed;
            flags |= L::kFlagCompressed;
        }
    }
    // Judged by the size after packing, so a block that shrinks to packetSize or less goes out as
    // a single packet.
    if ((m_options.kennung & L::kFlagSegmented) != 0 && m_options.packetSize < data.size()) flags |= L::kFlagSegmented;
    auto frameOf = [&](const L::PacketHeader& h, std::span<const std::uint8_t> part) {
        Bytes frame(L::kFrameHeaderBytes);
        const auto header = L::blockHeader(flags);
        std::copy(header.begin(), header.end(), frame.begin());
        L::writePacketHeader(std::span(frame).subspan(L::kBlockHeaderBytes), h);
        frame.insert(frame.end(), part.begin(), part.end());
        return toScaleOrder(std::move(frame));
    };
    if (flags == 0) {
        // Without flags the frame carries the bare block, with no header and no conversion.
        o.frames.push_back(block);
    } else if ((flags & L::kFlagSegmented) == 0) {
        o.frames.push_back(frameOf({1, m_options.packetSize, 1, L::kModeSingle, 0xFF, L::kKindSingle}, data));
    } else {
        const std::size_t count = L::packetCount(data.size(), m_options.packetSize);
        // A block that cannot be cut into an allowed number of packets is counted as dropped and
        // never queued.
        if (count == 0 || count > L::kMaxPackets) {
            ++m_counters.blocksDropped;
            return;
        }
        const std::size_t share = m_options.packetSize - L::kFrameHeaderBytes;
        // One sum over the whole data, repeated in every packet's header.
        const std::uint8_t check = L::byteSum(data);
        for (std::size_t k = 0; k < count; ++k) {
            // The last part takes what is left: 250 bytes with a share of 100 give 100, 100 and
            // 50.
            const std::span<const std::uint8_t> part =
                std::span<const std::uint8_t>(data).subspan(k * share, std::min(share, data.size() - k * share));
            o.frames.push_back(frameOf({static_cast<std::uint16_t>(k + 1), m_options.packetSize,
                                        static_cast<std::uint16_t>(count), L::kModeSegmented, check, L::kKindSegment},
                                       part));
        }
        o.segmented = true;
        // Tied to the block when it is queued, not when its packets are sent.
        o.loseOnce = m_faults.loseOutgoingPacket;
        m_faults.loseOutgoingPacket = 0;
    }
    for (std::size_t k = 0; k < o.frames.size(); ++k) o.toSend.push_back(k);
    m_outgoing.push_back(std::move(o));
}

void HdlcScale::transmitNext(std::uint64_t now) {
    if (m_faults.tooLongNext && m_connected) {
        m_faults.tooLongNext = false;
        // Not recorded as outstanding and m_vs is not advanced, so it is never repeated and the
        // next real I-frame uses the same number.
        sendFrame(m_options.programAddress, L::iFrameControl(m_vr, m_vs, true), Bytes(kTooLongInfo, 'x'));
    }
    if (m_outstanding) return;
    // Acknowledgements stand before the connection check because UI frames do not need one.
    if (!m_uiQueue.empty()) {
        sendUi(m_uiQueue.front(), now);
        // Removed only after sending, since sendUi() is given a reference into the queue.
        m_uiQueue.pop_front();
        return;
    }
    if (!m_connected) return;
    while (!m_outgoing.empty()) {
        Outgoing& o = m_outgoing.front();
        if (!o.toSend.empty()) {
            const std::size_t k = o.toSend.front();
            o.toSend.pop_front();
            // The switch counts packets from 1 and k from 0: a value of 3 leaves out k 2, and the
            // loop goes on with the next packet.
            if (o.loseOnce == static_cast<int>(k + 1)) {
                o.loseOnce = 0;  // left out this time; the acknowledgement asks for it
                continue;
            }
            sendIFrame(o.frames[k], now);
            return;
        }
        if (o.segmented) {
            // The deadline is set once, when the last packet has been acknowledged on the link;
            // setting it in every pump would keep pushing it back.
            if (!o.awaitingAck) {
                o.awaitingAck = true;
                o.ackDeadline = now + m_options.ackWaitMs;
            }
            return;
        }
        // An unsegmented block with nothing left to send and nothing in flight has had its frame
        // acknowledged, and that is its delivery.
        ++m_counters.blocksDelivered;
        m_outgoing.pop_front();
    }
}

void HdlcScale::timers(std::uint64_t now) {
    // A frame sent at 5000 with resendMs 2000 is due again from 7000 on.
    if (m_outstanding && now - m_outstanding->sentAt >= m_options.resendMs) {
        if (m_outstanding->ui)
            m_outstanding.reset();  // a UI frame is sent once
        else
            resendOutstanding(now);
    }
    if (m_incoming && now - m_incoming->lastAt >= m_options.packetGapMs) acknowledgeIncoming(false, now);
    // ackDeadline means something only while awaitingAck is set; before that it is 0 or left over
    // from an earlier round. Dropping the block lets the next one start.
    if (!m_outgoing.empty() && m_outgoing.front().awaitingAck && now >= m_outgoing.front().ackDeadline) {
        ++m_counters.blocksDropped;
        m_outgoing.pop_front();
    }
}

void HdlcScale::sendIFrame(const Bytes& info, std::uint64_t now) {
    const std::uint8_t control = L::iFrameControl(m_vr, m_vs, true);
    // Holds its own copy of the information, because an acknowledgement may remove the queued
    // block while this frame is still in flight.
    m_outstanding = Outstanding{control, info, now, false};
    m_vs = (m_vs + 1) & 7;
    ++m_counters.iFramesSent;
    sendFrame(m_options.programAddress, control, info);
}

void HdlcScale::sendUi(const Bytes& info, std::uint64_t now) {
    // Recorded as outstanding so that nothing else starts until an answer comes or timers() gives
    // it up; m_vs is untouched, as UI frames have no number.
    m_outstanding = Outstanding{L::kUI, info, now, true};
    sendFrame(m_options.programAddress, L::kUI, info);
}

Bytes HdlcScale::toScaleOrder(Bytes frame) const {
    // Frames shorter than a header are returned unchanged.
    if (m_options.inmo == 1 && frame.size() >= L::kFrameHeaderBytes)
        L::bo_convert(L::kFrameHeaderFormat, std::span(frame).first(L::kFrameHeaderBytes));
    return frame;
}

void HdlcScale::sendFrame(std::uint8_t address, std::uint8_t control, const Bytes& info) {
    Bytes bytes;
    L::encodeFrame(bytes, address, control, info, m_options.blockcheck == 1);
    if (m_faults.badCheck > 0) {
        --m_faults.badCheck;
        // Altered before garbage is added, so the change hits the frame's own last byte; XOR with
        // a value other than zero always makes it differ.
        bytes.back() ^= 0x5A;
    }
    if (!m_faults.garbage.empty()) {
        bytes.insert(bytes.begin(), m_faults.garbage.begin(), m_faults.garbage.end());
        m_faults.garbage.clear();
    }
    if (m_faults.splitNext) {
        // The first half goes with this pump, the rest with the next.
        m_faults.splitNext = false;
        // Any garbage in front counts too: of 9 bytes, 4 go now and 5 with the next pump.
        const auto half = static_cast<std::ptrdiff_t>(bytes.size() / 2);
        m_out.insert(m_out.end(), bytes.begin(), bytes.begin() + half);
        m_splitRest.insert(m_splitRest.end(), bytes.begin() + half, bytes.end());
        return;
    }
    write(bytes);
}

void HdlcScale::write(const Bytes& bytes) {
    // Behind the rest of a split frame, which goes out next time.
    Bytes& to = m_splitRest.empty() ? m_out : m_splitRest;
    to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace ovrixsim::hdlc
