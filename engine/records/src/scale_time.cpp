/*
 * Converts a ScaleTime to and from its packed form, one byte per field, in the same order both
 * ways so that a decoded value encodes to the same bytes.
 */
#include "records/scale_time.h"

#include "platform/bytes.h"

namespace records {

ScaleTimeBytes encodeScaleTime(const ScaleTime& t) {
    ScaleTimeBytes out{};
    platform::ByteWriter w(out);
    w.u8(t.day);
    w.u8(t.month);
    w.u8(t.year);
    w.u8(t.hour);
    w.u8(t.minute);
    w.u8(t.second);
    w.u8(t.weekday);
    w.u8(t.summerTime);
    return out;
}

ScaleTime decodeScaleTime(std::span<const std::uint8_t, kScaleTimeSize> bytes) {
    platform::ByteReader r(bytes);
    ScaleTime t;
    t.day = r.u8();
    t.month = r.u8();
    t.year = r.u8();
    t.hour = r.u8();
    t.minute = r.u8();
    t.second = r.u8();
    t.weekday = r.u8();
    t.summerTime = r.u8();
    return t;
}

}  // namespace records
