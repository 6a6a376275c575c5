// The read-all stream's end records: the scale's and the engine's stand-in,
// and the test that ends a stream, over golden Telegrams.
#include "records/read_all_stream.h"

#include <gtest/gtest.h>

#include "golden_bytes.h"

namespace records {
namespace {

// Fills a whole Telegram from golden bytes, header and data alike, so that a field an end record
// fails to keep or to clear is noticed.
Telegram goldenTelegram() {
    Telegram t;
    fromBytes(testing_bytes::golden<kTelegramSize>(), t);
    return t;
}

// Flag, Len and the data are replaced, and the other header fields come from the Telegram passed
// in. The data after the end mark must be zero, so nothing of the golden data may leak through.
TEST(ReadAllStream, ScaleEndRecordKeepsTheHeaderAndCarriesOneByte) {
    const Telegram header = goldenTelegram();
    const Telegram end = scaleEndRecord(header);
    EXPECT_TRUE(isEndRecord(end));
    EXPECT_EQ(end.Flag, 1);
    EXPECT_EQ(end.Len, 1);
    EXPECT_EQ(end.Data[0], kEndMark);
    for (std::size_t i = 1; i < end.Data.size(); ++i) ASSERT_EQ(end.Data[i], 0) << i;
    EXPECT_EQ(end.Node, header.Node);
    EXPECT_EQ(end.DID, header.DID);
    EXPECT_EQ(end.Ken, header.Ken);
    EXPECT_EQ(end.Steu, header.Steu);
    EXPECT_EQ(end.Abt, header.Abt);
    EXPECT_EQ(end.Ger, header.Ger);
}

// Unlike the scale's end record, this one keeps Len and the data after the first byte. Comparing
// the full byte images covers these too. The OR sets the status bit and leaves the other control
// bits as they were.
TEST(ReadAllStream, EngineEndRecordIsTheRequestWithStatusOne) {
    const Telegram request = goldenTelegram();
    const Telegram end = engineEndRecord(request);
    EXPECT_TRUE(isEndRecord(end));
    Telegram expected = request;
    expected.Flag = 1;
    expected.Steu = static_cast<std::uint16_t>(request.Steu | 0x1000);
    expected.Data[0] = 0xFF;
    EXPECT_EQ(toBytes(end), toBytes(expected));
}

// The mark in the second data byte must not count, since 0xFF may be ordinary data there.
TEST(ReadAllStream, OnlyTheFirstDataByteEndsTheStream) {
    Telegram t = goldenTelegram();
    EXPECT_FALSE(isEndRecord(t));
    t.Data[1] = 0xFF;
    EXPECT_FALSE(isEndRecord(t));
    t.Data[0] = 0xFF;
    t.Steu = 0x4000;  // whatever the status
    EXPECT_TRUE(isEndRecord(t));
    EXPECT_EQ(kReadAllFnc, 0xC2);
}

}  // namespace
}  // namespace records
