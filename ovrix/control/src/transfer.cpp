/*
 * Carries out one transfer record. qtr_trans takes the device lock, clears the results of the last
 * transfer from the record and the run, settles the packing settings and passes the record on by
 * its command letter. The handlers here build the telegram in run.tel or work the modem or TCP
 * link, then copy the outcome into the record's _E_Status and _E_level; the level is also the
 * return value. Each handler here gives the lock back before it returns, mostly through
 * transferEnd, while the small error helpers leave that to their caller.
 */
#include "ovrix_control/transfer.h"

#include <cerrno>
#include <cstring>

#include "ovrix_control/init_phase.h"
#include "ovrix_control/receive_checks.h"
#include "ovrix_control/request.h"
#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/received_header.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "tables/byte_order.h"
#include "transfer_work.h"

namespace ovrix::control {
namespace {

constexpr std::size_t kHE922Bytes = 1346;
constexpr std::size_t kHE93Bytes = 2946;
constexpr Status kNoModem = 25078;
constexpr Status kDialTooLong = 25126;
constexpr std::size_t kDialMax = 78;

// Only marks the record; the caller still has to run transferEnd, which gives the lock back and
// returns this level 4.
std::uint16_t refuse(QtrFile& file) {
    file._E_Status = kTelegramKindError;
    file._E_level = 4;
    return 4;
}

// The record count field of a header in the caller's buffer.
void clearRecordCount(convert::HeaderBuffer& header) {
    // The header starts with its own length, low byte first: 0x42 0x05 is 0x0542, or 1346.
    const std::uint16_t length = static_cast<std::uint16_t>(header[0] | header[1] << 8);
    // The count is the last four bytes of either header kind (1342 + 4 = 1346, 2942 + 4 = 2946).
    // With another length the offset stays 0 and the header is left as it is.
    const std::size_t at = length == kHE93Bytes ? 2942 : length == kHE922Bytes ? 1342 : 0;
    if (at != 0) std::fill_n(header.begin() + static_cast<std::ptrdiff_t>(at), 4, 0);
}

// The file an answer with data is stored in: the record's data file name,
// else the table name with the device number as extension. Empty when the
// table name would lead out of the working folder.
std::string answerFileName(const Run& run, const QtrFile& file) {
    if (!file._fsw.empty() && file._fsw.size() <= 255) return file._fsw;
    std::string name = file._D_Name.substr(0, file._D_Name.find('\0'));
    if (!plainFileName(name)) return {};
    // Table WARE on device 7 is stored as WARE.7; with device number 0 the bare table name is
    // used.
    if (run.conf.deviceNumber > 0) name += strf(".%hu", run.conf.deviceNumber);
    return name;
}

// Stores an answer that carries data in its answer file. 0, or the level
// that ends the transfer at once.
std::uint16_t storeAnswer(link::Links& links, QtrFile& file, std::uint16_t requestKind, const std::string& name) {
    Run& run = links.run;
    Tel& tel = run.tel;
    // On protocol 1 an attributes answer is filed as PARA even when FILTER was asked for, so the
    // removal of an old FILTER file below does not apply to it.
    if (run.conf._prot == 1 && requestKind == link::kKindAttributes) tel.tableName = "PARA  ";
    const std::string table = paddedTable(tel.tableName);
    std::uint16_t recordLength = 0;
    // Only these two tables get their record length from PCgetlen; for others it stays 0. Levels 0
    // and 1 go on, higher ones end the transfer before a file is touched.
    if (table == "PARA  " || table == "FILTER") {
        const std::uint16_t level = convert::PCgetlen(run, recordLength, false);
        if (level > 1) {
            file._E_Status = tel._Q_Nummer;
            file._E_level = level;
            return level;
        }
    }
    file._fsw = name;
    file.recordLength = recordLength;
    // With the old file gone the open below fails, so these tables start with a new header instead
    // of taking over the old one.
    if (table == "FILTER" || table == "WARE  ") platform::removeFile(name);

    convert::HeaderBuffer header{};
    // A reference to the run's own stream: qtr_rdhead is given no stream and reaches the file
    // through run.
    platform::File& stream = run.files.data;
    stream = platform::File::open(name, "r+b");
    Status headerStatus = RET_OK;
    // A file of 1345 bytes cannot hold even the smaller header and gets a new one; from 1346 bytes
    // on the existing header is read and kept.
    if (!stream.isOpen() || stream.size() < static_cast<std::int64_t>(kHE922Bytes)) {
        if (!stream.isOpen()) stream = platform::File::open(name, "w+b");
        if (!stream.isOpen()) return fileOpenFailed(run, file, name, errno);
        headerStatus = convert::qtr_mkhead(run, stream, header, file, convert::kHeaderNew);
    } else {
        std::uint16_t version = 0, headerLength = 0;
        std::int32_t count = 0;
        const std::uint16_t level =
            convert::qtr_rdhead(run, header, file, version, headerLength, count, convert::kReadHeader);
        if (level > 1) {
            file._E_level = level;
            return level;
        }
        // The old count belongs to records that the reopening below throws away.
        clearRecordCount(header);
        stream.close();
        // Opening with w+b empties the file, so from here the old header exists only in the
        // buffer; the read has to come first.
        stream = platform::File::open(name, "w+b");
        if (!stream.isOpen()) return fileOpenFailed(run, file, name, errno);
        // The field count is 1 for the rewriting call only and is put back afterwards, whatever
        // that call returns.
        const std::uint16_t fields = tel._Q_Feldanz;
        tel._Q_Feldanz = 1;
        headerStatus = convert::qtr_mkhead(run, stream, header, file, convert::kHeaderRewrite);
        tel._Q_Feldanz = fields;
    }
    // qtr_mkhead closes an 'N' answer file itself.
    if (stream.isOpen()) stream.close();
    if (headerStatus != RET_OK) {
        file._E_Status = headerStatus;
        file._E_level = 3;
        return 3;
    }
    return 0;
}

// Sends one request built from the record and stores the answer's data, if there is some, in the
// answer file. The file name is settled before the request goes out.
std::uint16_t singleRequest(link::Links& links, QtrFile& file, TransferWork& work) {
    Run& run = links.run;
    Tel& tel = run.tel;
    run.conf.ftpPollTicks = 50;
    file.dataKind = 2;
    tel.dataKind = 2;
    tel.maxrec = 1;
    tel._AktIdent = file.commandLetter;
    tel._FolgKenn = 0;
    tel.scaleNumber = file.scaleNumber;
    tel.tableName = paddedTable(file._D_Name);
    // An answer that could not be stored is not asked for.
    const std::string answerFile = answerFileName(run, file);
    if (answerFile.empty()) {
        nameRefused(run, file, file._D_Name);
        return transferEnd(run, file);
    }

    // Kind 2 holds unless protocol 1 changes it: there the record's own nonzero kind comes first,
    // and without one FILTER and PARA are asked for as attributes under the letter K.
    std::uint16_t kind = 2;
    if (run.conf._prot == 1) {
        if (file.requestKind != 0) {
            kind = file.requestKind;
        } else if (tel.tableName == "FILTER" || tel.tableName == "PARA  ") {
            kind = link::kKindAttributes;
            tel._AktIdent = 'K';
        }
    }
    work.first.msg_kind = kind;
    work.first.XML.file_mode = file.dataKind;

    if (tel.tableName == "UHR   ") {
        const std::uint32_t seconds = localSeconds();
        // The low byte comes first: 0x01020304 becomes 04 03 02 01. Only protocol 2 converts this
        // order, by the configured inmo. The result replaces parameter data the record brought
        // along.
        const std::array<std::uint8_t, 4> pc{
            static_cast<std::uint8_t>(seconds), static_cast<std::uint8_t>(seconds >> 8),
            static_cast<std::uint8_t>(seconds >> 16), static_cast<std::uint8_t>(seconds >> 24)};
        std::array<std::uint8_t, 4> value = pc;
        if (run.conf._prot == 2) tables::bo_out32(pc, value, run.conf.inmo);
        file.P_Feld.assign(reinterpret_cast<const char*>(value.data()), 4);
        file.P_len = 4;
    }
    // A negative P_len counts as 0, and the length never passes the bytes really in P_Feld or
    // kParameterDataMax, so the copy below stays inside the string. P_len 10 with 4 bytes present
    // gives 4.
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(std::max(file.P_len, 0)),
                                                     std::min(file.P_Feld.size(), kParameterDataMax));
    tel.data.assign(file.P_Feld.begin(), file.P_Feld.begin() + static_cast<std::ptrdiff_t>(length));
    // The telegram length is 14 more than the data: the 4 clock bytes give 18.
    tel.dataLength = static_cast<std::uint16_t>(length + 14);

    const std::uint16_t failed = edv_req(links, work.first);
    // Stands before the failure check, so a failed request with a block number set is still
    // followed by this call.
    if (tel.ulTCP_Blknr != 0) edv_re_quit(links, work.first);
    stat_line(run);
    // The next transfer resets run.tel, so the outcome has to be copied into the record before
    // returning.
    if (failed != 0) {
        file._E_level = tel._E_level;
        file._E_Status = tel._Q_Nummer;
        file.reported = tel.reported;
        return transferEnd(run, file);
    }
    ++tel.arec;
    if (tel.dataLength > 0) {
        // An answer file that cannot be written ends the transfer at once.
        const std::uint16_t level = storeAnswer(links, file, kind, answerFile);
        // storeAnswer has already put the error into the record. This way out skips transferEnd,
        // so the lock must be released here.
        if (level != 0) {
            qtr_dunlock(run);
            return level;
        }
    }
    file.arec = tel.arec;
    file.maxrec = static_cast<std::uint32_t>(tel.maxrec);
    file.scaleNumber = tel.scaleNumber;
    file._E_level = tel._E_level;
    file._E_Status = tel._Q_Nummer;
    file.reported = tel.reported;
    return transferEnd(run, file);
}

// Ends the connection by protocol: 1 closes the TCP link and reports a failed close as level 3, 4
// only releases the lock, and the others hang up the modem if one is configured.
std::uint16_t endOfLink(link::Links& links, QtrFile& file) {
    Run& run = links.run;
    if (run.conf._prot == 1) {
        const Status status = links.tcp.TCPExit();
        file._E_Status = status;
        file._E_level = status == RET_OK ? 0 : 3;
        qtr_dunlock(run);
        return file._E_level;
    }
    if (run.conf._prot == 4) {
        file._E_level = 0;
        qtr_dunlock(run);
        return 0;
    }
    // A line without a modem has nothing to hang up; one whose carrier is
    // gone is hung up already.
    file._E_level = 0;
    if (run.conf._modem > 0 && qtr_chkmo(links) != kNoCarrier) links.modem.sgm_t(file);
    return transferEnd(run, file);
}

std::uint16_t modemDial(link::Links& links, QtrFile& file) {
    Run& run = links.run;
    if (run.conf._modem <= 0) {
        file._E_Status = kNoModem;
        file._E_level = 5;
        return transferEnd(run, file);
    }
    // 78 characters are still dialled, 79 are refused before the modem is touched.
    if (file.P_len > static_cast<std::int32_t>(kDialMax)) {
        file._E_Status = kDialTooLong;
        file._E_level = 3;
        return transferEnd(run, file);
    }
    // The letter is replaced in the record itself, so 0k123 becomes 0,123 for the caller as well.
    for (char& c : file.P_Feld)
        if (c == 'k' || c == 'K') c = ',';
    // No records move in a dial; maxrec carries the configured number of command tries instead.
    file.maxrec = static_cast<std::uint32_t>(run.conf._wcmd);
    file.arec = 0;
    file.scaleNumber = 0;
    file.memoryData = file.P_Feld;
    // Only the first P_len characters are dialled, limited to what P_Feld holds, while memoryData
    // above takes the whole field.
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(file.P_len, 0)), file.P_Feld.size());
    std::string answer;
    links.modem.sgm_w(file, std::string_view(file.P_Feld).substr(0, length), answer);
    file.modemState = answer;
    if (file._E_Status != RET_OK) {
        // The lock is not kept past the failed dial.
        qtr_dunlock(run);
        return file._E_level;
    }
    return transferEnd(run, file);
}

}  // namespace

// Without a 0 byte find gives npos, and substr then takes the whole name.
std::string paddedTable(const std::string& name) { return padTo(name.substr(0, name.find('\0')), 6); }

std::uint32_t localSeconds() {
    const platform::LocalTime now = platform::clock().localNow();
    tables::BrokenDownTime t;
    // Broken-down time counts years from 1900 and months from 0: March 2024 becomes year 124,
    // month 2.
    t.year = now.year - 1900;
    t.month = now.month - 1;
    t.day = now.day;
    t.hour = now.hour;
    t.minute = now.minute;
    t.second = now.second;
    return static_cast<std::uint32_t>(tables::tm_to_secs(t));
}

std::uint16_t nameRefused(Run& run, QtrFile& file, const std::string& name) {
    log_dbg(run, 9, "qtr_trans: file name %s refused: it leads out of the folder \n", name.c_str());
    // No open was tried, so there is no errno to report and EINVAL takes its place. The lock stays
    // held for the caller to release.
    return fileOpenFailed(run, file, name, EINVAL);
}

// A name found here stays in the record, so later steps and a second call use the same file. After
// false the caller still has to end the transfer.
bool dataFileOfTable(Run& run, QtrFile& file) {
    if (!file._fsw.empty()) return true;
    file._fsw = dataFileName(file);
    if (!file._fsw.empty()) return true;
    nameRefused(run, file, file._D_Name);
    return false;
}

// The error number comes in as a parameter because the logging here could change errno. The lock
// is not released.
std::uint16_t fileOpenFailed(Run& run, QtrFile& file, const std::string& name, int error) {
    log_dbg(run, 9, "qtr_trans: fopen %s failed [%s]: errno=%d \n", name.c_str(), std::strerror(error), error);
    file._E_Status = kLockCreateError;  // 25133: a file that cannot be created
    file._E_level = 3;
    file.messageText = cutTo(strf("fname=%s, errno=%hd", name.c_str(), static_cast<short>(error)), kMessageTextMax);
    // The telegram state gets the same error, so a later copy from run.tel into the record, as
    // receiveBlock makes, does not lose it.
    run.tel._Q_Nummer = kLockCreateError;
    run.tel._E_level = 3;
    return 3;
}

Status receiveBlock(link::Links& links, QtrFile& file, TransferWork& work) {
    Tel& tel = links.run.tel;
    const Status received = edv_re_data(links, work.first);
    // Also true while the record count is still 0. On success the record's status and level stay
    // untouched.
    if (tel.arec % 10 == 0) stat_line(links.run);
    if (received != RET_OK) {
        file._E_Status = tel._Q_Nummer;
        file._E_level = tel._E_level;
    }
    return received;
}

// The record is only read here, so its level must be final before this call.
std::uint16_t transferEnd(Run& run, const QtrFile& file) {
    stat_line(run);
    log_dbg(run, 9, "qtrtrans: end of qtrtrans\n");
    qtr_dunlock(run);
    return file._E_level;
}

std::uint16_t qtr_trans(link::Links& links, QtrFile& file) {
    Run& run = links.run;
    log_dbg(run, 9, "%s", time_stamp().c_str());
    log_dbg(run, 9, "qtrtrans: start of qtrtrans\n");
    const auto work = std::make_unique<TransferWork>();

    const Status locked = qtr_dlock(run);
    // The lock was not obtained, so this return must not go through transferEnd, which would
    // release it. Level 6 also keeps the command from trying again.
    if (locked != RET_OK) {
        file._E_Status = locked;
        file._E_level = 6;
        return 6;
    }
    run.files.data.close();
    run.files.status.close();
    file.fieldListLength = 0;
    file._ablk = 0;
    file.arec = 0;
    file.maxrec = 0;
    file._E_Status = 0;
    file._E_level = 0;
    file.reported = 0;
    file.messageText.clear();

    // scaleVersion is VERS * 100 + REV, so 444 stands for version 4, revision 44. Older scales,
    // other protocols and the letter P work with these settings at 0.
    if (run.conf._prot == 2 && file.commandLetter != 'P' && run.conf.scaleVersion >= 444) {
        run.conf.kenn = static_cast<std::uint16_t>(run.devf.KENN);
        run.conf.comp = static_cast<std::uint16_t>(run.devf.COMP);
        run.conf.pack = static_cast<std::uint16_t>(run.devf.PACK);
        run.conf.blck = static_cast<std::uint16_t>(run.devf.BLCK);
    } else {
        run.conf.kenn = run.conf.comp = run.conf.pack = 0;
        // For P on protocol 2 blck keeps the value it had; in the other cases of this branch it is
        // cleared.
        if (run.conf._prot != 2 || file.commandLetter != 'P') run.conf.blck = 0;
    }
    if (run.conf._prot == 2 || run.conf._prot == 5) qtr_timers(run, run.devf);
    if (run.conf._prot == 2) {
        // The packing of this transfer's blocks.
        link::CtrlArgument packing;
        packing.packing = {run.conf.kenn, run.conf.comp, run.conf.pack};
        // Runs for zero settings too, so packing from an earlier transfer does not carry over.
        links.hdlc.EdvCtrl(3, packing);
    }
    // Wipes the letter and table name that qtr_tcm put there; a handler that needs them has to set
    // them again.
    run.tel = Tel{};

    switch (file.commandLetter) {
        case 'B': return transferEnd(run, file);
        case 'H': return tableFetch(links, file, *work);
        case 'M':
        case 'N':
        case 'P': return singleRequest(links, file, *work);
        case 'R':
        case 'S': return tableSend(links, file, *work);
        case 'T': return endOfLink(links, file);
        case 'W': return modemDial(links, file);
        default: refuse(file); return transferEnd(run, file);
    }
}

}  // namespace ovrix::control
