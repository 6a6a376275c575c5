// The device file: the default file byte for byte, a file read back field
// by field, the shorter records, and the failures that must never cost the
// operator an existing file.
#include "ovrix_control/device_file.h"

#include <filesystem>

#include "control_fixture.h"
#include "platform/file.h"
#include "tables/table_format.h"
#include "tables_testing/table_gen.h"

namespace {

using ovrix::control::qtr_filldev;
using tables_testing::Bytes;
using tables_testing::u16At;
using tables_testing::u32At;

// Checks what qtr_filldev puts into a DevfRec and what it leaves on disk. A test plants bytes with
// write(), calls qtr_filldev, then looks at the status, the record and the file that remains. The
// reading tests build their input with deviceFileBytes, so a shift made alike in writer and reader
// would pass there; the default-file test therefore pins the layout with literal offsets. The
// layout is a 1346-byte header, a two-byte length that counts itself, and the data: 1346 + 2 + 282
// = 1630 bytes. The last tests put the command line, the environment and unusable paths in the
// way.
class DeviceFile : public ovrix_testing::ControlFixture {
protected:
    std::string path() const { return file("dev.dat"); }
    Bytes bytes() const { return tables_testing::readBytes(path()); }
    void write(const Bytes& b) { ASSERT_TRUE(tables_testing::writeBytes(path(), b)); }
    // The bytes of a file for this record, with the record cut to
    // `dataLength` data bytes.
    Bytes fileWith(const ovrix::DevfRec& d, std::uint16_t dataLength = 282) {
        Bytes b = ovrix::control::deviceFileBytes(run, d);
        // The resize cuts the tail of the record, and the two bytes behind the header are
        // rewritten to match, low byte first. 232 data bytes give 234, stored as 0xEA 0x00; 282
        // give 284, stored as 0x1C 0x01.
        b.resize(1346 + 2 + dataLength);
        b[1346] = static_cast<std::uint8_t>((dataLength + 2) & 0xFF);
        b[1347] = static_cast<std::uint8_t>((dataLength + 2) >> 8);
        return b;
    }
    ovrix::DevfRec device;
};

// The default record as its 43 fields lie in the file: width and value.
struct Golden {
    // Bytes the field takes in the record. A non-null text marks a text field, padded with NULs to
    // this width, and number is then ignored; otherwise number is compared in 2 or 4 bytes.
    std::size_t width;
    std::int64_t number;
    const char* text;
};
// The order is that of kSymbols and kDeclared, index by index: a field inserted here needs its
// entry at the same place in both. The widths add up to 282, the data length of a full record.
const Golden kDefaultRecord[] = {
    {2, 0, nullptr}, {2, 0, nullptr}, {4, 0, nullptr},   {22, 0, "COM1"},     {2, 3, nullptr},  {2, 1, nullptr},
    {2, 8, nullptr}, {2, 0, "N"},     {2, 1, nullptr},   {4, 19200, nullptr}, {2, 1, nullptr},  {2, 0, nullptr},
    {2, 0, nullptr}, {2, 3, nullptr}, {2, 1, nullptr},   {2, 0, nullptr},     {2, 0, nullptr},  {2, 0, nullptr},
    {2, 2, nullptr}, {2, 0, "S"},     {2, 0, nullptr},   {36, 0, ""},         {2, 0, "N"},      {8, 0, "UHR"},
    {2, 0, nullptr}, {2, 1, nullptr}, {32, 0, ""},       {2, 1, nullptr},     {2, 24, nullptr}, {66, 0, "qtr_err.log"},
    {2, 1, nullptr}, {2, 0, nullptr}, {4, 100, nullptr}, {4, 0, nullptr},     {2, 0, nullptr},  {2, 5, nullptr},
    {2, 2, nullptr}, {2, 0, nullptr}, {2, 0, nullptr},   {2, 0, nullptr},     {2, 0, nullptr},  {36, 0, ""},
    {2, 0, nullptr},
};
const char* const kSymbols[] = {"DDID", "INTL", "BASE", "DEVI", "DSTA", "SRCA", "DBIT", "PARI", "STOP", "BAUD", "BCHK",
                                "PFTI", "FRTI", "RETR", "WIND", "SYNC", "SYNT", "IDLE", "PROT", "STYP", "PASS", "PTXT",
                                "IAKT", "IDNA", "MOTY", "MOST", "TELN", "RCMD", "LOZE", "ELOG", "INMO", "MENU", "AUSW",
                                "SOUT", "TOUT", "MTMO", "FLOW", "KENN", "COMP", "PACK", "BLCK", "FUSR", "FCHA"};
// Lengths as the header declares them. For text they equal the storage width; for integers they
// need not: BAUD declares 5 and takes 4 bytes, PFTI declares 4 and takes 2.
const std::int16_t kDeclared[] = {2, 2, 5, 22, 2,  2, 1, 2,  1, 5, 1, 4, 4, 3, 2, 1, 4, 4, 1, 2,  1, 36,
                                  2, 8, 2, 2,  32, 3, 2, 66, 2, 1, 5, 5, 4, 4, 2, 2, 4, 4, 4, 36, 4};

TEST_F(DeviceFile, DefaultFileIsCreatedByteForByte) {
    // Four different bytes, so that a swapped or shifted date shows at offset 160.
    run.identity.date = 0x01020304;
    EXPECT_EQ(qtr_filldev(run, path(), device), ovrix::kDefaultDeviceFileCreated);
    const Bytes b = bytes();
    ASSERT_EQ(b.size(), 1630u);
    EXPECT_EQ(std::filesystem::status(path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Header.
    EXPECT_EQ(u16At(b, 0), 1346);
    EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 16), std::string("DEVICE") + std::string(8, '\0'));
    for (std::size_t i = 16; i < 144; ++i) EXPECT_EQ(b[i], 0) << i;  // no scale program known yet
    EXPECT_EQ(u16At(b, 144), 0xFFFF);
    EXPECT_EQ(std::string(b.begin() + 146, b.begin() + 156), std::string(10, ' '));
    EXPECT_EQ(u16At(b, 156), 9);
    EXPECT_EQ(u16At(b, 158), 62);
    EXPECT_EQ(u32At(b, 160), 0x01020304u);
    EXPECT_EQ(std::string(b.begin() + 164, b.begin() + 176), std::string("00000009620") + '\0');
    EXPECT_EQ(std::string(b.begin() + 176, b.begin() + 256), std::string(80, ' '));
    EXPECT_EQ(u16At(b, 256), 0);
    EXPECT_EQ(std::string(b.begin() + 258, b.begin() + 336), std::string(78, ' '));
    EXPECT_EQ(u16At(b, 336), 0);
    // 43 slots of 10 bytes make 430. The slots begin at byte 340, and room for 100 of them ends at
    // 1340.
    EXPECT_EQ(u16At(b, 338), 430);
    tables::HeaderError error = tables::HeaderError::None;
    // The same bytes go through the table library's parser, so the file must also be a table
    // header it accepts, not just match the offsets above.
    const auto header = tables::parseHeader(std::span(b).first(1346), error);
    ASSERT_TRUE(header.has_value());
    ASSERT_EQ(header->fields.size(), 43u);
    for (std::size_t i = 0; i < 43; ++i) {
        const tables::tbl_field& f = header->fields[i];
        EXPECT_EQ(f.symbolText(), kSymbols[i]);
        EXPECT_EQ(f.length, kDeclared[i]) << kSymbols[i];
        EXPECT_EQ(f.type, kDefaultRecord[i].text ? tables::VARSTR : tables::INTEGER) << kSymbols[i];
        EXPECT_TRUE(f.optional);
        EXPECT_FALSE(f.key);
        EXPECT_EQ(tables::storageWidth(f), kDefaultRecord[i].width) << kSymbols[i];
    }
    // Slot 44 marks the end with its optional flag alone; 45 to 100 are zero.
    const std::size_t slot44 = 340 + 43 * 10;
    // slot44 is 340 + 430 = 770, and its flag at offset 8 is byte 778, the one byte from here to
    // 1340 that is not zero.
    for (std::size_t i = slot44; i < 1340; ++i) EXPECT_EQ(b[i], i == slot44 + 8 ? 1 : 0) << i;
    EXPECT_EQ(u16At(b, 1340), 282);
    EXPECT_EQ(u32At(b, 1342), 1u);

    // Record.
    EXPECT_EQ(u16At(b, 1346), 284);
    std::size_t at = 1348;
    for (std::size_t i = 0; i < 43; ++i) {
        const Golden& g = kDefaultRecord[i];
        if (g.text) {
            std::string expected(g.text);
            expected.resize(g.width, '\0');
            EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + g.width), expected) << kSymbols[i];
        } else if (g.width == 4) {
            EXPECT_EQ(u32At(b, at), static_cast<std::uint32_t>(g.number)) << kSymbols[i];
        } else {
            EXPECT_EQ(u16At(b, at), static_cast<std::uint16_t>(g.number)) << kSymbols[i];
        }
        at += g.width;
    }
    // The walk began at 1348 and added the 43 widths, so ending at 1630 shows that the record
    // fills the file without a gap or a remainder.
    EXPECT_EQ(at, 1630u);

    // The caller's record gets the defaults as well as the file, so it is usable along with the
    // created status.
    EXPECT_EQ(device.DEVI, "COM1");
    EXPECT_EQ(device.BAUD, 19200);
    EXPECT_EQ(device.PROT, 2);
    EXPECT_EQ(device.LOZE, 24);
    EXPECT_EQ(device.ELOG, "qtr_err.log");
    EXPECT_EQ(device.PTXT, "");
}

// A record whose every field differs from every other.
ovrix::DevfRec distinctRecord() {
    ovrix::DevfRec d;
    // The bytes of these three numbers run from 1 to 8 without a repeat, so a wrong byte order or
    // a neighbour's bytes cannot read back as the right value.
    d.DDID = 0x0102;
    d.INTL = 0x0304;
    d.BASE = 0x05060708;
    d.DEVI = "/dev/ttyUSB9";
    d.DSTA = 9, d.SRCA = 10, d.DBIT = 7;
    d.PARI = "E";
    d.STOP = 2;
    d.BAUD = 115200;
    d.BCHK = 11;
    // 0xFFFE has its top bit set: taken through a signed 16-bit type it would come back as -2.
    d.PFTI = 0xFFFE, d.FRTI = 13, d.SYNT = 14, d.IDLE = 15;
    d.RETR = 16, d.WIND = 17, d.SYNC = 18, d.PROT = 1;
    d.STYP = "A";
    d.PASS = 1;
    d.PTXT = "secret";
    d.IAKT = "Y";
    d.IDNA = "PROG";
    d.MOTY = 19, d.MOST = 2;
    d.TELN = "127.0.0.5";
    d.RCMD = 20, d.LOZE = 21;
    d.ELOG = "err.log";
    d.INMO = 0, d.MENU = 22;
    // Both are above 65535, so they come back whole only if four bytes are written and read.
    d.AUSW = 70000, d.SOUT = 70001;
    d.TOUT = 23, d.MTMO = 24, d.FLOW = 25, d.KENN = 26, d.COMP = 27, d.PACK = 28, d.BLCK = 29, d.FCHA = 30;
    d.FUSR = "ftpuser";
    return d;
}

TEST_F(DeviceFile, ReadBackFieldByField) {
    const ovrix::DevfRec d = distinctRecord();
    write(ovrix::control::deviceFileBytes(run, d));
    ASSERT_EQ(qtr_filldev(run, path(), device), 0);
    EXPECT_EQ(device.DDID, 0x0102);
    EXPECT_EQ(device.INTL, 0x0304);
    EXPECT_EQ(device.BASE, 0x05060708);
    EXPECT_EQ(device.DEVI, "/dev/ttyUSB9");
    EXPECT_EQ(device.PARI, "E");
    EXPECT_EQ(device.STOP, 2);
    EXPECT_EQ(device.BAUD, 115200);
    EXPECT_EQ(device.PFTI, 0xFFFE);  // a 16-bit value, upper half 0
    EXPECT_EQ(device.IDLE, 15);
    EXPECT_EQ(device.PROT, 1);
    EXPECT_EQ(device.STYP, "A");
    EXPECT_EQ(device.PTXT, "secret");
    EXPECT_EQ(device.IDNA, "PROG");
    EXPECT_EQ(device.TELN, "127.0.0.5");
    EXPECT_EQ(device.ELOG, "err.log");
    EXPECT_EQ(device.AUSW, 70000);
    EXPECT_EQ(device.SOUT, 70001);
    EXPECT_EQ(device.MTMO, 24);
    EXPECT_EQ(device.FLOW, 25);
    EXPECT_EQ(device.BLCK, 29);
    EXPECT_EQ(device.FUSR, "ftpuser");
    EXPECT_EQ(device.FCHA, 30);
    // The file that was read is left as it was.
    EXPECT_EQ(bytes(), ovrix::control::deviceFileBytes(run, d));
}

struct ShortCase {
    const char* name;
    std::uint16_t dataLength;
    std::int16_t mtmo, flow, kenn, fcha;
    const char* fusr;
};
// GoogleTest finds this through argument-dependent lookup and prints the case's name in place of
// the struct's raw bytes.
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShorterRecords : public DeviceFile, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShorterRecords, MissingFieldsGetDefaultsOrKeepTheirValues) {
    const ShortCase& c = GetParam();
    write(fileWith(distinctRecord(), c.dataLength));
    // Values that stand in no file: distinctRecord has 26, 30 and "ftpuser" in these fields. If
    // they are still here after the read, the short record did not touch them.
    device.KENN = 77;
    device.FCHA = 78;
    device.FUSR = "kept";
    ASSERT_EQ(qtr_filldev(run, path(), device), 0);
    EXPECT_EQ(device.TOUT, 23);
    EXPECT_EQ(device.MTMO, c.mtmo);
    EXPECT_EQ(device.FLOW, c.flow);
    EXPECT_EQ(device.KENN, c.kenn);
    EXPECT_EQ(device.FCHA, c.fcha);
    EXPECT_EQ(device.FUSR, c.fusr);
}

// Each length ends on a field boundary: 232 after TOUT, 234 after MTMO, 236 after FLOW, 244 after
// BLCK, 282 after FCHA. Without MTMO and FLOW the record comes out with 5 and 1, and that 1 is not
// the 2 of a newly created default file. KENN, FUSR and FCHA keep what the caller had.
INSTANTIATE_TEST_SUITE_P(Lengths, ShorterRecords,
                         ::testing::Values(ShortCase{"Data232", 232, 5, 1, 77, 78, "kept"},
                                           ShortCase{"Data234", 234, 24, 1, 77, 78, "kept"},
                                           ShortCase{"Data236", 236, 24, 25, 77, 78, "kept"},
                                           ShortCase{"Data244", 244, 24, 25, 26, 78, "kept"},
                                           ShortCase{"Data282", 282, 24, 25, 26, 30, "ftpuser"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceFile, HeaderOnlyIsEmpty) {
    Bytes b = ovrix::control::deviceFileBytes(run, distinctRecord());
    b.resize(1346);
    write(b);
    // A file without a record is reported and left alone, not filled with the defaults.
    EXPECT_EQ(qtr_filldev(run, path(), device), ovrix::kDeviceFileEmpty);
    EXPECT_EQ(bytes(), b);
}

TEST_F(DeviceFile, UnknownDataLengthIsIncomplete) {
    Bytes b = fileWith(distinctRecord(), 282);
    // The length counts itself, so 250 means 248 data bytes, which would end inside FUSR (bytes
    // 244 to 279). The full data still follows; the length alone causes the refusal.
    b[1346] = 250;
    b[1347] = 0;
    write(b);
    EXPECT_EQ(qtr_filldev(run, path(), device), ovrix::kDeviceFileReadError);
}

TEST_F(DeviceFile, CutRecordIsIncompleteAfterWhatCouldBeRead) {
    Bytes b = fileWith(distinctRecord(), 282);
    // Forty data bytes reach through STOP and end before BAUD, while the length still promises
    // 282. What was read before the break stays in the caller's record, so with this status it can
    // be partly filled.
    b.resize(1348 + 40);
    write(b);
    EXPECT_EQ(qtr_filldev(run, path(), device), ovrix::kDeviceFileReadError);
    EXPECT_EQ(device.DDID, 0x0102);
    EXPECT_EQ(device.DEVI, "/dev/ttyUSB9");
    EXPECT_EQ(bytes(), b);
}

TEST_F(DeviceFile, TooShortForAHeaderLength) {
    write(Bytes{0x42});
    EXPECT_EQ(qtr_filldev(run, path(), device), ovrix::kDeviceFileReadError);
    EXPECT_EQ(bytes(), Bytes{0x42});
}

TEST_F(DeviceFile, HeaderIsNotCheckedFieldsGoByPosition) {
    Bytes b = ovrix::control::deviceFileBytes(run, distinctRecord());
    // Six characters, to cover exactly the name DEVICE at byte 2 and nothing behind it.
    const std::string other = "PARA  ";
    std::copy(other.begin(), other.end(), b.begin() + 2);
    b[340] = 'X';  // the first slot's symbol
    write(b);
    ASSERT_EQ(qtr_filldev(run, path(), device), 0);
    EXPECT_EQ(device.DDID, 0x0102);
}

TEST_F(DeviceFile, HostOptionReplacesTheDeviceName) {
    write(ovrix::control::deviceFileBytes(run, distinctRecord()));
    run.cmdpar.host = "127.0.0.9";
    ASSERT_EQ(qtr_filldev(run, path(), device), 0);
    EXPECT_EQ(device.DEVI, "127.0.0.9");
}

TEST_F(DeviceFile, EnvironmentOverridesAndTheirRanges) {
    write(ovrix::control::deviceFileBytes(run, distinctRecord()));
    // Hexadecimal is accepted. The file's DDID is 0x0102, so the 3 can only come from here.
    setEnv("QTR_PORT", "0x3");
    setEnv("QTR_DEVICE", "/dev/ttyS7");
    setEnv("QTR_BAUD", "9600");
    // 15 + 100 + 4 = 119 characters, against the 66 bytes ELOG has in the file.
    setEnv("QTR_ERR", "/var/log/ovrix/" + std::string(100, 'e') + ".log");
    setEnv("QTR_INMO", "1");
    ASSERT_EQ(qtr_filldev(run, path(), device), 0);
    EXPECT_EQ(device.DDID, 3);
    EXPECT_EQ(device.DEVI, "/dev/ttyS7");
    EXPECT_EQ(device.BAUD, 9600);
    EXPECT_EQ(device.ELOG.size(), 119u);  // no longer cut to the file's width
    EXPECT_EQ(device.INMO, 1);

    setEnv("QTR_BAUD", "300");
    EXPECT_EQ(qtr_filldev(run, path(), device), ovrix::EDV_PARNOTOK_E);
    EXPECT_EQ(out.text(), "Parameter error: QTR_BAUD = 300");
    out.clear();
    // The refused value is taken away before the next one is set, so that the next message can
    // only be about the new one.
    setEnv("QTR_BAUD", std::nullopt);
    setEnv("QTR_PORT", "5");
    EXPECT_EQ(qtr_filldev(run, path(), device), ovrix::EDV_PARNOTOK_E);
    EXPECT_EQ(out.text(), "Parameter error: QTR_PORT = 5");
    out.clear();
    setEnv("QTR_PORT", std::nullopt);
    setEnv("QTR_INMO", "2");
    EXPECT_EQ(qtr_filldev(run, path(), device), ovrix::EDV_PARNOTOK_E);
    EXPECT_EQ(out.text(), "Parameter error: QTR_INMO = 2");
}

TEST_F(DeviceFile, AFileThatCannotBeReadIsNeverReplaced) {
    std::filesystem::create_directory(path());
    EXPECT_EQ(qtr_filldev(run, path(), device), ovrix::kDeviceFileReadError);
    EXPECT_TRUE(std::filesystem::is_directory(path()));

    // The link's target does not exist, so a check that follows links would take the file for
    // missing, and creating the default would then write through the link. The absent target
    // afterwards shows that this did not happen.
    std::filesystem::create_symlink(file("elsewhere.dat"), file("link.dat"));
    EXPECT_EQ(qtr_filldev(run, file("link.dat"), device), ovrix::kDeviceFileReadError);
    EXPECT_FALSE(std::filesystem::exists(file("elsewhere.dat")));
}

TEST_F(DeviceFile, AFolderThatDoesNotExistCannotTakeTheDefault) {
    // A missing file normally gets the default; without its folder the file cannot be created, and
    // that has a status of its own.
    EXPECT_EQ(qtr_filldev(run, file("missing/dev.dat"), device), ovrix::kDeviceFileNotCreated);
}

}  // namespace
