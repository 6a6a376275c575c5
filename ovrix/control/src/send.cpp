// The table send: the records of a table file go to the scale block by
// block, each record's answer lands in the status file, and the place of
// the last acknowledged record is kept so that a retry of the command goes
// on from there instead of sending everything again.
//
// On a TCP link a send runs:
//   'K' attribute request        the scale's field list, merged with the file's
//   per record: 'S' data block   PCread's ESC text, closed by the transport;
//                                the scale answers 's' with QUIT (and ELEV)
//   'L' list request             instead of the records, for an 'S' command
//                                that carries parameter data (DELALL ...):
//                                the scale answers with keep-alive frames
//                                and a closing QUIT frame
// On an HDLC link a send runs:
//   'S'/'R' request              answered 's'/'r' with the scale's field list
//   per block: 'S'/'R' block     the binary records, as many as BLCK lets
//                                one block carry; the scale confirms all but
//                                the last record of a block with dummy
//                                frames, may log a record's status ('Q'),
//                                and closes the send with 's'/'r'
// On an FTP link of kind 5 the whole table goes up in one request file, one
// record element per record (or a prepared transfer file as it is), and
// the scale's one answer file ends the send: no blocks follow, so there is
// nothing to resume and no status record is written per record.
#include <optional>

#include "ovrix_control/parameter_field.h"
#include "ovrix_control/request.h"
#include "ovrix_control/transfer.h"
#include "ovrix_convert/field_lists.h"
#include "ovrix_convert/received_header.h"
#include "ovrix_convert/table_to_telegram.h"
#include "ovrix_link/xml_transfer.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "transfer_work.h"

namespace ovrix::control {
namespace {

constexpr Status kNoRecordSelected = 25116;
constexpr std::uint16_t kResumableVersion = 100;
// The longest status record: a data record of 1896 bytes and the two
// status values.
constexpr std::uint16_t kStatusRecordMax = 1896 + 8;
constexpr std::size_t kBlockHeader = 6;

// The records of the data file as the FTP transport writes them into the
// request file: PCread's ESC text of one record each, up to the number the
// request announces.
class TableRecords final : public link::RequestRecords {
public:
    TableRecords(Run& run, convert::SendText& text, const tables::TBF& tbf, std::uint16_t recordLength,
                 std::uint16_t version, std::int64_t total)
        : m_run(run), m_text(text), m_tbf(tbf), m_recordLength(recordLength), m_version(version), m_total(total) {}

    int next(std::string& telegram, Status& failure) override {
        if (m_done >= m_total) return 1;
        ++m_done;
        const std::uint16_t level =
            convert::PCread(m_run, m_run.files.data, m_recordLength, convert::SendData{m_block, &m_text}, m_tbf, 0,
                            m_version, convert::kReadParameterPass, 1);
        if (level == 2) return 2;
        // A record that cannot be read ends the records short of what the
        // header counts.
        if (level > 2) {
            failure = m_run.tel._Q_Nummer != RET_OK ? m_run.tel._Q_Nummer : kDataFileEmpty;
            return level;
        }
        telegram.assign(reinterpret_cast<const char*>(m_text.send_buf.data()),
                        std::min<std::size_t>(m_text.s_widx, m_text.send_buf.size()));
        return 0;
    }

private:
    Run& m_run;
    convert::SendText& m_text;
    const tables::TBF& m_tbf;
    std::uint16_t m_recordLength;
    std::uint16_t m_version;
    std::int64_t m_total;
    std::int64_t m_done = 0;
    std::array<std::uint8_t, convert::kBlockData> m_block{};
};

// The send's view of the run: the records, the work record and the
// counters of this try.
struct Send {
    link::Links& links;
    Run& run;
    Tel& tel;
    QtrFile& file;
    TransferWork& work;
    HeaderInfo header;
    convert::SendText text;
    std::int64_t maxrec = 0;  // records the request announces
    std::int64_t toRead = 0;  // records of the data file this try reads
    Status scaleStatus = RET_OK;
    std::uint16_t scaleLevel = 0;

    Send(link::Links& l, QtrFile& f, TransferWork& w)
        : links(l),
          run(l.run),
          tel(l.run.tel),
          file(f),
          work(w),
          text{w.first.TCPMSG.send_buf, w.first.TCPMSG.s_widx, w.first.TCPMSG.s_AktIdent, w.first.TCPMSG.s_D_Name} {}

    bool tcp() const { return run.conf._prot == 1; }
    bool withParameter() const { return file.P_len > 0; }

    // The end of the send: files closed, the record's result, the lock
    // released.
    std::uint16_t end() {
        run.files.status.close();
        run.files.data.close();
        if (tel._E_level == 0) {
            file._E_Status = scaleStatus;
            file._E_level = scaleLevel;
        } else {
            file._E_Status = tel._Q_Nummer;
            file._E_level = tel._E_level;
        }
        file.arec = tel.arec;
        file.reported = tel.reported;
        return transferEnd(run, file);
    }

    // An end with a status and level of the send's own.
    std::uint16_t endWith(Status status, std::uint16_t level) {
        tel._Q_Nummer = status;
        tel._E_level = level;
        if (level == 0) scaleStatus = status;
        return end();
    }

    // The acknowledgement the scale waits for, when a block of it came and
    // has not been acknowledged. The block's own result stays unless the
    // acknowledgement cannot be written.
    void answerWaiting() {
        if (tel.ulTCP_Blknr == 0) return;
        const Status status = tel._Q_Nummer;
        const std::uint16_t level = tel._E_level;
        edv_re_quit(links, work.first);
        tel.ulTCP_Blknr = 0;
        if (tel._Q_Nummer == RET_OK) {
            tel._Q_Nummer = status;
            tel._E_level = level;
        }
    }

    // Each step gives nothing to go on, or the level the send ended with.
    std::optional<std::uint16_t> prepare();
    std::optional<std::uint16_t> selectionPass();
    std::optional<std::uint16_t> request();
    std::uint16_t ftpTableRequest();
    void recordLoop();
    void listDialogue();
    void statusRecord(std::uint32_t statusBase, std::uint16_t records);
};

// Steps up to the request: the parameter field, the status file, the data
// file's header and where this try starts.
std::optional<std::uint16_t> Send::prepare() {
    TransferFiles& files = run.files;
    platform::File& data = files.data;
    const Status checked = send_file_check(run, file, &text);
    if (checked != RET_OK) return endWith(checked, 3);
    if (withParameter()) {
        takeParameterData(tel, file);
        log_dbg(run, 9, "qtr_trans : P_len %hd P_Feld: %s \n", static_cast<short>(file.P_len), file.P_Feld.c_str());
    }
    if (file.dataKind != 2) {
        // Request data held in memory: only the request goes out.
        maxrec = withParameter() || file.dataKind != 3 ? 0 : maxrec;
        file._E_level = 0;
        return std::nullopt;
    }
    if (!file.statusFile.empty()) {
        if (!plainFileName(file.statusFile)) {
            nameRefused(run, file, file.statusFile);
            return endWith(file._E_Status, file._E_level);
        }
        const std::uint16_t level = convert::qtr_inistat(run, file, 0);
        if (level > 1) return endWith(file._E_Status, level);
    }
    const std::uint16_t level = readHeader(run, file, header, convert::kReadHeader);
    if (level > 1) return endWith(file._E_Status, level);
    if (header.count == 0) {
        std::int32_t counted = 0;
        const std::uint16_t walked = qtr_chkblk(run, data, header.length, counted);
        if (walked > 1) return endWith(tel._Q_Nummer, walked);
        header.count = counted;
        header.setCount(static_cast<std::uint32_t>(counted));
    }
    file.recordLength = header.recordLength();
    tel.dataLength = header.recordLength();
    tel.arec = 0;

    if (file.continuation && files.resume > header.length) {
        if (data.tell() >= files.resume || !data.seek(files.resume)) {
            data.close();
            return endWith(kPositioningError, 3);
        }
        maxrec = std::max<std::int64_t>(header.count - static_cast<std::int64_t>(files.acknowledged), 0);
    } else if (header.version >= kResumableVersion) {
        maxrec = std::max(header.count, 0);
        files.resume = header.length;
        files.acknowledged = 0;
        files.statusRecords = 0;
    } else {
        maxrec = 0;
    }
    toRead = maxrec;
    if (maxrec == 0 && file.P_Feld.rfind("DELALL", 0) != 0) {
        data.close();
        return endWith(kDataFileEmpty, 0);
    }
    file._E_level = 0;
    return std::nullopt;
}

// 'R' with a parameter file: every record read once through the key
// filter, so that the request announces only those that pass.
std::optional<std::uint16_t> Send::selectionPass() {
    TransferFiles& files = run.files;
    platform::File& data = files.data;
    std::uint16_t length = 0;
    if (readHeader(run, file, header, convert::kReadFields) > 1 || convert::PCgetlen(run, length, false) > 1)
        return endWith(tel._Q_Nummer, 3);
    std::array<std::uint8_t, convert::kBlockData> block{};
    const tables::TBF none;
    std::int64_t accepted = 0;
    for (std::int64_t read = 0; file._E_level < 3 && read < toRead; ++read) {
        const std::uint16_t level = convert::PCread(run, data, header.recordLength(), convert::SendData{block, &text},
                                                    none, 0, header.version, convert::kReadParameterPass, 1);
        if (level < 2) ++accepted;
        answerWaiting();
        if (level >= 4) return endWith(tel._Q_Nummer, level);
        if (level == 3) break;
    }
    tel.arec = 0;
    maxrec = accepted;
    if (accepted == 0) {
        tel._Q_Nummer = kNoRecordSelected;
        tel._E_level = 1;
        if (!tcp()) return end();
    }
    tel.attributes = {};
    tel.widths = {};
    tel._Q_Feldanz = 0;
    data.close();
    if (readHeader(run, file, header, convert::kReadHeader) > 1) return endWith(file._E_Status, file._E_level);
    // A resumed send goes on where the scale's acknowledgements stopped.
    if (file.continuation && files.resume > header.length) data.seek(files.resume);
    return std::nullopt;
}

// The request of the send and the check of its answer letter.
std::optional<std::uint16_t> Send::request() {
    tel.arec = static_cast<std::uint32_t>(maxrec);
    tel.maxrec = static_cast<std::int32_t>(maxrec);
    tel._AktIdent = file.commandLetter;
    tel._FolgKenn = 0;
    tel.scaleNumber = file.scaleNumber;
    // The data area may still hold an earlier answer: only parameter data
    // go out with the request.
    tel.dataLength = static_cast<std::uint16_t>((withParameter() ? tel.data.size() : 0) + 14);
    std::uint16_t failed = 0;
    if (tcp()) {
        if (withParameter() && file.commandLetter == 'S') {
            tel._AktIdent = 'L';
        } else if ((file.optionFlags & 1) != 0) {
            tel.optionFlags = file.optionFlags;
            tel._AktIdent = 's';
        } else {
            tel._AktIdent = 'K';
            work.first.msg_kind = link::kKindAttributes;
            failed = edv_req(links, work.first);
        }
    } else if (run.conf._prot == 5) {
        failed = ftpTableRequest();
    } else {
        failed = edv_req(links, work.first);
    }
    answerWaiting();
    stat_line(run);
    if (failed != 0) return end();

    const char answer = tel._AktIdent;
    if (answer == 'e') return end();
    if (std::string_view("srLk").find(answer) == std::string_view::npos) return endWith(kAnswerLetterError, 3);
    if (tcp()) {
        tel._AktIdent = file.commandLetter == 'R' ? 'r' : file.commandLetter;
        work.first.msg_kind = link::kKindDataBlock;
    }
    // The one answer file answered the whole table.
    if (run.conf._prot == 5) return end();
    return std::nullopt;
}

// The request of an FTP link of kind 5: the table's records, or the
// prepared transfer file the data file is, in one request file. An 'R'
// goes up with its records as an 'S' does: a request file without them
// would send nothing of the table.
std::uint16_t Send::ftpTableRequest() {
    link::FtpMsg& x = work.first.XML;
    work.first.msg_kind = link::kKindDataBlock;
    x.file_mode = file.dataKind;
    x.preparedFile = file._fsw;
    if (file.dataKind != 2) return edv_req(links, work.first);

    // The field list of the file's header, as the record loop of the other
    // links takes it.
    auto refused = [this](Status status, std::uint16_t level) {
        tel._Q_Nummer = status;
        tel._E_level = level;
        return level;
    };
    std::uint16_t length = 0;
    Status status = RET_OK;
    if (const std::uint16_t level = readHeader(run, file, header, convert::kReadFields); level > 1)
        return refused(file._E_Status, level);
    if (const std::uint16_t level = convert::PCgetlen(run, length, false); level > 1)
        return refused(tel._Q_Nummer, level);
    convert::PCfbl(run, work.tbf, std::span<const std::uint8_t>(header.bytes).first(header.length), status);
    TableRecords records(run, text, work.tbf, header.recordLength(), header.version, maxrec);
    x.records = &records;
    const std::uint16_t level = edv_req(links, work.first);
    x.records = nullptr;
    return level;
}

// The status records of the block just sent: the answer's status and
// level over the zeros PCread left there, and the status file's count. A
// block of several records (HDLC) has one answer for all of them.
void Send::statusRecord(std::uint32_t statusBase, std::uint16_t records) {
    TransferFiles& files = run.files;
    platform::File& status = files.status;
    if (!status.isOpen()) return;
    files.statusResume = status.tell();
    const bool fromScale = tel._TCP_Nummer != 0;
    std::array<std::uint8_t, 8> values{};
    platform::ByteWriter w(values);
    w.u32le(fromScale ? tel._TCP_Nummer : tel._Q_Nummer);
    w.u32le(fromScale ? tel._TCP_Level : tel._E_level);
    for (std::uint16_t n = 0; n < std::max<std::uint16_t>(records, 1); ++n) {
        const std::int64_t start = status.tell();
        std::array<std::uint8_t, 2> word{};
        if (!status.readExact(word)) return;
        // The record says how long it is; a length that cannot be one is
        // not written over.
        const std::uint16_t length = static_cast<std::uint16_t>(word[0] | word[1] << 8);
        if (length < 10 || length > kStatusRecordMax) {
            log_dbg(run, 9, "qtr_trans: status record length %hu\n", length);
            status.seek(start);
            return;
        }
        status.write(values);
        // Only this run writes the status file: the records read ahead stay.
        status.seekInReadAhead(start + length);
    }
    convert::HeaderBuffer count{};
    platform::ByteWriter h(count);
    h.u16le(static_cast<std::uint16_t>(kHE93Bytes));
    h.seek(2942);
    h.u32le(statusBase + tel.arec);
    convert::qtr_mkhead(run, status, count, file, convert::kHeaderCount);
}

void Send::recordLoop() {
    TransferFiles& files = run.files;
    platform::File& data = files.data;
    const std::span<const std::uint8_t> headerBytes = std::span<const std::uint8_t>(header.bytes).first(header.length);
    std::uint16_t length = 0;
    std::uint8_t fileListFlag = 0;
    if (run.conf._prot == 2) {
        // The binary blocks take the scale's field list merged with the
        // file's.
        convert::PCgetlen(run, length, true);
        convert::PCsetfbl(run, header.version, fileListFlag, headerBytes, file, work.tbf);
    } else {
        Status status = RET_OK;
        convert::PCfbl(run, work.tbf, headerBytes, status);
        convert::PCgetlen(run, length, false);
        if (tcp() && file.commandLetter == 'R' && !file.parameterFile.empty())
            links.tcp.TCPSelectFields(file, work.tbf);
    }

    tel.maxrec = static_cast<std::int32_t>(maxrec);
    tel._ablk = file._ablk;
    tel.arec = 0;
    const std::uint32_t acknowledgedBase = files.acknowledged;
    const std::uint32_t statusBase = files.statusRecords;
    // On an HDLC link the block data lie behind room for the block header
    // in the work record, where the request layer puts the header.
    std::array<std::uint8_t, convert::kBlockData> textBlock{};
    std::span<std::uint8_t> block = textBlock;
    if (run.conf._prot == 2) {
        work.first.block.assign(kBlockHeader + convert::kBlockData, 0);
        block = std::span(work.first.block).subspan(kBlockHeader);
    }
    bool last = false;
    while (file._E_level < 3 && !last) {
        tel._AktIdent = file.commandLetter == 'S' || tcp() ? 'S' : 'R';
        const std::uint32_t before = tel.arec;
        std::uint16_t level = 0;
        // The records the selection left out are read and passed over
        // too: the loop reads the file to its end, whatever number of
        // records the request announced.
        if (file.dataKind == 2 && tel.arec < toRead) {
            if (header.version >= kResumableVersion) files.resume = data.tell();
            level = convert::PCread(run, data, header.recordLength(), convert::SendData{block, &text}, work.tbf,
                                    fileListFlag, header.version, convert::kReadSend, convert::QTF_FILTER);
            if (level > 2) {
                file._E_Status = tel._Q_Nummer;
                file._E_level = level;
                tel._E_level = level;
                break;
            }
            // The text form holds one record; PCread counts it from the
            // 16-bit block counter, which a send of more than 65535
            // records runs past.
            if (run.conf._prot != 2) tel.arec = before + 1;
            log_dbg(run, 8, "qtr_trans: %s:file->_ablk=%hu \n", time_stamp().c_str(), file._ablk);
            ++file._ablk;
            ++tel._ablk;
        }
        last = tel.arec >= (file.dataKind == 2 ? toRead : maxrec);
        tel._FolgKenn = last ? 0 : 1;
        Status sent = RET_OK;
        if (level < 2) {
            tel._TCP_Nummer = 0;
            tel._TCP_Level = 0;
            sent = edv_se_data(links, work.first);
        }
        answerWaiting();
        if (tel.arec % 10 == 0) stat_line(run);
        // A block that cannot be written on a TCP link has lost its line,
        // as a read that stays silent: the command reconnects and resumes.
        if (sent == kComWriteError && tcp()) tel._E_level = std::max<std::uint16_t>(tel._E_level, 4);
        if (sent != RET_OK) {
            // The records of the blocks acknowledged before this one are
            // done; a retry starts with this block's first record.
            files.acknowledged = acknowledgedBase + before;
            files.statusRecords = statusBase + before;
            file._E_Status = tel._Q_Nummer;
            file._E_level = tel._E_level;
        } else {
            if (tel._AktIdent == 'e') file._E_Status = tel._Q_Nummer;
            if (last && (tel._AktIdent == 's' || tel._AktIdent == 'r') && header.version >= kResumableVersion) {
                file.continuation = 0;
                files.resume = 0;
                files.acknowledged = 0;
                files.statusRecords = 0;
            }
            if (tel._TCP_Nummer != 0 && !tel.reported) {
                scaleStatus = tel._TCP_Nummer;
                scaleLevel = tel._TCP_Level;
                if (!tel.messageText.empty()) file.messageText = cutTo(tel.messageText, kMessageTextMax);
            }
        }
        statusRecord(statusBase, run.conf._prot == 2 && level < 2 ? tel.recordsPerBlock : 1);
        if (level == 2) {
            // A record the key filter left out has its reason in the status
            // file; for the send it counts as done.
            tel._Q_Nummer = RET_OK;
            tel._E_level = 0;
        }
    }
}

void Send::listDialogue() {
    if (tcp()) {
        file.commandLetter = 'L';
        tel._AktIdent = 'L';
        work.first.msg_kind = link::kKindNoAnswer;
        if (file._E_level < 3 && edv_req(links, work.first) != 0) {
            file._E_Status = tel._Q_Nummer;
            file._E_level = tel._E_level;
        }
        answerWaiting();
    }
    work.first.msg_kind = link::kKindFetch;
    while (tel._E_level < 3 && tel._FolgKenn == 1) {
        receiveBlock(links, file, work);
        if (tcp() && tel._AktIdent == 'l') {
            file._E_Status = tel._Q_Nummer;
            const int skipped = links.tcp.TPCReadDummy(work.first);
            if (skipped > 1) {
                qtr_dunlock(run);
                tel._E_level = static_cast<std::uint16_t>(skipped);
            }
        } else if (!tcp() && tel._AktIdent == 's') {
            file._E_Status = tel._Q_Nummer;
        }
    }
    if (tel.arec > 0) --tel.arec;
}

}  // namespace

std::uint16_t tableSend(link::Links& links, QtrFile& file, TransferWork& work) {
    Run& run = links.run;
    Tel& tel = run.tel;
    run.conf.ftpPollTicks = static_cast<std::uint16_t>(run.devf.PFTI > 0 ? run.devf.PFTI : 100);
    Send send(links, file, work);
    if (!dataFileOfTable(run, file)) return send.endWith(file._E_Status, file._E_level);
    if (file.dataKind == 0) file.dataKind = 2;
    std::uint16_t kind = file.dataKind;
    if (link::XMLCheckHeader(run, file._fsw, kind) == RET_OK && kind == 3) file.dataKind = 3;
    tel.dataKind = file.dataKind;
    tel.tableName = paddedTable(file._D_Name);

    file._E_level = 0;
    if (const auto ended = send.prepare()) return *ended;
    if (file.commandLetter == 'R' && !file.parameterFile.empty() && file.dataKind == 2)
        if (const auto ended = send.selectionPass()) return *ended;
    if (const auto ended = send.request()) return *ended;
    if (!send.withParameter() || tel._AktIdent == 'r')
        send.recordLoop();
    else
        send.listDialogue();
    return send.end();
}

}  // namespace ovrix::control
