#pragma once
// Status numbers of the HDLC link, its packets and packing, and the modem
// dialogue. The request layer and the receive checks map them to levels
// and the operator's messages. Where the run's statuses name a number
// already, the name here stands for the same one.
#include <cstdint>

#include "ovrix_run/status.h"

namespace ovrix::link {

// Link procedure and frames.
inline constexpr Status EDV_INIT_E = kInterfaceInitError;  // the link is not initialised
inline constexpr Status kEdvKindError = 25005;             // EdvCtrl or EdvStatus kind out of range
inline constexpr Status kEdvNotAtHead = EDV_PARNOTOK_E;    // a block that is not at a queue head
inline constexpr Status kEdvNoSlot = 25053;                // no free send slot
inline constexpr Status kEdvStillConnected = 25054;
inline constexpr Status kEdvWaiting = 25055;  // waiting state
inline constexpr Status kEdvNotAcknowledged = 25056;
inline constexpr Status kEdvSlotDisconnected = 25058;
inline constexpr Status kEdvNoSetUp = kLineConnectionError;  // no answer to SABM
inline constexpr Status EDV_NOCONN_E = 25062;
inline constexpr Status kEdvXidFailed = 25063;
inline constexpr Status kEdvTestFailed = 25064;
inline constexpr Status kEdvOtherBlockCheck = 25065;  // the scale answered only on the other block check
inline constexpr Status kEdvDisconnectMode = 25066;   // SABM answered with DM
inline constexpr Status kEdvWriteError = kComWriteError;
inline constexpr Status kEdvReadError = kComReadError;
inline constexpr Status kModemNoCarrier = 25074;
inline constexpr Status kCarrierLost = kNoCarrier;
inline constexpr Status EDV_HDRLOOP = 25081;  // no frame start came
inline constexpr Status kEdvReceptionEnded = 25082;
inline constexpr Status kEdvReject = 25085;       // frame to be answered with REJ
inline constexpr Status kEdvFrameReject = 25086;  // frame to be answered with FRMR
inline constexpr Status EDV_NOINIT_E = 25089;
inline constexpr Status kEdvTooLong = 25090;

// Packing front and packets.
inline constexpr Status kReceiveBufferLent = 1;
inline constexpr Status kRleOverflow = 5001;
inline constexpr Status kBlockHeaderError = 25067;
inline constexpr Status kPackNoMemory = 25181;
inline constexpr Status kNotAPacketFrame = 25185;
inline constexpr Status kPacketKindError = 25191;
inline constexpr Status kPacketBlockIncomplete = 25193;
inline constexpr Status kPacketMismatch = 25194;
inline constexpr Status kPacketNoAcknowledgement = 25195;
inline constexpr Status kPacketNotReceived = 25196;
inline constexpr Status kPacketBufferExceeded = 25198;
inline constexpr Status kPacketTooMany = 25199;

// Modem dialogue.
inline constexpr Status kModemInitFailed = kModemDeviceError;
inline constexpr Status kModemBusy = 25073;
inline constexpr Status kModemCommandError = 25075;
inline constexpr Status kModemNoDialtone = 25076;
inline constexpr Status kModemTimeout = 25078;
inline constexpr Status kModemNumberRefused = 25126;
inline constexpr Status kModemTypeError = 25132;
inline constexpr Status kModemIniMissing = 25133;
inline constexpr Status kModemIniCloseError = 25135;

}  // namespace ovrix::link
