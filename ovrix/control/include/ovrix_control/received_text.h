#pragma once
// The received text of the TCP telegram transport as the record conversion
// walks it: the receive buffer and its field table, the block walk of the
// transport, and the acknowledgement of the request layer.
#include "ovrix_control/request.h"
#include "ovrix_convert/telegram_to_table.h"
#include "ovrix_link/link_open.h"

namespace ovrix::control {

class TcpReceivedText : public convert::ReceivedText {
public:
    TcpReceivedText(link::Links& links, link::TelMsg& msg) : m_links(links), m_msg(msg), m(msg.TCPMSG) {}

    std::span<const std::uint8_t> recv_buf() const override { return std::span<const std::uint8_t>(m.recv_buf); }
    std::uint16_t pwesc(std::uint16_t index) const override {
        return m.field_table[std::min<std::size_t>(index, link::kFieldEntries - 1)].pwesc;
    }
    bool isBlk(std::uint16_t index) const override { return link::blockFieldAt(m, index); }
    std::uint16_t r_ridx() const override { return m.r_ridx; }
    void set_r_ridx(std::uint16_t value) override { m.r_ridx = value; }
    std::uint16_t r_widx() const override { return m.r_widx; }
    std::uint16_t receidx() const override { return m.receidx; }
    std::uint16_t deidx() const override { return m.deidx; }
    std::uint16_t r_bstat() const override { return m.r_bstat; }
    void set_r_bstat(std::uint16_t value) override { m.r_bstat = value; }
    void set_r_tstat(std::uint16_t value) override { m.r_tstat = value; }
    std::uint16_t TCPReadData(tables::TBF& tbf) override { return m_links.tcp.TCPReadData(m_msg, tbf); }
    void TCPReadBlock() override { m_links.tcp.TCPReadBlock(m_msg); }
    void edv_re_quit() override { control::edv_re_quit(m_links, m_msg); }

private:
    link::Links& m_links;
    link::TelMsg& m_msg;
    link::TcpMsg& m;
};

}  // namespace ovrix::control
