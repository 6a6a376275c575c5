/*
 * Builds, reads and patches the header at the front of a transferred table file, and keeps a
 * status file beside a send. qtr_fillhead and qtr_mkhead fill a header buffer through buildHeader;
 * the other modes of qtr_mkhead take the layout from the buffer, so it must still hold a header.
 * qtr_rdhead loads the header back and leaves the stream at the first record. qtr_inistat turns a
 * copy of the data file into a status file with two more fields, which qtr_fillstat then fills.
 * Failures to open or read a header go through report into both QtrFile and Tel.
 */
#include "ovrix_convert/received_header.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "header_slots.h"
#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/statuses.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/bytes.h"
#include "tables/table_file.h"

namespace ovrix::convert {
namespace {

using tables::HeaderLayout;
using tables::tbl_field;

constexpr std::size_t kParameterText = 176;
constexpr std::size_t kParameterWidth = 80;
constexpr std::size_t kParameterLimit = 232;
constexpr std::size_t kFieldListLengthAt = 338;
constexpr std::size_t kStatusFields = 2;
constexpr std::uint16_t kLevelOtherVersion = 1;
constexpr std::uint16_t kStatusRecordExtra = 8;

// Picks the header generation by scale type and version: type S gets HE922 at 249 and HE93 at 250,
// type A gets HE922 at 280 and HE93 at 281. Below S 150 or A 207, and for other types, there is no
// layout and qtr_mkhead writes no new header.
std::optional<HeaderLayout> receivedLayout(char type, std::uint16_t version) {
    if ((type == 'S' && version >= 250) || (type == 'A' && version >= 281)) return tables::kHE93Layout;
    if ((type == 'S' && version >= 150 && version <= 249) || (type == 'A' && version >= 207 && version <= 280))
        return tables::kHE922Layout;
    return std::nullopt;
}

std::string sixCharacters(std::string_view name) { return padTo(name, 6); }

std::size_t fieldCount(const Tel& tel) { return std::min<std::size_t>(tel._Q_Feldanz, tables::kMaxFields); }

tbl_field slot(std::string_view symbol, std::int16_t length, std::uint8_t type) {
    tbl_field f;
    f.symbol = tables::symbolBytes(symbol);
    f.length = length;
    f.type = type;
    f.optional = true;
    return f;
}

// The header's field list, record length and count.
struct FieldList {
    std::vector<tbl_field> slots;
    std::optional<std::uint16_t> recordLength;  // none: the transfer record's
    std::uint32_t count = 0;
};

// Decides between one value and a list for the WARE answer. fieldListFor and wareRecord both ask
// it, so that the slots in the header describe the record behind it. For HE93 with 138 data bytes,
// a first word of 0 or less together with a second word of 0 means the list.
bool singleWareSlot(const HeaderLayout& layout, const Tel& tel) {
    if (layout.kind == tables::HeaderKind::HE922 || tel.dataLength == 8) return true;
    const std::span<const std::uint8_t> data(tel.data);
    return static_cast<std::int32_t>(le32At(data, 0)) > 0 || le32At(data, 4) != 0;
}

FieldList fieldListFor(const Run& run, const HeaderLayout& layout, char letter, const std::string& table) {
    const Tel& tel = run.tel;
    FieldList list;
    const bool he93 = layout.kind == tables::HeaderKind::HE93;
    if ((letter == 'N' && table == "PARA  ") || letter == 'H') {
        list.slots.assign(tel.attributes.begin(),
                          tel.attributes.begin() + static_cast<std::ptrdiff_t>(fieldCount(tel)));
    } else if (letter == 'N' && table == "WARE  ") {
        if (!he93 || tel.dataLength == 8 || tel.dataLength == 138) {
            if (singleWareSlot(layout, tel)) {
                list.slots = {slot("WARE", 10, tables::INTEGER)};
                // The length leaves out the record's own length word: wareRecord writes 10 bytes
                // for these 8, and 132 for the list's 130 (2 for WMAX, 128 for WEXT).
                list.recordLength = 8;
            } else {
                list.slots = {slot("WMAX", 3, tables::INTEGER), slot("WEXT", 128, tables::VARSTR)};
                list.recordLength = 130;
            }
            list.count = 1;
        }
    } else if (letter == 'N' && table == "FILTER" && he93) {
        list.slots = {slot("CONF", 1, tables::INTEGER), slot("MINI", 9, tables::INTEGER),
                      slot("MAXI", 9, tables::INTEGER), slot("SYMB", 5, tables::STRING),
                      slot("KEYF", 1, tables::INTEGER)};
        // The five fields take 2 + 4 + 4 + 5 + 2 bytes; filterRecords adds the two-byte length
        // word and writes 19.
        list.recordLength = 17;
        list.count = static_cast<std::uint32_t>(fieldCount(tel));  // one record per row written
    }
    // What matches no case above gets an empty list, so the header has no slots, a count of 0 and
    // the transfer record's length.
    return list;
}

// A new header of this layout from the run's values.
void buildHeader(Run& run, QtrFile& file, const HeaderLayout& layout, const FieldList& list,
                 std::span<std::uint8_t> out) {
    // Zeros first, so that slots beyond the list do not keep bytes of an earlier header.
    std::fill(out.begin(), out.end(), 0);
    platform::ByteWriter w(out.first(layout.length));
    w.u16le(layout.length);
    const std::string name = layout.kind == tables::HeaderKind::HE93 ? sixCharacters(run.tel.tableName) : file._D_Name;
    w.text(cutTo(name, 14), 14);
    writeScaleProgram(out, run.scale, true);
    // writeScaleProgram works with a writer of its own and covers bytes 16 to 155, so this writer
    // has to be moved past that part by hand.
    w.seek(156);
    w.u16le(run.identity.version);
    w.u16le(run.identity.revision);
    w.u32le(run.identity.date);
    w.text(cutTo(run.identity.number, 11), 12);
    // The request's parameter data over eighty blanks.
    std::array<std::uint8_t, kParameterWidth> parameter;
    parameter.fill(' ');
    // With P_len 30 the text is 30 request bytes and 50 blanks; a length of 0 or less, or from 232
    // up, leaves 80 blanks. Above 80 the data is cut.
    if (file.P_len > 0 && static_cast<std::size_t>(file.P_len) < kParameterLimit) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(file.P_len), kParameterWidth);
        // Request bytes that P_Feld cannot supply stay zero instead of blank.
        std::fill_n(parameter.begin(), n, 0);
        std::copy_n(file.P_Feld.begin(), std::min(n, file.P_Feld.size()), parameter.begin());
    }
    w.seek(kParameterText);
    w.bytes(parameter);
    w.seek(258);
    w.fill(78, ' ');
    // The 78 blanks end at 336, so the scale number lands there and the field list's length at
    // 338, where qtr_inistat looks for it (kFieldListLengthAt).
    w.u16le(run.tel.scaleNumber);
    w.u16le(static_cast<std::uint16_t>(list.slots.size() * layout.slotSize));
    for (std::size_t k = 0; k < list.slots.size(); ++k)
        tables::encodeSlot(layout, list.slots[k],
                           out.subspan(tables::kSlotOffset + k * layout.slotSize, layout.slotSize));
    w.seek(layout.recordLengthAt);
    w.u16le(list.recordLength.value_or(file.recordLength));
    w.u32le(list.count);
}

bool writeBytes(platform::File& stream, std::span<const std::uint8_t> bytes) { return stream.write(bytes); }

std::vector<std::uint8_t> filterRecords(const Tel& tel) {
    std::vector<std::uint8_t> bytes(fieldCount(tel) * 19);
    platform::ByteWriter w(bytes);
    for (std::size_t i = 0; i < fieldCount(tel); ++i) {
        const tbl_field& row = tel.attributes[i];
        // The 19 bytes are the length word, CONF, the low 32 bits of minimum and maximum, four
        // symbol characters with a closing zero for SYMB, and KEYF. The order must match the
        // FILTER slots in fieldListFor.
        w.u16le(19);
        w.u16le(row.optional ? 1 : 0);
        w.u32le(row.min.low);
        w.u32le(row.max.low);
        w.bytes({reinterpret_cast<const std::uint8_t*>(row.symbol.data()), 4});
        w.u8(0);
        w.u16le(row.key ? 1 : 0);
    }
    return bytes;
}

// The WARE record behind the header: the warehouse answer as one value, or
// its list with the highest warehouse number (the list's length less its
// unused first place).
std::vector<std::uint8_t> wareRecord(const HeaderLayout& layout, const Tel& tel) {
    const std::span<const std::uint8_t> data(tel.data);
    std::vector<std::uint8_t> bytes;
    if (tel.dataLength != 8 && tel.dataLength != 138) return bytes;
    if (singleWareSlot(layout, tel)) {
        bytes.resize(10);
        platform::ByteWriter w(bytes);
        w.u16le(10);
        for (std::size_t i = 0; i < 8; ++i) w.u8(i < data.size() ? data[i] : 0);
        return bytes;
    }
    bytes.resize(132);
    platform::ByteWriter w(bytes);
    w.u16le(132);
    // The 138 data bytes are 8 for the two words, 2 for the list's length and 128 for the list. A
    // length of 51 is stored as 50.
    w.u16le(static_cast<std::uint16_t>(le16At(data, 8) - 1));
    for (std::size_t i = 0; i < 128; ++i) w.u8(10 + i < data.size() ? data[10 + i] : 0);
    return bytes;
}

void report(Run& run, QtrFile& file, Status status, std::uint16_t level, const std::string& text = {}) {
    file._E_Status = status;
    file._E_level = level;
    run.tel._Q_Nummer = status;
    run.tel._E_level = level;
    if (!text.empty()) {
        file.messageText = text;
        run.tel.messageText = text;
    }
}

// Opens a file the transfer reads or updates; a failure is reported as the
// Part's callers expect it: level 1 for a fetch (which then creates the
// file), 3 otherwise.
std::optional<std::uint16_t> openStream(Run& run, QtrFile& file, platform::File& stream, const std::string& name,
                                        const char* mode, const char* who) {
    stream = platform::File::open(name, mode);
    if (stream.isOpen()) return std::nullopt;
    const int error = stream.errorCode();
    log_dbg(run, 9, "%s: fopen %s failed: errno=%d \n", who, name.c_str(), error);
    if (file.commandLetter == 'H') {
        report(run, file, kFileOpenFailed, 1);
        return std::uint16_t{1};
    }
    report(run, file, kFileOpenFailed, kLevelStop,
           strf("fname=%s, errno=%hd", name.c_str(), static_cast<short>(error)));
    return kLevelStop;
}

// The header at the start of the data stream: its length and bytes. False
// when the length cannot be read or the header is cut short.
bool readHeader(platform::File& stream, HeaderBuffer& header, std::uint16_t& length) {
    std::array<std::uint8_t, 2> word{};
    if (!stream.seek(0) || !stream.readExact(word)) return false;
    length = static_cast<std::uint16_t>(word[0] | word[1] << 8);
    std::fill(header.begin(), header.end(), 0);
    header[0] = word[0];
    header[1] = word[1];
    // An unknown length or the old header still counts as read, but just the length word is in the
    // buffer and the rest is zero. Callers must ask convertedLayout before they use other fields.
    const std::optional<HeaderLayout> layout = tables::layoutFor(length);
    if (!layout || layout->kind == tables::HeaderKind::Old) return true;
    return stream.readExact(std::span(header).subspan(2, length - 2u));
}

}  // namespace

// Fills bytes 16 to 155 in one run: 8 for version, revision and date, 12 + 80 + 20 of text, 10 of
// numbers and 10 blanks. FLAG sits apart at 256, behind the parameter text, and is written when
// withFlag is set. Other header bytes stay as they are, which the rewrite in qtr_mkhead relies on.
void writeScaleProgram(std::span<std::uint8_t> header, const ScaleProgram& s, bool withFlag) {
    platform::ByteWriter w(header);
    w.seek(16);
    w.u16le(s.VERS);
    w.u16le(s.REV);
    w.u32le(s.DATE);
    w.text(cutTo(s.PROG, 11), 12);
    w.text(s.KUND, 80);
    w.text(s.SOND, 20);
    w.u16le(s.LDBV);
    w.u16le(s.LDBR);
    w.u32le(s.IBDT);
    w.u16le(s.COPG);
    w.fill(10, ' ');
    if (withFlag) {
        w.seek(256);
        w.u16le(s.FLAG);
    }
}

Status qtr_mkhead(Run& run, platform::File& stream, HeaderBuffer& header, QtrFile& file, int mode) {
    // The rewrite and count modes go by the header already in the buffer; when it has no known
    // layout they write nothing and the result stays 0.
    const std::optional<HeaderLayout> bufferLayout = convertedLayout(header);
    Status result = 0;
    std::optional<HeaderLayout> written;
    if (mode == kHeaderNew) {
        const std::string table = sixCharacters(run.tel.tableName);
        written = receivedLayout(run.conf.scaleType, run.conf.scaleVersion);
        if (written) {
            const FieldList list = fieldListFor(run, *written, file.commandLetter, table);
            buildHeader(run, file, *written, list, header);
            if (file.commandLetter == 'H' || (file.commandLetter == 'N' && table == "PARA  ")) {
                std::copy(run.tel.attributes.begin(), run.tel.attributes.end(), file.fieldRows.begin());
                if (file.commandLetter == 'H')
                    file.fieldListLength = static_cast<std::uint16_t>(list.slots.size() * written->slotSize);
            }
            if (!writeBytes(stream, std::span(header).first(written->length))) result = kFileWriteError;
            if (result == 0 && file.commandLetter == 'N' && table == "FILTER" &&
                !writeBytes(stream, filterRecords(run.tel)))
                result = kFileWriteError;
        }
    } else if (mode == kHeaderRewrite && bufferLayout) {
        written = bufferLayout;
        writeScaleProgram(header, run.scale, bufferLayout->kind == tables::HeaderKind::HE93);
        if (!stream.seek(0) || !writeBytes(stream, std::span(header).first(bufferLayout->length)))
            result = kFileWriteError;
    } else if (mode == kHeaderCount && bufferLayout) {
        written = bufferLayout;
        // One write in place: the position of the records stays where it
        // is, and the count goes out only after the records it counts.
        if (!stream.writeAt(static_cast<std::int64_t>(bufferLayout->countAt),
                            std::span<const std::uint8_t>(header).subspan(bufferLayout->countAt, 4)))
            result = kFileWriteError;
    }
    // A letter N transfer ends with this call: for the table WARE the record goes behind the
    // header, then the stream is closed.
    if (file.commandLetter == 'N') {
        if (written && sixCharacters(run.tel.tableName) == "WARE  " && result == 0 &&
            !writeBytes(stream, wareRecord(*written, run.tel)))
            result = kFileWriteError;
        // The position has to be asked before the close; at 0 nothing was written, and the empty
        // file is removed.
        const bool empty = stream.isOpen() && stream.tell() <= 0;
        stream.close();
        if (empty && !file._fsw.empty()) {
            std::error_code ignored;
            std::filesystem::remove(file._fsw, ignored);
        }
    }
    return result;
}

std::uint16_t qtr_rdhead(Run& run, HeaderBuffer& header, QtrFile& file, std::uint16_t& version,
                         std::uint16_t& headerLength, std::int32_t& count, int mode) {
    const std::string name = mode == kReadParameter ? file.parameterFile : dataFileName(file);
    platform::File& stream = run.files.data;
    if (!stream.isOpen()) {
        if (const auto level = openStream(run, file, stream, name, "rb", "qtr_rdhead")) return *level;
    }
    std::uint16_t length = 0;
    if (!readHeader(stream, header, length)) {
        // Empty, or not even a whole header.
        stream.close();
        report(run, file, kTableFileEmpty, kLevelStop);
        return kLevelStop;
    }
    headerLength = length;
    // A header of unknown layout still returns 0, with version 0 and count -1 to tell it apart
    // from a table without records.
    version = 0;
    count = -1;
    const std::optional<HeaderLayout> layout = convertedLayout(header);
    if (layout && tables::layoutFor(length)) {
        const bool he93 = layout->kind == tables::HeaderKind::HE93;
        if (mode == kReadAppend || mode == kReadFields) {
            Tel& tel = run.tel;
            tel._Q_Feldanz = static_cast<std::uint16_t>(std::min(slotCount(*layout, header), tables::kMaxFields));
            for (std::size_t k = 0; k < tel._Q_Feldanz; ++k) tel.attributes[k] = readSlot(*layout, header, k);
            // Bytes 16 and 18 are where writeScaleProgram puts VERS and REV. The check comes after
            // the telegram's field list was replaced, so the list is the file's even on a
            // mismatch.
            if (mode == kReadAppend && (le16At(header, 16) != run.scale.VERS || le16At(header, 18) != run.scale.REV)) {
                stream.close();
                report(run, file, kOtherProgramVersion, kLevelOtherVersion);
                return kLevelOtherVersion;
            }
        }
        count = static_cast<std::int32_t>(le32At(header, layout->countAt));
        version = he93 ? kHeaderVersionHE93 : kHeaderVersionHE922;
    }
    // A file no longer than its header has no parameter record to read.
    if (mode == kReadParameter && stream.size() <= length) {
        stream.close();
        report(run, file, kParameterFileEmpty, kLevelStop);
        return kLevelStop;
    }
    stream.seek(length);
    return 0;
}

std::uint16_t qtr_inistat(Run& run, QtrFile& file, int mode) {
    TransferFiles& files = run.files;
    files.pendingStatusLength = 0;
    const std::string source = dataFileName(file);
    if (files.acknowledged != 0) {
        // The status file of the earlier try goes on.
        if (const auto level = openStream(run, file, files.status, file.statusFile, "r+b", "qtr_inistat"))
            return *level;
        // A place to go on from may be noted in statusResume; with none, or in another mode, new
        // records go to the end.
        if (files.statusResume != 0 && mode == 0)
            files.status.seek(files.statusResume);
        else
            files.status.seekEnd();
        return 0;
    }
    if (file_copy(source, file.statusFile, 0) != 0) return 0;  // a send without status file
    auto unusable = [&] {
        files.status.close();
        report(run, file, kTableFileEmpty, kLevelStop);
        return kLevelStop;
    };
    if (tables::tbl_truncate(file.statusFile) != 0) return unusable();
    if (const auto level = openStream(run, file, files.status, file.statusFile, "r+b", "qtr_inistat")) return *level;
    HeaderBuffer header{};
    std::uint16_t length = 0;
    // Just an HE93 header may be left after the truncation; a remaining record or an HE922 file
    // makes the status file unusable.
    if (files.status.size() != tables::kHE93Layout.length || !readHeader(files.status, header, length) ||
        length != tables::kHE93Layout.length)
        return unusable();
    // Two more fields must fit the hundred slots.
    const std::size_t fields = slotCount(tables::kHE93Layout, header);
    // 98 fields plus two still fit; with 99 the shift below would push a filled slot out of the
    // list.
    if (fields + kStatusFields > tables::kMaxFields) return unusable();

    const std::size_t slotSize = tables::kHE93Layout.slotSize;
    auto slots = std::span(header).subspan(tables::kSlotOffset, tables::kMaxFields * slotSize);
    // Moves slots 0 to 97 to places 2 to 99. The ranges overlap, so the copy must start at the
    // end; front to back it would overwrite slots not yet moved.
    std::copy_backward(slots.begin(), slots.end() - static_cast<std::ptrdiff_t>(kStatusFields * slotSize), slots.end());
    for (std::size_t k = 0; k < kStatusFields; ++k) {
        // ERRN and ERRL take four bytes each, the 8 of kStatusRecordExtra, and stand first, so the
        // data file's own fields follow behind them in the same order.
        tbl_field f = slot(k == 0 ? "ERRN" : "ERRL", 9, tables::INTEGER);
        f.max = tables::fromInt64(65535);
        tables::encodeSlot(tables::kHE93Layout, f, slots.subspan(k * slotSize, slotSize));
    }
    platform::ByteWriter w(header);
    w.seek(kFieldListLengthAt);
    w.u16le(static_cast<std::uint16_t>(le16At(header, kFieldListLengthAt) + kStatusFields * slotSize));
    w.seek(tables::kHE93Layout.recordLengthAt);
    w.u16le(static_cast<std::uint16_t>(le16At(header, tables::kHE93Layout.recordLengthAt) + kStatusRecordExtra));
    if (!files.status.seek(0) || !writeBytes(files.status, header)) return unusable();
    return 0;
}

Status qtr_fillstat(Run& run, QtrFile& file, std::int32_t firstRecord, Status status, std::uint16_t level) {
    TransferFiles& files = run.files;
    platform::File& data = files.data;
    if (!data.isOpen()) {
        if (openStream(run, file, data, dataFileName(file), "rb", "qtr_fillstat")) return file._E_Status;
    }
    HeaderBuffer header{};
    std::uint16_t length = 0;
    if (!readHeader(data, header, length)) {
        data.close();
        report(run, file, kTableFileEmpty, kLevelStop);
        return kTableFileEmpty;
    }
    const std::optional<HeaderLayout> layout = convertedLayout(header);
    const std::uint32_t count = layout ? le32At(header, layout->countAt) : 0;
    // The data is read 10 bytes into the buffer, which leaves room for length word, status and
    // level in front, so the status record goes out in one write. A data record of 50 gives 48
    // bytes at place 10 and a status record of 58.
    std::array<std::uint8_t, 2 + kStatusRecordExtra + tables::kRecordBufferSize> record{};
    for (std::uint32_t n = 0; n < count; ++n) {
        std::array<std::uint8_t, 2> word{};
        if (!data.readExact(word)) break;
        const std::uint16_t recordLength = static_cast<std::uint16_t>(word[0] | word[1] << 8);
        // A length word that no record can have ends the walk.
        if (recordLength < 2 || recordLength > tables::kRecordBufferSize) break;
        const std::span<std::uint8_t> bytes = std::span(record).subspan(2 + kStatusRecordExtra, recordLength - 2u);
        if (!data.readExact(bytes)) break;
        // Records have their own lengths, so the ones before firstRecord must be read to be passed
        // over.
        if (static_cast<std::int64_t>(n) < firstRecord || !files.status.isOpen()) continue;
        platform::ByteWriter w(record);
        w.u16le(static_cast<std::uint16_t>(recordLength + kStatusRecordExtra));
        w.u32le(status);
        w.u32le(level);
        if (!writeBytes(files.status, std::span(record).first(recordLength + kStatusRecordExtra))) break;
    }
    Status result = 0;
    if (layout && files.status.isOpen()) {
        // The count sits in the header, so the end is noted first and the stream goes back there
        // after the count is written.
        const std::int64_t end = files.status.tell();
        std::array<std::uint8_t, 4> countBytes{};
        std::copy_n(header.begin() + static_cast<std::ptrdiff_t>(layout->countAt), 4, countBytes.begin());
        if (!files.status.seek(static_cast<std::int64_t>(layout->countAt)) || !writeBytes(files.status, countBytes))
            result = kFileWriteError;
        files.status.seek(end);
    }
    data.close();
    return result;
}

std::uint16_t qtr_fillhead(Run& run, HeaderBuffer& header, QtrFile& file) {
    std::uint16_t recordLength = 0;
    // The header's record length is that of the file's records: no pad bytes.
    const std::uint16_t level = PCgetlen(run, recordLength, false);
    // buildHeader falls back to this value, because the list below carries no record length of its
    // own.
    file.recordLength = recordLength;
    FieldList list;
    list.slots.assign(run.tel.attributes.begin(),
                      run.tel.attributes.begin() + static_cast<std::ptrdiff_t>(fieldCount(run.tel)));
    std::copy(run.tel.attributes.begin(), run.tel.attributes.end(), file.fieldRows.begin());
    file.fieldListLength = static_cast<std::uint16_t>(list.slots.size() * tables::kHE93Layout.slotSize);
    // This fills the buffer with a count of 0 and writes nothing to a file; qtr_mkhead can do that
    // later, as its rewrite and count modes find the layout in the buffer.
    buildHeader(run, file, tables::kHE93Layout, list, header);
    return level;
}

}  // namespace ovrix::convert
