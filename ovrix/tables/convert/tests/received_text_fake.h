/*
 * Cuts the text into fields once, in the constructor, and then serves the current block from the
 * resulting index range. TCPReadData looks for symbols between m_recsidx and m_receidx, and
 * TCPReadBlock moves that range to the next block of the same table and letter. Those two count
 * fields, while m_ridx, m_widx and the places written into the TBF are byte positions in the
 * buffer. A lookup describes one block, so it has to run again after TCPReadBlock.
 */
#pragma once
// A stand-in for the TCP telegram transport's receive side: a received text
// cut into ESC-ended fields, the first block of a fetch located, and the
// walk from block to block and the lookup of the transfer field list's
// symbols as the transport does them. Test double only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ovrix_convert/statuses.h"
#include "ovrix_convert/telegram_to_table.h"
#include "ovrix_run/run.h"

namespace convert_testing {

inline constexpr char kEsc = 0x1B;

class FakeReceivedText : public ovrix::convert::ReceivedText {
public:
    FakeReceivedText(ovrix::Run& run, std::string_view text) : m_run(run), m_buf(text.begin(), text.end()) {
        using namespace ovrix::convert;
        // Cut the fields: a "BLK " field that does not open the buffer
        // completes a block.
        m_starts.push_back(0);
        for (std::uint16_t p = 0; p < m_buf.size(); ++p) {
            if (m_buf[p] != kEsc) continue;
            // The end is stored before isBlk is asked, because field() returns an empty view for
            // an index that m_ends does not hold yet.
            m_ends.push_back(p);
            const std::uint16_t index = static_cast<std::uint16_t>(m_ends.size() - 1);
            m_deidx = index;
            // Set anew for each field, so the last closed field decides the status.
            m_tstat = isBlk(index) && m_starts[index] != 0 ? TCP_BUF_COMPL : TCP_BUF_DATMI;
            m_starts.push_back(static_cast<std::uint16_t>(p + 1));
        }
        m_widx = static_cast<std::uint16_t>(m_buf.size());
        // The first block of a fetch: table name, command, data fields, "BLK ".
        int step = 0;
        for (std::uint16_t i = 0; i < m_ends.size(); ++i) {
            const std::string_view f = field(i);
            if (step == 0) {
                if (isBlk(i)) continue;
                m_name = std::string(f.substr(0, 6));
                m_bstat = TCP_BUF_DATMI;
                step = 1;
            } else if (step == 1) {
                m_letter = f.empty() ? 0 : f[0];
                step = 2;
            } else if (step == 2) {
                // The field behind the command is taken as the first data field without a look at
                // its content.
                m_recsidx = i;
                step = 3;
            } else if (isBlk(i)) {
                // With the fields "WARE  ", "h01", "ARTN5", "BLK 1" the data range is field 2 to
                // field 2; the BLK at 3 stays outside.
                m_receidx = static_cast<std::uint16_t>(i - 1);
                m_bstat = TCP_BUF_COMPL;
                break;
            }
        }
    }

    std::span<const std::uint8_t> recv_buf() const override { return m_buf; }
    std::uint16_t pwesc(std::uint16_t index) const override { return index < m_ends.size() ? m_ends[index] : 0; }
    bool isBlk(std::uint16_t index) const override { return field(index).substr(0, 4) == "BLK "; }
    std::uint16_t r_ridx() const override { return m_ridx; }
    void set_r_ridx(std::uint16_t value) override { m_ridx = value; }
    std::uint16_t r_widx() const override { return m_widx; }
    std::uint16_t receidx() const override { return m_receidx; }
    std::uint16_t deidx() const override { return m_deidx; }
    std::uint16_t r_bstat() const override { return m_bstat; }
    void set_r_bstat(std::uint16_t value) override { m_bstat = value; }
    void set_r_tstat(std::uint16_t value) override { m_tstat = value; }

    std::uint16_t TCPReadData(tables::TBF& tbf) override {
        bool any = false;
        std::int16_t lastFound = 0;
        for (std::size_t e = 0; e < m_run.tel._Q_Feldanz && e < tables::kMaxFields; ++e) {
            tables::TbfEntry& entry = tbf.entries[e];
            entry.used = 0;
            entry.offset = 0;
            entry.width = 0;
            // An absent symbol keeps the ESC position of the last one found, or 0 when none was
            // found before it.
            entry.index = lastFound;
            for (std::uint16_t i = m_recsidx; i <= m_receidx && i < m_ends.size(); ++i) {
                if (field(i).substr(0, 4) != std::string_view(entry.symbol.data(), 4)) continue;
                entry.used = 1;
                // For "WARE  " ESC "h01" ESC "ARTN12" ESC the field starts at 11 and its ESC is at
                // 17, giving offset 15, width 2 and index 17. The match needs four characters, so
                // the width cannot drop below 0.
                entry.offset = static_cast<std::uint16_t>(m_starts[i] + 4);
                entry.width = static_cast<std::uint16_t>(m_ends[i] - m_starts[i] - 4);
                entry.index = static_cast<std::int16_t>(m_ends[i]);
                lastFound = entry.index;
                any = true;
                break;
            }
        }
        m_run.tel._E_level = any ? 0 : 1;
        m_run.tel._Q_Nummer = any ? 0 : ovrix::convert::kNoFieldInBlock;
        return m_run.tel._E_level;
    }

    void TCPReadBlock() override {
        using namespace ovrix::convert;
        m_tstat = TCP_BUF_DATMI;
        // After the constructor this steps onto the BLK field, but after an earlier TCPReadBlock,
        // which ends on the BLK itself, it steps onto the next table name. That is why the walk
        // below skips at most one BLK.
        ++m_receidx;
        m_ridx = m_receidx < m_starts.size() ? m_starts[m_receidx] : m_widx;
        m_bstat = TCP_BUF_DATMI;
        int step = 0;
        bool blkSkipped = false;
        for (std::uint16_t i = m_receidx; i <= m_deidx + 1 && i < m_ends.size(); ++i) {
            const std::string_view f = field(i);
            if (step == 0) {
                if (!blkSkipped && isBlk(i)) {
                    blkSkipped = true;
                    continue;
                }
                if (f.substr(0, 6) == m_name) step = 1;
            } else if (step == 1) {
                // Another letter ends the walk with m_bstat still at TCP_BUF_DATMI, as does a text
                // that stops before its BLK.
                if (f.empty() || f[0] != m_letter) break;
                step = 2;
            } else if (step == 2) {
                m_recsidx = i;
                step = 3;
            } else if (isBlk(i)) {
                m_receidx = i;
                m_bstat = TCP_BUF_COMPL;
                break;
            }
        }
    }

    void edv_re_quit() override { ++acknowledgements; }

    int acknowledgements = 0;
    std::uint16_t r_tstat() const { return m_tstat; }

private:
    std::string_view field(std::uint16_t index) const {
        if (index >= m_ends.size()) return {};
        return std::string_view(reinterpret_cast<const char*>(m_buf.data()) + m_starts[index],
                                m_ends[index] - m_starts[index]);
    }

    ovrix::Run& m_run;
    std::vector<std::uint8_t> m_buf;
    // Field i runs from m_starts[i] up to its ESC at m_ends[i]. m_starts has one entry more, for
    // the text behind the last ESC.
    std::vector<std::uint16_t> m_starts, m_ends;
    std::string m_name;
    char m_letter = 0;
    std::uint16_t m_ridx = 0, m_widx = 0, m_recsidx = 0, m_receidx = 0, m_deidx = 0;
    std::uint16_t m_bstat = 0, m_tstat = 0;
};

// One block of a fetch's received text: "TABLE " ESC "h01" ESC fields "BLK n" ESC.
inline std::string block(const std::string& table, const std::vector<std::string>& fields, int number) {
    // Results can be joined into a text of several blocks, since the walk compares the table name
    // and the letter 'h' but not the number.
    std::string text = table + kEsc + "h01" + kEsc;
    for (const std::string& f : fields) text += f + kEsc;
    return text + "BLK " + std::to_string(number) + kEsc;
}

}  // namespace convert_testing
