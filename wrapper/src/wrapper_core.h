#pragma once
// The wrapper's routing, apart from the libraries it routes to, so that
// tests can put fakes behind it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net.h"
#include "wrapper/ansi_text.h"

namespace wrapper {

using EventFunc = void (*)(const char* line);

// The two libraries behind the wrapper, and the DMS service's one-line query.
struct Backend {
    const char* (*engineCmd)(const char*);
    std::int32_t (*engineSendFile)(const char*, const char*, const char*, const char*);
    std::int32_t (*engineVlethnet)(const char*);
    void (*engineSetEvent)(EventFunc);
    const char* (*dmsCmd)(const char*);
    std::int32_t (*dmsSendFile)(const char*, const char*, const char*, const char*);
    std::int32_t (*dmsVlethnet)(const char*);
    void (*dmsSetEvent)(EventFunc);
    void (*dmsSetDataPath)(const char16_t*);
    std::string (*udpQuery)();
};

// The keyword rows of kQVelaCmd, in the order they are tested.
enum class Route {
    Forward,     // no keyword: engine, or DMS driver in DMS mode
    Menu,        // "-CMENUE="
    Version,     // "-VERSION"
    DmsMode,     // "-VELAXDMS="
    DmsState,    // "-DMSSTATE"
    Fiscal,      // "-FISCALVIEW"
    Revision,    // "-REVISION"
    ZnVersion,   // "-ZNVERSION"
    UdpDmsVer,   // "-UDPDMSVER"
    StoreCfg,    // "-DATADIR=STORECFG"
    GetConfig,   // "-GETCONFIG"
    GetDmsMode,  // "-GETDMSMODE"
};

// The command's first characters, as many as each keyword has, upper-cased
// and compared; the last keyword that matches decides.
Route routeOf(std::string_view command);

class Wrapper {
public:
    explicit Wrapper(const Backend& backend) : m_b(backend) {}

    // Load step: keeps the engine's store configuration path and hands it
    // to the DMS driver. May end the process when the engine's INI file is
    // missing (the engine's first start).
    void init();
    // Unload step.
    void done() { m_storeCfgDir.clear(); }

    const char* command(const char* command);
    std::int32_t sendFile(const char* commandFile, const char* responseFile, const char* workFolder,
                          const char* address);
    std::int32_t vlethnet(const char* commandLine);
    void setEventFunc(EventFunc func);

    const std::u16string& storeCfgDir() const { return m_storeCfgDir; }

private:
    // True when the engine's answer to `query` is exactly "0".
    bool engineSelected(const char* query) const;
    std::string engine(const std::string& command) const;
    const char* compose(std::string text);

    Backend m_b;
    std::u16string m_storeCfgDir;
    std::string m_answer;
};

// The DMS service's version line: "9;kQVela" CR LF to 127.0.0.1:18081, the
// answer's text up to its first CR LF; empty when no such line came from
// the service's own address and port within the time-out. Control
// characters of the line (a lone CR or LF, escape sequences) are dropped.
std::string udpDmsVer(std::uint32_t timeoutMs = 1000);
// The same query to a service at another address and port.
std::string dmsVersionLine(const platform::Endpoint& service, std::uint32_t timeoutMs);
std::string udpQuery(const platform::Endpoint& service, std::string_view request, std::uint32_t timeoutMs);

}  // namespace wrapper
