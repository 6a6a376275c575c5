/*
 * Carries telegrams as files over an FTP server: a request is completed as a local XML file, put
 * into the in folder and then deleted locally, while its answer is polled for in the out folder,
 * fetched and read record by record. FTPInit comes first, because it takes over the link records
 * and opens the line. The answer's records reach the TCP reader as one stream of bytes, and its
 * position is kept in the message, so one answer can be read over several FTPRead calls.
 * FTPEndAnswer has to close it before the next answer, since FTPRead goes on with whatever is
 * open.
 */
#include "ovrix_link/ftp_transport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ovrix_run/file_utils.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/clock.h"
#include "platform/numconv.h"
#include "platform/paths.h"

namespace ovrix::link {
namespace {

constexpr std::size_t kErrorTextSize = 256;

// A prepared fetch belongs to both groups: completeRequest sends records for it, and FTPRead
// treats an answer without a last block as an error.
bool isFetchKind(std::uint16_t kind) { return kind == kKindFetch || kind == kKindFetchPrepared; }
bool isRecordKind(std::uint16_t kind) { return kind == kKindDataBlock || kind == kKindFetchPrepared; }

// The name of a listed or fetched file: up to its first line end.
std::string plainName(const std::string& name) { return name.substr(0, name.find_first_of("\r\n")); }

}  // namespace

// The callers pass negative library codes, so the subtraction moves them above the base: -5
// becomes kFtpErrorBase + 5.
Status FtpTransport::FTPError(int code) {
    std::string text;
    m_port.ftp().fceErrorText(channel(), code, text, static_cast<int>(kErrorTextSize));
    log_dbg(m_run, 1, "FTPError: FCE32 error: %d: %s\n", code, text.c_str());
    return static_cast<Status>(kFtpErrorBase - code);
}

Status FtpTransport::FTPInit(const EdvChan& chan, const HdlcAddress& address, const EdvConf& edv, const QtrConf& conf) {
    log_dbg(m_run, 9, "qttrftp: start of FTPInit\n");
    // Names from an earlier connection are dropped before anything here can fail, so they do not
    // outlive a new start.
    for (FolderListing& l : m_listings) l.clear();
    // Has to run before the steps below, which read the channel and the configuration back from
    // m_run.
    takeLinkRecords(m_run, chan, address, edv, conf);
    log_dbg(m_run, 5, "FTPInit       : ddId=%s IPAddr=%s PortAddr=%ld\n", m_run.chan.ddId.c_str(),
            m_run.chan.IPAddr.c_str(), static_cast<long>(m_run.chan.PortAddr));
    log_dbg(m_run, 7, "FTPInit       : _prot=%d _modart=%hu _ftpchan=%hd\n", static_cast<int>(m_run.conf._prot),
            m_run.conf._modart, m_run.conf._ftpchan);
    Status status = m_port.open_tty_hd(m_run.chan);
    if (status != RET_OK) {
        log_dbg(m_run, 2, "FTPInit       : Error bei open_tty_hd: err=%d\n", static_cast<int>(status));
        return status;
    }
    if (m_run.conf._prot == 5) {
        for (int folder = kFtpInFolder; folder <= kFtpWorkFolder; ++folder) status = FTPReadDirList(folder);
    }
    return status;
}

Status FtpTransport::folderList(int folder, std::string& list) {
    list.clear();
    // The number indexes kFtpFolders, so one out of range is turned away before the server is
    // touched.
    if (folder < kFtpInFolder || folder > kFtpWorkFolder) return kFtpNoFolder;
    FtpClient& ftp = m_port.ftp();
    // The list is asked for by channel without a path, so the server directory has to be set
    // first.
    int rc = ftp.fceSetServerDir(channel(), kFtpFolders[folder]);
    if (rc < 0) return FTPError(rc);
    // Starts zeroed so that its last byte tells whether there was room to spare, and so that the
    // first zero ends the names. A buffer left empty gives an empty list with RET_OK.
    std::array<char, kFtpListBytes> buffer{};
    rc = ftp.fceGetList(channel(), kFceListNames, buffer);
    if (rc < 0) return FTPError(rc);
    // A list that filled the buffer may have lost names: none is trusted.
    if (buffer.back() != '\0') return kFtpListFull;
    list.assign(buffer.data(), std::find(buffer.begin(), buffer.end(), '\0'));
    return RET_OK;
}

Status FtpTransport::FTPReadDirList(int folder) {
    log_dbg(m_run, 9, "FTPReadDirList: %s", time_stamp().c_str());
    std::string list;
    const Status status = folderList(folder, list);
    // folderList has already refused a folder out of range, so the index is valid here. After a
    // failed read the listing stays as it was.
    if (status == RET_OK) listing(folder).add(list);
    return status;
}

// Works on the names gathered by FTPReadDirList and does not ask the server. With a folder out of
// range the name stays unchanged and no error is reported.
void FtpTransport::FTPGetNextIdx(std::string& name, int folder) {
    log_dbg(m_run, 9, "FTPGetNextIdx: start of FTPGetNextIdx\n");
    if (folder < kFtpInFolder || folder > kFtpWorkFolder) return;
    listing(folder).nextIndex(name);
}

// Asks the server afresh on each call and leaves the stored listings alone. The name goes in as
// that of the request and comes out as that of the answer; it is replaced on success alone, so
// openAnswer can hand in the same string at each poll.
Status FtpTransport::FTPFindFile(std::string& name, int folder) {
    log_dbg(m_run, 9, "FTPFindFile: %s", time_stamp().c_str());
    std::string list;
    const Status status = folderList(folder, list);
    if (status != RET_OK) return status;
    // A list shorter than one request name cannot hold an answer, so the search is spared.
    if (list.size() < kRequestNameLength) return kFtpNoAnswer;
    const std::optional<std::string> found = findAnswer(list, name);
    if (!found) return kFtpNoAnswer;
    name = *found;
    log_dbg(m_run, 9, "FTPFindFile: file %s found.\n", name.c_str());
    return RET_OK;
}

// Writes the payload with step 2, once for each telegram, and then runs steps 3 and 4. The first
// error stops the sequence and is handed back in status, on which FTPPut discards the file.
void FtpTransport::completeRequest(TelMsg& msg, Status& status) {
    FtpMsg& x = msg.XML;
    XmlTransfer& r = x.request;
    Status written = RET_OK;
    if (isRecordKind(msg.msg_kind)) {
        // The records of the table, one telegram each, as the send hands
        // them in.
        for (int result = 0; x.records != nullptr && written == RET_OK;) {
            std::string telegram;
            Status failure = RET_OK;
            // The result steers the loop: 0 brings a telegram, 1 ends the table, 2 passes over a
            // record without output, and anything else is a failure. A failure that names no
            // status of its own becomes kTransferFileError.
            result = x.records->next(telegram, failure);
            if (result == 1) break;
            if (result == 2) continue;
            if (result != 0) {
                written = failure != RET_OK ? failure : kTransferFileError;
                break;
            }
            r.sendBuf = std::move(telegram);
            r.s_widx = static_cast<std::uint16_t>(std::min(r.sendBuf.size(), kXmlSendBuffer));
            written = XMLWriteData(m_run, r, 2);
        }
    } else {
        r.sendBuf = specialPayload(m_run);
        r.s_widx = static_cast<std::uint16_t>(r.sendBuf.size());
        written = XMLWriteData(m_run, r, 2);
    }
    if (written == RET_OK) written = XMLWriteData(m_run, r, 3);
    if (written == RET_OK) {
        written = XMLWriteData(m_run, r, 4);
    } else {
        // Step 4 is not run after an error, so the stream is closed here and the writer's pointer
        // to it is dropped.
        r.stream.close();
        r.xml.file = nullptr;
    }
    status = written;
}

// The server folder is set before the file is completed, so a failure there leaves the local
// request as it was. A file whose transfer fails stays on disk; one that went out is removed and
// counted in arec. The status is also left in _Q_Nummer.
Status FtpTransport::FTPPut(TelMsg& msg) {
    Tel& tel = m_run.tel;
    FtpMsg& x = msg.XML;
    XmlTransfer& r = x.request;
    FtpClient& ftp = m_port.ftp();
    log_dbg(m_run, 9, "qttrftp: start of FTPPut\n");
    int rc = ftp.fceSetServerDir(channel(), kFtpFolders[kFtpInFolder]);
    if (rc < 0) {
        tel._Q_Nummer = FTPError(rc);
        return tel._Q_Nummer;
    }
    Status status = RET_OK;
    // The file still needs its payload in file mode 2, or when an 'N' request has its stream open.
    // Otherwise it is sent as it stands on disk.
    if (x.file_mode == 2 || (r.commandLetter == 'N' && r.stream.isOpen())) completeRequest(msg, status);
    if (status != RET_OK) {
        // A request file that could not be written whole never goes out.
        platform::removeFile(r.reqName);
        tel._Q_Nummer = status;
        return status;
    }
    log_dbg(m_run, 3, "FTPPut        : Name=%6.6s Command=%c Scale=%d \n", padTo(r.tableName, 6).c_str(),
            r.commandLetter, static_cast<int>(r.scaleNumber));
    if (m_run.conf.statusRow >= 0) {
        status_field(m_run, 'P');
        status_field(m_run, 'M');
    }
    rc = ftp.fcePutFile(channel(), r.reqName);
    if (rc < 0) {
        status = FTPError(rc);
    } else {
        platform::removeFile(r.reqName);
        log_dbg(m_run, 9, "FTPPut: file <%s> deleted.\n", r.reqName.c_str());
        ++tel.arec;
    }
    tel._Q_Nummer = status;
    return status;
}

// Sets the out folder before the operation, because FTPPut leaves the same channel in the in
// folder. Hands back the raw library code, which the caller must turn into a status with FTPError.
int FtpTransport::inOutFolder(const char* who, const char* what, const std::string& name,
                              int (FtpClient::*operation)(int, const std::string&)) {
    FtpClient& ftp = m_port.ftp();
    log_dbg(m_run, 9, "%s fceSetServerDir[%i,%s]\n", who, channel(), kFtpFolders[kFtpOutFolder]);
    const int rc = ftp.fceSetServerDir(channel(), kFtpFolders[kFtpOutFolder]);
    if (rc < 0) return rc;
    log_dbg(m_run, 9, "%s %s[%i,%s]\n", who, what, channel(), name.c_str());
    return (ftp.*operation)(channel(), name);
}

// Looks for the answer up to kFtpPolls times, then fetches it and opens the local copy. Level 4
// stands for no answer at all, level 3 for a failed fetch or open.
std::uint16_t FtpTransport::openAnswer(TelMsg& msg) {
    Tel& tel = m_run.tel;
    FtpMsg& x = msg.XML;
    platform::Clock& clock = platform::clock();
    std::string name = x.request.reqName;
    bool found = false;
    for (int poll = 1; poll <= kFtpPolls && !found; ++poll) {
        found = FTPFindFile(name, kFtpOutFolder) == RET_OK;
        // The pause lies between two looks and is left out after the last one: three polls make
        // two pauses. The measured time is added up in m_pollWaitMs, as the real wait can differ
        // from the ticks asked for.
        if (!found && poll < kFtpPolls && m_run.conf.ftpPollTicks != 0) {
            const std::uint64_t start = clock.millis();
            wait_ticks(m_run, m_run.conf.ftpPollTicks);
            m_pollWaitMs += clock.millis() - start;
        }
    }
    if (!found) {
        // Nothing is fetched after the last look: the scale did not answer.
        log_dbg(m_run, 2, "FTPRead : no answer to %s\n", x.request.reqName.c_str());
        tel._E_level = 4;
        tel._Q_Nummer = kComReadError;
        return tel._E_level;
    }
    auto failed = [&](int rc) {
        tel._Q_Nummer = FTPError(rc);
        tel._E_level = 3;
        return tel._E_level;
    };
    if (const int rc = inOutFolder("FTPRead :", "fceGetFile", name, &FtpClient::fceGetFile); rc < 0) return failed(rc);
    return takeAnswerFile(msg, name);
}

std::uint16_t FtpTransport::takeAnswerFile(TelMsg& msg, const std::string& name) {
    Tel& tel = m_run.tel;
    FtpMsg& x = msg.XML;
    // Set before the file is opened, so that FTPEndAnswer also removes both copies when the open
    // fails. The line end is cut off again by plainName.
    x.answer_name = name + "\r\n";
    x.answer = platform::File::open(name, "rb");
    if (!x.answer.isOpen()) {
        const int error = x.answer.errorCode();
        log_dbg(m_run, 2, "FTPRead : fopen %s failed [%s]: errno=%d \n", name.c_str(),
                platform::errorText(error).c_str(), error);
        tel._Q_Nummer = kTransferFileError;
        tel._E_level = 3;
        return tel._E_level;
    }
    xml_init(x.answerXml, &x.answer, name, 0, true, kXmlPlain, "");
    // The request supplies table name and scale as defaults, and the letter starts blank. The
    // answer's header then replaces just the fields it holds, so an unreadable declaration leaves
    // the defaults in force.
    x.r_D_Name.fill(' ');
    std::copy_n(padTo(x.request.tableName, 6).begin(), 6, x.r_D_Name.begin());
    x.r_AktIdent = ' ';
    x.answerScale = x.request.scaleNumber;
    if (xml_read_decl(x.answerXml) == kXmlOk) {
        const AnswerHeader h = readAnswerHeader(x.answerXml);
        if (h.table) {
            std::copy_n(h.table->begin(), 6, x.r_D_Name.begin());
            // While the telegram's table is FILTER, it keeps that name; the answer's own table is
            // then found in r_D_Name alone.
            if (padTo(tel.tableName, 6) != "FILTER") tel.tableName = *h.table;
            log_dbg(m_run, 9, "FTPRead : ftp_msg->XML.r_D_Name=%s\n", h.table->c_str());
        }
        if (h.letter) {
            x.r_AktIdent = *h.letter;
            tel._AktIdent = *h.letter;
        }
        if (h.scale) {
            x.answerScale = *h.scale;
            tel.scaleNumber = static_cast<std::uint16_t>(*h.scale);
        }
    }
    // The telegram start that the reader puts in front of every record.
    x.answerXml.tableName.assign(x.r_D_Name.data(), x.r_D_Name.size());
    x.answerXml.commandLetter = x.r_AktIdent;
    // Two digits whatever the scale number: 5 gives "05" and 107 gives "07".
    x.answerXml.scaleDigits = strf("%02d", static_cast<int>(x.answerScale % 100));
    x.answerOpen = true;
    x.answerEnded = false;
    x.firstRecord = true;
    x.pending.clear();
    x.pendingAt = 0;
    tel._E_level = 0;
    return 0;
}

// Opens the answer on the first call and feeds the next bytes to the TCP reader, which builds the
// blocks as it does for a socket. Returns the error level; the error number is in _Q_Nummer.
std::uint16_t FtpTransport::FTPRead(TelMsg& msg, std::size_t chunk) {
    Tel& tel = m_run.tel;
    FtpMsg& x = msg.XML;
    tel._E_level = 0;
    // A read error is assumed from the start and stands until a later step sets another number.
    tel._Q_Nummer = kComReadError;
    log_dbg(m_run, 9, "---FTPRead--------timeout=%ld----------- \n", static_cast<long>(m_run.conf._tmo_exec));
    if (!x.answerOpen) {
        openAnswer(msg);
        // The open flag decides, not the returned level: without an open answer there is nothing
        // to read.
        if (!x.answerOpen) return tel._E_level;
    }

    // The telegrams of the answer's records as one stream of bytes.
    auto source = [&x](std::span<std::uint8_t> out) -> int {
        // Fetches records until one has bytes to give, so a record without text does not look like
        // the end of the stream.
        while (x.pendingAt >= x.pending.size()) {
            if (x.answerEnded) return kStreamEnded;
            XmlText t{kTcpBufferSize, {}};
            const bool first = x.firstRecord;
            const Status st = xml_next_record(x.answerXml, true, first ? 1 : 0, t);
            x.firstRecord = false;
            // A record longer than the buffer comes cut; what was cut off
            // is lost, so the record is an error of its block, never a
            // shorter telegram.
            if (st == kXmlTooSmall) return kTelegramTooLong;
            if (st != kXmlOk) {
                x.answerEnded = true;
                return kStreamEnded;
            }
            // A file without records gives the telegram start alone.
            if (first && t.text.size() <= kXmlTelegramStart) x.answerEnded = true;
            x.pending = std::move(t.text);
            x.pendingAt = 0;
        }
        // A record may be larger than the space offered. With 10 bytes pending and room for 4,
        // three calls give 4, 4 and 2.
        const std::size_t n = std::min(out.size(), x.pending.size() - x.pendingAt);
        std::memcpy(out.data(), x.pending.data() + x.pendingAt, n);
        x.pendingAt += n;
        return static_cast<int>(n);
    };
    m_tcp.TCPReadFrom(msg, chunk, source);

    TcpMsg& m = msg.TCPMSG;
    // The stream ran out before a telegram was complete. An overflow is left out, so that its
    // block state is not overwritten here.
    if (m_tcp.streamEnded() && !tel.complete && m.r_bstat != TCP_BUF_OVERF) {
        std::uint32_t quit = 0;
        std::uint16_t level = 0;
        if (m_tcp.lastQuit(quit, level)) {
            // The answer's last telegram has no block field: its QUIT ends it.
            m.r_bstat = m.r_tstat = TCP_BUF_COMPL;
            tel._TCP_Nummer = tel._Q_Nummer = static_cast<Status>(quit);
            tel._TCP_Level = tel._E_level = level;
        } else if (isFetchKind(msg.msg_kind)) {
            // A fetch whose answer ends before its last block: as a line
            // that went silent.
            log_dbg(m_run, 2, "FTPRead : answer %s ended before its last block\n", plainName(x.answer_name).c_str());
            tel._E_level = 4;
            tel._Q_Nummer = kComReadError;
        } else {
            log_dbg(m_run, 9, "FTPRead : EMPTY\n");
            tel._E_level = 0;
            tel._Q_Nummer = RET_OK;
        }
    }
    if (tel._Q_Nummer != RET_OK)
        log_dbg(m_run, 9, "FTPRead       : _Q_Nummer=%hu _E_level=%hu\n", tel._Q_Nummer, tel._E_level);
    return tel._E_level;
}

// Shares the check loop of the TCP transport and replaces just the reading step, with kReadChunk
// bytes asked for at a time.
Status FtpTransport::FTPCheckGet(TelMsg& msg) {
    return m_tcp.checkGetWith(msg, [&] { return FTPRead(msg, kReadChunk); });
}

// Closes the answer and deletes it locally and on the server. The empty name marks that nothing is
// left to do, so a second call returns RET_OK. If the server refuses the deletion, the local state
// has been reset all the same.
Status FtpTransport::FTPEndAnswer(TelMsg& msg) {
    FtpMsg& x = msg.XML;
    if (x.answer_name.empty()) return RET_OK;
    // Copied before answer_name is cleared, as both deletions below still need it.
    const std::string name = plainName(x.answer_name);
    const int closed = x.answer.close();
    log_dbg(m_run, 9, "edv_req: file <%s> closed,clerr=%d\n", name.c_str(), closed);
    x.answerOpen = false;
    x.answerXml.file = nullptr;
    x.answer_name.clear();
    platform::removeFile(name);
    const int rc = inOutFolder("edv_req:", "fceDelFile", name, &FtpClient::fceDelFile);
    return rc < 0 ? FTPError(rc) : RET_OK;
}

Status FtpTransport::FTPExit() {
    // An empty tid counts as 1, so the connection is ended. A value of zero or less leaves it
    // alone and reports RET_OK.
    const std::int32_t channels = m_run.cmdpar.tid.empty() ? 1 : platform::strtol32(m_run.cmdpar.tid, 0);
    log_dbg(m_run, 9, "FTPExit: ftpchan=%i\n", static_cast<int>(channels));
    if (channels <= 0) return RET_OK;
    // The connection ends here; the library itself stays attached until the
    // program ends, so that a reconnection after a broken link works.
    const int rc = m_port.ftp().fceAbort(channel());
    return rc < 0 ? FTPError(rc) : RET_OK;
}

}  // namespace ovrix::link
