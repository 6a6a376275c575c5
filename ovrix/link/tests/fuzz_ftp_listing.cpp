// Fuzz target: any bytes as the folder lists an FTP server answers. The
// transport lists its three server folders as at the opening of a link,
// hands out the sequence numbers of request names from them, and looks
// for the answer to a request in further lists, as it does while it waits
// for a scale's answer. Nothing may crash; every request name keeps its
// form with two digits for its number; a list holds at most its entries
// per folder; and an answer is only ever a name the request gives, which
// names a file in the working folder.
//
// Input: a byte that picks the request's table and scale, then the lists
// the server answers, each a 16-bit length (little-endian) and that many
// bytes: the in, out and work folders' lists first, then one list for each
// look for an answer. A list longer than the library's buffer fills it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "ovrix_link/ftp_transport.h"
#include "ovrix_run/file_utils.h"
#include "vela_fuzz/ovrix.h"

namespace {

constexpr const char* kTables[] = {"PLST  ", "WARE  ", "PROG  ", "UHR   ", "BOKA  ", "../x  ", "a\\b\r\n"};
constexpr std::size_t kMostLooks = 64;

class ListingServer : public vela_fuzz::FtpStandIn {
public:
    int fceSetServerDir(int, const std::string&) override { return 0; }
    int fceGetList(int, int, std::span<char> buffer) override {
        std::fill(buffer.begin(), buffer.end(), '\0');
        if (m_next >= lists.size()) return 0;
        const std::string& list = lists[m_next++];
        const std::size_t n = std::min(list.size(), buffer.size());
        std::copy_n(list.begin(), n, buffer.begin());
        return static_cast<int>(n);
    }

    std::vector<std::string> lists;

private:
    std::size_t m_next = 0;
};

bool requestForm(const std::string& name) {
    return name.size() == ovrix::link::kRequestNameLength && name[10] >= '0' && name[10] <= '9' && name[11] >= '0' &&
           name[11] <= '9' && ovrix::plainFileName(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    ListingServer server;
    for (std::size_t at = 1; at + 2 <= size && server.lists.size() < 3 + kMostLooks;) {
        const std::size_t length = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        server.lists.emplace_back(reinterpret_cast<const char*>(data + at + 2), length);
        at += 2 + length;
    }
    static vela_fuzz::QuietOutput quiet;
    ovrix::Run run(quiet);
    ovrix::link::Port port(run, server);
    ovrix::link::TcpTelegrams tcp(run, port);
    ovrix::link::FtpTransport ftp(run, port, tcp);
    for (int folder = ovrix::link::kFtpInFolder; folder <= ovrix::link::kFtpWorkFolder; ++folder) {
        ftp.FTPReadDirList(folder);
        if (ftp.listing(folder).entries().size() > ovrix::link::FolderListing::kMaxEntries) std::abort();
    }

    const std::string table = kTables[data[0] % std::size(kTables)];
    const int scale = data[0] / std::size(kTables) % 65;
    std::string request = ovrix::link::requestName(table, scale, 'H', 0);
    // Enough names to pass the hundredth number of a prefix now and then.
    for (int n = 0; n < 3 + data[0] % 101; ++n) {
        ftp.FTPGetNextIdx(request, ovrix::link::kFtpInFolder);
        if (!requestForm(request)) std::abort();
    }
    for (std::size_t look = 3; look < server.lists.size(); ++look) {
        std::string found = request;
        if (ftp.FTPFindFile(found, ovrix::link::kFtpOutFolder) == 0) {
            const std::string letters = "eEzZqQ";
            if (std::none_of(letters.begin(), letters.end(),
                             [&](char l) { return found == ovrix::link::answerName(request, l); }))
                std::abort();
            if (!ovrix::plainFileName(found)) std::abort();
        }
    }
    return 0;
}
