#pragma once
// The request layer's road over the HDLC link (link kind 2): telegrams with
// the 6-byte block header, put and received through the packing front.
#include <cstdint>
#include <string>

#include "ovrix_link/link_open.h"

namespace ovrix::control {

// The program information of a PROG answer, whatever link brought it.
struct ProgramAnswer {
    std::uint8_t FLAG = 0, VERS = 0;
    std::uint16_t REV = 0;
    std::uint32_t DATE = 0;
    std::string PROG, KUND, SOND;
    std::uint16_t LDBV = 0, LDBR = 0;
    std::uint32_t IBDT = 0;
    std::uint16_t COPG = 0;
};
// The decoded answer into the telegram state's data (130 bytes, PC order).
void storeProgramAnswer(Tel& tel, const ProgramAnswer& answer);
// The run's knowledge of the scale program: number, FLAG, VERS, REV and the
// scale version; with the texts also PROG, DATE, KUND, SOND, the values the
// version allows, and the version block.
void takeScaleProgram(Run& run, const ProgramAnswer& answer, bool withTexts);

void hdlcRequest(link::Links& links, link::TelMsg& msg);
void hdlcReceiveData(link::Links& links, link::TelMsg& msg);
// One data block of a send: the block data lie in the work record's block
// behind room for the 6-byte header, which is written here; the scale's
// acknowledgements are collected as many as the block's records ask for.
void hdlcSendData(link::Links& links, link::TelMsg& msg);
// The scale's acknowledgement of a sent block: its answer 's' or 'r', a
// record status 'Q', or its error 'E'. Dummy frames count towards
// `expectedDummies`; when all of them came the status is 25105.
void hdlcSendGet(link::Links& links, link::TelMsg& msg, std::int16_t waitMode, std::uint16_t expectedDummies);
// The error exchange: mode 1 reports an error to the scale and awaits its
// answer, 2 only receives the scale's error telegram, any other mode
// acknowledges a scale error. _Q_Nummer at the end.
Status edv_err(link::Links& links, int mode);

}  // namespace ovrix::control
