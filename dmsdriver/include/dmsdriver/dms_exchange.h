#pragma once
// The DMS file exchange: a request file's VL2 lines go to the DMS service
// through the Import folder of the exchange root, its answer comes back
// through the Export folder.
//
//   <root>/Import/N.s$$   accepted lines while being written
//   <root>/Import/N.ssq   the published request (renamed from N.s$$)
//   <root>/Archive/N.ssq  a copy of the accepted lines
//   <root>/Export/N.e$$   rejected lines
//   <root>/Export/Rsp...  the service's response, copied to the caller
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dmsdriver {

// The driver's own version line ("-VERSION").
std::string versionText();

struct ExchangeNames {
    std::string request;   // N: the request's bare file name
    std::string queued;    // N.ssq
    std::string writing;   // N.s$$
    std::string rejected;  // N.e$$
    std::string response;  // "Rsp" + N.ssq from its fourth character
};

// Names derived from the caller's request path. Only the bare name counts,
// so nothing the caller passes can point outside the exchange folders; an
// empty name, "." and ".." give nullopt.
std::optional<ExchangeNames> exchangeNames(std::string_view requestPath);

// Record ID of a VL2 line: characters 2 to 6 (as many as there are) as a
// decimal number; -1 when they are missing or not all digits.
std::int32_t lineCode(std::string_view line);
// True unless character 9 (third of the control word) is '0' or '1'.
bool lineFlagBad(std::string_view line);

struct SortedLines {
    std::vector<std::string> import;    // sent to the service
    std::vector<std::string> rejected;  // reported in N.e$$
};
// Sorts request lines in file order: lines of IDs 200 to 399 with a whole
// header (16 characters) and character 9 '0' or '1' are sent, record 512
// (ticket journal) is neither sent nor reported, every other line is
// reported.
SortedLines sortLines(const std::vector<std::string>& lines);

struct ExchangeOptions {
    std::string root;             // exchange root holding Import, Export, Archive
    int polls = 20;               // looks into Export after the first wait
    std::uint32_t waitMs = 1000;  // before the first look and between looks
};

enum ExchangeResult : std::int32_t {
    kExchangeOk = 0,         // response copied to the caller's file
    kExchangeNotSent = -1,   // request unreadable, refused, not published, or a file of the
                             // exchange (the caller's response file included) not written
    kExchangeNoAnswer = -4,  // no response within the polls
};

// One exchange; waits through platform::clock().
ExchangeResult exchange(const std::string& requestPath, const std::string& responsePath,
                        const ExchangeOptions& options);

// The default options: the machine's exchange root, 20 polls a second apart
// (VELA_DMS_WAIT_MS, 1 to 1000, shortens the second for test rigs).
ExchangeOptions defaultOptions();

// What DmsSetDataPath kept (UTF-16 folder part); empty after unload.
const std::u16string& dataPath();
void setDataPath(const char16_t* path);
void clearDataPath();

}  // namespace dmsdriver
