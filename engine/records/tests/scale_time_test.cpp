// Record 238, the scale time: every byte from its place, both directions.
#include "records/scale_time.h"

#include <gtest/gtest.h>

#include "golden_bytes.h"

namespace records {
namespace {

// The rows stand in the order of the record's bytes, because the loop uses one index both for the
// row and for the byte offset. A row moved here would compare a field with another field's byte.
TEST(ScaleTimeGolden, ReadsEveryFieldFromItsPlace) {
    const auto bytes = testing_bytes::golden<kScaleTimeSize>();
    const ScaleTime t = decodeScaleTime(bytes);
    const std::pair<const char*, std::uint8_t> fields[] = {
        {"day", t.day},       {"month", t.month},   {"year", t.year},       {"hour", t.hour},
        {"minute", t.minute}, {"second", t.second}, {"weekday", t.weekday}, {"summerTime", t.summerTime},
    };
    for (std::size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i].second, bytes[i]) << fields[i].first;
    EXPECT_EQ(encodeScaleTime(t), bytes);
}

// All eight values differ, so any two fields swapped in the encoder change the result. The year
// takes one byte, 26, and the weekday stands before the summer time flag.
TEST(ScaleTimeGolden, EncodesDayFirst) {
    const ScaleTime t{
        .day = 24, .month = 12, .year = 26, .hour = 8, .minute = 15, .second = 30, .weekday = 3, .summerTime = 1};
    EXPECT_EQ(encodeScaleTime(t), (ScaleTimeBytes{24, 12, 26, 8, 15, 30, 3, 1}));
}

}  // namespace
}  // namespace records
