#pragma once
// The run settings of an HDLC link on a line the tests hand over: the
// simulated scale's addresses, CRC-16, three tries, scale type 'S' with
// its numbers most significant byte first.
#include <string>

#include "ovrix_run/run.h"

namespace ovrix_testing {

inline void hdlcSettings(ovrix::Run& run, const std::string& device, std::uint16_t lineKind) {
    run.conf._prot = 2;
    run.conf._modart = lineKind;
    run.conf._tmo_exec = 1000;
    run.conf._wcmd = 1;
    run.conf.inmo = 1;
    run.conf.scaleType = 'S';
    run.chan.ddId = device;
    run.edvConf.baudrate = 19200;
    run.edvConf.blockcheck = 1;
    run.edvConf.retryLimit = 3;
    run.edvConf.pfTimer = 100;
    run.hdlc.destination = 3;
    run.hdlc.source = 1;
}

}  // namespace ovrix_testing
