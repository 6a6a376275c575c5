/*
 * Translates SerialSettings to termios and back, using one speed table searched from either side.
 * toTermios checks the speed and data bits before it changes the structure, so refused settings
 * leave it as it was.
 */
#include "serial_termios.h"

namespace platform {
namespace {

struct SpeedRow {
    std::uint32_t baud;
    speed_t code;
};
// The speeds a COM device offers that termios names.
constexpr SpeedRow kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> speedCode(std::uint32_t baud) {
    for (const SpeedRow& r : kSpeeds)
        if (r.baud == baud) return r.code;
    return std::nullopt;
}

// 0 stands for a speed outside the table; toTermios refuses it if it is passed back as a baud
// rate.
std::uint32_t baudOf(speed_t code) {
    for (const SpeedRow& r : kSpeeds)
        if (r.code == code) return r.baud;
    return 0;
}

}  // namespace

bool toTermios(const SerialSettings& s, termios& tio) {
    const std::optional<speed_t> speed = speedCode(s.baud);
    if (!speed) return false;
    tcflag_t size = 0;
    switch (s.dataBits) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return false;
    }
    ::cfmakeraw(&tio);
    // The size is a field of several bits, so it must be cleared before the new value is or-ed in:
    // CS7 or-ed onto the CS8 that cfmakeraw sets would still read as CS8.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CREAD turns the receiver on; CLOCAL ignores the carrier line, so a cable without it still
    // works.
    tio.c_cflag |= size | CREAD | CLOCAL;
    if (s.parity == 'e') tio.c_cflag |= PARENB;
    if (s.parity == 'o') tio.c_cflag |= PARENB | PARODD;
    if (s.stopBits == 2) tio.c_cflag |= CSTOPB;
    if (s.flow == FlowControl::RtsCts) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once, giving 0 when nothing is waiting. fdRead in
    // serial.cpp counts on that and does not take 0 for the end of the stream.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ::cfsetispeed(&tio, *speed) == 0 && ::cfsetospeed(&tio, *speed) == 0;
}

SerialSettings fromTermios(const termios& tio) {
    SerialSettings s;
    s.baud = baudOf(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5: s.dataBits = 5; break;
        case CS6: s.dataBits = 6; break;
        case CS7: s.dataBits = 7; break;
        default: s.dataBits = 8; break;
    }
    // PARODD has a meaning only while PARENB is set, so it is looked at second.
    s.parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? 'o' : 'e') : 'n';
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    s.flow = (tio.c_cflag & CRTSCTS) ? FlowControl::RtsCts : FlowControl::None;
    return s;
}

}  // namespace platform
