#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

int g_writeFaultCountdown = 0;

// True when the write about to happen must fail (fault injection).
bool injectWriteFault() {
    if (g_writeFaultCountdown <= 0) return false;
    if (--g_writeFaultCountdown == 0) return true;
    return false;
}

constexpr std::size_t kChunk = 8192;

}  // namespace

void setWriteFaultAfter(int n) { g_writeFaultCountdown = n; }

File::File(File&& o) noexcept { *this = std::move(o); }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close();
        m_fd = o.m_fd;
        m_text = o.m_text;
        m_append = o.m_append;
        m_errno = o.m_errno;
        m_buf = std::move(o.m_buf);
        m_bufPos = o.m_bufPos;
        o.m_fd = -1;
        o.m_buf.clear();
        o.m_bufPos = 0;
    }
    return *this;
}

File File::open(const std::string& path, std::string_view mode) {
    File f;
    if (mode.empty()) return f;
    bool plus = mode.find('+') != std::string_view::npos;
    int flags = 0;
    switch (mode[0]) {
        case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
        case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: return f;
    }
    f.m_fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (f.m_fd < 0) {
        f.m_errno = errno;
        return f;
    }
    f.m_text = mode.find('b') == std::string_view::npos;
    f.m_append = mode[0] == 'a';
    return f;
}

int File::close() {
    if (m_fd < 0) return -1;
    int rc = ::close(m_fd);
    m_fd = -1;
    m_buf.clear();
    m_bufPos = 0;
    return rc == 0 ? 0 : -1;
}

// Drops read-ahead so that the descriptor's offset is the logical position.
static void dropReadAhead(int fd, std::string& buf, std::size_t& pos) {
    if (pos < buf.size()) ::lseek(fd, -static_cast<off_t>(buf.size() - pos), SEEK_CUR);
    buf.clear();
    pos = 0;
}

bool File::rawWrite(const std::uint8_t* p, std::size_t n) {
    if (m_fd < 0) return false;
    dropReadAhead(m_fd, m_buf, m_bufPos);
    if (injectWriteFault()) {
        m_errno = EIO;
        return false;
    }
    while (n > 0) {
        ssize_t w = ::write(m_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            m_errno = errno;
            return false;
        }
        if (w == 0) {
            m_errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool File::write(std::string_view data) {
    if (!m_text) return rawWrite(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    std::string disk = toDiskText(data);
    return rawWrite(reinterpret_cast<const std::uint8_t*>(disk.data()), disk.size());
}

bool File::write(std::span<const std::uint8_t> data) {
    return write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

int File::fillBuffer() {
    if (m_bufPos < m_buf.size()) return 1;
    m_buf.resize(kChunk);
    m_bufPos = 0;
    for (;;) {
        ssize_t r = ::read(m_fd, m_buf.data(), kChunk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r < 0) m_errno = errno;
            m_buf.clear();
            return 0;
        }
        m_buf.resize(static_cast<std::size_t>(r));
        return 1;
    }
}

std::string File::read(std::size_t n) {
    std::string out;
    if (m_fd < 0) return out;
    while (out.size() < n && fillBuffer()) {
        char c = m_buf[m_bufPos++];
        if (m_text && c == '\r') {
            if (fillBuffer() && m_buf[m_bufPos] == '\n') {
                ++m_bufPos;
                c = '\n';
            }
        }
        out.push_back(c);
    }
    return out;
}

bool File::readExact(std::span<std::uint8_t> out) {
    if (m_fd < 0) return false;
    std::size_t got = 0;
    while (got < out.size() && fillBuffer()) {
        std::size_t k = std::min(out.size() - got, m_buf.size() - m_bufPos);
        std::copy_n(m_buf.data() + m_bufPos, k, reinterpret_cast<char*>(out.data()) + got);
        m_bufPos += k;
        got += k;
    }
    return got == out.size();
}

std::optional<std::string> File::gets(std::size_t maxChars) {
    if (m_fd < 0 || maxChars < 2) return std::nullopt;
    std::string out;
    while (out.size() < maxChars - 1 && fillBuffer()) {
        char c = m_buf[m_bufPos++];
        if (m_text && c == '\r') {
            if (fillBuffer() && m_buf[m_bufPos] == '\n') {
                ++m_bufPos;
                c = '\n';
            }
        }
        out.push_back(c);
        if (c == '\n') break;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string File::readAll() {
    std::string out;
    for (;;) {
        std::string part = read(1 << 16);
        if (part.empty()) break;
        out += part;
    }
    return out;
}

std::int64_t File::tell() {
    if (m_fd < 0) return -1;
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0) return -1;
    return static_cast<std::int64_t>(pos) - static_cast<std::int64_t>(m_buf.size() - m_bufPos);
}

std::int64_t File::size() {
    if (m_fd < 0) return -1;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool File::seek(std::int64_t offset) {
    if (m_fd < 0) return false;
    m_buf.clear();
    m_bufPos = 0;
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool File::seekEnd() {
    if (m_fd < 0) return false;
    m_buf.clear();
    m_bufPos = 0;
    return ::lseek(m_fd, 0, SEEK_END) >= 0;
}

bool File::truncate(std::int64_t size) {
    if (m_fd < 0) return false;
    dropReadAhead(m_fd, m_buf, m_bufPos);
    if (injectWriteFault()) {
        m_errno = EIO;
        return false;
    }
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        m_errno = errno;
        return false;
    }
    return true;
}

bool File::flush() { return m_fd >= 0; }

std::optional<std::string> readFile(const std::string& path, bool text) {
    File f = File::open(path, text ? "rt" : "rb");
    if (!f.isOpen()) return std::nullopt;
    return f.readAll();
}

bool writeFile(const std::string& path, std::string_view data, bool text) {
    File f = File::open(path, text ? "wt" : "wb");
    if (!f.isOpen()) return false;
    bool ok = f.write(data);
    return f.close() == 0 && ok;
}

std::string toDiskText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string fromDiskText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out.push_back(bytes[i]);
    }
    return out;
}

}  // namespace platform
