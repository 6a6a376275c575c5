/*
 * Reads the device file into a DevfRec and creates a default file when there is none. The file
 * holds a table header, a length word and the fields packed one after another in little-endian
 * order. kFields drives the reading, the writing and the header's field list, so the three agree
 * on order and width. qtr_filldev checks the header and the length word before it takes a field,
 * and the data length tells how many fields follow. The command line's host and then qtr_envdev
 * work on the record last.
 */
#include "ovrix_control/device_file.h"

#include <cerrno>
#include <variant>

#include "ovrix_control/init_phase.h"
#include "ovrix_convert/received_header.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/lock_file.h"
#include "platform/safe_open.h"
#include "tables/table_format.h"

namespace ovrix::control {
namespace {

using Member =
    std::variant<std::uint16_t DevfRec::*, std::int16_t DevfRec::*, std::int32_t DevfRec::*, std::string DevfRec::*>;

// The declared length goes into the header's field list, while width is the number of bytes in the
// data: BASE is declared as 5 but takes 4 bytes. Since the data has no offsets, a changed width or
// order moves every later field.
struct Field {
    const char* symbol;
    tables::AttrType type;
    std::int16_t declared;
    std::size_t width;
    Member member;
};

using tables::INTEGER;
using tables::VARSTR;

// The 43 fields in file order.
const Field kFields[kDeviceFields] = {
    {"DDID", INTEGER, 2, 2, &DevfRec::DDID},  {"INTL", INTEGER, 2, 2, &DevfRec::INTL},
    {"BASE", INTEGER, 5, 4, &DevfRec::BASE},  {"DEVI", VARSTR, 22, 22, &DevfRec::DEVI},
    {"DSTA", INTEGER, 2, 2, &DevfRec::DSTA},  {"SRCA", INTEGER, 2, 2, &DevfRec::SRCA},
    {"DBIT", INTEGER, 1, 2, &DevfRec::DBIT},  {"PARI", VARSTR, 2, 2, &DevfRec::PARI},
    {"STOP", INTEGER, 1, 2, &DevfRec::STOP},  {"BAUD", INTEGER, 5, 4, &DevfRec::BAUD},
    {"BCHK", INTEGER, 1, 2, &DevfRec::BCHK},  {"PFTI", INTEGER, 4, 2, &DevfRec::PFTI},
    {"FRTI", INTEGER, 4, 2, &DevfRec::FRTI},  {"RETR", INTEGER, 3, 2, &DevfRec::RETR},
    {"WIND", INTEGER, 2, 2, &DevfRec::WIND},  {"SYNC", INTEGER, 1, 2, &DevfRec::SYNC},
    {"SYNT", INTEGER, 4, 2, &DevfRec::SYNT},  {"IDLE", INTEGER, 4, 2, &DevfRec::IDLE},
    {"PROT", INTEGER, 1, 2, &DevfRec::PROT},  {"STYP", VARSTR, 2, 2, &DevfRec::STYP},
    {"PASS", INTEGER, 1, 2, &DevfRec::PASS},  {"PTXT", VARSTR, 36, 36, &DevfRec::PTXT},
    {"IAKT", VARSTR, 2, 2, &DevfRec::IAKT},   {"IDNA", VARSTR, 8, 8, &DevfRec::IDNA},
    {"MOTY", INTEGER, 2, 2, &DevfRec::MOTY},  {"MOST", INTEGER, 2, 2, &DevfRec::MOST},
    {"TELN", VARSTR, 32, 32, &DevfRec::TELN}, {"RCMD", INTEGER, 3, 2, &DevfRec::RCMD},
    {"LOZE", INTEGER, 2, 2, &DevfRec::LOZE},  {"ELOG", VARSTR, 66, 66, &DevfRec::ELOG},
    {"INMO", INTEGER, 2, 2, &DevfRec::INMO},  {"MENU", INTEGER, 1, 2, &DevfRec::MENU},
    {"AUSW", INTEGER, 5, 4, &DevfRec::AUSW},  {"SOUT", INTEGER, 5, 4, &DevfRec::SOUT},
    {"TOUT", INTEGER, 4, 2, &DevfRec::TOUT},  {"MTMO", INTEGER, 4, 2, &DevfRec::MTMO},
    {"FLOW", INTEGER, 2, 2, &DevfRec::FLOW},  {"KENN", INTEGER, 2, 2, &DevfRec::KENN},
    {"COMP", INTEGER, 4, 2, &DevfRec::COMP},  {"PACK", INTEGER, 4, 2, &DevfRec::PACK},
    {"BLCK", INTEGER, 4, 2, &DevfRec::BLCK},  {"FUSR", VARSTR, 36, 36, &DevfRec::FUSR},
    {"FCHA", INTEGER, 4, 2, &DevfRec::FCHA},
};

// Data lengths of the record and how many fields each holds.
struct Shape {
    std::uint16_t dataLength;
    std::size_t fields;
};
// Each length is the sum of the widths of that many leading fields. The first 35 take 232 bytes;
// MTMO makes it 234, FLOW 236, the next four 244, and FUSR with FCHA, 36 + 2, gives 282. New
// fields therefore go at the end, with a new entry here.
constexpr Shape kShapes[] = {{232, 35}, {234, 36}, {236, 37}, {244, 41}, {282, 43}};
constexpr std::uint16_t kLongestTaken = 402;

// A read past the end shows in the reader's ok(), which the caller tests after each field.
void readField(platform::ByteReader& r, const Field& f, DevfRec& d) {
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(d.*member)>;
            if constexpr (std::is_same_v<T, std::string>) {
                d.*member = r.cstr(f.width);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                // A 16-bit value lands in the low half; the upper half is 0.
                d.*member = f.width == 4 ? r.i32le() : static_cast<std::int32_t>(r.u16le());
            } else {
                d.*member = static_cast<T>(r.u16le());
            }
        },
        f.member);
}

// Here the width decides, not the member's type: a 32-bit member in a 2-byte field is written with
// its low half, which readField takes back with the upper half 0.
void writeField(platform::ByteWriter& w, const Field& f, const DevfRec& d) {
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(d.*member)>;
            if constexpr (std::is_same_v<T, std::string>) {
                w.text(d.*member, f.width);
            } else if (f.width == 4) {
                w.u32le(static_cast<std::uint32_t>(d.*member));
            } else {
                w.u16le(static_cast<std::uint16_t>(d.*member));
            }
        },
        f.member);
}

// Also used to log the creation of a default file, so a call does not by itself mean that
// something went wrong.
Status fail(Run& run, Status status, const char* text) {
    log_dbg(run, 9, "qtr_filldev: error = %hd: %s \n", static_cast<short>(status), text);
    return status;
}

// Success has its own status, kDefaultDeviceFileCreated, so the caller can tell new defaults from
// a file that was read. The host from the command line and qtr_envdev are not applied on this
// path.
Status createDefault(Run& run, const std::string& name, DevfRec& device) {
    deviceDefaults(device);
    const std::vector<std::uint8_t> bytes = deviceFileBytes(run, device);
    // Never over an existing file, never through a link; readable by its
    // owner alone, since it may come to hold a password.
    const platform::CreateResult created = platform::createExclusiveFile(
        name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
    if (created != platform::CreateResult::Created)
        return fail(run, kDeviceFileNotCreated, "header of devicefile could not be created");
    return fail(run, kDefaultDeviceFileCreated, "default devicefile created");
}

}  // namespace

void deviceDefaults(DevfRec& d) {
    // The assignment below clears the whole record, so the password and telephone texts are saved
    // first and put back at the end.
    const std::string ptxt = d.PTXT;
    const std::string teln = d.TELN;
    d = DevfRec{};
    d.DEVI = "COM1";
    d.DSTA = 3;
    d.SRCA = 1;
    d.DBIT = 8;
    d.PARI = "N";
    d.STOP = 1;
    d.BAUD = 19200;
    d.BCHK = 1;
    d.RETR = 3;
    d.WIND = 1;
    d.PROT = 2;
    d.STYP = "S";
    d.IAKT = "N";
    d.IDNA = "UHR";
    d.MOST = 1;
    d.RCMD = 1;
    d.LOZE = 24;
    d.ELOG = "qtr_err.log";
    d.INMO = 1;
    d.AUSW = 100;
    d.MTMO = 5;
    d.FLOW = 2;
    d.PTXT = ptxt;
    d.TELN = teln;
}

std::vector<std::uint8_t> deviceFileBytes(Run& run, const DevfRec& device) {
    const tables::HeaderLayout& layout = tables::kHE922Layout;
    // Room for the header, the 2-byte length word and the data; whatever is not written stays 0.
    std::vector<std::uint8_t> bytes(layout.length + 2 + kDeviceDataLength, 0);
    platform::ByteWriter w(bytes);
    const ProgramIdentity& id = run.identity;
    w.u16le(layout.length);
    w.text("DEVICE", 14);
    // This writes into the buffer directly and does not move the writer, hence the seek that
    // follows.
    convert::writeScaleProgram(bytes, run.scale, true);
    w.seek(156);
    w.u16le(id.version);
    w.u16le(id.revision);
    w.u32le(id.date);
    w.text(id.number, 12);
    w.fill(80, ' ');  // parameter text
    // The fields from 156 on take 2 + 2 + 4 + 12 + 80 bytes and end at 256. The seek steps over
    // the two bytes at 256 so that they keep their value.
    w.seek(258);      // FLAG written above
    w.fill(78, ' ');
    w.u16le(0);  // scale number
    w.u16le(static_cast<std::uint16_t>(kDeviceFields * layout.slotSize));
    // Every slot of the layout is encoded: the first 43 with the fields, the next as end mark, the
    // rest empty.
    for (std::size_t i = 0; i < layout.slotCount; ++i) {
        tables::tbl_field slot;
        if (i < kDeviceFields) {
            slot.symbol = tables::symbolBytes(kFields[i].symbol);
            slot.length = kFields[i].declared;
            slot.type = kFields[i].type;
            slot.optional = true;
        } else if (i == kDeviceFields) {
            slot.optional = true;  // the list's end mark
        }
        tables::encodeSlot(layout, slot,
                           std::span(bytes).subspan(tables::kSlotOffset + i * layout.slotSize, layout.slotSize));
    }
    w.seek(layout.recordLengthAt);
    w.u16le(kDeviceDataLength);
    w.u32le(1);
    // The length word counts its own 2 bytes, which qtr_filldev takes off again.
    w.u16le(kDeviceDataLength + 2);
    for (const Field& f : kFields) writeField(w, f, device);
    return bytes;
}

// A failure part-way leaves the fields read so far in the record. Fields that a shorter file lacks
// keep the caller's values, except MTMO and FLOW.
Status qtr_filldev(Run& run, const std::string& name, DevfRec& device) {
    device.DDID = 0;
    device.INTL = 0;
    int error = 0;
    platform::File file = platform::openNoFollow(name, "rb", 0666, &error);
    if (!file.isOpen()) {
        // Only a missing file is replaced by a new one: anything else that
        // keeps it from being read must not cost the operator the file.
        if (error == ENOENT) return createDefault(run, name, device);
        return fail(run, kDeviceFileReadError, "read error devicefile");
    }
    log_dbg(run, 9, "qtr_filldev: device file= %s opened \n", name.c_str());
    const std::int64_t size = file.size();
    std::array<std::uint8_t, 4> word{};
    if (!file.readExact(std::span(word).first(2))) return fail(run, kDeviceFileReadError, "read error devicefile");
    const std::uint16_t headerLength = static_cast<std::uint16_t>(word[0] | word[1] << 8);
    // Reading the last 4 bytes of the header proves that it is there in full and leaves the file
    // at the length word. A length below 4 would make the seek negative.
    if (headerLength < 4 || !file.seek(headerLength - 4) || !file.readExact(word))
        return fail(run, kDeviceFileReadError, "read error devicefile");
    // Reached with a complete header, so a file that ends right there is reported as empty and not
    // as a read error.
    if (headerLength >= size) return fail(run, kDeviceFileEmpty, "devicefile empty");

    std::array<std::uint8_t, 2> lengthWord{};
    if (!file.readExact(lengthWord)) return fail(run, kDeviceFileReadError, "devicefile incomplete");
    // A stored 284 gives 282. A stored 0 gives -2, which matches no shape and is refused.
    int dataLength = (lengthWord[0] | lengthWord[1] << 8) - 2;
    if (dataLength > kLongestTaken) dataLength = kLongestTaken;
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes)
        if (s.dataLength == dataLength) shape = &s;
    if (shape == nullptr) return fail(run, kDeviceFileReadError, "devicefile incomplete");

    std::vector<std::uint8_t> data(shape->dataLength);
    const std::string got = file.read(data.size());
    std::copy(got.begin(), got.end(), data.begin());
    // The reader covers only the bytes that arrived. Over the whole buffer, a file cut short would
    // yield zeros for its missing fields instead of an error.
    platform::ByteReader r{std::span<const std::uint8_t>(data.data(), got.size())};
    for (std::size_t i = 0; i < shape->fields; ++i) {
        readField(r, kFields[i], device);
        if (!r.ok()) return fail(run, kDeviceFileReadError, "devicefile incomplete");
    }
    // Values for files from before these fields: a 232-byte record gets both, a 234-byte one only
    // FLOW. This FLOW is 1, while a new default file gets 2.
    if (shape->fields < 36) device.MTMO = 5;
    if (shape->fields < 37) device.FLOW = 1;
    file.close();
    log_dbg(run, 9, "qtr_filldev: device file= %s closed \n", name.c_str());

    // The host replaces the file's device name before qtr_envdev runs, so that call gets the
    // record with the new name.
    if (!run.cmdpar.host.empty()) device.DEVI = run.cmdpar.host;
    const Status env = qtr_envdev(run, device);
    if (env != 0) {
        log_dbg(run, 9, "qtr_filldev: error = %hd: environment error \n", static_cast<short>(13));
        return env;
    }
    return RET_OK;
}

}  // namespace ovrix::control
