#pragma once
// The request layer's road over the HDLC link (link kind 2): telegrams with
// the 6-byte block header, put and received through the packing front.
#include <cstdint>

#include "ovrix_link/link_open.h"

namespace ovrix::control {

void hdlcRequest(link::Links& links, link::TelMsg& msg);
void hdlcReceiveData(link::Links& links, link::TelMsg& msg);
// The error exchange: mode 1 reports an error to the scale and awaits its
// answer, 2 only receives the scale's error telegram, any other mode
// acknowledges a scale error. _Q_Nummer at the end.
Status edv_err(link::Links& links, int mode);

}  // namespace ovrix::control
