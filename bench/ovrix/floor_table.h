#pragma once
// The file work of the Ovrix benches' floors, written apart from the
// program's libraries: the record layout taken from the scale's attribute
// fields, a telegram's ESC fields coded into a table record and a record
// coded back into fields, and the table and status files written with
// write(2) and pwrite(2) the way the program's promise asks (the records
// first, then in place the header's count of them, so a file cut off at
// any moment carries the count of the records on it), read with read(2)
// in 64 KiB blocks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace benchfloor {

inline constexpr std::size_t kHeaderBytes = 2946;  // the header of a received table
inline constexpr std::size_t kCountAt = 2942;      // its record count
inline constexpr char kEsc = '\x1b';

struct Field {
    std::string symbol;  // 4 characters
    int type = 0;
    std::size_t width = 0;   // bytes in the record
    std::size_t offset = 0;  // behind the record's length word
};

struct Layout {
    std::vector<Field> fields;
    std::size_t recordBytes = 2;  // with the length word

    const Field* find(std::string_view symbol) const {
        for (const Field& f : fields)
            if (symbol == f.symbol) return &f;
        return nullptr;
    }
};

inline bool textKind(int type) { return type == 1 || type == 2 || type == 9 || type == 11; }

// The layout of the attribute fields "SYMB=length;min;max;type;key;optional".
inline Layout layoutOf(const std::vector<std::string>& attributes) {
    Layout l;
    for (const std::string& a : attributes) {
        if (a.size() < 5 || a[4] != '=') continue;
        std::vector<long long> v;
        for (std::size_t at = 5; at <= a.size();) {
            const std::size_t semi = std::min(a.find(';', at), a.size());
            v.push_back(std::strtoll(a.c_str() + at, nullptr, 10));
            at = semi + 1;
        }
        if (v.size() < 4) continue;
        Field f;
        f.symbol = a.substr(0, 4);
        f.type = static_cast<int>(v[3]);
        const long long declared = v[0];
        f.width = textKind(f.type) ? static_cast<std::size_t>(declared)
                  : f.type == 3    ? 4
                  : f.type == 8    ? 2
                  : declared < 5   ? 2
                  : declared < 10  ? 4
                                   : 8;
        f.offset = l.recordBytes - 2;
        l.recordBytes += f.width;
        l.fields.push_back(f);
    }
    return l;
}

inline void putLe(std::uint8_t* p, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline int hexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}

// One field "SYMBvalue" into its place in the record.
inline void codeField(const Layout& l, std::string_view field, std::uint8_t* data) {
    if (field.size() < 4) return;
    const Field* f = l.find(field.substr(0, 4));
    if (f == nullptr) return;
    const std::string_view value = field.substr(4);
    std::uint8_t* out = data + f->offset;
    if (textKind(f->type)) {
        // '@' and two hexadecimal digits stand for a byte that a telegram
        // cannot carry.
        std::size_t n = 0;
        for (std::size_t i = 0; i < value.size() && n < f->width; ++n) {
            if (value[i] == '@' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 && hexDigit(value[i + 2]) >= 0) {
                out[n] = static_cast<std::uint8_t>(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
                i += 3;
            } else {
                out[n] = static_cast<std::uint8_t>(value[i++]);
            }
        }
        return;
    }
    long long n = 0;
    bool negative = false;
    std::size_t i = 0;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) n = n * 10 + (value[i] - '0');
    if (negative) n = -n;
    const auto u = static_cast<std::uint64_t>(n);
    if (f->width == 8) {
        // Eight bytes: the high word, then the low word, each least significant byte first.
        putLe(out, u >> 32, 4);
        putLe(out + 4, u & 0xFFFFFFFFu, 4);
    } else {
        putLe(out, u, f->width);
    }
}

// The record of one block's fields (ESC-ended, the control fields among
// them passed over) into `record`: length word and data.
inline void codeRecord(const Layout& l, std::string_view fields, std::vector<std::uint8_t>& record) {
    record.assign(l.recordBytes, 0);
    putLe(record.data(), l.recordBytes, 2);
    for (std::size_t at = 0; at < fields.size();) {
        std::size_t end = fields.find(kEsc, at);
        if (end == std::string_view::npos) end = fields.size();
        codeField(l, fields.substr(at, end - at), record.data() + 2);
        at = end + 1;
    }
}

// A record (length word and data) as the fields of a send block: every
// field "SYMBvalue" closed by ESC.
inline void recordFields(const Layout& l, const std::uint8_t* record, std::string& out) {
    char number[24];
    for (const Field& f : l.fields) {
        const std::uint8_t* v = record + 2 + f.offset;
        out += f.symbol;
        if (textKind(f.type)) {
            for (std::size_t i = 0; i < f.width && v[i] != 0; ++i) {
                if (v[i] < 32 || v[i] == '@') {
                    std::snprintf(number, sizeof number, "@%02X", v[i]);
                    out += number;
                } else {
                    out += static_cast<char>(v[i]);
                }
            }
        } else {
            long long n = 0;
            if (f.width == 2)
                n = static_cast<std::int16_t>(v[0] | v[1] << 8);
            else if (f.width == 4)
                n = static_cast<std::int32_t>(v[0] | v[1] << 8 | v[2] << 16 | static_cast<std::uint32_t>(v[3]) << 24);
            else {
                std::uint64_t hi = 0, lo = 0;
                for (int i = 3; i >= 0; --i) hi = hi << 8 | v[i];
                for (int i = 7; i >= 4; --i) lo = lo << 8 | v[i];
                n = static_cast<long long>(hi << 32 | lo);
            }
            std::snprintf(number, sizeof number, "%lld", n);
            out += number;
        }
        out += kEsc;
    }
}

// A table file written as a fetch writes it: the header, then per block
// its records and after them the count in place.
class TableWriter {
public:
    bool open(const std::string& path, const std::vector<std::uint8_t>& header) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        m_count = 0;
        return m_fd >= 0 && writeAll(header.data(), header.size());
    }
    bool appendBlock(const std::uint8_t* records, std::size_t bytes, std::uint32_t n) {
        if (!writeAll(records, bytes)) return false;
        m_count += n;
        std::uint8_t count[4];
        putLe(count, m_count, 4);
        return ::pwrite(m_fd, count, 4, kCountAt) == 4;
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    ~TableWriter() { close(); }
    std::uint32_t count() const { return m_count; }

private:
    bool writeAll(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(m_fd, p, n);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    int m_fd = -1;
    std::uint32_t m_count = 0;
};

// The records of a table file read in 64 KiB blocks, one after the other.
class TableReader {
public:
    bool open(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        m_buf.resize(1 << 16);
        m_at = m_end = 0;
        if (m_fd < 0) return false;
        std::vector<std::uint8_t> header(kHeaderBytes);
        return take(header.data(), header.size());
    }
    // The next record (length word and data) into `record`; false at the end.
    bool next(std::vector<std::uint8_t>& record) {
        std::uint8_t word[2];
        if (!take(word, 2)) return false;
        const std::size_t length = static_cast<std::size_t>(word[0] | word[1] << 8);
        if (length < 2) return false;
        record.resize(length);
        record[0] = word[0];
        record[1] = word[1];
        return take(record.data() + 2, length - 2);
    }
    ~TableReader() {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    bool take(std::uint8_t* out, std::size_t n) {
        while (n > 0) {
            if (m_at == m_end) {
                const ssize_t r = ::read(m_fd, m_buf.data(), m_buf.size());
                if (r <= 0) return false;
                m_at = 0;
                m_end = static_cast<std::size_t>(r);
            }
            const std::size_t k = std::min(n, m_end - m_at);
            std::memcpy(out, m_buf.data() + m_at, k);
            m_at += k;
            out += k;
            n -= k;
        }
        return true;
    }
    int m_fd = -1;
    std::vector<std::uint8_t> m_buf;
    std::size_t m_at = 0, m_end = 0;
};

// The status file of a send: a copy of the table's header, then per
// answered record its status record (length + 8, the answer's status and
// level, the record's data) and after it the count in place.
class StatusWriter {
public:
    bool open(const std::string& path, const std::vector<std::uint8_t>& header) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        m_count = 0;
        return m_fd >= 0 && ::write(m_fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
    }
    bool add(const std::vector<std::uint8_t>& record, std::uint32_t status, std::uint32_t level) {
        m_line.resize(record.size() + 8);
        putLe(m_line.data(), record.size() + 8, 2);
        putLe(m_line.data() + 2, status, 4);
        putLe(m_line.data() + 6, level, 4);
        std::memcpy(m_line.data() + 10, record.data() + 2, record.size() - 2);
        if (::write(m_fd, m_line.data(), m_line.size()) != static_cast<ssize_t>(m_line.size())) return false;
        std::uint8_t count[4];
        putLe(count, ++m_count, 4);
        return ::pwrite(m_fd, count, 4, kCountAt) == 4;
    }
    ~StatusWriter() {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::uint32_t m_count = 0;
    std::vector<std::uint8_t> m_line;
};

// The bytes of a file; empty when it cannot be read.
inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::vector<std::uint8_t> out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    std::uint8_t buf[1 << 16];
    for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + r);
    ::close(fd);
    return out;
}

}  // namespace benchfloor
