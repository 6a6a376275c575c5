#include "dmsdriver/dms_exchange.h"

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace dmsdriver {
namespace {

constexpr std::int32_t kTicketJournalId = 512;
// Type, record ID, control word, department and device of a VL2 line.
constexpr std::size_t kVl2HeaderLength = 16;

std::string folder(const ExchangeOptions& o, const char* sub) { return platform::joinPath(o.root, sub); }

std::string withExtension(const std::string& name, std::string_view ext) {
    auto dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + std::string(ext);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += '\n';
    }
    return text;
}

// The service's answer byte for byte; the source stays until the copy is safe.
bool copyResponse(const std::string& from, const std::string& to) {
    auto bytes = platform::readFile(from, false);
    return bytes && platform::writeFile(to, *bytes, false);
}

std::u16string& storedDataPath() {
    static std::u16string path;
    return path;
}

}  // namespace

std::string versionText() { return "- " + platform::libraryFileName("kQVelaDms") + "  V111R000 2015.08.05 Win32 Bit"; }

std::optional<ExchangeNames> exchangeNames(std::string_view requestPath) {
    ExchangeNames n;
    n.request = platform::baseName(requestPath);
    if (n.request.empty() || n.request == "." || n.request == "..") return std::nullopt;
    n.queued = withExtension(n.request, ".ssq");
    n.writing = withExtension(n.request, ".s$$");
    n.rejected = withExtension(n.request, ".e$$");
    n.response = "Rsp" + (n.queued.size() > 3 ? n.queued.substr(3) : std::string());
    return n;
}

std::int32_t lineCode(std::string_view line) {
    if (line.size() < 2) return -1;
    std::string_view digits = line.substr(1, 5);
    std::int32_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool lineFlagBad(std::string_view line) { return line.size() < 9 || (line[8] != '0' && line[8] != '1'); }

SortedLines sortLines(const std::vector<std::string>& lines) {
    SortedLines s;
    for (const auto& line : lines) {
        std::int32_t id = lineCode(line);
        if (id == kTicketJournalId) continue;
        if (id >= 200 && id <= 399 && !lineFlagBad(line) && line.size() >= kVl2HeaderLength)
            s.import.push_back(line);
        else
            s.rejected.push_back(line);
    }
    return s;
}

ExchangeOptions defaultOptions() {
    ExchangeOptions o;
    o.root = platform::dmsRootFolder();
    // A test rig may shorten the wait between looks; the number of looks
    // stays, and so does everything a real service sees.
    const std::int32_t waitMs = platform::atoi32(platform::getEnv("VELA_DMS_WAIT_MS"));
    if (waitMs >= 1 && waitMs <= 1000) o.waitMs = static_cast<std::uint32_t>(waitMs);
    return o;
}

ExchangeResult exchange(const std::string& requestPath, const std::string& responsePath,
                        const ExchangeOptions& options) {
    auto names = exchangeNames(requestPath);
    if (!names) return kExchangeNotSent;
    auto text = platform::readFile(requestPath, true);
    if (!text) return kExchangeNotSent;
    SortedLines sorted = sortLines(splitLines(*text));

    const std::string importDir = folder(options, "Import");
    const std::string exportDir = folder(options, "Export");
    const std::string archiveDir = folder(options, "Archive");
    const std::string responseFile = platform::joinPath(exportDir, names->response);

    // A response left over from an earlier exchange of the same name would
    // otherwise be handed to this caller as its answer.
    if (platform::pathExists(responseFile) &&
        !platform::renameFile(responseFile, platform::joinPath(archiveDir, names->response)) &&
        !platform::removeFile(responseFile))
        return kExchangeNotSent;

    const std::string writing = platform::joinPath(importDir, names->writing);
    const std::string queued = platform::joinPath(importDir, names->queued);
    // Each file is written whole or keeps its old bytes. A file of the
    // exchange that cannot be written stops it before the request is
    // published: the service never gets a request whose archive copy or
    // list of rejected lines is missing, and the caller learns it failed.
    bool written = true;
    if (!sorted.import.empty()) {
        // A request of the same name that the service has not taken yet
        // belongs to someone else; never overwrite it.
        if (platform::pathExists(queued)) return kExchangeNotSent;
        const std::string body = joinLines(sorted.import);
        if (!platform::writeFile(writing, body, true)) return kExchangeNotSent;
        written = platform::writeFile(platform::joinPath(archiveDir, names->queued), body, true);
    }
    if (written && !sorted.rejected.empty())
        written = platform::writeFile(platform::joinPath(exportDir, names->rejected), joinLines(sorted.rejected), true);
    bool published = false;
    if (!sorted.import.empty()) {
        published = written && platform::renameNoReplace(writing, queued);
        if (!published) platform::removeFile(writing);
    }
    if (!published) return kExchangeNotSent;

    auto& clock = platform::clock();
    clock.sleepMs(options.waitMs);
    for (int i = 0; i < options.polls; ++i) {
        if (platform::isRegularFile(responseFile)) {
            if (!copyResponse(responseFile, responsePath)) return kExchangeNotSent;
            platform::removeFile(responseFile);
            return kExchangeOk;
        }
        clock.sleepMs(options.waitMs);
    }
    return kExchangeNoAnswer;
}

const std::u16string& dataPath() { return storedDataPath(); }

void setDataPath(const char16_t* path) {
    std::u16string p = path ? std::u16string(path) : std::u16string();
    auto pos = p.find_last_of(u"/\\");
    storedDataPath() = pos == std::u16string::npos ? std::u16string() : p.substr(0, pos + 1);
}

void clearDataPath() { storedDataPath().clear(); }

}  // namespace dmsdriver
