#pragma once
// What one transfer works on besides the run: its two telegram work records
// and its transfer field list, all cleared at the start of the transfer.
#include <cstdint>

#include "ovrix_convert/received_header.h"
#include "ovrix_link/link_open.h"
#include "ovrix_link/tcp_telegram.h"
#include "ovrix_run/run.h"
#include "platform/bytes.h"
#include "tables/field_list.h"

namespace ovrix::control {

struct TransferWork {
    link::TelMsg first;
    link::TelMsg second;
    tables::TBF tbf;
};

inline constexpr std::int64_t kHE922Bytes = 1346;
inline constexpr std::int64_t kHE93Bytes = 2946;

// A table file's header as a transfer reads it, with its record length and
// record count by its kind.
struct HeaderInfo {
    convert::HeaderBuffer bytes{};
    std::uint16_t version = 0;
    std::uint16_t length = 0;
    std::int32_t count = 0;

    std::size_t countAt() const { return length == kHE93Bytes ? 2942 : length == kHE922Bytes ? 1342 : 0; }
    std::uint16_t recordLength() const {
        const std::size_t at = length == kHE93Bytes ? 2940 : length == kHE922Bytes ? 1340 : 0;
        return at == 0 ? 0 : static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    void setCount(std::uint32_t n) {
        const std::size_t at = countAt();
        if (at == 0) return;
        platform::ByteWriter w(std::span<std::uint8_t>(bytes).subspan(at, 4));
        w.u32le(n);
    }
};

// qtr_rdhead from the start of the data stream when one is open.
inline std::uint16_t readHeader(Run& run, QtrFile& file, HeaderInfo& h, int mode) {
    if (run.files.data.isOpen()) run.files.data.seek(0);
    return convert::qtr_rdhead(run, h.bytes, file, h.version, h.length, h.count, mode);
}

// The normal end of a transfer: the status line, and the device lock
// released. Returns the record's level.
std::uint16_t transferEnd(Run& run, const QtrFile& file);

// The fetch ('H'): the record's level.
std::uint16_t tableFetch(link::Links& links, QtrFile& file, TransferWork& work);

// One block from the scale (edv_re_data), the status line every tenth
// record, and a failed receive's status and level in the record.
Status receiveBlock(link::Links& links, QtrFile& file, TransferWork& work);

// The send ('R', 'S'): the record's level.
std::uint16_t tableSend(link::Links& links, QtrFile& file, TransferWork& work);

// The answer or data file's error of opening: 25133, level 3, with its text.
std::uint16_t fileOpenFailed(Run& run, QtrFile& file, const std::string& name, int error);
// A name from outside that would lead out of the working folder: refused
// as a file that cannot be created (25133, level 3, with its text).
std::uint16_t nameRefused(Run& run, QtrFile& file, const std::string& name);
// Without a data file name the table's name names the data file. False
// (the record refused by nameRefused) when that name leads out of the
// working folder.
bool dataFileOfTable(Run& run, QtrFile& file);

// The PC's local clock as the scale counts it: the local wall time taken as
// seconds since 1970, without a zone shift.
std::uint32_t localSeconds();

// The table name padded with blanks from its first 0 byte to 6 characters.
std::string paddedTable(const std::string& name);

}  // namespace ovrix::control
