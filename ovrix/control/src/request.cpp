/*
 * Carries out the exchanges with a scale over the link kind held in run.conf._prot: a request and
 * its answer, the sending and fetching of data blocks, and the close of a fetch. edv_req clears
 * the result and hands the request to the TCP, HDLC or FTP version, which decodes the answer into
 * run.tel and run.scale. Data blocks then go out through edv_se_data or come in through
 * edv_re_data, and edv_re_end finishes an FTP fetch. The functions share run.tel: _AktIdent holds
 * the sent letter until a received one replaces it, and _Q_Nummer and _E_level carry status and
 * severity back to the caller.
 */
#include "ovrix_control/request.h"

#include <algorithm>
#include <cstring>

#include "ovrix_control/receive_checks.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/bytes.h"
#include "platform/numconv.h"
#include "request_hdlc.h"

namespace ovrix::control {
namespace {

// The text widths serve twice: takeProgramAnswer cuts the received texts to them and
// storeProgramAnswer writes the record with them. Changing one moves every field behind it in the
// stored record.
constexpr std::size_t kProgText = 12;
constexpr std::size_t kKundText = 80;
constexpr std::size_t kSondText = 20;

// A negative statusRow means there is no row to draw on, so the letter is dropped.
void showField(Run& run, char letter) {
    if (run.conf.statusRow >= 0) status_field(run, letter);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The answer letter a request expects; '\0' when it expects none.
char expectedAnswer(char sent) {
    // 'N' gives 'n', for example. 'H' is not in the list because both callers settle it before
    // they wait for an answer.
    return std::string_view("NMPKESR").find(sent) != std::string_view::npos ? lower(sent) : '\0';
}

std::uint32_t decimalValue(std::string_view value) { return platform::strtoul32(value, 10); }

// The program answer's fields into the telegram state's data and the run's
// knowledge of the scale program. `dateField` names its 32-bit date field:
// "IBDT" on TCP links, "GDAT" in FTP answer files.
void takeProgramAnswer(link::Links& links, const link::TcpMsg& m, std::string_view dateField) {
    Run& run = links.run;
    Tel& tel = run.tel;
    ProgramAnswer a;
    std::size_t length = 0;
    // deidx is inclusive, and the second bound keeps the index below pwidx even when deidx lies
    // beyond it.
    for (std::size_t i = m.dsidx; i <= m.deidx && i < m.pwidx; ++i) {
        const std::string_view f = link::fieldText(m, i);
        // A field shorter than four characters holds no whole symbol, and substr(4) would throw on
        // it.
        if (f.size() < 4) continue;
        const std::string_view symbol = f.substr(0, 4);
        const std::string_view value = f.substr(4);
        if (symbol == "FLAG") {
            a.FLAG = static_cast<std::uint8_t>(decimalValue(value));
            // The length adds up the binary size of the numbers, not the digits received: 1 for
            // FLAG, 1 for VERS, 2 for REV and 4 for DATE make 8, the least that is accepted below.
            length += 1;
        } else if (symbol == "VERS") {
            a.VERS = static_cast<std::uint8_t>(decimalValue(value));
            length += 1;
        } else if (symbol == "REV ") {
            a.REV = static_cast<std::uint16_t>(decimalValue(value));
            length += 2;
        } else if (symbol == "DATE") {
            a.DATE = decimalValue(value);
            length += 4;
        } else if (symbol == "PROG") {
            a.PROG = cutTo(value, kProgText);
            length += value.size();
        } else if (symbol == "KUND") {
            a.KUND = cutTo(value, kKundText);
            length += value.size();
        } else if (symbol == "SOND") {
            a.SOND = cutTo(value, kSondText);
            length += value.size();
        } else if (symbol == "LDBV") {
            a.LDBV = static_cast<std::uint16_t>(decimalValue(value));
            length += 2;
        } else if (symbol == "LDBR") {
            a.LDBR = static_cast<std::uint16_t>(decimalValue(value));
            length += 2;
        } else if (symbol == dateField) {
            a.IBDT = decimalValue(value);
            length += 4;
        } else if (symbol == "COPG") {
            a.COPG = static_cast<std::uint16_t>(decimalValue(value));
            length += 2;
        }
    }
    // Limited before the cast, so that a large sum cannot wrap round to a small length and fail
    // the check for 8.
    tel.dataLength = static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF));
    storeProgramAnswer(tel, a);
    // With less than the eight bytes of FLAG, VERS, REV and DATE the version counts as unknown:
    // scaleVersion becomes 0 and run.scale keeps its earlier contents.
    if (tel.dataLength < 8) {
        run.conf.scaleVersion = 0;
        return;
    }
    takeScaleProgram(run, a, true);
    // The version has already been taken into run.scale here, so the caller gets the error at
    // level 6 and the known version together.
    if (a.VERS < 2 && run.conf.scaleType == 'S') {
        tel._E_level = 6;
        tel._Q_Nummer = kScaleProgramTooOld;
    }
}

// Gathers the fields in whatever order they come and then writes the record in its fixed order.
// The length is the whole record once a WLIS field was seen, even an empty one; otherwise it is 4
// for each number received, so WRSO and WRIS alone give 8.
void takeWareAnswer(link::Links& links, const link::TcpMsg& m) {
    Tel& tel = links.run.tel;
    std::uint32_t WRSO = 0, WRIS = 0;
    std::string list;
    bool withList = false;
    std::size_t length = 0;
    tel._FolgKenn = 0;
    for (std::size_t i = m.dsidx; i <= m.deidx && i < m.pwidx; ++i) {
        const std::string_view f = link::fieldText(m, i);
        if (f.size() < 4) continue;
        const std::string_view symbol = f.substr(0, 4);
        if (symbol == "WRSO") {
            WRSO = decimalValue(f.substr(4));
            length += 4;
        } else if (symbol == "WRIS") {
            WRIS = decimalValue(f.substr(4));
            length += 4;
        } else if (symbol == "WLIS") {
            // Cut here and not just when written, so that the length word in the record agrees
            // with the bytes that follow it.
            list = cutTo(f.substr(4), kWareListBytes);
            withList = true;
        }
    }
    tel.data.assign(kWareAnswerBytes, 0);
    platform::ByteWriter w(tel.data);
    w.u32le(WRSO);
    w.u32le(WRIS);
    w.u16le(static_cast<std::uint16_t>(list.size()));
    w.text(list, kWareListBytes);
    tel.dataLength = static_cast<std::uint16_t>(withList ? kWareAnswerBytes : length);
}

// An accepted first answer into the telegram state. The answer's data
// length is that of what it brought: the decoded PROG and WARE answers, the
// attribute rows; any other answer brings none, so no answer file is
// written for it.
void takeAnswer(link::Links& links, link::TelMsg& msg, const std::string& table, std::string_view dateField) {
    Tel& tel = links.run.tel;
    link::TcpMsg& m = msg.TCPMSG;
    tel.dataLength = 0;
    // 'k' answers the request 'K'. TCPReadAtt has to run before the length is worked out, because
    // the number of rows is read from _Q_Feldanz after it.
    if (tel._AktIdent == 'k') {
        tel._FolgKenn = 1;
        links.tcp.TCPReadAtt(msg);
        tel.dataLength = static_cast<std::uint16_t>(tel._Q_Feldanz * tables::kHE93Layout.slotSize);
        link::resetReceiveState(m);
    } else if (tel._AktIdent == 'n' && table == "WARE  ") {
        // The table names are compared with their trailing blanks, so the caller must pass the
        // name padded to six characters.
        takeWareAnswer(links, m);
    } else if (tel._AktIdent == 'n' && table == "PROG  ") {
        takeProgramAnswer(links, m, dateField);
    }
}

void resetIndexes(link::TelMsg& msg) {
    link::resetReceiveState(msg.TCPMSG);
    msg.TCPMSG.s_widx = 0;
}

// Writes fixed text and looks at no state; it is true because the callers reset the receive state
// just before.
void traceEmpty(Run& run, const char* who) {
    log_dbg(run, 9, "%s: tel->TCPMSG.r_bstat=TCP_BUF_EMPTY\n", who);
    log_dbg(run, 9, "%s: tel->TCPMSG.r_tstat=TCP_BUF_EMPTY\n", who);
}

std::uint16_t tcpRequest(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    link::TcpMsg& m = msg.TCPMSG;
    const std::string table = padTo(tel.tableName, 6);
    if (table == "PROG  " || table == "UHR   ") run.linkConnected = 0;
    if (run.conf.statusRow >= 0) {
        status_field(run, 'P');
        status_field(run, 'M');
    }
    // Kept because the received letter replaces the one in tel, and the answer is judged by the
    // letter that was sent.
    const char sent = tel._AktIdent;
    // On TCP no telegram goes out for 'S'. The answer 's' is set here, and the data blocks follow
    // through edv_se_data.
    if (sent == 'S') {
        tel._AktIdent = 's';
        resetIndexes(msg);
        return tel._E_level;
    }
    // A prepared fetch keeps the send state it came with; a reset would throw its fields away
    // before TCPPut sends them.
    if (msg.msg_kind != link::kKindFetchPrepared) link::resetSendState(m);
    tel._Q_Nummer = links.tcp.TCPPut(msg);
    if (!edv_conn_msg(links, msg)) return tel._E_level;

    tel._ablk = 0;
    tel.maxrec = 1;
    // Goes round again just for an answer that names another table; every other outcome leaves the
    // loop.
    for (;;) {
        link::resetReceiveState(m);
        traceEmpty(run, "edv_req");
        // 'H' does not wait here: the letter 'h' and the follow-up flag 1 are set as though an
        // answer had come, and edv_re_data reads the blocks.
        if (sent == 'H') {
            tel._AktIdent = 'h';
            tel._FolgKenn = 1;
            break;
        }
        if (msg.msg_kind == link::kKindNoAnswer) {
            if (sent == 'L') tel._AktIdent = 'l';
            tel._FolgKenn = 1;
            break;
        }
        // Declared inside the loop, so every turn starts again with the full kWaitForAnswer.
        std::int16_t wait = kWaitForAnswer;
        if (!TCP_recv_check(links, msg, wait)) break;
        if (tel._AktIdent != expectedAnswer(sent)) {
            log_dbg(run, 5, "edv_req: g_tel._AktIdent = %c\n", tel._AktIdent ? tel._AktIdent : ' ');
            tel._E_level = 5;
            tel._Q_Nummer = kAnswerLetterError;
            ++tel.errorCount;
            break;
        }
        if (m.r_D_Name != m.s_D_Name) {
            // An answer for another table is passed over; the right one may
            // still come.
            tel._E_level = 3;
            tel._Q_Nummer = kAnswerTableError;
            continue;
        }
        takeAnswer(links, msg, table, "IBDT");
        break;
    }
    // The received fields are dropped here, so whatever a caller needs must already have been
    // decoded into tel by takeAnswer.
    resetIndexes(msg);
    return tel._E_level;
}

// The request as an XML transfer file in the server's in folder, its answer
// from the out folder.
std::uint16_t ftpRequest(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    link::TcpMsg& m = msg.TCPMSG;
    link::FtpMsg& x = msg.XML;
    link::XmlTransfer& r = x.request;
    const std::string table = padTo(tel.tableName, 6);
    const char sent = tel._AktIdent;
    // The answer of an earlier request is read no further.
    x.answer.close();
    x.answerOpen = false;
    x.answer_name.clear();
    // Unlike on TCP, 'S' does go out here: the indexes are reset and the request file is still
    // written and sent.
    if (sent == 'S') {
        resetIndexes(msg);
    } else if (msg.msg_kind != link::kKindFetchPrepared) {
        link::resetSendState(m);
    }
    r.tableName = table;
    r.scaleNumber = static_cast<std::int16_t>(tel.scaleNumber);
    r.commandLetter = sent;
    r.reqName = link::requestName(table, tel.scaleNumber, sent, 0);
    // The name is built with index 0 and goes through FTPGetNextIdx before a file is written under
    // it, so this call has to stay ahead of both ways of making the file.
    links.ftp.FTPGetNextIdx(r.reqName, link::kFtpInFolder);
    tel._Q_Nummer = RET_OK;
    if (table == "PROG  " || table == "UHR   ") run.linkConnected = 0;

    Status status = RET_OK;
    // Mode 2 writes the request from the message, header first and data after a good header. The
    // other modes copy a file prepared earlier to the request's name.
    if (x.file_mode == 2) {
        status = link::XMLWriteHeader(run, r);
        if (status == RET_OK) status = link::XMLWriteData(run, r, 1);
    } else if (file_copy(x.preparedFile, r.reqName, 0) != 0) {
        status = kLockCreateError;  // 25133: the request file cannot be made
    }
    if (status == RET_OK) status = links.ftp.FTPPut(msg);
    // A request that did not go up ends at level 3, reported.
    if (status != RET_OK) {
        tel._Q_Nummer = status;
        tel._E_level = 3;
    }
    if (!ftp_report(links)) return tel._E_level;
    tel._ablk = 0;
    tel.arec = 0;
    tel.maxrec = 1;
    // The table check below compares the answer with s_D_Name, so the sent letter and table are
    // entered here by hand. Copying six characters relies on the padding above.
    m.s_AktIdent = sent;
    std::copy_n(table.begin(), 6, m.s_D_Name.begin());

    // received says that an answer came, accepted that it was also the right one and was decoded.
    // The clean-up at the end needs both.
    bool received = false;
    bool accepted = false;
    link::resetReceiveState(m);
    traceEmpty(run, "edv_req");
    if (sent == 'H') {
        tel._AktIdent = 'h';
        tel._FolgKenn = 1;
    } else if (msg.msg_kind == link::kKindNoAnswer) {
        if (sent == 'L') tel._AktIdent = 'l';
        tel._FolgKenn = 1;
    } else {
        std::int16_t wait = kWaitForAnswer;
        // Nothing received: the receive check has set and reported why.
        received = FTP_recv_check(links, msg, wait) != 0;
        if (received && tel._AktIdent != expectedAnswer(sent)) {
            log_dbg(run, 5, "edv_req: g_tel._AktIdent = %c\n", tel._AktIdent ? tel._AktIdent : ' ');
            tel._E_level = 5;
            tel._Q_Nummer = kAnswerLetterError;
            ++tel.errorCount;
        } else if (received && m.r_D_Name != m.s_D_Name) {
            // The same answer file would be found again and again: an
            // answer for another table ends the request.
            tel._E_level = 3;
            tel._Q_Nummer = kAnswerTableError;
        } else if (received) {
            accepted = true;
            takeAnswer(links, msg, table, "GDAT");
        }
    }
    // An accepted answer is finished in every mode, a refused one just when file_mode is not 2.
    // After 'H' both flags are false, so the answer file stays for edv_re_data until edv_re_end.
    if (accepted || (received && x.file_mode != 2)) {
        const Status removed = links.ftp.FTPEndAnswer(msg);
        if (removed != RET_OK) {
            // A failed removal becomes the result of the request even when its answer was good.
            tel._Q_Nummer = removed;
            tel._E_level = 3;
        }
    }
    return tel._E_level;
}

}  // namespace

// Writes the record in the order of its fields, with the numbers low byte first whatever order the
// scale uses, so TCP, FTP and HDLC answers look alike to a reader. The numbers ahead of PROG take
// 1 + 1 + 2 + 4 = 8 bytes. It leaves dataLength to the caller.
void storeProgramAnswer(Tel& tel, const ProgramAnswer& a) {
    tel.data.assign(kProgAnswerBytes, 0);
    platform::ByteWriter w(tel.data);
    w.u8(a.FLAG);
    w.u8(a.VERS);
    w.u16le(a.REV);
    w.u32le(a.DATE);
    w.text(a.PROG, kProgText);
    w.text(a.KUND, kKundText);
    w.text(a.SOND, kSondText);
    w.u16le(a.LDBV);
    w.u16le(a.LDBR);
    w.u32le(a.IBDT);
    w.u16le(a.COPG);
}

// Without texts just the scale number, FLAG, VERS, REV and the combined version are taken; the
// other fields of run.scale keep what an earlier answer left there.
void takeScaleProgram(Run& run, const ProgramAnswer& a, bool withTexts) {
    ScaleProgram& sp = run.scale;
    sp.scaleNumber = run.tel.scaleNumber;
    sp.FLAG = a.FLAG;
    sp.VERS = a.VERS;
    sp.REV = a.REV;
    // VERS 7 with REV 20 gives 720, the form in which versions are compared throughout.
    run.conf.scaleVersion = static_cast<std::uint16_t>(a.VERS * 100 + a.REV);
    if (!withTexts) return;
    // Fields that the scale's version is too old for are left as they were: LDBV, LDBR and IBDT
    // count from 720, COPG from 800.
    if (run.conf.scaleVersion >= 720) {
        sp.LDBV = a.LDBV;
        sp.LDBR = a.LDBR;
        sp.IBDT = a.IBDT;
        if (run.conf.scaleVersion >= 800) sp.COPG = a.COPG;
    }
    sp.PROG = a.PROG;
    sp.DATE = a.DATE;
    sp.KUND = a.KUND;
    sp.SOND = a.SOND;
    version_block(run);
}

// Status and level are cleared first, so what stands in tel afterwards belongs to this request.
// The link functions' own return values are not used; their results are read from tel.
std::uint16_t edv_req(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    tel._Q_Nummer = RET_OK;
    tel._E_level = 0;
    if (run.conf._prot == 1) {
        tcpRequest(links, msg);
    } else if (run.conf._prot == 2) {
        hdlcRequest(links, msg);
    } else if (run.conf._prot == 5) {
        ftpRequest(links, msg);
    } else {
        log_dbg(run, 9, "edv_req: no layer for link kind %d\n", static_cast<int>(run.conf._prot));
    }
    if (tel._Q_Nummer != RET_OK) showField(run, 'E');
    return tel._E_level;
}

Status edv_se_get(link::Links& links, link::TelMsg& msg, std::int16_t waitMode, std::uint16_t expectedDummies) {
    Run& run = links.run;
    Tel& tel = run.tel;
    log_dbg(run, 9, "edv_se_get: %s", time_stamp().c_str());
    if (run.conf._prot == 2) {
        hdlcSendGet(links, msg, waitMode, expectedDummies);
        return tel._Q_Nummer;
    }
    link::resetReceiveState(msg.TCPMSG);
    traceEmpty(run, "edv_se_get");
    if (!TCP_recv_check(links, msg, waitMode)) {
        // With a waitMode of 0 or more, no answer is marked by kNotABlockField, which edv_se_data
        // turns into success. A negative waitMode leaves the status of the receive check.
        if (waitMode >= 0) tel._Q_Nummer = kNotABlockField;
    } else if (tel._AktIdent != 's' && tel._AktIdent != 'r') {
        ++tel.errorCount;
        tel._E_level = 4;
        tel._Q_Nummer = kAnswerLetterError;
    }
    return tel._Q_Nummer;
}

Status edv_se_data(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    if (run.conf._prot == 2) {
        hdlcSendData(links, msg);
    } else {
        tel._Q_Nummer = links.tcp.TCPPut(msg);
        if (edv_conn_msg(links, msg)) {
            showField(run, 'A');
            edv_se_get(links, msg, kWaitForAnswer);
        }
    }
    // kNotABlockField says that there was no answer telegram to judge, which is no error for a
    // sender.
    if (tel._Q_Nummer == kNotABlockField) tel._Q_Nummer = RET_OK;
    log_dbg(run, 9, "edv_se_data: g_tel._E_level=%hd, g_tel._Q_Nummer=%hu \n", static_cast<short>(tel._E_level),
            tel._Q_Nummer);
    return tel._Q_Nummer;
}

Status edv_re_data(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    log_dbg(run, 9, "edv_re_data: %s", time_stamp().c_str());
    if (run.conf._prot == 2) {
        hdlcReceiveData(links, msg);
        if (tel._Q_Nummer != RET_OK) showField(run, 'E');
        return tel._Q_Nummer;
    }
    // Saved before the wait because the received handle replaces it in tel; a block from another
    // action is recognised by the difference.
    const std::uint16_t handle = tel._IntAktHan;
    std::int16_t wait = kWaitForAnswer;
    // The blocks of an FTP fetch come from its answer file.
    const bool got = run.conf._prot == 5 ? FTP_recv_check(links, msg, wait) : TCP_recv_check(links, msg, wait);
    if (got && std::string_view("hlsr").find(tel._AktIdent) != std::string_view::npos && tel._IntAktHan != handle) {
        tel._E_level = 3;
        tel._Q_Nummer = kActionHandleError;
    }
    if (tel._Q_Nummer != RET_OK) showField(run, 'E');
    return tel._Q_Nummer;
}

Status edv_re_quit(link::Links& links, link::TelMsg& msg) {
    // HDLC is left out as well, because hdlcReceiveData itself sends the acknowledgement for the
    // last block.
    Run& run = links.run;
    // The FTP links acknowledge nothing: the answer file holds every block.
    if (run.conf._prot != 2 && run.conf._prot != 4 && run.conf._prot != 5) links.tcp.TCPRecvQuit(msg);
    return run.tel._Q_Nummer;
}

Status edv_re_end(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    if (run.conf._prot != 5) return RET_OK;
    const Status removed = links.ftp.FTPEndAnswer(msg);
    // An error of level 3 or higher already standing in tel is kept, but the removal's own status
    // is still returned.
    if (removed != RET_OK && run.tel._E_level < 3) {
        run.tel._Q_Nummer = removed;
        run.tel._E_level = 3;
    }
    return removed;
}

}  // namespace ovrix::control
