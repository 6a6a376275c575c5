/*
 * Fills the parameter field of a command from the options, the TIME values, the data file's header
 * or a parameter file's records, and copies it into the telegram data. P_Feld holds the bytes and
 * P_len their count; the two are set together. append keeps the field within kParameterDataMax,
 * and failed leaves a refusal in the file record for the message. send_file_check also puts the
 * header's fields into run.tel, and the key ranges for an R command.
 */
#include "ovrix_control/parameter_field.h"

#include <algorithm>
#include <array>
#include <string>

#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/received_header.h"
#include "ovrix_convert/statuses.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/bytes.h"
#include "tables/byte_order.h"
#include "tables/table_format.h"

namespace ovrix::control {
namespace {

constexpr std::size_t kParameterName = 6;
constexpr std::uint16_t kLevelFailed = 3;
constexpr std::size_t kSymbol = 4;

// Builder modes: the data file's header, a parameter file's records, the
// key marks and ranges of an 'R' command.
constexpr int kFromHeader = 1;
// Handed on to PCread as its mode, so these two have to stay the convert library's own values.
constexpr int kFromRecords = convert::kReadParameterPass;
constexpr int kKeyMarks = convert::kReadParameterRecords;

// The record of a failed step: its status at level 3.
Status failed(QtrFile& file, Status status, const std::string& text = {}) {
    file._E_Status = status;
    file._E_level = kLevelFailed;
    if (!text.empty()) file.messageText = text;
    return status;
}

// Appends to the parameter field; what would not fit is refused whole.
bool append(QtrFile& file, std::string_view bytes) {
    // Filling exactly to the maximum is allowed; one byte more leaves the field as it was and puts
    // both lengths into the message text.
    if (file.P_Feld.size() + bytes.size() > kParameterDataMax) {
        failed(file, kParameterFieldError,
               strf("P_len=%u, max=%u", static_cast<unsigned>(file.P_Feld.size() + bytes.size()),
                    static_cast<unsigned>(kParameterDataMax)));
        return false;
    }
    file.P_Feld += bytes;
    return true;
}

// Numbers in the scale's byte order.
void put16(platform::ByteWriter& w, std::uint16_t v, std::uint8_t inmo) {
    // The value is first laid out low byte first, 0x1234 as 34 12; bo_out16 then arranges it for
    // the scale by inmo.
    const std::array<std::uint8_t, 2> pc{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    std::array<std::uint8_t, 2> scale{};
    tables::bo_out16(pc, scale, inmo);
    w.bytes(scale);
}
void put32(platform::ByteWriter& w, std::uint32_t v, std::uint8_t inmo) {
    const std::array<std::uint8_t, 4> pc{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    std::array<std::uint8_t, 4> scale{};
    tables::bo_out32(pc, scale, inmo);
    w.bytes(scale);
}
// Two bytes from `at` on must lie within b, as copy_n does not check.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at, std::uint8_t inmo) {
    std::array<std::uint8_t, 2> scale{}, pc{};
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), 2, scale.begin());
    tables::bo_in16(scale, pc, inmo);
    return static_cast<std::uint16_t>(pc[0] | pc[1] << 8);
}
std::int32_t get32(std::span<const std::uint8_t> b, std::size_t at, std::uint8_t inmo) {
    std::array<std::uint8_t, 4> scale{}, pc{};
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), 4, scale.begin());
    tables::bo_in32(scale, pc, inmo);
    // The top byte is widened to unsigned before the shift, as an int could be shifted into its
    // sign bit; FF FF FF FF comes out as -1.
    return static_cast<std::int32_t>(pc[0] | pc[1] << 8 | pc[2] << 16 | static_cast<std::uint32_t>(pc[3]) << 24);
}

// The three forms of the TIME values: A takes 6 bytes, B takes 14 with eight filler bytes after
// the first value, C takes 8 with the last value in 32 bits.
enum class TimeLayout { A, B, C };

TimeLayout timeLayout(char type, std::uint16_t version) {
    // The highest versions are tested first, or they would already match B. Type S gives A at 250,
    // B at 249 and C at 159; types other than S and A give C.
    if ((type == 'S' && version >= 250) || (type == 'A' && version >= 281)) return TimeLayout::A;
    if ((type == 'S' && version >= 160) || (type == 'A' && version >= 206)) return TimeLayout::B;
    return TimeLayout::C;
}

// The key mark and range record of an 'R' command's parameter file, as
// PCread leaves it in the block (17 bytes, no pad bytes, the scale's byte
// order).
struct KeyMarkRecord {
    // The 16-bit key mark is at 0, two 32-bit bounds follow at 2 and 6, the 4-byte symbol at 10
    // and the 16-bit range mark at 15; byte 14 is not read.
    static constexpr std::size_t kLower = 2, kUpper = 6, kSymbolAt = 10, kRangeMark = 15;
};

// A free slot is known by its first symbol byte alone, 0 or above 127.
bool emptyKeyRange(const tables::KeyRange& r) {
    const auto first = static_cast<unsigned char>(r.symbol[0]);
    return first == 0 || first > 127;
}

// Mode 5: the record's key mark and key range. 0, 4 when the key-range
// table is full, or 25126.
Status takeKeyMarks(Run& run, QtrFile& file, std::span<const std::uint8_t> block) {
    const std::uint8_t inmo = run.conf.inmo;
    const std::string_view symbol(reinterpret_cast<const char*>(block.data()) + KeyMarkRecord::kSymbolAt, kSymbol);
    // A key mark of 1 adds the symbol and a comma, 5 bytes. This comes before the range, so it
    // stays even when the range table is full.
    if (get16(block, 0, inmo) == 1 && !append(file, std::string(symbol) + ",")) return kParameterFieldError;
    if (get16(block, KeyMarkRecord::kRangeMark, inmo) != 1) return RET_OK;
    auto& ranges = run.tel.keyRanges;
    const auto free = std::find_if(ranges.begin(), ranges.end(), emptyKeyRange);
    if (free == ranges.end()) return kTooManyKeyRanges;
    std::copy(symbol.begin(), symbol.end(), free->symbol.begin());
    free->lower = get32(block, KeyMarkRecord::kLower, inmo);
    free->upper = get32(block, KeyMarkRecord::kUpper, inmo);
    return RET_OK;
}

// The header's field list becomes the scale field list, the slots as they
// are. False for a header of another size (25126) or more fields than the
// list holds (25096).
bool takeFieldList(Run& run, QtrFile& file, const convert::HeaderBuffer& header, const std::string& name) {
    Tel& tel = run.tel;
    // The header's first two bytes, low byte first, select the layout; a size without a layout and
    // the old kind are both refused.
    const std::uint16_t length = static_cast<std::uint16_t>(header[0] | header[1] << 8);
    const std::optional<tables::HeaderLayout> layout = tables::layoutFor(length);
    if (!layout || layout->kind == tables::HeaderKind::Old) {
        tel._Q_Feldanz = 0;
        failed(file, kParameterFieldError, strf("fname=%s, headsize=%hd", name.c_str(), static_cast<short>(length)));
        return false;
    }
    // Bytes 338 and 339 hold the length of all slots together; divided by the slot size they give
    // the count, which is checked before the fixed list is written.
    const std::size_t count = static_cast<std::size_t>(header[338] | header[339] << 8) / layout->slotSize;
    if (count > tables::kMaxFields) {
        tel._Q_Feldanz = 0;
        failed(file, convert::kTooManyFields);
        return false;
    }
    tel._Q_Feldanz = static_cast<std::uint16_t>(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto slot = std::span(header).subspan(tables::kSlotOffset + k * layout->slotSize, layout->slotSize);
        tel.attributes[k] = tables::decodeSlot(*layout, slot);
        // The type byte as the slot holds it, for the conversion to refuse.
        tel.attributes[k].type = slot[layout->slotSize - 4];
    }
    return true;
}

}  // namespace

// /pext is looked at only when /ptab and /ptyp are both empty. Those two are padded to 6
// characters each, so with both given the second starts at 6 and the field has 12. A /pext that is
// too long leaves the field empty and its status in the file record.
Status qtr_tpar(Run& run, QtrFile& file, const CmdPar& options) {
    file.P_Feld.clear();
    file.P_len = 0;
    if (!options.ptab.empty() || !options.ptyp.empty()) {
        if (!options.ptab.empty()) file.P_Feld += padTo(options.ptab, kParameterName);
        if (!options.ptyp.empty()) file.P_Feld += padTo(options.ptyp, kParameterName);
    } else if (!options.pext.empty() && !append(file, options.pext)) {
        log_dbg(run, 2, "qtr_tpar : /pext of %u bytes refused\n", static_cast<unsigned>(options.pext.size()));
        return kParameterFieldError;
    }
    file.P_len = static_cast<std::int32_t>(file.P_Feld.size());
    file.lastWritePosition = 0;
    log_dbg(run, 2, "qtr_tpar : P_len %hd P_Feld: %s \n", static_cast<short>(file.P_len), file.P_Feld.c_str());
    log_dbg(run, 2, "qtr_tpar : End\n");
    return RET_OK;
}

// Does nothing for tables other than TIME. A menuTime of 0 or more is kept in the device record, a
// negative one leaves the record's value. Without a SOUT the execution time from qtr_timers is
// used, so that must be set before.
Status time_table_fill(Run& run, QtrFile& file, DevfRec& device, std::int32_t menuTime) {
    if (file._D_Name != "TIME") return RET_OK;
    if (menuTime >= 0) device.MENU = static_cast<std::int16_t>(menuTime);
    const std::uint32_t timeout = device.SOUT != 0 ? static_cast<std::uint32_t>(device.SOUT) : run.conf._tmo_exec;
    const auto timeout16 = static_cast<std::uint16_t>(timeout);
    const auto menu = static_cast<std::uint16_t>(device.MENU);
    const auto third = static_cast<std::uint32_t>(device.AUSW);
    const std::uint8_t inmo = run.conf.inmo;

    // Sized for the longest layout, B: 2 + 8 + 2 + 2 bytes. Only the bytes written go into the
    // field below.
    std::array<std::uint8_t, 14> payload{};
    platform::ByteWriter w(payload);
    switch (timeLayout(run.conf.scaleType, run.conf.scaleVersion)) {
        case TimeLayout::A:
            put16(w, timeout16, inmo);
            put16(w, menu, inmo);
            put16(w, static_cast<std::uint16_t>(third), inmo);
            break;
        case TimeLayout::B:
            put16(w, timeout16, inmo);
            w.fill(8);
            put16(w, menu, inmo);
            put16(w, static_cast<std::uint16_t>(third), inmo);
            break;
        case TimeLayout::C:
            put16(w, menu, inmo);
            put16(w, timeout16, inmo);
            put32(w, third, inmo);
            break;
    }
    file.P_Feld.assign(reinterpret_cast<const char*>(payload.data()), w.position());
    file.P_len = static_cast<std::int32_t>(w.position());
    return RET_OK;
}

// An S without a parameter file needs nothing from the header here and returns before a file is
// touched. Otherwise the data file is closed on each way out: by fail, which also sets level 3, or
// at the end.
Status send_file_check(Run& run, QtrFile& file, convert::SendText* text) {
    const bool parameterFile = !file.parameterFile.empty();
    const char letter = file.commandLetter;
    if (!parameterFile && letter == 'S') return RET_OK;
    // An R keeps this mode even without a parameter file; its symbols then come from the header's
    // optional fields in the last branch.
    const int mode = letter == 'R' ? kKeyMarks : parameterFile ? kFromRecords : kFromHeader;
    platform::File& data = run.files.data;
    const std::string name = parameterFile ? file.parameterFile : dataFileName(file);
    auto fail = [&](Status status) {
        data.close();
        file._E_level = kLevelFailed;
        return status;
    };

    convert::HeaderBuffer header{};
    std::uint16_t version = 0, headerLength = 0;
    std::int32_t count = 0;
    if (convert::qtr_rdhead(run, header, file, version, headerLength, count,
                            parameterFile ? convert::kReadParameter : convert::kReadAppend) > 1)
        return fail(file._E_Status);
    if (!takeFieldList(run, file, header, name)) return fail(file._E_Status);
    const tables::HeaderLayout& layout =
        headerLength == tables::kHE93Layout.length ? tables::kHE93Layout : tables::kHE922Layout;
    const std::uint16_t recordLength =
        static_cast<std::uint16_t>(header[layout.recordLengthAt] | header[layout.recordLengthAt + 1] << 8);

    // An 'R' command reads every record of its parameter file, of either
    // header kind; the other commands read the first. A count of 0 is
    // taken from the records themselves, as for the data file of a send:
    // key marks the header does not count would be left out unseen.
    std::int32_t records = 1;
    tables::TBF tbf;
    if (letter == 'R') {
        records = std::max(count, 0);
        if (records == 0 && parameterFile && qtr_chkblk(run, data, headerLength, records) > 1)
            return fail(failed(file, run.tel._Q_Nummer));
    } else if (run.conf._prot == 1) {
        std::uint16_t length = 0;
        Status status = 0;
        if (convert::PCgetlen(run, length, false) > 1) return fail(failed(file, run.tel._Q_Nummer));
        if (convert::PCfbl(run, tbf, header, status) > 1) return fail(failed(file, status));
    }

    file.P_Feld.clear();
    file.P_len = 0;
    Status result = RET_OK;
    if (parameterFile) {
        std::uint16_t length = 0;
        if (convert::PCgetlen(run, length, mode != kKeyMarks) > 1) return fail(failed(file, run.tel._Q_Nummer));
        std::array<std::uint8_t, convert::kBlockData> block{};
        for (std::int32_t n = 0; n < records && result == RET_OK; ++n) {
            const std::uint16_t level =
                convert::PCread(run, data, recordLength, convert::SendData{block, text}, tbf, 0, version, mode, 1);
            if (level >= 3) return fail(failed(file, run.tel._Q_Nummer));
            // A record the key filter leaves out gives nothing.
            if (level == 2) continue;
            if (mode == kKeyMarks) {
                result = takeKeyMarks(run, file, block);
            } else if (run.conf._prot == 2) {
                // The length comes from the telegram state and is held to the block's size, so the
                // view stays within the block. Other link kinds add nothing to the field here.
                const std::size_t used = std::min<std::size_t>(run.tel.dataLength, block.size());
                if (!append(file, std::string_view(reinterpret_cast<const char*>(block.data()), used)))
                    result = kParameterFieldError;
            }
        }
    } else {
        for (std::size_t k = 0; k < run.tel._Q_Feldanz && result == RET_OK; ++k) {
            // Each optional field gives its symbol and a comma, so two of them give 10 bytes, such
            // as "MATN,WERK,".
            const tables::tbl_field& f = run.tel.attributes[k];
            if (f.optional && !append(file, std::string(f.symbol.data(), kSymbol) + ",")) result = kParameterFieldError;
        }
    }
    if (result == kParameterFieldError) {
        // A field that could not be filled whole is not sent at all.
        file.P_Feld.clear();
        return fail(result);
    }
    // Ends the list of an R command: "MATN,WERK," becomes "MATN,WERK;". back() needs at least one
    // character, hence the test for an empty field.
    if (mode == kKeyMarks && !file.P_Feld.empty()) file.P_Feld.back() = ';';
    file.P_len = static_cast<std::int32_t>(file.P_Feld.size());
    data.close();
    // Unlike a field error, a full range table does not clear the field: it stays filled while the
    // status is recorded and returned.
    if (result == kTooManyKeyRanges) failed(file, result);
    return result;
}

// A P_len of 0 or less leaves tel.data as it is. Otherwise the smallest of P_len, the real length
// and the maximum is copied, so the end stays within the field.
void takeParameterData(Tel& tel, const QtrFile& file) {
    if (file.P_len <= 0) return;
    const std::size_t length = std::min({static_cast<std::size_t>(file.P_len), file.P_Feld.size(), kParameterDataMax});
    tel.data.assign(file.P_Feld.begin(), file.P_Feld.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace ovrix::control
