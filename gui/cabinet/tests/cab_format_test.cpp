/*
 * Checks the cabinet format layer field by field: compression codes, error texts, names, DOS
 * dates, header and entry parsing, checksums and the layout of a serialized cabinet. Expected
 * values are mostly written out as numbers or offsets, so that a mistake shared by writer and
 * parser still shows. The header test feeds bytes from buildCabinet to the parsers, while the
 * layout test builds a CabinetContent directly to reach reserves and split blocks.
 */
#include "cabinet/cab_format.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "cab_builder.h"
#include "cabinet/cab_components.h"
#include "cabinet/cab_dm.h"
#include "platform/bytes.h"

using namespace cabinet;

// For LZX the level sits in the high byte above the type 3: 21 * 256 + 3 = 5379 and 15 * 256 + 3 =
// 3843. The other types ignore the level, and a type outside the enum gives 15.
TEST(CabCompression, CodeByTypeAndLevel) {
    EXPECT_EQ(compressionCode(cctNone, 21), 0);
    EXPECT_EQ(compressionCode(cctMsZip, 21), 1);
    EXPECT_EQ(compressionCode(cctLzx, 21), 5379);
    EXPECT_EQ(compressionCode(cctLzx, 15), 3843);
    EXPECT_EQ(compressionCode(static_cast<TSTCabCompressionType>(7), 21), 15);

    // A new writer starts with LZX at level 21. Each setter must be reflected in CabComp at once,
    // and switching to MSZIP drops the level from the code.
    TSTCabWriter w;
    EXPECT_EQ(w.CompressionType(), cctLzx);
    EXPECT_EQ(w.CabComp(), 5379);
    w.SetCompressionLzxLevel(15);
    EXPECT_EQ(w.CabComp(), 3843);
    w.SetCompressionType(cctMsZip);
    EXPECT_EQ(w.CabComp(), 1);
}

// The same code has a different text for making and for reading, as code 1 shows. Codes without a
// text of their own, including a negative one, fall back to the general "FCI error" or "FDI
// error".
TEST(CabErrors, TextsByCodeWhileMakingAndReading) {
    struct Case {
        bool compressing;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {true, 0, "No error"},
        {true, 1, "Failure opening file to be stored in cabinet"},
        {true, 6, "Could not create cabinet file"},
        {true, 9, "FCI error"},
        {true, 12, "FCI error"},
        {false, 1, "Cabinet not found"},
        {false, 4, "Cabinet file is corrupt"},
        {false, 10, "Cabinet returned on fdintNEXT_CABINET is incorrect"},
        {false, 11, "FDI aborted"},
        {false, 12, "FDI error"},
        {false, -1, "FDI error"},
    };
    for (const Case& c : cases) EXPECT_EQ(cabErrorText(c.compressing, c.code), c.text) << c.code;
}

TEST(CabErrors, MessageCarriesCodesInHexAndTheSystemText) {
    EXPECT_STREQ(ESTCabinet(false, 4).what(), "Cabinet file is corrupt [0x0004]");
    EXPECT_STREQ(ESTCabinet(true).what(), "FCI error");
    EXPECT_STREQ(ESTCabinet(false).what(), "FDI error");
    // With a system error the message has two lines joined by CR LF, each closed by a period.
    // Without one, as above, there is no period, and without any code there are no brackets
    // either.
    const ESTCabinet e(false, 1, ENOENT);
    EXPECT_EQ(std::string(e.what()), "Cabinet not found [0x0001].\r\nNo such file or directory [0x0002].");
    EXPECT_TRUE(e.ErrorPresent());
    EXPECT_FALSE(e.IsCompressing());
    EXPECT_EQ(e.CabError(), 1);
    EXPECT_EQ(e.WinError(), ENOENT);
}

TEST(CabNames, StatusFileAndCabinetNames) {
    EXPECT_EQ(statusFileName("/data/plu.csv"), "/data/plu_Status.csv");
    EXPECT_EQ(statusFileName("/data/PLU.CSV"), "/data/PLU_Status.csv");
    // The stem is the name less its last four characters, whatever the extension's length:
    // "report.json" leaves "report.", and the full extension follows "_Status". A name shorter
    // than four characters leaves an empty stem. Extensions come out in lower case, as the line
    // above shows.
    EXPECT_EQ(statusFileName("report.json"), "report._Status.json");
    EXPECT_EQ(statusFileName("ab"), "_Status");
    EXPECT_EQ(changeFileExt("/data/plu.csv", ".Cab"), "/data/plu.Cab");
    // Only a dot in the last path component starts an extension; the one in "data.d" must stay.
    EXPECT_EQ(changeFileExt("/data.d/plu", ".Cab"), "/data.d/plu.Cab");
    EXPECT_EQ(changeFileExt("out", ".Cab"), "out.Cab");
}

// Both slashes separate parts, and empty or "." parts are dropped. Only a part that is exactly
// ".." is refused, so "..x" is an ordinary name.
TEST(CabNames, PartsOfNamesInsideACabinet) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(nameParts("plu.csv"), Parts{"plu.csv"});
    EXPECT_EQ(nameParts("b\\c.txt"), (Parts{"b", "c.txt"}));
    EXPECT_EQ(nameParts("b/c.txt"), (Parts{"b", "c.txt"}));
    EXPECT_EQ(nameParts("b\\\\.\\c.txt"), (Parts{"b", "c.txt"}));
    EXPECT_EQ(nameParts("..x\\y.."), (Parts{"..x", "y.."}));
    // Refused as a whole: names that start at a root, hold a ".." part even where it would stay
    // inside, contain a colon, or have no part left, such as ".".
    for (const char* bad : {"", "\\abs.txt", "/abs.txt", "..", "..\\evil.txt", "a\\..\\..\\evil.txt", "a/../b",
                            "C:\\evil.txt", "C:evil.txt", "file.txt:stream", ".", "\\"}) {
        EXPECT_FALSE(nameParts(bad)) << bad;
    }
    EXPECT_EQ(nameParts("a\\.\\"), Parts{"a"});
}

// Years count from 1980, so 2014 is stored as 34. Seconds are stored in steps of two: 31 becomes
// 15 and reads back as 30.
TEST(CabDates, DosDateAndTimeRoundTrip) {
    const platform::LocalTime t = platform::civilTime(2014, 7, 13, 21, 5, 31);
    EXPECT_EQ(dosDate(t), (34 << 9) | (7 << 5) | 13);
    EXPECT_EQ(dosTime(t), (21 << 11) | (5 << 5) | 15);
    const platform::LocalTime back = fromDos(dosDate(t), dosTime(t));
    EXPECT_EQ(back.year, 2014);
    EXPECT_EQ(back.month, 7);
    EXPECT_EQ(back.day, 13);
    EXPECT_EQ(back.hour, 21);
    EXPECT_EQ(back.minute, 5);
    EXPECT_EQ(back.second, 30);
    // Zeroed or impossible fields still read as a calendar date.
    const platform::LocalTime zero = fromDos(0, 0xFFFF);
    // Month and day 0 are raised to 1. The time 0xFFFF holds hour 31 and minute 63, which are
    // lowered to 23 and 59.
    EXPECT_EQ(zero.month, 1);
    EXPECT_EQ(zero.day, 1);
    EXPECT_EQ(zero.hour, 23);
    EXPECT_EQ(zero.minute, 59);
}

TEST(CabHeader, ReadsEveryFieldAndRefusesEveryTruncation) {
    cabtest::BuiltCabinet b;
    b.files = {{"one", "1"}, {"dir\\two", "22"}};
    b.setId = 0x1234;
    b.iCabinet = 0x0102;
    b.nextCabinet = "next.cab";
    const std::string bytes = cabtest::buildCabinet(b);
    const auto h = parseHeader(platform::asBytes(bytes));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->cbCabinet, bytes.size());
    EXPECT_EQ(h->versionMajor, 1);
    EXPECT_EQ(h->versionMinor, 3);
    EXPECT_EQ(h->cFolders, 1);
    EXPECT_EQ(h->cFiles, 2);
    EXPECT_TRUE(h->hasNext());
    EXPECT_FALSE(h->hasPrev());
    EXPECT_EQ(h->setID, 0x1234);
    EXPECT_EQ(h->iCabinet, 0x0102);
    // Tries each length below the fixed header, from empty input to one byte short.
    for (std::size_t n = 0; n < kHeaderSize; ++n)
        EXPECT_FALSE(parseHeader(platform::asBytes(std::string_view(bytes).substr(0, n)))) << n;
    std::string wrong = bytes;
    wrong[0] = 'N';
    EXPECT_FALSE(parseHeader(platform::asBytes(wrong)));

    // The second member is the number of bytes the entry takes: the fixed part plus "one" and its
    // terminating zero. A caller steps to the next entry with it, and a cut anywhere before that
    // zero must be refused.
    const auto entry = parseFileEntry(platform::asBytes(bytes).subspan(h->coffFiles));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->first.name, "one");
    EXPECT_EQ(entry->first.cbFile, 1u);
    EXPECT_EQ(entry->first.attribs, 0x20);
    EXPECT_EQ(entry->second, kFileEntrySize + 4);
    for (std::size_t n = 0; n < entry->second; ++n)
        EXPECT_FALSE(parseFileEntry(platform::asBytes(bytes).subspan(h->coffFiles, n))) << n;
}

TEST(CabChecksum, WordsAndTheBytesLeftOver) {
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x15, 0x26, 0x37};
    // 0x04030201, then 0x15 0x26 0x37 packed first byte highest.
    EXPECT_EQ(cabChecksum(bytes, 0), 0x04030201u ^ 0x00152637u);
    // The seed is XORed in: 0x10000000 with the first word gives 0x14030201, and the one byte left
    // over counts as 0x15. Empty data gives back the seed.
    EXPECT_EQ(cabChecksum(std::span<const std::uint8_t>(bytes, 5), 0x10000000u), 0x14030201u ^ 0x15u);
    EXPECT_EQ(cabChecksum({}, 0xABCD1234u), 0xABCD1234u);
    // A block: its sizes seeded with its data's sum.
    CabDataBlock b;
    b.data = {0x01, 0x02, 0x03, 0x04, 0x15, 0x26};
    b.uncompressed = 0x0102;
    // The sizes form one little-endian word: 6 bytes of data in the low half, the uncompressed
    // size 0x0102 in the high half.
    EXPECT_EQ(blockChecksum(b), (0x04030201u ^ 0x1526u) ^ (0x0006u | 0x0102u << 16));
}

// Sets all optional parts at once, with reserves of different sizes, so that a swapped or
// forgotten part moves a later offset. The file entries start at 74, the block at 94, and the
// cabinet ends at 112.
TEST(CabLayout, EveryOffsetOfACabinetWithReservesAndNeighbours) {
    CabinetContent cab;
    cab.setID = 0x4B3A;
    cab.iCabinet = 2;
    cab.reserveHeader = 5;
    cab.reserveFolder = 3;
    cab.reserveData = 7;
    cab.hasPrev = true;
    cab.prevCabinet = "p.cab";
    cab.prevDisk = "D1";
    cab.hasNext = true;
    cab.nextCabinet = "n.cab";
    cab.nextDisk = "D3";
    CabFolderPart folder;
    folder.typeCompress = kCompressMsZip;
    folder.blocks.push_back({{0x11, 0x22, 0x33}, 0});  // a piece that goes on in the next cabinet
    cab.folders.push_back(folder);
    cab.files.push_back({9, 0x0102, kFolderContinuedFromPrev, 0x3344, 0x5566, kAttrArchive, "x\\y"});
    const auto bytes = cabinetBytes(cab);
    // 36 header, 4 reserve sizes, 5 reserved, 6+3 and 6+3 names, 8+3
    // folder, 16+4 file entry, 8+7+3 block.
    const std::size_t filesAt = 36 + 4 + 5 + 9 + 9 + 11;
    const std::size_t dataAt = filesAt + 20;
    ASSERT_EQ(bytes.size(), dataAt + 18);
    EXPECT_EQ(cabinetSize(cab), bytes.size());
    // buildCabinet relies on this value to find the checksum field of the first block.
    EXPECT_EQ(headSize(cab), dataAt);
    const auto h = parseHeader(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->cbCabinet, bytes.size());
    EXPECT_EQ(h->coffFiles, filesAt);
    EXPECT_EQ(h->flags, kFlagPrevCabinet | kFlagNextCabinet | kFlagReservePresent);
    EXPECT_EQ(h->setID, 0x4B3A);
    EXPECT_EQ(h->iCabinet, 2);
    EXPECT_EQ(h->cFolders, 1);
    EXPECT_EQ(h->cFiles, 1);
    // The header reserve takes two bytes, 5 and 0, while the folder and data reserves take one
    // each.
    const std::vector<std::uint8_t> sizes(bytes.begin() + 36, bytes.begin() + 40);
    EXPECT_EQ(sizes, (std::vector<std::uint8_t>{5, 0, 3, 7}));
    const std::string names(bytes.begin() + 45, bytes.begin() + 63);
    // The length is given because the names hold zero bytes, at which a plain C string would end.
    EXPECT_EQ(names, std::string("p.cab\0D1\0n.cab\0D3\0", 18));
    platform::ByteReader folderEntry(std::span<const std::uint8_t>(bytes).subspan(63));
    EXPECT_EQ(folderEntry.u32le(), dataAt);
    EXPECT_EQ(folderEntry.u16le(), 1);
    EXPECT_EQ(folderEntry.u16le(), kCompressMsZip);
    const auto entry = parseFileEntry(std::span<const std::uint8_t>(bytes).subspan(filesAt));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->first.uoffFolderStart, 0x0102u);
    EXPECT_EQ(entry->first.iFolder, kFolderContinuedFromPrev);
    EXPECT_EQ(entry->first.name, "x\\y");
    platform::ByteReader block(std::span<const std::uint8_t>(bytes).subspan(dataAt));
    EXPECT_EQ(block.u32le(), blockChecksum(cab.folders[0].blocks[0]));
    EXPECT_EQ(block.u16le(), 3);
    EXPECT_EQ(block.u16le(), 0);
    // The data reserve lies between the block's sizes and its data.
    block.skip(7);
    EXPECT_EQ(block.u8(), 0x11);
}
