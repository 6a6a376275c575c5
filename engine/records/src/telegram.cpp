/*
 * Converts a Telegram to and from three byte layouts: the plain record, the request frame and the
 * answer frame. Reading goes through one routine for all three, while writing shares only the
 * fields after Len, since a request frame puts its own first byte and a larger length before them.
 * An answer frame carries the plain record between a network byte and a closing zero.
 */
#include "records/telegram.h"

#include <algorithm>

#include "platform/bytes.h"

namespace records {

namespace {

// These fields take 10 bytes, which is the 10 that request frames add to Len. Order and widths
// must match readTelegram.
void writeHeaderTail(platform::ByteWriter& w, const Telegram& t) {
    w.u8(t.Class);
    w.u8(t.Fnc);
    w.u8(t.Flag);
    w.u16le(t.Ken);
    w.u16le(t.Steu);
    w.u16le(t.Abt);
    w.u8(t.Ger);
}

void readTelegram(platform::ByteReader& r, Telegram& t) {
    t.Node = r.u8();
    t.DID = r.u8();
    t.Len = r.u16le();
    t.Class = r.u8();
    t.Fnc = r.u8();
    t.Flag = r.u8();
    t.Ken = r.u16le();
    t.Steu = r.u16le();
    t.Abt = r.u16le();
    t.Ger = r.u8();
    auto data = r.bytes(kTelegramDataSize);
    std::copy(data.begin(), data.end(), t.Data.begin());
}

}  // namespace

TelegramBytes toBytes(const Telegram& t) {
    TelegramBytes out{};
    platform::ByteWriter w(out);
    w.u8(t.Node);
    w.u8(t.DID);
    w.u16le(t.Len);
    writeHeaderTail(w, t);
    w.bytes(t.Data);
    return out;
}

// Bytes past kTelegramSize are ignored. On false, t keeps its old contents, because the fields go
// into a local first.
bool fromBytes(std::span<const std::uint8_t> bytes, Telegram& t) {
    if (bytes.size() < kTelegramSize) return false;
    platform::ByteReader r(bytes.first(kTelegramSize));
    Telegram read;
    readTelegram(r, read);
    if (!r.ok()) return false;
    t = read;
    return true;
}

std::optional<std::uint8_t> functionCode(char requestType) {
    switch (requestType) {
        case 'D': return 0x12;
        case 'M': return 0xE2;
        case 'P': return 0xF2;
        case 'R': return 0xC2;
        case 'W': return 0xD2;
        case 'X': return 0x72;
        default: return std::nullopt;
    }
}

bool buildRequestFrame(const Telegram& t, TcpFrame& frame) {
    if (static_cast<std::size_t>(t.Len) + 10 > kMaxWireLength) return false;
    TcpFrame out{};
    platform::ByteWriter w(out);
    w.u8(255);
    w.u8(t.DID);
    // The length on the wire also counts the header tail: 100 data bytes are sent as 110.
    w.u16le(static_cast<std::uint16_t>(t.Len + 10));
    writeHeaderTail(w, t);
    // A Len of 498 passes the 508 check, but the Telegram holds only 497
    // data bytes: never read past them.
    w.bytes(std::span<const std::uint8_t>(t.Data).first(t.dataLength()));
    frame = out;
    return true;
}

void readRequestFrame(const TcpFrame& frame, Telegram& request) {
    platform::ByteReader r(frame);
    readTelegram(r, request);
    // Undoes the added 10; a wire length below 10 gives 0 instead of wrapping round to a huge Len.
    request.Len = static_cast<std::uint16_t>(request.Len >= 10 ? request.Len - 10 : 0);
}

TcpFrame buildAnswerFrame(std::uint8_t network, const Telegram& answer) {
    TcpFrame frame{};
    platform::ByteWriter w(frame);
    w.u8(network);
    w.bytes(toBytes(answer));
    w.u8(0);
    return frame;
}

void readAnswerFrame(const TcpFrame& frame, std::uint8_t& network, Telegram& answer) {
    platform::ByteReader r(frame);
    network = r.u8();
    readTelegram(r, answer);
}

// With a port mapping any network byte passes; without one, a negative expected value matches
// nothing.
bool networkByteAccepted(std::uint8_t network, int expected, int portMapping) {
    if (portMapping != 0) return true;
    return expected >= 0 && expected == network;
}

}  // namespace records
