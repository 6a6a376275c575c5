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
}  // namespace

std::uint16_t tableFetch(link::Links& links, QtrFile& file, TransferWork& work) {
    Run& run = links.run;
    Tel& tel = run.tel;
    platform::File& data = run.files.data;
    run.conf.ftpPollTicks = static_cast<std::uint16_t>(run.devf.PFTI > 0 ? run.devf.PFTI : 100);
    tel._ablk = 0;
    tel.arec = 0;
    tel.maxrec = 1;
    tel._FolgKenn = 0;
    tel.scaleNumber = file.scaleNumber;
    tel.tableName = paddedTable(file._D_Name);

    if (takeImport(run, file)) {
        qtr_dunlock(run);
        return 0;
    }

    const std::string table = tel.tableName;
    const bool journal = table == "BOKS  " || table == "BOKA  ";
    const std::int16_t endMarker = run.conf.scaleVersion < 700 ? 4 : 10000;
    auto journalName = [&] { return file._fsw.empty() ? std::string("BOKA") : file._fsw; };
    if (journal && file.continuation && convert::boka_check_end(journalName(), endMarker) == 0)
        log_dbg(run, 9, "qtr_trans: incomplete data in file %s\n\n", journalName().c_str());

    // The receipt file of a BOKS fetch: unusable, the whole journal is
    // asked for and a new "BOKS" file written.
    std::optional<std::uint32_t> finalSeconds;
    bool newReceiptFile = false;
    auto finish = [&]() -> std::uint16_t {
        if (!file.dataFolder.empty()) file._fsw.clear();
        file.arec = tel.arec;
        file.maxrec = static_cast<std::uint32_t>(tel.maxrec);
        file.scaleNumber = tel.scaleNumber;
        file.reported = tel.reported;
        return transferEnd(run, file);
    };
    auto failedWith = [&](Status status, std::uint16_t level) {
        tel._Q_Nummer = status;
        tel._E_level = level;
        file._E_Status = status;
        file._E_level = level;
        return finish();
    };
    // A header that could not be written: the file it went into is removed.
    auto headerFailed = [&](const std::string& written) {
        const int error = data.errorCode() != 0 ? data.errorCode() : EIO;
        data.close();
        platform::removeFile(written);
        writeFailed(run, file, file._fsw, error);
        return finish();
    };
    if (table == "BOKS  ") {
        if (!file.dataFolder.empty()) {
            file._fsw = inDataFolder(file.dataFolder, "Boks.tmp");
            finalSeconds = localSeconds();
        }
        HeaderInfo h;
        const std::uint16_t level = readHeader(run, file, h, convert::kReadAppend);
        data.close();
        if (file._fsw.empty()) file._fsw = "BOKA  ";
        if (level != 0) {
            const Status status = file._E_Status;
            if (status != convert::kOtherProgramVersion && status != kLockCreateError && status != kPositioningError)
                return failedWith(tel._Q_Nummer, level);
            if (status == convert::kOtherProgramVersion) platform::removeFile("BOKS");
            tel.tableName = "BOKA  ";
            newReceiptFile = true;
            file._E_Status = RET_OK;
            file._E_level = 0;
        }
    }

    if (!dataFileOfTable(run, file)) return finish();

    // The request.
    HeaderInfo header;
    std::uint16_t failed = 0;
    if (run.conf._prot == 2) {
        tel._AktIdent = 'H';
        if (!file.parameterFile.empty()) {
            // The parameter file's record goes out as the request's data.
            const Status checked = send_file_check(run, file, nullptr);
            if (checked != RET_OK) return failedWith(checked, 3);
            takeParameterData(tel, file);
            tel.dataLength = static_cast<std::uint16_t>((file.P_len > 0 ? tel.data.size() : 0) + 14);
        }
        failed = edv_req(links, work.first);
        stat_line(run);
        // The records' length follows the attributes the scale answered.
        if (failed == 0 && tel._AktIdent == 'h') {
            std::uint16_t recordLength = 0;
            const std::uint16_t level = convert::PCgetlen(run, recordLength, false);
            if (level > 1) return failedWith(tel._Q_Nummer, level);
            file.recordLength = recordLength;
        }
    } else if (run.conf._prot == 4) {
        // Link kind 4 sends no requests: there is no block to take.
        return finish();
    } else {
        // TCP, and FTP of kind 5: the attribute request when there is no
        // table file yet, then the fetch; on FTP links both go out as
        // transfer files of the table data.
        work.first.XML.file_mode = file.dataKind;
        if (readHeader(run, file, header, convert::kReadHeader) != 0) {
            data.close();
            file._E_Status = RET_OK;
            file._E_level = 0;
            tel._AktIdent = 'K';
            work.first.msg_kind = link::kKindAttributes;
            failed = edv_req(links, work.first);
            if (tel.ulTCP_Blknr != 0) edv_re_quit(links, work.first);
            stat_line(run);
            if (failed != 0) {
                file._E_Status = tel._Q_Nummer;
                file._E_level = tel._E_level;
                return finish();
            }
            // The scale's field list shapes the file: a damaged one is
            // refused before anything is written.
            std::uint16_t recordLength = 0;
            const std::uint16_t attributes = convert::PCgetlen(run, recordLength, false);
            if (attributes > 1) return failedWith(tel._Q_Nummer, attributes);
            data = platform::File::open(file._fsw, "w+b");
            if (!data.isOpen()) return fileOpenFailed(run, file, file._fsw, errno);
            file.recordLength = recordLength;
            if (convert::qtr_mkhead(run, data, header.bytes, file, convert::kHeaderNew) != RET_OK)
                return headerFailed(file._fsw);
            data.close();
        }
        data.close();
        if (fnsize(run, file._fsw) < kHE922Bytes) return failedWith(kDataFileEmpty, 3);
        const std::uint16_t level = readHeader(run, file, header, convert::kReadFields);
        data.close();
        if (level > 1) return failedWith(file._E_Status, level);
        tel._AktIdent = 'H';
        if (!file.parameterFile.empty() && run.conf._prot == 1) {
            // The parameter file's record, as text, is the fetch request
            // itself: it goes out from the second work record's send buffer
            // as the parameter file left it.
            link::TcpMsg& m = work.second.TCPMSG;
            convert::SendText text{m.send_buf, m.s_widx, m.s_AktIdent, m.s_D_Name};
            const Status checked = send_file_check(run, file, &text);
            if (checked != RET_OK) return failedWith(checked, 3);
            work.second.msg_kind = link::kKindFetchPrepared;
            failed = edv_req(links, work.second);
            // The blocks of the answer are read through the first work
            // record, as those of every fetch.
            work.first.msg_kind = link::kKindFetch;
            work.first.TCPMSG.s_AktIdent = m.s_AktIdent;
            work.first.TCPMSG.s_D_Name = m.s_D_Name;
        } else {
            work.first.msg_kind = link::kKindFetch;
            failed = edv_req(links, work.first);
        }
        stat_line(run);
    }
    if (failed != 0 || tel._AktIdent != 'h') {
        if (tel._E_level != 0) {
            file._E_Status = tel._Q_Nummer;
            file._E_level = tel._E_level;
        }
        return finish();
    }
    tel._ablk = 0;
    tel.arec = 0;
    tel.maxrec = -1;

    // The data file.
    if (newReceiptFile) {
        platform::File boks = platform::File::open("BOKS", "w+b");
        if (!boks.isOpen()) return fileOpenFailed(run, file, "BOKS", errno);
        const std::uint16_t saved = file.recordLength;
        file.recordLength = 0;
        HeaderInfo h;
        convert::qtr_mkhead(run, boks, h.bytes, file, convert::kHeaderNew);
        file.recordLength = saved;
    }
    std::uint32_t base = 0;
    // A fetch that starts the table afresh writes it beside the old one,
    // which keeps its place until the new table holds its first record (or
    // the fetch ends well without any): a fetch that fails before that
    // leaves the old table whole.
    std::string fresh;
    data = platform::File::open(file._fsw, "r+b");
    if (data.isOpen()) {
        if (data.size() >= kHE922Bytes) {
            readHeader(run, file, header, convert::kReadHeader);
        } else {
            data.seek(0);
            convert::qtr_mkhead(run, data, header.bytes, file, convert::kHeaderNew);
        }
        readHeader(run, file, header, convert::kReadFields);
        Status status = RET_OK;
        convert::PCfbl(run, work.tbf, std::span<const std::uint8_t>(header.bytes).first(header.length), status);
        base = file.continuation && header.count > 0 ? static_cast<std::uint32_t>(header.count) : 0;
        if (file.continuation) {
            data.seekEnd();
            DuplicateData& dup = run.duplicate;
            if (dup.errorBlock != 0 && dup.errorBlock == dup.lastBlock && !journal) {
                // The scale sends the block of its error again: the file
                // goes back to where that block began, so the repeat
                // replaces its records.
                const std::int64_t end = data.size();
                std::int64_t at =
                    dup.positionBeforeLastBlock >= header.length
                        ? dup.positionBeforeLastBlock
                        : end - static_cast<std::int64_t>(dup.recordsInLastBlock) * (header.recordLength() + 2);
                at = std::clamp<std::int64_t>(at, header.length, end);
                data.truncate(at);
                data.seek(at);
                base = base > dup.recordsInLastBlock ? base - dup.recordsInLastBlock : 0;
            }
            dup = DuplicateData{};
        } else {
            run.duplicate = DuplicateData{};
            data.close();
            data = platform::File::createBeside(file._fsw, fresh);
            if (!data.isOpen()) return fileOpenFailed(run, file, file._fsw, data.errorCode());
            header.setCount(0);
            if (convert::qtr_mkhead(run, data, header.bytes, file, convert::kHeaderRewrite) != RET_OK)
                return headerFailed(fresh);
            data.seek(header.length);
        }
    } else {
        data = platform::File::open(file._fsw, "w+b");
        if (!data.isOpen()) return fileOpenFailed(run, file, file._fsw, errno);
        if (convert::qtr_mkhead(run, data, header.bytes, file, convert::kHeaderNew) != RET_OK)
            return headerFailed(file._fsw);
        readHeader(run, file, header, convert::kReadFields);
        Status status = RET_OK;
        convert::PCfbl(run, work.tbf, std::span<const std::uint8_t>(header.bytes).first(header.length), status);
        data.seekEnd();
    }
    // The new table takes the old one's place: 0, or the system's error.
    auto takePlace = [&]() -> int {
        if (fresh.empty()) return 0;
        const int error = platform::replaceFile(fresh, file._fsw);
        if (error == 0) fresh.clear();
        return error;
    };

    // The block loop.
    file.maxrec = 1;
    std::uint16_t binaryLength = 0;
    convert::PCgetlen(run, binaryLength, true);
    tel.recordLength = binaryLength;
    const std::uint16_t recordLength = header.recordLength();
    TcpReceivedText text(links, work.first);
    Status scaleStatus = RET_OK;
    std::uint16_t scaleLevel = 0;
    int writeError = 0;
    while (tel._E_level < 3 && tel._FolgKenn == 1) {
        const Status received = receiveBlock(links, file, work);
        if (received == RET_OK && tel._AktIdent != 'h' && tel._AktIdent != 'H') {
            // A block of another letter is none of the table: passed over
            // without a word, the table would lack its records.
            log_dbg(run, 5, "qtr_trans: g_tel._AktIdent = %c\n", tel._AktIdent ? tel._AktIdent : ' ');
            ++tel.errorCount;
            tel._E_level = 4;
            tel._Q_Nummer = kAnswerLetterError;
            file._E_Status = tel._Q_Nummer;
            file._E_level = tel._E_level;
        }
        // A block the receive refused (level 3 and up: a scale error, a
        // line that went silent) is not converted: its fields were never
        // split, and the conversion would take it for a keep-alive block and
        // clear the error.
        if ((tel._AktIdent == 'h' || tel._AktIdent == 'H') && tel._E_level < 3) {
            const bool hdlc = run.conf._prot == 2;
            const bool anyData = hdlc ? work.first.block.size() > 6 : work.first.TCPMSG.r_widx > 0;
            if (file.dataKind == 2 && anyData) {
                const std::int64_t before = data.tell();
                const std::uint32_t recordsBefore = tel.arec;
                convert::ReceivedData blocks;
                if (hdlc)
                    blocks.block = std::span<const std::uint8_t>(work.first.block).subspan(6);
                else
                    blocks.text = &text;
                std::uint16_t level = convert::PCwrite(run, data, recordLength, blocks, work.tbf, 0, header.version);
                int error = 0;
                if (level > 1 && tel._Q_Nummer == convert::kFileWriteError)
                    error = data.errorCode() != 0 ? data.errorCode() : EIO;
                // The records that reached the file are counted, also those
                // of a block whose conversion failed part-way.
                if (error == 0 && (level <= 1 || tel.arec > recordsBefore)) {
                    if (tel.arec > 0) error = takePlace();
                    if (error == 0) {
                        header.setCount(base + tel.arec);
                        const std::int64_t at = data.tell();
                        if (convert::qtr_mkhead(run, data, header.bytes, file, convert::kHeaderCount) != RET_OK)
                            error = data.errorCode() != 0 ? data.errorCode() : EIO;
                        data.seek(at);
                    }
                }
                if (error != 0) {
                    // Whatever reached the file stays, counted; the block is
                    // not acknowledged, so the scale keeps it.
                    writeError = error;
                    level = convert::kLevelStop;
                    data.close();
                    if (tel.arec > 0 && takePlace() == 0)
                        keepWholeRecords(file._fsw, header, before, tel.arec - recordsBefore, base + tel.arec);
                }
                if (level > 1) {
                    qtr_dunlock(run);
                    tel._E_level = level;
                } else {
                    file.lastWritePosition = static_cast<std::uint32_t>(data.tell());
                    run.duplicate.lastBlock = tel.ulTCP_Blknr;
                    run.duplicate.recordsInLastBlock = static_cast<std::uint16_t>(tel.arec - recordsBefore);
                    run.duplicate.positionBeforeLastBlock = before;
                    if (tel.ulTCP_Blknr != 0) edv_re_quit(links, work.first);
                    ++tel._ablk;
                }
            } else if (file.dataKind != 2) {
                const link::TcpMsg& m = work.first.TCPMSG;
                if (file.memoryData.size() + m.r_widx > file.memoryDataLength) {
                    tel._Q_Nummer = kMemoryDataFull;
                } else {
                    file.memoryData.append(reinterpret_cast<const char*>(m.recv_buf.data()), m.r_widx);
                }
            }
        }
        if (tel._TCP_Nummer != 0) {
            scaleStatus = tel._TCP_Nummer;
            // A warning was logged where it came; it does not make the
            // fetch that took its block fail.
            scaleLevel = tel._TCP_Level > 2 ? tel._TCP_Level : 0;
            if (!tel.messageText.empty()) file.messageText = cutTo(tel.messageText, kMessageTextMax);
        }
    }

    edv_re_end(links, work.first);
    if (writeError != 0) {
        data.close();
        if (!fresh.empty()) platform::removeFile(fresh);
        fresh.clear();
        writeFailed(run, file, file._fsw, writeError);
    }
    file._E_Status = tel._Q_Nummer;
    file._E_level = tel._E_level;
    // A new table without records replaces the old one only when the
    // fetch did not fail; the count on disk is always that of the whole
    // records written, so a resumed fetch appends behind them.
    if (!fresh.empty() && (tel._E_level >= 3 || takePlace() != 0)) {
        data.close();
        platform::removeFile(fresh);
        fresh.clear();
    }
    if (data.isOpen()) {
        const std::int64_t size = data.size();
        data.close();
        if (size == 0 || (!file.dataFolder.empty() && size == kHE93Bytes)) platform::removeFile(file._fsw);
    }

    if (padTo(tel.tableName, 6) == "BOKS  " || padTo(tel.tableName, 6) == "BOKA  ") {
        const std::string name = journalName();
        if (convert::boka_check_end(name, endMarker) == 0)
            log_dbg(run, 9, "qtr_trans: incomplete data in file %s\n\n", name.c_str());
        if (convert::boka_mark_groups(run, name, endMarker, kGroupOffset) == 0)
            log_dbg(run, 9, "qtrman: duplicated data in file %s\n\n", name.c_str());
        // The journal takes its final name only whole and checked: one that
        // broke off stays under the temporary name for the next try, so no
        // receipt ever stands in two final journal files.
        if (finalSeconds && tel._E_level < 3 && journalWhole(name)) {
            if (const int error = publishJournal(run, file, *finalSeconds); error != 0)
                writeFailed(run, file, name, error);
        }
    }

    if (tel._E_level != 0) {
        file._E_Status = tel._Q_Nummer;
        file._E_level = tel._E_level;
    } else {
        file._E_Status = scaleStatus;
        file._E_level = scaleLevel;
    }
    return finish();
}

}  // namespace ovrix::control
