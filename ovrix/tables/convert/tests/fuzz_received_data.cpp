// Fuzz target: what a scale or a stored file hands the conversion. The first
// byte picks the road: a binary block or a received text through PCwrite, a
// header through PCfbl and PCsetfbl, or a table file through qtr_rdhead; the
// second byte the byte order, the TCO flag, the scale type and the file list.
// The field list holds every kind, an odd text behind each to move the pads.
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>

#include "no_output.h"
#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/received_header.h"
#include "ovrix_convert/telegram_to_table.h"
#include "platform/file.h"
#include "received_text_fake.h"

namespace {

using namespace ovrix::convert;
using namespace tables;

struct Scratch {
    // The random name keeps fuzz processes running side by side out of each other's files.
    Scratch() {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() /
              ("ovrix_convert_fuzz_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir);
    }
    // The error code overload keeps a failed removal from throwing out of the destructor.
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string file(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

// Made on first use and shared by all inputs of the process, so the directory is created once and
// removed at normal exit.
const Scratch& scratch() {
    static const Scratch s;
    return s;
}

void fieldList(ovrix::Tel& tel) {
    struct Row {
        const char* symbol;
        AttrType type;
        std::int16_t length;
    };
    static constexpr Row kRows[] = {{"STR1", STRING, 5},     {"VST2", VARSTR, 4},  {"DAT3", DATUM, 0},
                                    {"GLD4", GELD, 4},       {"INT5", INTEGER, 9}, {"PAI6", INTEGER, 12},
                                    {"DB_7", INTBFDB, 4},    {"EX_8", INTBFEX, 9}, {"HX_9", INTBFHX, 9},
                                    {"STRA", VARSTRUCT, 11}, {"ECO1", VARSTR, 13}, {"VDAT", VARDATA, 9}};
    // The count doubles as the write index and ends at the number of rows.
    tel._Q_Feldanz = 0;
    for (const Row& r : kRows) {
        tbl_field& f = tel.attributes[tel._Q_Feldanz++];
        f.symbol = symbolBytes(r.symbol);
        f.type = r.type;
        f.length = r.length;
        f.optional = true;
        // Only the INTEGER rows become keys.
        f.key = r.type == INTEGER;
    }
}

}  // namespace

// Each input gets its own run, so nothing in the telegram state carries over and a finding can be
// repeated from its bytes alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both control bytes must be there; what follows may be empty.
    if (size < 2) return 0;
    const std::uint8_t road = data[0] % 4;
    const std::uint8_t flags = data[1];
    const std::span<const std::uint8_t> input(data + 2, size - 2);

    // Declared before the run that refers to it, so it is destroyed after it.
    convert_testing::NoOutput output;
    ovrix::Run run(output);
    run.conf.inmo = flags & 1;
    run.conf.tco = (flags >> 1) & 1;
    run.conf.scaleType = (flags & 4) != 0 ? 'S' : 'A';
    run.conf.scaleVersion = (flags & 8) != 0 ? 249 : 300;
    run.tel.tableName = "PLST  ";
    fieldList(run.tel);
    std::uint16_t recordLength = 0;
    // Needs the field list in place, and gives the unpadded length that PCwrite takes for the
    // table record.
    PCgetlen(run, recordLength, false);

    TBF tbf;
    ovrix::Status status = 0;
    if (road == 0 || road == 1) {
        // The scale's own list, or one built from a header of the same fields.
        std::uint8_t fileList = 0;
        if ((flags & 16) != 0) {
            HeaderBuffer header{};
            ovrix::QtrFile file;
            // The header is made from the scale's own list, so PCfbl finds every symbol it looks
            // for.
            qtr_fillhead(run, header, file);
            fileList = 1;
            PCfbl(run, tbf, header, status);
        } else {
            for (std::size_t i = 0; i < run.tel._Q_Feldanz; ++i) {
                tbf.entries[i].used = 1;
                tbf.entries[i].symbol = run.tel.attributes[i].symbol;
            }
        }
        platform::File table = platform::File::open(scratch().file("table.dat"), "w+b");
        std::uint16_t binaryLength = 0;
        // Measured again with padding for the binary telegram. This call also leaves the padded
        // widths in the telegram state, while recordLength keeps the unpadded sum.
        PCgetlen(run, binaryLength, true);
        // Bit 5 swaps in the flag byte itself, a length from 32 to 255 that need not fit the
        // fields.
        run.tel.recordLength = (flags & 32) != 0 ? static_cast<std::uint16_t>(flags) : binaryLength;
        // Only the low 16 bits of the size are kept, so 65537 bytes would be announced as 1.
        run.tel.dataLength = static_cast<std::uint16_t>(input.size());
        if (road == 0) {
            run.conf._prot = 2;
            PCwrite(run, table, recordLength, ReceivedData{input}, tbf, fileList, 250);
        } else {
            run.conf._prot = 1;
            // The text road hands over an empty block and a text source instead; the view points
            // into the fuzzer's buffer, which lasts for the whole call.
            convert_testing::FakeReceivedText text(
                run, std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
            PCwrite(run, table, recordLength, ReceivedData{{}, &text}, tbf, 0, 200);
        }
    } else if (road == 2) {
        std::uint8_t fileList = 0;
        ovrix::QtrFile file;
        // Bit 7 becomes 0 or 1; with 1, PCfbl may replace the scale's list by the header's, and
        // PCsetfbl then compares against that.
        run.tel.optionFlags = flags >> 7;
        PCfbl(run, tbf, input, status);
        PCsetfbl(run, (flags & 64) != 0 ? 250 : 200, fileList, input, file, tbf);
    } else {
        const std::string name = scratch().file("header.dat");
        // This road goes over the disk, because qtr_rdhead is given the file by name.
        platform::writeFile(name, std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
        HeaderBuffer header{};
        ovrix::QtrFile file;
        file._fsw = name;
        std::uint16_t version = 0, length = 0;
        std::int32_t count = 0;
        qtr_rdhead(run, header, file, version, length, count, flags % 7);
        // Closed here, as the next input on this road writes header.dat under the same name.
        run.files.data.close();
    }
    return 0;
}
