#pragma once
// Settings of a serial line to and from termios: raw mode, the speed, the
// character frame and the handshake. Kept apart so that tests can check
// frames a pseudo-terminal does not keep (it forces 8 bits, no parity).
#include <termios.h>

#include <optional>

#include "platform/serial.h"

namespace platform {

// Fills `tio` (starting from the device's current settings) for raw mode
// with these settings; false when the speed has no termios constant or the
// data bits are not 5 to 8.
bool toTermios(const SerialSettings& settings, termios& tio);
SerialSettings fromTermios(const termios& tio);

}  // namespace platform
