// Fuzz target: a table file as the operator hands it to a send. The first
// byte picks the road and the run's values: bits 0-1 the mode (3, 4 or 5),
// bit 2 the link kind (HDLC or TCP), bit 3 the byte order, bit 4 the file
// list, bit 5 a status file, bits 6-7 the block value BLCK. The rest is the
// table file; its header's field list becomes the scale's, and PCread runs
// over its records until the send would end.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "no_output.h"
#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/table_to_telegram.h"
#include "platform/file.h"
#include "vela_fuzz/scratch.h"

namespace {

using namespace ovrix::convert;

constexpr int kModes[] = {kReadParameterPass, kReadSend, kReadParameterRecords, kReadSend};
constexpr std::uint16_t kBlck[] = {0, 100, 1000, 30000};
constexpr int kCallsAtMost = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t flags = data[0];
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const int mode = kModes[flags & 3];

    convert_testing::NoOutput output;
    ovrix::Run run(output);
    run.conf._prot = (flags & 4) != 0 ? 2 : 1;
    run.conf.inmo = (flags >> 3) & 1;
    run.conf.blck = kBlck[flags >> 6];
    run.conf.scaleType = 'S';
    run.conf.scaleVersion = 250;
    run.tel._AktIdent = 'S';
    run.tel.tableName = "PLST  ";
    run.tel.maxrec = 1000;
    // The file's field list becomes the scale's.
    run.tel.optionFlags = 1;
    tables::TBF tbf;
    ovrix::Status status = 0;
    PCfbl(run, tbf, input, status);

    const std::string name = vela_fuzz::scratch().file("table.dat");
    platform::writeFile(name, std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    platform::File table = platform::File::open(name, "rb");
    const std::uint16_t headerLength = static_cast<std::uint16_t>(input[0] | input[1] << 8);
    const std::uint16_t version = headerLength == 2946 ? 250 : headerLength == 1346 ? 200 : 0;
    const std::size_t recordLengthAt = headerLength == 2946 ? 2940 : 1340;
    const std::uint16_t recordLength =
        recordLengthAt + 1 < input.size()
            ? static_cast<std::uint16_t>(input[recordLengthAt] | input[recordLengthAt + 1] << 8)
            : 0;
    table.seek(headerLength);
    if ((flags & 32) != 0) run.files.status = platform::File::open(vela_fuzz::scratch().file("status.dat"), "w+b");

    std::array<std::uint8_t, kBlockData> block{};
    std::array<std::uint8_t, kSendBuffer> sendBuf{};
    std::uint16_t widx = 0;
    char ident = 0;
    std::array<char, 6> tableName{};
    SendText text{sendBuf, widx, ident, tableName};
    const std::uint8_t fileList = (flags >> 4) & 1;
    for (int call = 0; call < kCallsAtMost && table.isOpen(); ++call) {
        if (PCread(run, table, recordLength, SendData{block, &text}, tbf, fileList, version, mode, QTF_FILTER) >= 3)
            break;
        ++run.tel._ablk;
    }
    run.files.status.close();
    return 0;
}
