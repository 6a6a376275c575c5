#include "ovrix_control/request.h"

#include <algorithm>
#include <cstring>

#include "ovrix_control/receive_checks.h"
#include "request_hdlc.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/bytes.h"
#include "platform/numconv.h"

namespace ovrix::control {
namespace {

constexpr std::size_t kProgText = 12;
constexpr std::size_t kKundText = 80;
constexpr std::size_t kSondText = 20;

void showField(Run& run, char letter) {
    if (run.conf.statusRow >= 0) status_field(run, letter);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The answer letter a request expects; '\0' when it expects none.
char expectedAnswer(char sent) {
    return std::string_view("NMPKESR").find(sent) != std::string_view::npos ? lower(sent) : '\0';
}

bool hasLayer(std::uint8_t kind, Tel& tel) {
    if (kind != 2 && kind != 5) return true;
    tel._E_level = 6;
    tel._Q_Nummer = EDV_PARNOTOK_E;
    return false;
}

std::uint32_t decimalValue(std::string_view value) { return platform::strtoul32(value, 10); }

// The program answer's fields into the telegram state's data and the run's
// knowledge of the scale program.
void takeProgramAnswer(link::Links& links, const link::TcpMsg& m) {
    Run& run = links.run;
    Tel& tel = run.tel;
    std::uint8_t FLAG = 0, VERS = 0;
    std::uint16_t REV = 0, LDBV = 0, LDBR = 0, COPG = 0;
    std::uint32_t DATE = 0, IBDT = 0;
    std::string PROG, KUND, SOND;
    std::size_t length = 0;
    for (std::size_t i = m.dsidx; i <= m.deidx && i < m.pwidx; ++i) {
        const std::string_view f = link::fieldText(m, i);
        if (f.size() < 4) continue;
        const std::string_view symbol = f.substr(0, 4);
        const std::string_view value = f.substr(4);
        if (symbol == "FLAG") { FLAG = static_cast<std::uint8_t>(decimalValue(value)); length += 1; }
        else if (symbol == "VERS") { VERS = static_cast<std::uint8_t>(decimalValue(value)); length += 1; }
        else if (symbol == "REV ") { REV = static_cast<std::uint16_t>(decimalValue(value)); length += 2; }
        else if (symbol == "DATE") { DATE = decimalValue(value); length += 4; }
        else if (symbol == "PROG") { PROG = cutTo(value, kProgText); length += value.size(); }
        else if (symbol == "KUND") { KUND = cutTo(value, kKundText); length += value.size(); }
        else if (symbol == "SOND") { SOND = cutTo(value, kSondText); length += value.size(); }
        else if (symbol == "LDBV") { LDBV = static_cast<std::uint16_t>(decimalValue(value)); length += 2; }
        else if (symbol == "LDBR") { LDBR = static_cast<std::uint16_t>(decimalValue(value)); length += 2; }
        else if (symbol == "IBDT") { IBDT = decimalValue(value); length += 4; }
        else if (symbol == "COPG") { COPG = static_cast<std::uint16_t>(decimalValue(value)); length += 2; }
    }
    tel.dataLength = static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF));
    tel.data.assign(kProgAnswerBytes, 0);
    platform::ByteWriter w(tel.data);
    w.u8(FLAG);
    w.u8(VERS);
    w.u16le(REV);
    w.u32le(DATE);
    w.text(PROG, kProgText);
    w.text(KUND, kKundText);
    w.text(SOND, kSondText);
    w.u16le(LDBV);
    w.u16le(LDBR);
    w.u32le(IBDT);
    w.u16le(COPG);

    if (tel.dataLength < 8) {
        run.conf.scaleVersion = 0;
        return;
    }
    ScaleProgram& sp = run.scale;
    sp.scaleNumber = tel.scaleNumber;
    sp.FLAG = FLAG;
    sp.VERS = VERS;
    sp.REV = REV;
    run.conf.scaleVersion = static_cast<std::uint16_t>(VERS * 100 + REV);
    if (run.conf.scaleVersion >= 720) {
        sp.LDBV = LDBV;
        sp.LDBR = LDBR;
        sp.IBDT = IBDT;
        if (run.conf.scaleVersion >= 800) sp.COPG = COPG;
    }
    sp.PROG = PROG;
    sp.DATE = DATE;
    sp.KUND = KUND;
    sp.SOND = SOND;
    version_block(run);
    if (VERS < 2 && run.conf.scaleType == 'S') {
        tel._E_level = 6;
        tel._Q_Nummer = kScaleProgramTooOld;
    }
}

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
        if (symbol == "WRSO") { WRSO = decimalValue(f.substr(4)); length += 4; }
        else if (symbol == "WRIS") { WRIS = decimalValue(f.substr(4)); length += 4; }
        else if (symbol == "WLIS") {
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

void resetIndexes(link::TelMsg& msg) {
    link::resetReceiveState(msg.TCPMSG);
    msg.TCPMSG.s_widx = 0;
}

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
    const char sent = tel._AktIdent;
    if (sent == 'S') {
        tel._AktIdent = 's';
        resetIndexes(msg);
        return tel._E_level;
    }
    if (msg.msg_kind != link::kKindFetchPrepared) link::resetSendState(m);
    tel._Q_Nummer = links.tcp.TCPPut(msg);
    if (!edv_conn_msg(links, msg)) return tel._E_level;

    tel._ablk = 0;
    tel.maxrec = 1;
    for (;;) {
        link::resetReceiveState(m);
        traceEmpty(run, "edv_req");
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
        // The answer's data length is that of what it brought: the decoded
        // PROG and WARE answers, the attribute rows; any other answer brings
        // none, so no answer file is written for it.
        tel.dataLength = 0;
        if (tel._AktIdent == 'k') {
            tel._FolgKenn = 1;
            links.tcp.TCPReadAtt(msg);
            tel.dataLength = static_cast<std::uint16_t>(tel._Q_Feldanz * tables::kHE93Layout.slotSize);
            link::resetReceiveState(m);
        } else if (tel._AktIdent == 'n' && table == "WARE  ") {
            takeWareAnswer(links, m);
        } else if (tel._AktIdent == 'n' && table == "PROG  ") {
            takeProgramAnswer(links, m);
        }
        break;
    }
    resetIndexes(msg);
    return tel._E_level;
}

}  // namespace

std::uint16_t edv_req(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    Tel& tel = run.tel;
    tel._Q_Nummer = RET_OK;
    tel._E_level = 0;
    if (run.conf._prot == 1) {
        tcpRequest(links, msg);
    } else if (run.conf._prot == 2) {
        hdlcRequest(links, msg);
    } else if (!hasLayer(run.conf._prot, tel)) {
        log_dbg(run, 9, "edv_req: no layer for link kind %d\n", static_cast<int>(run.conf._prot));
    }
    if (tel._Q_Nummer != RET_OK) showField(run, 'E');
    return tel._E_level;
}

Status edv_se_get(link::Links& links, link::TelMsg& msg, std::int16_t waitMode) {
    Run& run = links.run;
    Tel& tel = run.tel;
    log_dbg(run, 9, "edv_se_get: %s", time_stamp().c_str());
    if (!hasLayer(run.conf._prot == 5 ? 1 : run.conf._prot, tel)) return tel._Q_Nummer;
    link::resetReceiveState(msg.TCPMSG);
    traceEmpty(run, "edv_se_get");
    if (!TCP_recv_check(links, msg, waitMode)) {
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
    if (!hasLayer(run.conf._prot == 5 ? 1 : run.conf._prot, tel)) return tel._Q_Nummer;
    tel._Q_Nummer = links.tcp.TCPPut(msg);
    if (edv_conn_msg(links, msg)) {
        showField(run, 'A');
        edv_se_get(links, msg, kWaitForAnswer);
    }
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
    const std::uint16_t handle = tel._IntAktHan;
    std::int16_t wait = kWaitForAnswer;
    if (TCP_recv_check(links, msg, wait) && std::string_view("hlsr").find(tel._AktIdent) != std::string_view::npos &&
        tel._IntAktHan != handle) {
        tel._E_level = 3;
        tel._Q_Nummer = kActionHandleError;
    }
    if (tel._Q_Nummer != RET_OK) showField(run, 'E');
    return tel._Q_Nummer;
}

Status edv_re_quit(link::Links& links, link::TelMsg& msg) {
    Run& run = links.run;
    if (run.conf._prot != 2) links.tcp.TCPRecvQuit(msg);
    return run.tel._Q_Nummer;
}

}  // namespace ovrix::control
