// The table fetch: the scale's table written block by block into a table
// file whose header carries the count of the records written so far, so an
// interrupted fetch leaves a consistent file.
#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "ovrix_control/parameter_field.h"
#include "ovrix_control/received_text.h"
#include "ovrix_control/request.h"
#include "ovrix_control/transfer.h"
#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/journal_check.h"
#include "ovrix_convert/received_header.h"
#include "ovrix_convert/statuses.h"
#include "ovrix_convert/telegram_to_table.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/settings.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "tables/table_file.h"
#include "transfer_work.h"

namespace ovrix::control {
namespace {

constexpr std::int16_t kGroupOffset = 20000;
constexpr std::uint32_t kImportPauseMs = 20;
constexpr std::size_t kImportPartMax = 256;

// The receipt journal's folder joined with a name, with one separator.
std::string inDataFolder(const std::string& folder, const std::string& name) {
    const char last = folder.empty() ? '\0' : folder.back();
    return last == '/' || last == '\\' ? folder + name : platform::joinPath(folder, name);
}

// The fetch taken from the import folder instead of the scale: true when
// the file was there and opened as a table file.
bool takeImport(Run& run, QtrFile& file) {
    const std::optional<std::string> imp = qtr_getenv(run, "QTR_IMP");
    if (!imp || imp->empty()) return false;
    std::string path;
    if (const std::optional<std::string> data = qtr_getenv(run, "QTR_DATA"); data && !data->empty())
        path = inDataFolder(cutTo(*data, kImportPartMax), "");
    path += cutTo(*imp, kImportPartMax) + file._fsw;
    if (file_copy(path, file._fsw, 0) != 0) return false;
    tables::tbl_handle* h = tables::tbl_open_ex(file._fsw, false, false);
    if (h == nullptr) return false;
    const std::int32_t count = std::max(tables::tbl_count(h), 0);
    tables::tbl_close(h);
    file.arec = file.maxrec = static_cast<std::uint32_t>(count);
    Tel& tel = run.tel;
    tel.arec = 0;
    tel.maxrec = count;
    if (run.conf.statusRow >= 0) status_field(run, 'I');
    for (std::int32_t n = 0; n < count; ++n) {
        ++tel.arec;
        if (run.conf.statusRow >= 0) status_field(run, 'A');
        platform::clock().sleepMs(kImportPauseMs);
    }
    file._E_Status = RET_OK;
    file._E_level = 0;
    return true;
}

// A table file that could not be written: 25134 at level 3, and the
// system's reason in the logs and the error log.
void writeFailed(Run& run, QtrFile& file, const std::string& name, int error) {
    Tel& tel = run.tel;
    log_dbg(run, 2, "qtr_trans: write %s failed [%s]: errno=%d \n", name.c_str(), platform::errorText(error).c_str(),
            error);
    tel._Q_Nummer = file._E_Status = convert::kFileWriteError;
    tel._E_level = file._E_level = convert::kLevelStop;
    tel.messageText = cutTo(
        strf("fname=%s, errno=%hd %s", name.c_str(), static_cast<short>(error), platform::errorText(error).c_str()),
        kMessageTextMax);
    file.messageText = tel.messageText;
    elog_from_tel(run.elog, tel);
    elog_show(run, kOutputBoth);
    tel.reported = file.reported = 1;
}

// The records a failed append left: the file is cut behind its last whole
// record, and its count says how many there are. `from` is where the
// block's records began, `records` how many of them reached the file.
void keepWholeRecords(const std::string& name, HeaderInfo& header, std::int64_t from, std::uint32_t records,
                      std::uint32_t count) {
    platform::File f = platform::File::open(name, "r+b");
    if (!f.isOpen() || !f.seek(from)) return;
    std::int64_t end = from;
    for (std::uint32_t n = 0; n < records; ++n) {
        std::array<std::uint8_t, 2> length{};
        if (!f.readExact(length)) break;
        const std::int64_t next = end + (length[0] | length[1] << 8);
        if (next <= end || !f.seek(next)) break;
        end = next;
    }
    f.truncate(end);
    header.setCount(count);
    const std::size_t at = header.countAt();
    if (at != 0 && f.seek(static_cast<std::int64_t>(at)))
        f.write(std::span<const std::uint8_t>(header.bytes).subspan(at, 4));
}

// The journal as the checks saw it through the table library: a table file
// whose header counts every record on disk, each of them whole. A journal
// of another shape was not examined through to its end.
bool journalWhole(const std::string& name) {
    tables::tbl_handle* h = tables::tbl_open_ex(name, false, false);
    if (h == nullptr) return false;
    const std::int32_t count = tables::tbl_count(h);
    tables::tbl_close(h);
    platform::File f = platform::File::open(name, "rb");
    std::array<std::uint8_t, 2> word{};
    if (!f.isOpen() || !f.readExact(word)) return false;
    const std::int64_t size = f.size();
    std::int64_t at = word[0] | word[1] << 8;
    std::int32_t records = 0;
    while (at < size) {
        if (!f.seek(at) || !f.readExact(word)) return false;
        const std::int64_t length = word[0] | word[1] << 8;
        if (length < 2 || at + length > size) return false;
        at += length;
        ++records;
    }
    return records == count;
}

// The journal's final name carries the second the fetch began. A name that
// is taken already (a fetch of the same second, a clock set back) is never
// replaced, since that would drop a published journal: the next free
// second is taken instead, and where none is free within a minute the
// journal stays under its temporary name for the next try. The result is
// 0, or the error that kept the journal from its final name: the fetch
// then fails, since nobody looks for a journal under the temporary name.
int publishJournal(Run& run, const QtrFile& file, std::uint32_t seconds) {
    constexpr std::uint32_t kSecondsTried = 60;
    int error = EEXIST;
    for (std::uint32_t n = 0; n < kSecondsTried; ++n) {
        const std::string name =
            inDataFolder(file.dataFolder, strf("Boka_%010lu", static_cast<unsigned long>(seconds + n)));
        errno = 0;
        if (platform::renameNoReplace(file._fsw, name)) return 0;
        const int renameError = errno;
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) {
            error = renameError != 0 ? renameError : EIO;
            break;
        }
    }
    log_dbg(run, 1, "qtr_trans: journal %s kept under its name, no free final name\n\n", file._fsw.c_str());
    return error;
}

// One fetch's state, shared by its steps.
struct Fetch {
    Fetch(link::Links& l, QtrFile& f, TransferWork& w)
        : links(l),
          file(f),
          work(w),
          run(l.run),
          tel(l.run.tel),
          data(l.run.files.data),
          table(l.run.tel.tableName),
          journal(table == "BOKS  " || table == "BOKA  "),
          endMarker(static_cast<std::int16_t>(l.run.conf.scaleVersion < 700 ? 4 : 10000)) {}

    link::Links& links;
    QtrFile& file;
    TransferWork& work;
    Run& run;
    Tel& tel;
    platform::File& data;
    const std::string table;
    const bool journal;
    const std::int16_t endMarker;
    // The second a journal fetch began, for the journal's final name.
    std::optional<std::uint32_t> finalSeconds;
    // The receipt file of a BOKS fetch: unusable, the whole journal is
    // asked for and a new "BOKS" file written.
    bool newReceiptFile = false;
    HeaderInfo header;
    std::uint16_t failed = 0;
    std::uint32_t base = 0;
    // A fetch that starts the table afresh writes it beside the old one,
    // which keeps its place until the new table holds its first record (or
    // the fetch ends well without any): a fetch that fails before that
    // leaves the old table whole.
    std::string fresh;
    std::uint16_t recordLength = 0;
    Status scaleStatus = RET_OK;
    std::uint16_t scaleLevel = 0;
    int writeError = 0;

    std::string journalName() const { return file._fsw.empty() ? std::string("BOKA") : file._fsw; }

    std::uint16_t finish() {
        if (!file.dataFolder.empty()) file._fsw.clear();
        file.arec = tel.arec;
        file.maxrec = static_cast<std::uint32_t>(tel.maxrec);
        file.scaleNumber = tel.scaleNumber;
        file.reported = tel.reported;
        return transferEnd(run, file);
    }

    std::uint16_t failedWith(Status status, std::uint16_t level) {
        tel._Q_Nummer = status;
        tel._E_level = level;
        file._E_Status = status;
        file._E_level = level;
        return finish();
    }

    // A header that could not be written: the file it went into is removed.
    std::uint16_t headerFailed(const std::string& written) {
        const int error = data.errorCode() != 0 ? data.errorCode() : EIO;
        data.close();
        platform::removeFile(written);
        writeFailed(run, file, file._fsw, error);
        return finish();
    }

    // The new table takes the old one's place: 0, or the system's error.
    int takePlace() {
        if (fresh.empty()) return 0;
        const int error = platform::replaceFile(fresh, file._fsw);
        if (error == 0) fresh.clear();
        return error;
    }
};

// The level a step ends the fetch with; none when the fetch goes on.
using Ended = std::optional<std::uint16_t>;

// The telegram state a fetch starts from, and the FTP answer poll interval.
void prepareTelegram(Run& run, const QtrFile& file) {
    Tel& tel = run.tel;
    run.conf.ftpPollTicks = static_cast<std::uint16_t>(run.devf.PFTI > 0 ? run.devf.PFTI : 100);
    tel._ablk = 0;
    tel.arec = 0;
    tel.maxrec = 1;
    tel._FolgKenn = 0;
    tel.scaleNumber = file.scaleNumber;
    tel.tableName = paddedTable(file._D_Name);
}

// A journal that an earlier try left broken off at its end is traced before
// the fetch appends to it.
void checkEarlierJournal(const Fetch& f) {
    if (f.journal && f.file.continuation && convert::boka_check_end(f.journalName(), f.endMarker) == 0)
        log_dbg(f.run, 9, "qtr_trans: incomplete data in file %s\n\n", f.journalName().c_str());
}

// The receipt file of a BOKS fetch, read to learn whether the receipts can
// be appended to it or the whole journal must be asked for.
Ended readReceiptFile(Fetch& f) {
    QtrFile& file = f.file;
    if (!file.dataFolder.empty()) {
        file._fsw = inDataFolder(file.dataFolder, "Boks.tmp");
        f.finalSeconds = localSeconds();
    }
    HeaderInfo h;
    const std::uint16_t level = readHeader(f.run, file, h, convert::kReadAppend);
    f.data.close();
    if (file._fsw.empty()) file._fsw = "BOKA  ";
    if (level != 0) {
        const Status status = file._E_Status;
        if (status != convert::kOtherProgramVersion && status != kLockCreateError && status != kPositioningError)
            return f.failedWith(f.tel._Q_Nummer, level);
        if (status == convert::kOtherProgramVersion) platform::removeFile("BOKS");
        f.tel.tableName = "BOKA  ";
        f.newReceiptFile = true;
        file._E_Status = RET_OK;
        file._E_level = 0;
    }
    return std::nullopt;
}

// HDLC: the request letter, with the parameter file's record as its data.
Ended requestOverHdlc(Fetch& f) {
    Run& run = f.run;
    Tel& tel = f.tel;
    QtrFile& file = f.file;
    tel._AktIdent = 'H';
    if (!file.parameterFile.empty()) {
        // The parameter file's record goes out as the request's data.
        const Status checked = send_file_check(run, file, nullptr);
        if (checked != RET_OK) return f.failedWith(checked, 3);
        takeParameterData(tel, file);
        tel.dataLength = static_cast<std::uint16_t>((file.P_len > 0 ? tel.data.size() : 0) + 14);
    }
    f.failed = edv_req(f.links, f.work.first);
    stat_line(run);
    // The records' length follows the attributes the scale answered.
    if (f.failed == 0 && tel._AktIdent == 'h') {
        std::uint16_t recordLength = 0;
        const std::uint16_t level = convert::PCgetlen(run, recordLength, false);
        if (level > 1) return f.failedWith(tel._Q_Nummer, level);
        file.recordLength = recordLength;
    }
    return std::nullopt;
}

// No usable table file yet: the attribute request, and a new file whose
// header carries the field list the scale answered.
Ended askAttributes(Fetch& f) {
    Run& run = f.run;
    Tel& tel = f.tel;
    QtrFile& file = f.file;
    f.data.close();
    file._E_Status = RET_OK;
    file._E_level = 0;
    tel._AktIdent = 'K';
    f.work.first.msg_kind = link::kKindAttributes;
    f.failed = edv_req(f.links, f.work.first);
    if (tel.ulTCP_Blknr != 0) edv_re_quit(f.links, f.work.first);
    stat_line(run);
    if (f.failed != 0) {
        file._E_Status = tel._Q_Nummer;
        file._E_level = tel._E_level;
        return f.finish();
    }
    // The scale's field list shapes the file: a damaged one is
    // refused before anything is written.
    std::uint16_t recordLength = 0;
    const std::uint16_t attributes = convert::PCgetlen(run, recordLength, false);
    if (attributes > 1) return f.failedWith(tel._Q_Nummer, attributes);
    f.data = platform::File::open(file._fsw, "w+b");
    if (!f.data.isOpen()) return fileOpenFailed(run, file, file._fsw, errno);
    file.recordLength = recordLength;
    if (convert::qtr_mkhead(run, f.data, f.header.bytes, file, convert::kHeaderNew) != RET_OK)
        return f.headerFailed(file._fsw);
    f.data.close();
    return std::nullopt;
}

// The fetch request itself, on TCP and FTP links.
Ended sendFetchRequest(Fetch& f) {
    Run& run = f.run;
    QtrFile& file = f.file;
    TransferWork& work = f.work;
    f.tel._AktIdent = 'H';
    if (!file.parameterFile.empty() && run.conf._prot == 1) {
        // The parameter file's record, as text, is the fetch request
        // itself: it goes out from the second work record's send buffer
        // as the parameter file left it.
        link::TcpMsg& m = work.second.TCPMSG;
        convert::SendText text{m.send_buf, m.s_widx, m.s_AktIdent, m.s_D_Name};
        const Status checked = send_file_check(run, file, &text);
        if (checked != RET_OK) return f.failedWith(checked, 3);
        work.second.msg_kind = link::kKindFetchPrepared;
        f.failed = edv_req(f.links, work.second);
        // The blocks of the answer are read through the first work
        // record, as those of every fetch.
        work.first.msg_kind = link::kKindFetch;
        work.first.TCPMSG.s_AktIdent = m.s_AktIdent;
        work.first.TCPMSG.s_D_Name = m.s_D_Name;
    } else {
        work.first.msg_kind = link::kKindFetch;
        f.failed = edv_req(f.links, work.first);
    }
    stat_line(run);
    return std::nullopt;
}

// TCP, and FTP of kind 5: the attribute request when there is no table file
// yet, then the fetch; on FTP links both go out as transfer files of the
// table data.
Ended requestOverTcpOrFtp(Fetch& f) {
    Run& run = f.run;
    QtrFile& file = f.file;
    f.work.first.XML.file_mode = file.dataKind;
    if (readHeader(run, file, f.header, convert::kReadHeader) != 0) {
        if (const Ended ended = askAttributes(f)) return ended;
    }
    f.data.close();
    if (fnsize(run, file._fsw) < kHE922Bytes) return f.failedWith(kDataFileEmpty, 3);
    const std::uint16_t level = readHeader(run, file, f.header, convert::kReadFields);
    f.data.close();
    if (level > 1) return f.failedWith(file._E_Status, level);
    return sendFetchRequest(f);
}

// The request, by link kind.
Ended sendRequest(Fetch& f) {
    if (f.run.conf._prot == 2) return requestOverHdlc(f);
    // Link kind 4 sends no requests: there is no block to take.
    if (f.run.conf._prot == 4) return f.finish();
    return requestOverTcpOrFtp(f);
}

// A request that failed or was not answered with 'h' ends the fetch.
Ended refusedRequest(Fetch& f) {
    Tel& tel = f.tel;
    if (f.failed == 0 && tel._AktIdent == 'h') return std::nullopt;
    if (tel._E_level != 0) {
        f.file._E_Status = tel._Q_Nummer;
        f.file._E_level = tel._E_level;
    }
    return f.finish();
}

// The new "BOKS" file: a header only, for the receipts to come.
Ended createReceiptFile(Fetch& f) {
    platform::File boks = platform::File::open("BOKS", "w+b");
    if (!boks.isOpen()) return fileOpenFailed(f.run, f.file, "BOKS", errno);
    const std::uint16_t saved = f.file.recordLength;
    f.file.recordLength = 0;
    HeaderInfo h;
    convert::qtr_mkhead(f.run, boks, h.bytes, f.file, convert::kHeaderNew);
    f.file.recordLength = saved;
    return std::nullopt;
}

// A retry that continues the earlier try's file.
void appendToEarlierTry(Fetch& f) {
    platform::File& data = f.data;
    data.seekEnd();
    DuplicateData& dup = f.run.duplicate;
    if (dup.errorBlock != 0 && dup.errorBlock == dup.lastBlock && !f.journal) {
        // The scale sends the block of its error again: the file
        // goes back to where that block began, so the repeat
        // replaces its records.
        const std::int64_t end = data.size();
        std::int64_t at = dup.positionBeforeLastBlock >= f.header.length
                              ? dup.positionBeforeLastBlock
                              : end - static_cast<std::int64_t>(dup.recordsInLastBlock) * (f.header.recordLength() + 2);
        at = std::clamp<std::int64_t>(at, f.header.length, end);
        data.truncate(at);
        data.seek(at);
        f.base = f.base > dup.recordsInLastBlock ? f.base - dup.recordsInLastBlock : 0;
    }
    dup = DuplicateData{};
}

// A fetch without continuation writes a new table beside the old one.
Ended startAfresh(Fetch& f) {
    f.run.duplicate = DuplicateData{};
    f.data.close();
    f.data = platform::File::createBeside(f.file._fsw, f.fresh);
    if (!f.data.isOpen()) return fileOpenFailed(f.run, f.file, f.file._fsw, f.data.errorCode());
    f.header.setCount(0);
    if (convert::qtr_mkhead(f.run, f.data, f.header.bytes, f.file, convert::kHeaderRewrite) != RET_OK)
        return f.headerFailed(f.fresh);
    f.data.seek(f.header.length);
    return std::nullopt;
}

// The header read once more with its field list, from which the fields of
// the blocks' records are built.
void readFieldList(Fetch& f) {
    readHeader(f.run, f.file, f.header, convert::kReadFields);
    Status status = RET_OK;
    convert::PCfbl(f.run, f.work.tbf, std::span<const std::uint8_t>(f.header.bytes).first(f.header.length), status);
}

// A table file that exists already: its header (a new one when the file is
// too short to hold one), its field list and the records it counts.
Ended useExistingDataFile(Fetch& f) {
    Run& run = f.run;
    QtrFile& file = f.file;
    if (f.data.size() >= kHE922Bytes) {
        readHeader(run, file, f.header, convert::kReadHeader);
    } else {
        f.data.seek(0);
        convert::qtr_mkhead(run, f.data, f.header.bytes, file, convert::kHeaderNew);
    }
    readFieldList(f);
    f.base = file.continuation && f.header.count > 0 ? static_cast<std::uint32_t>(f.header.count) : 0;
    if (!file.continuation) return startAfresh(f);
    appendToEarlierTry(f);
    return std::nullopt;
}

// No table file yet: one with a new header.
Ended createDataFile(Fetch& f) {
    Run& run = f.run;
    QtrFile& file = f.file;
    f.data = platform::File::open(file._fsw, "w+b");
    if (!f.data.isOpen()) return fileOpenFailed(run, file, file._fsw, errno);
    if (convert::qtr_mkhead(run, f.data, f.header.bytes, file, convert::kHeaderNew) != RET_OK)
        return f.headerFailed(file._fsw);
    readFieldList(f);
    f.data.seekEnd();
    return std::nullopt;
}

// The table file the blocks go into, open at the place of the first record.
Ended openDataFile(Fetch& f) {
    f.tel._ablk = 0;
    f.tel.arec = 0;
    f.tel.maxrec = -1;
    if (f.newReceiptFile) {
        if (const Ended ended = createReceiptFile(f)) return ended;
    }
    f.data = platform::File::open(f.file._fsw, "r+b");
    return f.data.isOpen() ? useExistingDataFile(f) : createDataFile(f);
}

// A block of another letter is none of the table: passed over without a
// word, the table would lack its records.
void refuseOtherLetter(Fetch& f) {
    Tel& tel = f.tel;
    log_dbg(f.run, 5, "qtr_trans: g_tel._AktIdent = %c\n", tel._AktIdent ? tel._AktIdent : ' ');
    ++tel.errorCount;
    tel._E_level = 4;
    tel._Q_Nummer = kAnswerLetterError;
    f.file._E_Status = tel._Q_Nummer;
    f.file._E_level = tel._E_level;
}

// The records that reached the file are counted in its header: 0, or the
// system's error.
int countWrittenRecords(Fetch& f) {
    int error = 0;
    if (f.tel.arec > 0) error = f.takePlace();
    if (error == 0) {
        f.header.setCount(f.base + f.tel.arec);
        const std::int64_t at = f.data.tell();
        if (convert::qtr_mkhead(f.run, f.data, f.header.bytes, f.file, convert::kHeaderCount) != RET_OK)
            error = f.data.errorCode() != 0 ? f.data.errorCode() : EIO;
        f.data.seek(at);
    }
    return error;
}

// A block whose records are in the file: noted for a repeat, acknowledged
// and counted.
void blockWritten(Fetch& f, std::int64_t before, std::uint32_t recordsBefore) {
    Tel& tel = f.tel;
    f.file.lastWritePosition = static_cast<std::uint32_t>(f.data.tell());
    f.run.duplicate.lastBlock = tel.ulTCP_Blknr;
    f.run.duplicate.recordsInLastBlock = static_cast<std::uint16_t>(tel.arec - recordsBefore);
    f.run.duplicate.positionBeforeLastBlock = before;
    if (tel.ulTCP_Blknr != 0) edv_re_quit(f.links, f.work.first);
    ++tel._ablk;
}

// A block's records converted into the table file. A write that fails stops
// the fetch; what reached the file is kept.
void writeBlock(Fetch& f, TcpReceivedText& text, bool hdlc) {
    Run& run = f.run;
    Tel& tel = f.tel;
    platform::File& data = f.data;
    const std::int64_t before = data.tell();
    const std::uint32_t recordsBefore = tel.arec;
    convert::ReceivedData blocks;
    if (hdlc)
        blocks.block = std::span<const std::uint8_t>(f.work.first.block).subspan(6);
    else
        blocks.text = &text;
    std::uint16_t level = convert::PCwrite(run, data, f.recordLength, blocks, f.work.tbf, 0, f.header.version);
    int error = 0;
    if (level > 1 && tel._Q_Nummer == convert::kFileWriteError) error = data.errorCode() != 0 ? data.errorCode() : EIO;
    // The records that reached the file are counted, also those
    // of a block whose conversion failed part-way.
    if (error == 0 && (level <= 1 || tel.arec > recordsBefore)) error = countWrittenRecords(f);
    if (error != 0) {
        // Whatever reached the file stays, counted; the block is
        // not acknowledged, so the scale keeps it.
        f.writeError = error;
        level = convert::kLevelStop;
        data.close();
        if (tel.arec > 0 && f.takePlace() == 0)
            keepWholeRecords(f.file._fsw, f.header, before, tel.arec - recordsBefore, f.base + tel.arec);
    }
    if (level > 1) {
        qtr_dunlock(run);
        tel._E_level = level;
    } else {
        blockWritten(f, before, recordsBefore);
    }
}

// Data of another kind goes into the record's memory data, while it fits.
void keepInMemory(Fetch& f) {
    const link::TcpMsg& m = f.work.first.TCPMSG;
    if (f.file.memoryData.size() + m.r_widx > f.file.memoryDataLength) {
        f.tel._Q_Nummer = kMemoryDataFull;
    } else {
        f.file.memoryData.append(reinterpret_cast<const char*>(m.recv_buf.data()), m.r_widx);
    }
}

// The status the scale reported last: the fetch reports it when nothing
// failed.
void noteScaleStatus(Fetch& f) {
    Tel& tel = f.tel;
    if (tel._TCP_Nummer == 0) return;
    f.scaleStatus = tel._TCP_Nummer;
    // A warning was logged where it came; it does not make the
    // fetch that took its block fail.
    f.scaleLevel = tel._TCP_Level > 2 ? tel._TCP_Level : 0;
    if (!tel.messageText.empty()) f.file.messageText = cutTo(tel.messageText, kMessageTextMax);
}

// The blocks, received until the scale sends no more or the fetch fails.
void receiveBlocks(Fetch& f) {
    Run& run = f.run;
    Tel& tel = f.tel;
    QtrFile& file = f.file;
    file.maxrec = 1;
    std::uint16_t binaryLength = 0;
    convert::PCgetlen(run, binaryLength, true);
    tel.recordLength = binaryLength;
    f.recordLength = f.header.recordLength();
    TcpReceivedText text(f.links, f.work.first);
    while (tel._E_level < 3 && tel._FolgKenn == 1) {
        const Status received = receiveBlock(f.links, file, f.work);
        if (received == RET_OK && tel._AktIdent != 'h' && tel._AktIdent != 'H') refuseOtherLetter(f);
        // A block the receive refused (level 3 and up: a scale error, a
        // line that went silent) is not converted: its fields were never
        // split, and the conversion would take it for a keep-alive block and
        // clear the error.
        if ((tel._AktIdent == 'h' || tel._AktIdent == 'H') && tel._E_level < 3) {
            const bool hdlc = run.conf._prot == 2;
            const bool anyData = hdlc ? f.work.first.block.size() > 6 : f.work.first.TCPMSG.r_widx > 0;
            if (file.dataKind == 2 && anyData)
                writeBlock(f, text, hdlc);
            else if (file.dataKind != 2)
                keepInMemory(f);
        }
        noteScaleStatus(f);
    }
}

// After the last block: the link's answer ended and the table file closed,
// in its final place, or removed when it holds nothing.
void closeDataFile(Fetch& f) {
    Tel& tel = f.tel;
    QtrFile& file = f.file;
    platform::File& data = f.data;
    edv_re_end(f.links, f.work.first);
    if (f.writeError != 0) {
        data.close();
        if (!f.fresh.empty()) platform::removeFile(f.fresh);
        f.fresh.clear();
        writeFailed(f.run, file, file._fsw, f.writeError);
    }
    file._E_Status = tel._Q_Nummer;
    file._E_level = tel._E_level;
    // A new table without records replaces the old one only when the
    // fetch did not fail; the count on disk is always that of the whole
    // records written, so a resumed fetch appends behind them.
    if (!f.fresh.empty() && (tel._E_level >= 3 || f.takePlace() != 0)) {
        data.close();
        platform::removeFile(f.fresh);
        f.fresh.clear();
    }
    if (data.isOpen()) {
        const std::int64_t size = data.size();
        data.close();
        if (size == 0 || (!file.dataFolder.empty() && size == kHE93Bytes)) platform::removeFile(file._fsw);
    }
}

// A journal: its file examined, and published under its final name.
void checkJournal(Fetch& f) {
    Run& run = f.run;
    if (padTo(f.tel.tableName, 6) != "BOKS  " && padTo(f.tel.tableName, 6) != "BOKA  ") return;
    const std::string name = f.journalName();
    if (convert::boka_check_end(name, f.endMarker) == 0)
        log_dbg(run, 9, "qtr_trans: incomplete data in file %s\n\n", name.c_str());
    if (convert::boka_mark_groups(run, name, f.endMarker, kGroupOffset) == 0)
        log_dbg(run, 9, "qtrman: duplicated data in file %s\n\n", name.c_str());
    // The journal takes its final name only whole and checked: one that
    // broke off stays under the temporary name for the next try, so no
    // receipt ever stands in two final journal files.
    if (f.finalSeconds && f.tel._E_level < 3 && journalWhole(name)) {
        if (const int error = publishJournal(run, f.file, *f.finalSeconds); error != 0)
            writeFailed(run, f.file, name, error);
    }
}

// The record takes a failure's status, else the one the scale reported.
std::uint16_t endFetch(Fetch& f) {
    if (f.tel._E_level != 0) {
        f.file._E_Status = f.tel._Q_Nummer;
        f.file._E_level = f.tel._E_level;
    } else {
        f.file._E_Status = f.scaleStatus;
        f.file._E_level = f.scaleLevel;
    }
    return f.finish();
}
}  // namespace

std::uint16_t tableFetch(link::Links& links, QtrFile& file, TransferWork& work) {
    Run& run = links.run;
    prepareTelegram(run, file);
    if (takeImport(run, file)) {
        qtr_dunlock(run);
        return 0;
    }
    Fetch f(links, file, work);
    checkEarlierJournal(f);
    if (f.table == "BOKS  ") {
        if (const Ended ended = readReceiptFile(f)) return *ended;
    }
    if (!dataFileOfTable(run, file)) return f.finish();
    if (const Ended ended = sendRequest(f)) return *ended;
    if (const Ended ended = refusedRequest(f)) return *ended;
    if (const Ended ended = openDataFile(f)) return *ended;
    receiveBlocks(f);
    closeDataFile(f);
    checkJournal(f);
    return endFetch(f);
}

}  // namespace ovrix::control
